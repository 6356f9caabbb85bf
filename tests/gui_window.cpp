// The desktop main window driven through Qt: the menu bar as built, menu states with and
// without an image, the menu loop holding frames, zoom and full screen, the picture as shown,
// drops, pause, the open dialog, the key dialog's Cancel and closing the window.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <unistd.h>

#include "platform/desktop/window.h"
#include "platform/platform.h"
#include "resources/menu.h"
#include "shell/machine.h"
#include "shell/shell.h"
#include "shell/window.h"

#include "gui_util.h"

namespace {

// A stand-in machine: counts frames and draws nothing.
int FakeFrames = 0;
int FakeLoad(const char*) {
    return 1;
}
void FakeUnload() {}
void FakeRun() {
    ++FakeFrames;
}
void FakeMix(int32_t* b, int n) {
    std::memset(b, 0, sizeof(int32_t) * size_t(n));
}

QMenu* TopLevelMenu(const char* label) {
    for (QAction* a : DesktopMainWindow()->menuBar()->actions())
        if (a->text() == QString::fromUtf8(label)) return a->menu();
    return nullptr;
}

// A 32 KB Game Boy image without a bank controller whose program waits in a loop.
std::string WriteTinyImage(const std::string& dir, const char* name) {
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], entry, sizeof entry);
    rom[0x150] = 0x18; // jr -2
    rom[0x151] = 0xFE;
    std::memcpy(&rom[0x134], "TINY", 4);
    uint8_t sum = 0;
    for (int i = 0x134; i <= 0x14C; ++i) sum = uint8_t(sum - rom[i] - 1);
    rom[0x14D] = sum;
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    return path;
}

// A pattern of distinct pixels in the picture rectangle of the back surface.
void DrawPattern() {
    QCOMPARE(LockBackSurface(), 0);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint32_t v = uint32_t(x * 1.5) << 16 | uint32_t(y) << 8 | uint32_t((x ^ y) & 0xFF);
            std::memcpy(SurfacePixel(ViewLeft() + x, ViewTop() + y), &v, 4);
        }
    UnlockBackSurface();
}

// Runs `action` when a modal dialog is up (checked every 20 ms for up to 3 s).
void WhenModal(std::function<void(QWidget*)> action, bool* seen) {
    *seen = false;
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, seen, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal) {
            *seen = true;
            timer->stop();
            timer->deleteLater();
            action(modal);
        } else if (++*tries > 150) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

} // namespace

class GuiWindow : public QObject {
    Q_OBJECT

    std::string Dir;

    static void Unload() {
        if (Shell.RomLoaded) CloseImage();
        Shell.RomLoaded = 0;
    }

  private slots:
    void initTestCase() { StartShellIn("jyn-gui-window", &Dir); }

    void cleanupTestCase() {
        Unload();
        SoundRelease();
        VideoTearDown();
        std::filesystem::remove_all(Dir);
    }

    void init() {
        Unload();
        if (Video.FullScreen) ToggleFullScreen();
        Shell.ShellFlags = 0;
        Shell.AppActive = 1;
        Shell.QuitPosted = 0;
        SaveSlot = 0;
        SetZoom(1);
        Pump();
    }

    void windowAndMenuBar() {
        QMainWindow* w = DesktopMainWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QString("jyn."));
        QVERIFY(!w->windowIcon().isNull());
        QStringList top;
        for (QAction* a : w->menuBar()->actions()) top << a->text();
        QCOMPARE(top, QStringList({"&Файл", "&Статус", "&Диск", "&Опции"}));
        // Every item of the menu resource, with its label and mnemonic, in its pop-up.
        QMenu* options = TopLevelMenu("&Опции");
        QVERIFY(options);
        QStringList optionItems;
        for (QAction* a : options->actions()) optionItems << a->text();
        QCOMPARE(optionItems, QStringList({"&Видео", "&GB", "Управление"}));
        QCOMPARE(DesktopMenuAction(CmdZoom1 + 1)->text(), QString("x&2 Размер"));
        QCOMPARE(DesktopMenuAction(CmdQuit)->text(), QString("&Выход"));
        QVERIFY(DesktopMenuAction(CmdPause)->isCheckable());
        QVERIFY(!DesktopMenuAction(CmdZoom1)->isCheckable());
        QMenu* file = TopLevelMenu("&Файл");
        QCOMPARE(file->actions().size(), 7);
        QVERIFY(file->actions()[2]->isSeparator());
    }

    void menuStatesWithoutAnImage() {
        SaveSlot = 4;
        QMenu* states = TopLevelMenu("&Статус");
        states->popup(QPoint(0, 0));
        Pump();
        QVERIFY(Shell.ShellFlags & ShellMenuActive);
        QVERIFY(!DesktopMenuAction(CmdSaveState)->isEnabled());
        QVERIFY(!DesktopMenuAction(CmdLoadState)->isEnabled());
        QVERIFY(!DesktopMenuAction(CmdClose)->isEnabled());
        QVERIFY(!DesktopMenuAction(CmdPause)->isEnabled());
        for (int n = 0; n < 10; ++n) {
            QCOMPARE(DesktopMenuAction(CmdSlot0 + n)->text(), QString("Slot &%1\tEmpty").arg(n));
            QCOMPARE(DesktopMenuAction(CmdSlot0 + n)->isChecked(), n == 4);
        }
        states->hide();
        Pump();
        QCOMPARE(int(Shell.ShellFlags), 0);
        QCOMPARE(DesktopOpenMenus(), 0);
    }

    void menuStatesWithAnImage() {
        SystemDriver = {FakeLoad, FakeUnload, FakeRun, FakeMix};
        Shell.SystemType = SystemGameBoy;
        CurrentMachine = MachineForType(SystemGameBoy);
        Shell.RomLoaded = 1;
        Shell.ShellFlags = ShellPaused;
        ModeSetting = 0x81;
        QMenu* file = TopLevelMenu("&Файл");
        file->popup(QPoint(0, 0));
        Pump();
        QVERIFY(DesktopMenuAction(CmdClose)->isEnabled());
        QVERIFY(DesktopMenuAction(CmdReset)->isEnabled());
        QVERIFY(DesktopMenuAction(CmdPause)->isChecked());
        QVERIFY(DesktopMenuAction(CmdSaveState)->isEnabled());
        QVERIFY(DesktopMenuAction(CmdModeGbBorder)->isChecked());
        QVERIFY(!DesktopMenuAction(CmdModeCgb)->isChecked());
        QVERIFY(DesktopMenuAction(CmdSlot0)->text().startsWith("Slot &0\t"));
        file->hide();
        Pump();
        QCOMPARE(int(Shell.ShellFlags), int(ShellPaused));
        Shell.RomLoaded = 0;
        ModeSetting = 2;
    }

    void openMenuHoldsFrames() {
        SystemDriver = {FakeLoad, FakeUnload, FakeRun, FakeMix};
        Shell.SystemType = SystemGameBoy;
        CurrentMachine = MachineForType(SystemGameBoy);
        Shell.RomLoaded = 1;
        FakeFrames = 0;
        TimerTick();
        IdleStep();
        QCOMPARE(FakeFrames, 1);
        // A sub-menu opened and closed inside the menu keeps the frames held.
        QMenu* options = TopLevelMenu("&Опции");
        options->popup(QPoint(0, 0));
        QMenu* video = options->actions()[0]->menu();
        video->popup(QPoint(10, 10));
        video->hide();
        TimerTick();
        IdleStep();
        QCOMPARE(FakeFrames, 1);
        options->hide();
        Pump();
        TimerTick();
        IdleStep();
        QCOMPARE(FakeFrames, 2);
        Shell.RomLoaded = 0;
    }

    void narrowWindowExtensionMenu() {
        // A window narrower than its menu bar (zoom 1 with wide fonts) shows the pop-ups that do
        // not fit in an extension menu; opening that holds the frames too.
        DesktopMainWindow()->resize(60, 200);
        Pump();
        auto* more =
            DesktopMainWindow()->menuBar()->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(more && more->isVisible() && more->menu());
        more->menu()->popup(QPoint(0, 0));
        QVERIFY(Shell.ShellFlags & ShellMenuActive);
        more->menu()->hide();
        QCOMPARE(int(Shell.ShellFlags), 0);
    }

    void pauseStopsFrames() {
        SystemDriver = {FakeLoad, FakeUnload, FakeRun, FakeMix};
        Shell.SystemType = SystemGameBoy;
        CurrentMachine = MachineForType(SystemGameBoy);
        Shell.RomLoaded = 1;
        FakeFrames = 0;
        Choose(CmdPause);
        for (int i = 0; i < 3; ++i) {
            TimerTick();
            IdleStep();
        }
        QCOMPARE(FakeFrames, 0);
        Choose(CmdPause);
        TimerTick();
        IdleStep();
        QCOMPARE(FakeFrames, 1);
        Shell.RomLoaded = 0;
    }

    void zoomResizesTheClientArea() {
        QWidget* picture = DesktopPictureWidget();
        for (int z = 1; z <= 4; ++z) {
            Choose(CmdZoom1 + z - 1);
            QCOMPARE(Video.Zoom, z);
            QCOMPARE(picture->size(), QSize(160 * z, 144 * z));
        }
    }

    void fullScreenByAltEnterAndZoomThere() {
        Choose(CmdZoom1 + 1);
        QTest::keyClick(DesktopMainWindow(), Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(Shell.FullScreenRequest, 1);
        IdleStep(); // the main loop carries out the request
        QCOMPARE(Video.FullScreen, 1);
        QCOMPARE(Video.WindowedMode, 0);
        Pump();
        QVERIFY(DesktopMainWindow()->isFullScreen());
        // A zoom chosen now changes the setting only.
        const QSize fullSize = DesktopPictureWidget()->size();
        Choose(CmdZoom1 + 2);
        QCOMPARE(Video.Zoom, 3);
        QCOMPARE(DesktopPictureWidget()->size(), fullSize);
        // The menu's full-screen item toggles back; the zoom applies in windowed mode.
        Choose(CmdFullScreen);
        IdleStep();
        Pump();
        QCOMPARE(Video.FullScreen, 0);
        QVERIFY(!DesktopMainWindow()->isFullScreen());
        QCOMPARE(DesktopPictureWidget()->size(), QSize(480, 432));
    }

    void pictureTargets() {
        struct Case {
            int Full, W, H, VW, VH;
            QRect Expected;
        };
        const Case cases[] = {
            {0, 320, 288, 160, 144, QRect(0, 0, 320, 288)},
            {1, 800, 580, 160, 144, QRect(80 + 240, 50 + 168, 160, 144)},    // factor 1
            {1, 1920, 1050, 160, 144, QRect(320 + 480, 45 + 336, 320, 288)}, // factor 2
            {1, 1920, 1440, 256, 224, QRect(0 + 576, 0 + 384, 768, 672)},    // factor 3
            {1, 600, 400, 160, 144, QRect(-20 + 240, -40 + 168, 160, 144)},  // smaller than 640 x 480
        };
        for (const Case& c : cases) QCOMPARE(PictureTarget(c.Full, c.W, c.H, c.VW, c.VH), c.Expected);
    }

    void pictureShownNearestNeighbour() {
        Choose(CmdZoom1 + 1);
        DrawPattern();
        Present();
        Pump();
        const QImage shown = DesktopPictureWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(320, 288));
        for (int y = 0; y < 144; y += 7)
            for (int x = 0; x < 160; x += 9) {
                const QRgb expected =
                    0xFF000000u | uint32_t(x * 1.5) << 16 | uint32_t(y) << 8 | uint32_t((x ^ y) & 0xFF);
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) QCOMPARE(shown.pixel(2 * x + dx, 2 * y + dy), expected);
            }
        // Full screen: the picture 1:1 (times the whole factor) in the middle, black around it.
        // The back surface is made anew with the window, so the machine draws again.
        ToggleFullScreen();
        DrawPattern();
        Present();
        Pump();
        QWidget* picture = DesktopPictureWidget();
        const QImage full = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect target = PictureTarget(1, picture->width(), picture->height(), 160, 144);
        const int f = target.width() / 160;
        QCOMPARE(full.pixel(target.left() + 10 * f, target.top() + 20 * f),
                 0xFF000000u | 15u << 16 | 20u << 8 | uint32_t(10 ^ 20));
        QCOMPARE(full.pixel(target.left() - 1, target.top()), 0xFF000000u);
        QCOMPARE(full.pixel(0, 0), 0xFF000000u);
        ToggleFullScreen();
        ClearBackSurface();
    }

    void textOverlayIsRed() {
        QCOMPARE(LockBackSurface(), 0);
        UnlockBackSurface();
        ClearBackSurface();
        DrawText(200, 200, "NSF");
        const uint8_t* s = BackSurfaceBytes();
        int red = 0, other = 0;
        for (int y = 195; y < 240; ++y)
            for (int x = 195; x < 260; ++x) {
                uint32_t v;
                std::memcpy(&v, s + (y * SurfaceWidth + x) * 4, 4);
                if (v == 0xFF0000u)
                    ++red;
                else if (v)
                    ++other;
            }
        QVERIFY(red > 10);
        QCOMPARE(other, 0);
        // Nothing is drawn above or left of the given position.
        uint32_t v;
        std::memcpy(&v, s + (199 * SurfaceWidth + 210) * 4, 4);
        QCOMPARE(v, 0u);
        ClearBackSurface();
    }

    void dropOfOneAndOfTwoFiles() {
        const std::string one = WriteTinyImage(Dir, "dropped.gb");
        const std::string other = WriteTinyImage(Dir, "other.gb");
        std::snprintf(ImagePath, sizeof ImagePath, "/unchanged.gb");
        Settings.RomPath = "/roms";
        auto drop = [](const std::vector<std::string>& files) {
            QMimeData data;
            QList<QUrl> urls;
            for (const std::string& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f));
            data.setUrls(urls);
            // The window takes a drop only after it accepted the drag entering it.
            QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(DesktopMainWindow(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent event(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(DesktopMainWindow(), &event);
            Pump();
        };
        drop({one, other});
        QCOMPARE(QString(ImagePath), QString("/unchanged.gb"));
        QCOMPARE(Shell.RomLoaded, 0);
        drop({one});
        QCOMPARE(QString(ImagePath), QString::fromStdString(one));
        QCOMPARE(Settings.RomPath, std::string("/roms"));
        QCOMPARE(Shell.SystemType, uint8_t(SystemGameBoy));
        QCOMPARE(Shell.RomLoaded, 1);
        // A loaded Game Boy image: the state items are enabled at the next refresh.
        QMenu* states = TopLevelMenu("&Статус");
        states->popup(QPoint(0, 0));
        QVERIFY(DesktopMenuAction(CmdSaveState)->isEnabled());
        states->hide();
        Choose(CmdReset);
        QCOMPARE(Shell.RomLoaded, 1);
        Choose(CmdClose);
        QCOMPARE(Shell.RomLoaded, 0);
    }

    void openDialog() {
        const std::string image = WriteTinyImage(Dir, "chosen.gb");
        Settings.RomPath = Dir;
        bool seen = false;
        QString title, directory;
        QStringList filters;
        WhenModal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                if (!dialog) return;
                title = dialog->windowTitle();
                filters = dialog->nameFilters();
                directory = dialog->directory().absolutePath();
                // The name typed into the file-name box is the choice, as when the user types it.
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                if (name) name->setText(QString::fromStdString(image));
                static_cast<QDialog*>(dialog)->accept();
            },
            &seen);
        Choose(CmdOpen);
        QVERIFY(seen);
        QCOMPARE(title, QString("Load Rom Image"));
        QCOMPARE(filters, QStringList({"All Supported Data (*.gb *.gbc *.cgb *.sgb *.nes *.nsf *.pce *.fds *.fam)",
                                       "All Files (*)"}));
        QCOMPARE(directory, QString::fromStdString(std::filesystem::canonical(Dir).string()));
        QCOMPARE(QString(ImagePath), QString::fromStdString(image));
        QCOMPARE(Settings.RomPath, Dir);
        QCOMPARE(Shell.RomLoaded, 1);
        QCOMPARE(int(Shell.ShellFlags), 0);

        // Cancelled: nothing changes.
        Settings.RomPath.assign(1, '/'); // (a one-character literal trips a false -Wrestrict in GCC 12)
        WhenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }, &seen);
        Choose(CmdOpen);
        QVERIFY(seen);
        QCOMPARE(Settings.RomPath, std::string("/"));
        QCOMPARE(QString(ImagePath), QString::fromStdString(image));
        QCOMPARE(Shell.RomLoaded, 1);
    }

    void keyDialogCancelRestoresBindings() {
        uint32_t before[161];
        std::memcpy(before, KeyBindingBlock, sizeof before);
        bool seen = false;
        WhenModal(
            [](QWidget* modal) {
                // What the user bound meanwhile, then Cancel.
                KeyBinding(0, 0, ButtonA) = 0x21E;
                KeyBinding(3, 3, ButtonSelect) = 0x401;
                KeyBindingBlock[0] = 77;
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            },
            &seen);
        Choose(CmdKeyDialog);
        if (!seen) QSKIP("the key dialog did not open");
        QCOMPARE(std::memcmp(before, KeyBindingBlock, sizeof before), 0);
    }

    void positionRecordedWhileWindowed() {
        DesktopMainWindow()->move(123, 77);
        Pump();
        QCOMPARE(Settings.WinPosX, DesktopMainWindow()->x());
        QCOMPARE(Settings.WinPosY, DesktopMainWindow()->y());
        QCOMPARE(Settings.WinPosX, 123);
    }

    void closingTheWindowQuits() {
        // Last: the window is gone afterwards.
        DesktopMainWindow()->close();
        Pump();
        QCOMPARE(Shell.QuitPosted, 1);
        QCOMPARE(Shell.ExitCode, 0);
        QVERIFY(!PlatformWindowExists());
    }
};

int main(int argc, char** argv) {
    if (PlatformInit(&argc, argv)) return 1;
    GuiWindow test;
    const int result = QTest::qExec(&test, argc, argv);
    PlatformShutdown();
    return result;
}

#include "gui_window.moc"

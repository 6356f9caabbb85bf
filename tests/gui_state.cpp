// Save states from the desktop window's menu: choosing a slot, saving, the slot label with the
// file's date, and loading back, on a real Game Boy image (the project's Super Game Boy demo).
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "gameboy/gb_internal.h"
#include "platform/desktop/window.h"
#include "platform/platform.h"
#include "resources/menu.h"
#include "shell/shell.h"
#include "shell/window.h"

#include "gui_util.h"

namespace {

std::vector<uint8_t> WorkRam() {
    return std::vector<uint8_t>(GbMachine.Wram, GbMachine.Wram + sizeof GbMachine.Wram);
}

void RunFrames(int n) {
    for (int i = 0; i < n; ++i) {
        Shell.DrawThisFrame = 1;
        RunOneFrame();
        Present();
    }
}

} // namespace

class GuiState : public QObject {
    Q_OBJECT

    std::string Dir;

  private slots:
    void initTestCase() { StartShellIn("jyn-gui-state", &Dir); }

    void cleanupTestCase() {
        if (Shell.RomLoaded) CloseImage();
        SoundRelease();
        VideoTearDown();
        std::filesystem::remove_all(Dir);
    }

    void saveLabelAndLoadFromTheMenu() {
        const std::string image = std::string(JYN_BUILD_DIR) + "/demos/sgbdemo.gb";
        if (!std::filesystem::exists(image)) QSKIP("build the demos first (build/demos/sgbdemo.gb)");
        std::snprintf(ImagePath, sizeof ImagePath, "%s", image.c_str());
        ModeSetting = 1;
        QCOMPARE(OpenImage(), 1);
        RunFrames(150);
        QCOMPARE(Video.ViewWidth, 256);

        Choose(CmdSlot0 + 2);
        QCOMPARE(SaveSlot, 2);
        QCOMPARE(DesktopMenuAction(CmdSlot0 + 2)->text(), QString("Slot &2\tEmpty"));
        Choose(CmdSaveState);
        QVERIFY(std::filesystem::exists(Dir + "/gbsave/sgbdemo.st2"));
        const std::vector<uint8_t> saved = WorkRam();
        MenuRefresh();
        const QString label = DesktopMenuAction(CmdSlot0 + 2)->text();
        QVERIFY2(QRegularExpression("^Slot &2\t\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                     .match(label)
                     .hasMatch(),
                 qPrintable(label));
        QVERIFY(DesktopMenuAction(CmdSlot0 + 2)->isChecked());
        QCOMPARE(DesktopMenuAction(CmdSlot0 + 3)->text(), QString("Slot &3\tEmpty"));

        // The same image in Color mode, then the state: Super Game Boy mode and its machine.
        ModeSetting = 2;
        QCOMPARE(OpenImage(), 1);
        RunFrames(20);
        QCOMPARE(Video.ViewWidth, 160);
        Choose(CmdLoadState);
        QCOMPARE(Video.ViewWidth, 256);
        QCOMPARE(int(GbMachine.HardwareMode), int(GbModeSgb));
        QVERIFY(WorkRam() == saved);
        RunFrames(2);
        QVERIFY(GbSgb.BorderShown);
        QCOMPARE(GbSgb.BorderTimer, uint8_t(0)); // drawn again at the first frame start
        CloseImage();
    }
};

QTEST_MAIN(GuiState)
#include "gui_state.moc"

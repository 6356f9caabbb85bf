// The desktop main window: the TOPMENU menu bar, the picture area, presentation of the back
// surface (scaled with nearest-neighbour sampling, or full screen on a letterboxed virtual
// 640 x 480 screen), the text overlay, and the window events forwarded to the shell.
#include "platform/desktop/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/desktop/desktop_input.h"
#include "platform/platform.h"
#include "resources/menu.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

void MenuShown(bool topLevel);
void MenuHidden();

// Moves and resizes that follow one another within this time belong to one drag.
constexpr qint64 SizeMoveQuietMs = 300;

class PictureWidget : public QWidget {
  public:
    QImage Picture;     // the last presented picture, RGB32
    int FullScreen = 0; // mode of the last present
    bool InPaint = false;
    bool PresentPending = false; // a present asked for this paint

    PictureWidget() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The window system asks for the picture again: the shell presents it unless a menu is
        // open. A paint that follows a present draws the picture that present left.
        if (!PresentPending) {
            InPaint = true;
            ShellPaint();
            InPaint = false;
        }
        PresentPending = false;
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (Picture.isNull()) return;
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(PictureTarget(FullScreen, width(), height(), Picture.width(), Picture.height()), Picture);
    }
};

class MainWindow : public QMainWindow {
  public:
    PictureWidget* Picture = nullptr;
    QElapsedTimer LastSizeMove;
    QElapsedTimer LastOwnGeometry;

    MainWindow() {
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
        LastSizeMove.invalidate();
        LastOwnGeometry.start();
    }

    // Gives the picture area the client size, below the menu bar.
    void SetClientSize(int w, int h) {
        LastOwnGeometry.restart();
        int menuHeight = menuBar()->heightForWidth(w);
        if (menuHeight < 0) menuHeight = menuBar()->sizeHint().height();
        resize(w, h + menuHeight);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->isAutoRepeat()) return;
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::AltModifier))
            Shell.FullScreenRequest = 1;
        DesktopKeyEvent(e->nativeScanCode(), e->key(), 1);
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (e->isAutoRepeat()) return;
        DesktopKeyEvent(e->nativeScanCode(), e->key(), 0);
    }
    void focusOutEvent(QFocusEvent* e) override {
        DesktopReleaseAllKeys();
        QMainWindow::focusOutEvent(e);
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::ActivationChange) {
            if (!isActiveWindow()) DesktopReleaseAllKeys();
            ShellActivate(isActiveWindow() ? 1 : 0);
        }
        QMainWindow::changeEvent(e);
    }
    void moveEvent(QMoveEvent* e) override {
        // The recorded position is the window's outer position, frame included.
        if (e->spontaneous()) SizeOrMove();
        ShellWindowMoved(x(), y());
        QMainWindow::moveEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        if (e->spontaneous()) SizeOrMove();
        QMainWindow::resizeEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        // Closing the window is the quit command; it runs once this event is done with.
        e->ignore();
        QMetaObject::invokeMethod(
            qApp, [] { ShellCommand(CmdQuit); }, Qt::QueuedConnection);
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        // Every dropped item counts; one that is not a local file cannot be opened.
        std::vector<std::string> paths;
        for (const QUrl& url : e->mimeData()->urls())
            paths.push_back(url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString()
                                              : std::string());
        e->acceptProposedAction();
        QMetaObject::invokeMethod(
            qApp,
            [paths] {
                std::vector<const char*> list;
                for (const std::string& p : paths) list.push_back(p.c_str());
                ShellDropFiles(list.data(), int(list.size()));
            },
            Qt::QueuedConnection);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        // A window narrower than its menu bar shows the pop-ups that do not fit in an extension
        // menu, which the menu bar makes when it needs it; opening it opens the menu bar too.
        if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->parent() == menuBar() &&
            IsExtensionMenu(watched)) {
            if (e->type() == QEvent::Show)
                MenuShown(true);
            else
                MenuHidden();
        }
        return QMainWindow::eventFilter(watched, e);
    }

  private:
    bool IsExtensionMenu(QObject* menu) {
        const auto* more = menuBar()->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        return more && more->menu() == menu;
    }

    // A drag of the window by the user: silence the sound once at its start, as the sound
    // would otherwise stutter while the window system holds the program. Changes the
    // program made itself are not drags.
    void SizeOrMove() {
        const bool own = LastOwnGeometry.elapsed() < SizeMoveQuietMs;
        const bool fresh = !LastSizeMove.isValid() || LastSizeMove.elapsed() > SizeMoveQuietMs;
        LastSizeMove.restart();
        if (fresh && !own) ShellEnterSizeMove();
    }
};

struct DesktopWindowState {
    MainWindow* Window = nullptr;
    bool PlacedOnce = false; // the first windowed window of this process has been placed
    std::vector<std::pair<int, QAction*>> Actions;
    int OpenMenus = 0;
    int CursorShown = 1;
};

DesktopWindowState Desk;

void MenuShown(bool topLevel) {
    if (Desk.OpenMenus++ == 0) {
        DesktopReleaseAllKeys();
        ShellEnterMenuLoop();
    }
    if (topLevel) MenuRefresh();
}

void MenuHidden() {
    if (Desk.OpenMenus > 0 && --Desk.OpenMenus == 0) ShellExitMenuLoop();
}

void BuildMenu(MainWindow* w) {
    std::vector<QMenu*> stack;
    Desk.Actions.clear();
    for (const MenuEntry& e : TopMenu) {
        const QString label = QString::fromUtf8(e.Label);
        switch (e.Kind) {
        case MenuPopupBegin: {
            const bool topLevel = stack.empty();
            QMenu* m = topLevel ? w->menuBar()->addMenu(label) : stack.back()->addMenu(label);
            QObject::connect(m, &QMenu::aboutToShow, [topLevel] { MenuShown(topLevel); });
            QObject::connect(m, &QMenu::aboutToHide, [] { MenuHidden(); });
            stack.push_back(m);
            break;
        }
        case MenuPopupEnd:
            if (!stack.empty()) stack.pop_back();
            break;
        case MenuSeparator:
            if (!stack.empty()) stack.back()->addSeparator();
            break;
        case MenuItem: {
            if (stack.empty()) break;
            QAction* a = stack.back()->addAction(label);
            a->setCheckable(e.Checkable != 0);
            const int id = e.Id;
            // The command runs after the menu has closed, outside the menu's own handling.
            QObject::connect(
                a, &QAction::triggered, qApp, [id] { ShellCommand(id); }, Qt::QueuedConnection);
            Desk.Actions.emplace_back(id, a);
            break;
        }
        }
    }
}

void ApplyCursor() {
    if (Desk.Window && Desk.Window->Picture)
        Desk.Window->Picture->setCursor(Desk.CursorShown ? Qt::ArrowCursor : Qt::BlankCursor);
}

// The back surface's pixel format for a depth.
QImage::Format SurfaceFormat(int depth) {
    switch (depth) {
    case 8: return QImage::Format_Indexed8;
    case 15: return QImage::Format_RGB555;
    case 16: return QImage::Format_RGB16;
    case 24: return QImage::Format_BGR888;
    default: return QImage::Format_RGB32;
    }
}

int BytesOfDepth(int depth) {
    return depth <= 8 ? 1 : depth <= 16 ? 2 : depth <= 24 ? 3 : 4;
}

} // namespace

// ---------------------------------------------------------------- geometry and icon

QRect PictureTarget(int fullScreen, int areaWidth, int areaHeight, int viewWidth, int viewHeight) {
    if (!fullScreen) return QRect(0, 0, areaWidth, areaHeight);
    const int f = std::max(1, std::min(areaWidth / SurfaceWidth, areaHeight / SurfaceHeight));
    const int left = (areaWidth - SurfaceWidth * f) / 2, top = (areaHeight - SurfaceHeight * f) / 2;
    return QRect(left + (SurfaceWidth - viewWidth) / 2 * f, top + (SurfaceHeight - viewHeight) / 2 * f,
                 viewWidth * f, viewHeight * f);
}

QPoint BesidePosition(const QRect& screenArea, int x, int y, int width, int height) {
    // Room for the window frame, which is not known before the window is shown.
    constexpr int Gap = 32;
    const QPoint candidates[] = {
        {x + width + Gap, y}, {x - width - Gap, y}, {x, y + height + Gap}, {x, y - height - Gap}};
    for (const QPoint& p : candidates)
        if (screenArea.contains(QRect(p, QSize(width, height)))) return p;
    return QPoint(x + Gap, y + Gap);
}

QImage DesktopIconImage(int size) {
    // A dark handheld body with a green screen showing "j.": the same drawing as jyn.svg.
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2B, 0x2F, 0x3A));
    p.drawRoundedRect(QRectF(10, 2, 44, 60), 6, 6);
    p.setBrush(QColor(0x9B, 0xBC, 0x0F));
    p.drawRoundedRect(QRectF(15, 7, 34, 28), 2, 2);
    p.setBrush(QColor(0x30, 0x62, 0x30));
    QPainterPath text;
    QFont font("DejaVu Sans");
    font.setPixelSize(24);
    font.setBold(true);
    text.addText(QPointF(23, 28), font, "j.");
    p.drawPath(text);
    p.setBrush(QColor(0xE0, 0x40, 0x40));
    p.drawEllipse(QPointF(44, 46), 4, 4);
    p.drawEllipse(QPointF(36, 52), 4, 4);
    p.setBrush(QColor(0xC8, 0xCC, 0xD4));
    p.drawRect(QRectF(16, 45, 12, 4));
    p.drawRect(QRectF(20, 41, 4, 12));
    return icon;
}

// ---------------------------------------------------------------- access for the host and tests

QMainWindow* DesktopMainWindow() {
    return Desk.Window;
}
QWidget* DesktopPictureWidget() {
    return Desk.Window ? Desk.Window->Picture : nullptr;
}
QAction* DesktopMenuAction(int id) {
    for (auto& [actionId, action] : Desk.Actions)
        if (actionId == id) return action;
    return nullptr;
}
QImage DesktopPresentedPicture() {
    return Desk.Window ? Desk.Window->Picture->Picture : QImage();
}
int DesktopOpenMenus() {
    return Desk.OpenMenus;
}

// ---------------------------------------------------------------- the host layer's window part

int PlatformWindowCreate(int fullScreen, int clientWidth, int clientHeight, int x, int y) {
    if (!qApp || Desk.Window) return 1;
    MainWindow* w = new MainWindow;
    w->setWindowTitle("jyn.");
    w->setWindowIcon(QIcon(QPixmap::fromImage(DesktopIconImage(64))));
    w->Picture = new PictureWidget;
    w->setCentralWidget(w->Picture);
    Desk.Window = w;
    Desk.OpenMenus = 0;
    qApp->installEventFilter(w);
    BuildMenu(w);
    ApplyCursor();
    if (fullScreen) {
        // The screen the window was on; the geometry is also set for window systems that
        // have no full-screen state of their own.
        QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) w->setGeometry(screen->geometry());
        w->showFullScreen();
    } else {
        w->SetClientSize(clientWidth, clientHeight);
        // The stored position is where the first copy opened its window: a copy started while
        // another runs opens beside it, so the user sees two windows. The stored position
        // follows, so later windows of this copy (after full screen) come back to this place.
        QPoint at(x, y);
        if (Shell.PeerWindow && !Desk.PlacedOnce) {
            QScreen* screen = QGuiApplication::screenAt(at);
            if (!screen) screen = QGuiApplication::primaryScreen();
            if (screen) at = BesidePosition(screen->availableGeometry(), x, y, w->width(), w->height());
            Settings.WinPosX = at.x();
            Settings.WinPosY = at.y();
        }
        Desk.PlacedOnce = true;
        w->move(at);
        w->show();
    }
    w->setFocus();
    w->activateWindow();
    return 0;
}

void PlatformWindowDestroy() {
    MainWindow* w = Desk.Window;
    if (!w) return;
    Desk.Window = nullptr;
    Desk.Actions.clear();
    Desk.OpenMenus = 0;
    delete w;
}

int PlatformWindowExists() {
    return Desk.Window != nullptr;
}

void PlatformWindowResize(int clientWidth, int clientHeight) {
    if (!Desk.Window || Desk.Window->isFullScreen()) return;
    Desk.Window->SetClientSize(clientWidth, clientHeight);
}

void PlatformWindowRaise() {
    if (!Desk.Window) return;
    Desk.Window->raise();
    Desk.Window->activateWindow();
}

int PlatformSurfaceDepth() {
    return 32;
}

void PlatformPresent(const uint8_t* surface, int pitch, int depth, const uint32_t* palette, int srcX,
                     int srcY, int width, int height, int fullScreen, int) {
    if (!Desk.Window || !surface || width <= 0 || height <= 0 || srcX < 0 || srcY < 0 ||
        srcX + width > SurfaceWidth || srcY + height > SurfaceHeight)
        return;
    PictureWidget* pic = Desk.Window->Picture;
    const QImage::Format format = SurfaceFormat(depth);
    QImage view(surface + srcY * pitch + srcX * BytesOfDepth(depth), width, height, pitch, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u | (palette ? palette[i] : 0);
        view.setColorTable(table);
    }
    if (format == QImage::Format_RGB32) {
        // The surface leaves the top byte of each pixel at 0; the picture keeps it opaque.
        pic->Picture = view.copy();
        for (int y = 0; y < height; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(pic->Picture.scanLine(y));
            for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
        }
    } else {
        pic->Picture = view.convertToFormat(QImage::Format_RGB32);
    }
    pic->FullScreen = fullScreen;
    // A present asked for by the paint itself is drawn by that paint.
    if (!pic->InPaint) {
        pic->PresentPending = true;
        pic->update();
    }
}

void PlatformShowCursor(int show) {
    Desk.CursorShown = show != 0;
    ApplyCursor();
}

void PlatformDrawText(uint8_t* surface, int pitch, int depth, uint32_t red, int x, int y, const char* text) {
    if (!surface || !text || !*text || !qApp) return;
    // The text is drawn without smoothing into a mask, and every covered pixel of the surface
    // takes the red pixel value, which works the same for every depth.
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const QString s = QString::fromUtf8(text);
    const int w = std::min(metrics.horizontalAdvance(s) + 2, SurfaceWidth);
    const int h = std::min(metrics.height(), SurfaceHeight);
    if (w <= 0 || h <= 0) return;
    QImage mask(w, h, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(0, metrics.ascent(), s);
    }
    const int bpp = BytesOfDepth(depth);
    for (int my = 0; my < h; ++my) {
        const int sy = y + my;
        if (sy < 0 || sy >= SurfaceHeight) continue;
        const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(my));
        for (int mx = 0; mx < w; ++mx) {
            const int sx = x + mx;
            if (sx < 0 || sx >= SurfaceWidth || qAlpha(row[mx]) < 128) continue;
            uint8_t* d = surface + sy * pitch + sx * bpp;
            for (int b = 0; b < bpp; ++b) d[b] = uint8_t(red >> (8 * b));
        }
    }
}

void PlatformMenuItem(int id, int enabled, int checked, const char* label) {
    QAction* a = DesktopMenuAction(id);
    if (!a) return;
    a->setEnabled(enabled != 0);
    if (a->isCheckable()) a->setChecked(checked != 0);
    if (label) a->setText(QString::fromUtf8(label));
}

// Desktop implementation of the host layer: Qt 6 window, SDL2 sound and joysticks.
#include <csignal>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

#include "platform/platform.h"
#include "shell/shell.h"

namespace {

std::unique_ptr<QApplication> App;
volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int) { StopSignal = 1; }

class MainWindow : public QMainWindow {
  public:
    QImage Picture;
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!Picture.isNull()) p.drawImage(rect(), Picture);
    }
    void closeEvent(QCloseEvent*) override {
        if (Shell.QuitOnDestroy) Shell.QuitPosted = 1;
    }
};

MainWindow* Window = nullptr;

} // namespace

int PlatformInit(int* argc, char** argv) {
    App = std::make_unique<QApplication>(*argc, argv);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    return 0;
}
void PlatformShutdown() { App.reset(); }
int PlatformPumpEvents() {
    QCoreApplication::processEvents();
    if (StopSignal) Shell.QuitPosted = 1;
    return 0;
}
void PlatformSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int PlatformWindowCreate(int fullScreen, int w, int h, int x, int y) {
    Window = new MainWindow;
    Window->setWindowTitle("jyn.");
    if (fullScreen) {
        Window->showFullScreen();
    } else {
        Window->move(x, y);
        Window->resize(w, h);
        Window->show();
    }
    return 0;
}
void PlatformWindowDestroy() {
    delete Window;
    Window = nullptr;
}
int PlatformWindowExists() { return Window != nullptr; }
void PlatformWindowResize(int w, int h) {
    if (Window) Window->resize(w, h);
}
void PlatformWindowRaise() {
    if (Window) Window->raise();
}
int PlatformSurfaceDepth() { return 32; }
void PlatformPresent(const uint8_t* surface, int pitch, int, const uint32_t*, int x, int y, int w, int h, int, int) {
    if (!Window) return;
    Window->Picture = QImage(surface + y * pitch + x * 4, w, h, pitch, QImage::Format_RGB32).copy();
    Window->update();
}
void PlatformShowCursor(int) {}
void PlatformDrawText(uint8_t*, int, int, uint32_t, int, int, const char*) {}
void PlatformMenuItem(int, int, int, const char*) {}
int PlatformOpenDialog(const char*, const std::string&, std::string*) { return 1; }

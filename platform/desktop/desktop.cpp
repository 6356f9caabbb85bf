// Desktop implementation of the host layer's process part: the application object, the event
// pump the main loop polls, the stop signals and the open dialog. The window is in window.cpp,
// sound in audio.cpp, keyboard and joysticks in input.cpp, the key dialog in keydialog.cpp.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>

#include "platform/desktop/window.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

std::unique_ptr<QApplication> App;
volatile std::sig_atomic_t StopSignal = 0;

void OnStopSignal(int) {
    StopSignal = 1;
}

// SIGINT, SIGTERM and SIGHUP end the program like the quit command: open menus and dialogs are
// closed (a dialog as cancelled), and the main loop then runs the whole shut-down.
void CheckStopSignal() {
    if (!StopSignal) return;
    Shell.QuitPosted = 1;
    Shell.ExitCode = 0;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// A toolkit failure that would abort (no display to connect to) ends the program with one line
// and exit code 1, as a video failure does.
QtMessageHandler ToolkitHandler = nullptr;

void OnToolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        if (ToolkitHandler) ToolkitHandler(type, context, text);
        return;
    }
    std::fprintf(stderr, "jyn: the window cannot be shown: %s\n", qPrintable(text.section('\n', 0, 0)));
    std::_Exit(1);
}

} // namespace

int PlatformInit(int* argc, char** argv) {
    ToolkitHandler = qInstallMessageHandler(OnToolkitMessage);
    QApplication::setApplicationName("jyn");
    QApplication::setDesktopFileName("jyn");
    App = std::make_unique<QApplication>(*argc, argv);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(DesktopIconImage(64))));
    QObject::connect(App.get(), &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
        ShellActivateApp(state == Qt::ApplicationActive ? 1 : 0);
    });

    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr); // the terminal was closed
    // Also seen while a dialog runs its own event loop.
    auto* stopCheck = new QTimer(App.get());
    QObject::connect(stopCheck, &QTimer::timeout, [] { CheckStopSignal(); });
    stopCheck->start(50);
    return 0;
}

void PlatformShutdown() {
    PlatformWindowDestroy();
    App.reset();
}

int PlatformPumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Objects released with deleteLater are freed here, as no event loop runs at this level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CheckStopSignal();
    return 0;
}

void PlatformSleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int PlatformOpenDialog(const char* title, const std::string& initialDirectory, std::string* chosen) {
    QFileDialog dialog(DesktopMainWindow(), QString::fromUtf8(title),
                       QFile::decodeName(initialDirectory.c_str()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {"All Supported Data (*.gb *.gbc *.cgb *.sgb *.nes *.nsf *.pce *.fds *.fam)", "All Files (*)"});
    if (dialog.exec() != QDialog::Accepted) return 1;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return 1;
    *chosen = QFile::encodeName(files.first()).toStdString();
    return 0;
}

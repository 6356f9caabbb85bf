// The program as the desktop starts it: the desktop entry and the file types (validated, and
// looked up the way a file manager does), where a menu launch and a terminal launch keep their
// files, and a second copy's window beside the first.
#include <QFile>
#include <QMainWindow>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/desktop/window.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "shell/window.h"

#include "gui_util.h"

namespace fs = std::filesystem;

namespace {

const std::string Source = JYN_SOURCE_DIR;
const std::string Program = std::string(JYN_BUILD_DIR) + "/jyn";

// A scratch folder for the whole run; the file types are installed in its data folder before
// the application starts, so Qt's MIME lookup sees them as a file manager would.
const std::string Scratch =
    (fs::temp_directory_path() / ("jyn-gui-entry-files-" + std::to_string(getpid()))).string();

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of a key of the [Desktop Entry] group, as written.
std::string EntryValue(const std::string& key) {
    std::istringstream in(ReadFile(Source + "/resources/jyn.desktop"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return std::string();
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// A 32 KB Game Boy image with battery-backed RAM (MBC1 + RAM + battery) that waits in a loop:
// its battery file is written at every unload.
void WriteBatteryImage(const std::string& path) {
    std::vector<uint8_t> rom(0x8000, 0);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::memcpy(&rom[0x100], entry, sizeof entry);
    rom[0x150] = 0x18; // jr -2
    rom[0x151] = 0xFE;
    std::memcpy(&rom[0x134], "ENTRY", 5);
    rom[0x147] = 0x03;
    rom[0x149] = 0x02;
    uint8_t sum = 0;
    for (int i = 0x134; i <= 0x14C; ++i) sum = uint8_t(sum - rom[i] - 1);
    rom[0x14D] = sum;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
}

// One run of the program, ended the way the desktop ends it (SIGTERM) once it listens for
// other copies, which it does after its start folder is settled.
struct Launch {
    std::string Folder;   // the working directory it is started in
    std::string Home;     // $HOME
    std::string DataHome; // $XDG_DATA_HOME, empty: unset
    std::string Runtime;  // $XDG_RUNTIME_DIR: where the copies find each other
    QProcess Process;

    bool Start(const std::vector<std::string>& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(Home));
        if (DataHome.empty())
            env.remove("XDG_DATA_HOME");
        else
            env.insert("XDG_DATA_HOME", QString::fromStdString(DataHome));
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        Process.setProcessEnvironment(env);
        Process.setWorkingDirectory(QString::fromStdString(Folder));
        QStringList args;
        for (size_t i = 1; i < arguments.size(); ++i) args << QString::fromStdString(arguments[i]);
        Process.start(QString::fromStdString(arguments[0]), args);
        return Process.waitForStarted(30000);
    }

    bool Listening() {
        const std::string socket = Runtime + "/jyn-link/" + std::to_string(Process.processId()) + ".sock";
        for (int i = 0; i < 3000 && Process.state() == QProcess::Running; ++i) {
            if (fs::exists(socket)) return true;
            QTest::qWait(10);
        }
        return false;
    }

    // Ends the run; returns its exit code, or -1 when it crashed or did not end.
    int Stop() {
        if (Process.state() == QProcess::Running) Process.terminate();
        if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit) return -1;
        return Process.exitCode();
    }
};

// The command line the desktop runs for the entry: its Exec value with the program as built,
// and %f as the file opened (or dropped when none is).
std::vector<std::string> EntryCommand(const std::string& file) {
    std::vector<std::string> command;
    for (const std::string& word : Split(EntryValue("Exec"), ' ')) {
        if (word == "jyn")
            command.push_back(Program);
        else if (word == "%f") {
            if (!file.empty()) command.push_back(file);
        } else
            command.push_back(word);
    }
    return command;
}

// WinPos of a written jyn.ini as (x, y).
QPoint StoredPosition(const std::string& ini) {
    for (const std::string& line : Split(ReadFile(ini), '\n'))
        if (line.rfind("WinPos:", 0) == 0) {
            int x = -1, y = -1;
            if (std::sscanf(line.c_str() + 7, "%d,%d", &x, &y) == 2) return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

} // namespace

class GuiDesktopEntry : public QObject {
    Q_OBJECT

    std::string Dir;
    int Run = 0;

    // A fresh home and data folder for one launch, sharing the run's runtime folder.
    void Prepare(Launch* l, bool dataHome) {
        const std::string base = Scratch + "/launch" + std::to_string(++Run);
        l->Home = base + "/home";
        l->Folder = l->Home; // the desktop starts programs in the home folder
        l->DataHome = dataHome ? base + "/data" : std::string();
        l->Runtime = Scratch + "/runtime";
        fs::create_directories(l->Home);
        fs::create_directories(l->Runtime);
        fs::permissions(l->Runtime, fs::perms::owner_all, fs::perm_options::replace);
    }

  private slots:
    void initTestCase() {
        // This copy is started while another runs (the peer needs no channel here: posts to a
        // copy that is not there fail quietly).
        Shell.PeerWindow = 999999;
        StartShellIn("jyn-gui-entry-shell", &Dir);
    }

    void cleanupTestCase() {
        Shell.PeerWindow = 0;
        SoundRelease();
        VideoTearDown();
        fs::remove_all(Dir);
        fs::remove_all(Scratch);
    }

    void besidePosition() {
        const QRect screen(0, 0, 1000, 800);
        const struct {
            int X, Y, W, H;
            QPoint Expected;
        } cases[] = {
            {100, 50, 160, 200, QPoint(292, 50)},   // on the right
            {700, 50, 160, 200, QPoint(508, 50)},   // no room on the right: on the left
            {300, 50, 500, 200, QPoint(300, 282)},  // too wide for either side: below
            {300, 500, 500, 200, QPoint(300, 268)}, // and above when nothing fits below
            {0, 0, 1000, 800, QPoint(32, 32)},      // nothing fits: offset
        };
        for (const auto& c : cases) {
            const QPoint p = BesidePosition(screen, c.X, c.Y, c.W, c.H);
            QCOMPARE(p, c.Expected);
            QVERIFY(!QRect(p, QSize(c.W, c.H)).intersects(QRect(c.X, c.Y, c.W, c.H)) || c.W == 1000);
        }
    }

    void windowOfASecondCopyOpensBesideAndStaysThere() {
        // Opened beside the stored position, which then follows the window.
        QMainWindow* w = DesktopMainWindow();
        QVERIFY(w);
        QVERIFY(w->pos() != QPoint(100, 50));
        QVERIFY(!w->frameGeometry().intersects(QRect(QPoint(100, 50), w->frameGeometry().size())));
        QCOMPARE(QPoint(Settings.WinPosX, Settings.WinPosY), w->pos());
        // Full screen and back: the window returns where it was, not beside itself.
        const QPoint placed = w->pos();
        ToggleFullScreen();
        Pump();
        ToggleFullScreen();
        Pump();
        QVERIFY(DesktopMainWindow());
        QCOMPARE(DesktopMainWindow()->pos(), placed);
    }

    void entryAndFileTypesValidate() {
        QCOMPARE(EntryValue("Exec"), std::string("jyn --desktop-entry %f"));
        if (QStandardPaths::findExecutable("desktop-file-validate").isEmpty())
            QSKIP("desktop-file-validate is not installed");
        QProcess validate;
        validate.start("desktop-file-validate", {QString::fromStdString(Source + "/resources/jyn.desktop")});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray said = validate.readAllStandardOutput() + validate.readAllStandardError();
        QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
    }

    // Every extension the program opens has a type the entry lists, found through Qt's MIME
    // lookup, and every type the entry lists is one of them.
    void fileTypesOpenInTheProgram() {
        const std::vector<std::string> listed = Split(EntryValue("MimeType"), ';');
        const struct {
            const char* Extension;
            uint8_t System;
        } opened[] = {
            {"gb", SystemGameBoy}, {"sgb", SystemGameBoy},  {"gbc", SystemGameBoy}, {"cgb", SystemGameBoy},
            {"nes", SystemNes},    {"fds", SystemNes},      {"FDS", SystemNes},     {"fam", SystemNes},
            {"FAM", SystemNes},    {"pce", SystemPcEngine}, {"nsf", SystemNsf},
        };
        QMimeDatabase db;
        std::vector<std::string> reached;
        for (const auto& o : opened) {
            const std::string name = std::string("/nowhere/game.") + o.Extension;
            QCOMPARE(int(SystemTypeForPath(name.c_str())), int(o.System));
            const std::string type =
                db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension)
                    .name()
                    .toStdString();
            QVERIFY2(std::find(listed.begin(), listed.end(), type) != listed.end(),
                     (name + ": " + type).c_str());
            reached.push_back(type);
        }
        for (const std::string& type : listed)
            QVERIFY2(std::find(reached.begin(), reached.end(), type) != reached.end(), type.c_str());
        // The disk types are named as such, not as plain files.
        QCOMPARE(db.mimeTypeForFile("x.fam", QMimeDatabase::MatchExtension).name(),
                 QString("application/x-fam-disk"));
        QCOMPARE(db.mimeTypeForFile("x.fds", QMimeDatabase::MatchExtension).name(),
                 QString("application/x-fds-disk"));
    }

    void menuLaunchKeepsItsFilesInTheDataFolder() {
        if (!fs::exists(Program)) QSKIP("the desktop program is not built");
        // From the menu (no file), without XDG_DATA_HOME: ~/.local/share/jyn, made on first use.
        Launch menu;
        Prepare(&menu, false);
        QVERIFY(menu.Start(EntryCommand("")));
        QVERIFY(menu.Listening());
        QCOMPARE(menu.Stop(), 0);
        QVERIFY(fs::exists(menu.Home + "/.local/share/jyn/jyn.ini"));
        QVERIFY(!fs::exists(menu.Home + "/jyn.ini"));

        // From a file manager, with XDG_DATA_HOME: the settings and the battery file there.
        Launch file;
        Prepare(&file, true);
        fs::create_directories(file.Home + "/games");
        WriteBatteryImage(file.Home + "/games/entry.gb");
        QVERIFY(file.Start(EntryCommand(file.Home + "/games/entry.gb")));
        QVERIFY(file.Listening());
        QCOMPARE(file.Stop(), 0);
        QVERIFY(fs::exists(file.DataHome + "/jyn/jyn.ini"));
        QVERIFY(fs::exists(file.DataHome + "/jyn/gbsave/entry.sav"));
        QVERIFY(!fs::exists(file.Home + "/jyn.ini"));
        QVERIFY(!fs::exists(file.Home + "/gbsave"));
        QVERIFY(!fs::exists(file.Home + "/.local"));
    }

    void terminalLaunchKeepsItsFilesInTheCurrentFolder() {
        if (!fs::exists(Program)) QSKIP("the desktop program is not built");
        Launch term;
        Prepare(&term, true);
        term.Folder = term.Home + "/project";
        fs::create_directories(term.Folder);
        WriteBatteryImage(term.Folder + "/entry.gb");
        QVERIFY(term.Start({Program, "entry.gb"}));
        QVERIFY(term.Listening());
        QCOMPARE(term.Stop(), 0);
        QVERIFY(fs::exists(term.Folder + "/jyn.ini"));
        QVERIFY(fs::exists(term.Folder + "/gbsave/entry.sav"));
        QVERIFY(!fs::exists(term.DataHome));
        QVERIFY(!fs::exists(term.Home + "/.local"));
    }

    void unusableDataFolderIsRefused() {
        if (!fs::exists(Program)) QSKIP("the desktop program is not built");
        Launch l;
        Prepare(&l, true);
        std::ofstream(l.DataHome) << "a file, not a folder";
        QVERIFY(l.Start(EntryCommand("")));
        QVERIFY(l.Process.waitForFinished(60000));
        QCOMPARE(l.Process.exitCode(), 1);
        const QByteArray said = l.Process.readAllStandardError();
        QVERIFY2(said.contains(QByteArray::fromStdString(l.DataHome + "/jyn")), said.constData());
        QVERIFY(fs::is_empty(l.Home));
    }

    void secondCopyOpensBesideTheFirst() {
        if (!fs::exists(Program)) QSKIP("the desktop program is not built");
        // Both from the menu: one data folder, one stored window position.
        Launch first, second;
        Prepare(&first, true);
        second.Home = first.Home;
        second.Folder = first.Folder;
        second.DataHome = first.DataHome;
        second.Runtime = first.Runtime;
        QVERIFY(first.Start(EntryCommand("")));
        QVERIFY(first.Listening());
        QVERIFY(second.Start(EntryCommand("")));
        QVERIFY(second.Listening());
        // Each writes its window position at its end: the second's first, then the first's.
        QCOMPARE(second.Stop(), 0);
        const QPoint secondAt = StoredPosition(first.DataHome + "/jyn/jyn.ini");
        QCOMPARE(first.Stop(), 0);
        const QPoint firstAt = StoredPosition(first.DataHome + "/jyn/jyn.ini");
        QCOMPARE(firstAt, QPoint(100, 50));
        const QSize size(160, 144 + 40); // the Game Boy picture at zoom 1 and a menu bar
        QVERIFY2(!QRect(secondAt, size).intersects(QRect(firstAt, size)),
                 qPrintable(QString("first %1,%2 second %3,%4")
                                .arg(firstAt.x())
                                .arg(firstAt.y())
                                .arg(secondAt.x())
                                .arg(secondAt.y())));
    }
};

int main(int argc, char** argv) {
    // The file types as installed, in this run's own data folder, before Qt reads any.
    fs::create_directories(Scratch + "/share/mime/packages");
    fs::copy_file(Source + "/resources/jyn-mime.xml", Scratch + "/share/mime/packages/jyn.xml",
                  fs::copy_options::overwrite_existing);
    // Without the tool Qt reads the package itself.
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty() &&
        std::system(("update-mime-database " + Scratch + "/share/mime >/dev/null 2>&1").c_str()) != 0)
        return 1;
    setenv("XDG_DATA_HOME", (Scratch + "/share").c_str(), 1);
    if (PlatformInit(&argc, argv)) return 1;
    GuiDesktopEntry test;
    const int result = QTest::qExec(&test, argc, argv);
    PlatformShutdown();
    return result;
}

#include "gui_desktop_entry.moc"

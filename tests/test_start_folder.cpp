// The start folder of a desktop-entry launch: which folder, its creation, and entering it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "shell/shell.h"
#include "shell/start_folder.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Keeps the current directory and the two variables as they were before a test.
struct KeepProcessState {
    fs::path Directory = fs::current_path();
    std::string Home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* DataHomeWas = std::getenv("XDG_DATA_HOME");
    std::string DataHome = DataHomeWas ? DataHomeWas : "";
    ~KeepProcessState() {
        fs::current_path(Directory);
        setenv("HOME", Home.c_str(), 1);
        if (DataHomeWas)
            setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
};

int ModeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

TEST(StartFolder, DataFolderFromTheEnvironment) {
    struct Case {
        const char* DataHome;
        const char* Home;
        const char* Expected;
    } cases[] = {
        {"/data/u", "/home/u", "/data/u/jyn"},
        {"/data/u//", "/home/u", "/data/u/jyn"},
        {nullptr, "/home/u", "/home/u/.local/share/jyn"},
        {"", "/home/u/", "/home/u/.local/share/jyn"},
        {"relative/data", "/home/u", "/home/u/.local/share/jyn"}, // a relative value is ignored
        {nullptr, "/", "/.local/share/jyn"},
        {"/", nullptr, "/jyn"},
        {nullptr, nullptr, ""},
        {"", "relative/home", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataStartFolder(c.DataHome, c.Home), c.Expected)
            << (c.DataHome ? c.DataHome : "(unset)") << " " << (c.Home ? c.Home : "(unset)");
}

TEST(StartFolder, CreatesMissingFoldersPrivatelyAndEntersIt) {
    KeepProcessState keep;
    const std::string root = MakeTempDir("start-folder");
    chmod(root.c_str(), 0755);
    const std::string folder = root + "/share/deeper/jyn";
    std::string why;
    ASSERT_EQ(EnterStartFolder(folder, &why), 0) << why;
    EXPECT_EQ(fs::current_path(), fs::path(folder));
    EXPECT_EQ(ModeOf(root + "/share"), 0700);
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(root), 0755); // folders that existed keep their mode

    // A later launch finds the folder and what was kept in it.
    WriteBytes(folder + "/jyn.ini", {'\n'});
    fs::current_path(root);
    ASSERT_EQ(EnterStartFolder(folder, &why), 0) << why;
    EXPECT_EQ(fs::current_path(), fs::path(folder));
    EXPECT_TRUE(fs::exists(folder + "/jyn.ini"));
}

TEST(StartFolder, RefusesWhatIsNoFolderAndStaysWhereItWas) {
    KeepProcessState keep;
    const std::string root = MakeTempDir("start-folder");
    WriteBytes(root + "/file", {1});
    fs::current_path(root);
    const struct {
        std::string Folder;
        std::string Named; // the reason names this path
    } cases[] = {
        {root + "/file", root + "/file"},         // a file where the folder should be
        {root + "/file/jyn", root + "/file/jyn"}, // a file on the way
        {"", ""},                                 // no home known
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(EnterStartFolder(c.Folder, &why), 1) << c.Folder;
        EXPECT_NE(why.find(c.Named), std::string::npos) << why;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(fs::current_path(), fs::path(root));
    }
    EXPECT_EQ(ReadBytes(root + "/file"), std::vector<uint8_t>{1});
}

TEST(StartFolder, DesktopLaunchUsesTheDataFolderAndKeepsARelativeImage) {
    KeepProcessState keep;
    const std::string root = MakeTempDir("start-folder");
    fs::create_directories(root + "/where/roms");
    fs::current_path(root + "/where");

    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    std::string image = "roms/game.gb";
    ASSERT_EQ(EnterDesktopStartFolder(&image), 0);
    EXPECT_EQ(fs::current_path(), fs::path(root + "/data/jyn"));
    EXPECT_EQ(image, root + "/where/roms/game.gb");

    // Without XDG_DATA_HOME: the default under the home folder; an absolute image stays.
    unsetenv("XDG_DATA_HOME");
    image = root + "/where/roms/game.gb";
    ASSERT_EQ(EnterDesktopStartFolder(&image), 0);
    EXPECT_EQ(fs::current_path(), fs::path(root + "/home/.local/share/jyn"));
    EXPECT_EQ(image, root + "/where/roms/game.gb");

    // A data folder that cannot be made is reported and the launch goes no further.
    WriteBytes(root + "/blocked", {0});
    setenv("XDG_DATA_HOME", (root + "/blocked").c_str(), 1);
    const int problems = Shell.ProblemCount;
    image.clear();
    EXPECT_EQ(EnterDesktopStartFolder(&image), 1);
    EXPECT_EQ(Shell.ProblemCount, problems + 1);
    EXPECT_NE(std::string(ProblemLine).find(root + "/blocked/jyn"), std::string::npos) << ProblemLine;
}

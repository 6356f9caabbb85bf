// The desktop program as a process meets a lost session: no display, the display going away,
// the terminal closed, the start folder deleted. Skipped where the desktop program is not built.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "gb_fixture.h"

namespace {

const std::string Jyn = std::string(JYN_BUILD_DIR) + "/jyn";

// A folder with a battery-backed image; returns its path.
std::string GameFolder(const std::string& tag) {
    const std::string d = MakeTempDir(tag);
    gbtest::ImageSpec spec;
    spec.Type = 0x03; // MBC1 + RAM + battery
    spec.RamByte = 2;
    WriteBytes(d + "/game.gb", gbtest::MakeImage(spec));
    return d;
}

bool SavesWritten(const std::string& d) {
    return std::filesystem::exists(d + "/jyn.ini") && std::filesystem::exists(d + "/gbsave/game.sav");
}

TEST(DesktopProcess, NoDisplayEndsWithOneLineAndCodeOne) {
    if (!std::filesystem::exists(Jyn)) GTEST_SKIP() << "the desktop program is not built";
    const std::string d = GameFolder("no-display");
    std::string out;
    const int status =
        RunCommand("cd " + Quote(d) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                       "timeout 20 " + Quote(Jyn) + " game.gb 2>&1",
                   &out);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("jyn: the window cannot be shown"), std::string::npos) << out;
    std::filesystem::remove_all(d);
}

// SIGHUP (the terminal closed) ends the program like SIGTERM: the whole shut-down, exit 0.
TEST(DesktopProcess, HangUpWritesTheSaves) {
    if (!std::filesystem::exists(Jyn)) GTEST_SKIP() << "the desktop program is not built";
    const std::string d = GameFolder("hang-up");
    std::string out;
    const int status = RunCommand(
        "cd " + Quote(d) + " && (QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy " + "timeout 20 " +
            Quote(Jyn) + " game.gb & pid=$!; sleep 1.5; kill -HUP $pid; " + "wait $pid; echo status=$?) 2>&1",
        &out);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
    EXPECT_TRUE(SavesWritten(d));
    std::filesystem::remove_all(d);
}

// The X server going away: the saves are written and the program ends with code 1.
TEST(DesktopProcess, LostDisplayWritesTheSaves) {
    if (!std::filesystem::exists(Jyn)) GTEST_SKIP() << "the desktop program is not built";
    if (RunCommand("command -v Xvfb >/dev/null", nullptr) != 0) GTEST_SKIP() << "Xvfb is not installed";
    const std::string d = GameFolder("lost-display");
    std::string display = ":"; // built in two steps: GCC 12 warns wrongly about ":" + std::string
    display += std::to_string(90 + getpid() % 100);
    std::string out;
    RunCommand("cd " + Quote(d) + " && (Xvfb " + display +
                   " -nolisten tcp >/dev/null 2>&1 & x=$!; sleep 1; " + "(DISPLAY=" + display +
                   " QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy timeout 20 " + Quote(Jyn) +
                   " game.gb >/dev/null 2>&1; echo status=$?) & j=$!; sleep 2; kill $x; wait $j) 2>&1",
               &out);
    if (out.find("status=") == std::string::npos) GTEST_SKIP() << "no X server could be started: " << out;
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    EXPECT_TRUE(SavesWritten(d));
    std::filesystem::remove_all(d);
}

// A start folder that was deleted: both programs say so and exit 1, writing nothing anywhere.
TEST(DesktopProcess, DeletedStartFolderWritesNothing) {
    const std::string d = GameFolder("gone");
    const std::string gone = d + "/gone";
    std::filesystem::create_directory(gone);
    const bool desktop = std::filesystem::exists(Jyn);
    for (const std::string& exe : {std::string(JYN_HEADLESS_EXE), Jyn}) {
        if (exe == Jyn && !desktop) continue;
        std::string out;
        const int status = RunCommand("cd " + Quote(gone) + " && rmdir " + Quote(gone) +
                                          " && QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy timeout 20 " +
                                          Quote(exe) + " " + Quote(d + "/game.gb") + " 2>&1; echo status=$?",
                                      &out);
        (void)status;
        EXPECT_NE(out.find("start folder is gone"), std::string::npos) << exe << ": " << out;
        EXPECT_NE(out.find("status=1"), std::string::npos) << exe << ": " << out;
        std::filesystem::create_directory(gone);
    }
    EXPECT_FALSE(std::filesystem::exists(d + "/gbsave"));
    std::filesystem::remove_all(d);
}

} // namespace

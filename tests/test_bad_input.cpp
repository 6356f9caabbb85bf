// Bad input met as a careful user or a script would: paths too long for the image path, empty
// option values, directories and FIFOs where files belong, save files that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "gb_fixture.h"
#include "shell/shell.h"
#include "shell/window.h"

namespace {

// An image with battery-backed RAM (MBC1 + RAM + battery).
std::vector<uint8_t> BatteryImage() {
    gbtest::ImageSpec spec;
    spec.Type = 0x03;
    spec.RamByte = 2;
    return gbtest::MakeImage(spec);
}

// The runner: each case exits with its status and says why on stderr, naming the reason; none
// hangs, and a refused image path is not cut short to another file's.
TEST(BadInput, RunnerRefusals) {
    const std::string d = MakeTempDir("bad-input");
    const std::string image = d + "/game.gb";
    WriteBytes(image, BatteryImage());
    // The same file through a path longer than an image path may be ("./" repeated).
    std::string longPath = d;
    while (longPath.size() < 2100) longPath += "/.";
    longPath += "/game.gb";
    ASSERT_TRUE(std::filesystem::exists(longPath));
    std::filesystem::create_directory(d + "/folder");
    WriteBytes(d + "/huge.gb", {});
    std::filesystem::resize_file(d + "/huge.gb", 64u << 20); // 64 MiB, sparse
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    const std::string unwritable = d + "/unwritable";
    std::filesystem::create_directory(unwritable);
    WriteBytes(unwritable + "/gbsave", {1}); // a file where the battery folder should be
    const std::string fifoStart = d + "/fifo-start", fifoSave = d + "/fifo-save";
    std::filesystem::create_directories(fifoStart);
    std::filesystem::create_directories(fifoSave + "/gbsave");
    ASSERT_EQ(::mkfifo((fifoStart + "/jyn.ini").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((fifoSave + "/gbsave/game.sav").c_str(), 0600), 0);

    struct Case {
        std::string Args;
        int Status;
        const char* Says;
    };
    const Case cases[] = {
        {"--peek 0100:4 " + Quote(longPath), 1, "longer than"},
        {"--load-state '' " + Quote(image), 2, "--load-state takes a file"},
        {"--screenshot '' " + Quote(image), 2, "--screenshot takes a file"},
        {"--input " + Quote(d + "/folder") + " " + Quote(image), 2, "not a regular file"},
        {"--input " + Quote(d + "/fifo") + " " + Quote(image), 2, "not a regular file"},
        {"--start-dir " + Quote(unwritable) + " " + Quote(image), 1, "cannot write"},
        // Files that are not regular files are refused by name, never opened to wait on.
        {Quote(d + "/fifo"), 1, "not a regular file"},
        {Quote(d + "/folder"), 1, "a directory"},
        {Quote(d + "/huge.gb"), 1, "more than the 8192 KB of the largest cartridge"},
        {"--load-state " + Quote(d + "/fifo") + " " + Quote(image), 1, "not a regular file"},
        {"--start-dir " + Quote(fifoStart) + " " + Quote(image), 0, "jyn.ini: not a regular file"},
        {"--start-dir " + Quote(fifoSave) + " " + Quote(image), 0, "game.sav: not a regular file"},
    };
    for (const Case& c : cases) {
        std::string out;
        const int status =
            // The test's own start folder unless the case names one (the last --start-dir wins).
            RunCommand("timeout 20 " + Quote(JYN_HEADLESS_EXE) + " --frames 2 --start-dir " + Quote(d) + " " +
                           c.Args + " 2>&1",
                       &out);
        EXPECT_EQ(status, c.Status) << c.Args << ": " << out;
        EXPECT_NE(out.find(c.Says), std::string::npos) << c.Args << ": " << out;
        EXPECT_EQ(out.find("00 c3"), std::string::npos) << "peeked at a cut path's file";
    }
    // The long path is refused, not the file: the short path runs.
    EXPECT_EQ(RunHeadless("--frames 2 --start-dir " + Quote(d) + " " + Quote(image), nullptr), 0);
    std::filesystem::remove_all(d);
}

// The desktop: a drop of a path too long is refused with the reason in the window; the image
// path and the loaded game stay.
TEST(BadInput, DropOfAPathTooLong) {
    ClearProblem();
    std::snprintf(ImagePath, sizeof ImagePath, "%s", "/kept.gb");
    const std::string path = "/" + std::string(2100, 'a') + ".gb";
    const char* paths[] = {path.c_str()};
    EXPECT_EQ(ShellDropFiles(paths, 1), 0);
    EXPECT_STREQ(ImagePath, "/kept.gb");
    EXPECT_NE(std::string(ProblemLine).find("longer than"), std::string::npos) << ProblemLine;
    ClearProblem();
}

// Safe writes go through a symbolic link to its target (in the target's folder), keep the
// mode of the file they replace, and leave a read-only file as it is.
TEST(BadInput, SafeWritesFollowLinksAndKeepModes) {
    const std::string d = MakeTempDir("safe-writes");
    std::filesystem::create_directory(d + "/real");
    auto mode = [](const std::string& p) { return std::filesystem::status(p).permissions(); };
    using std::filesystem::perms;
    const std::vector<uint8_t> data = {1, 2, 3};
    std::string why;

    WriteBytes(d + "/real/game.sav", {9});
    std::filesystem::create_symlink("real/game.sav", d + "/game.sav");
    ASSERT_EQ(WriteFileAtomic(d + "/game.sav", data.data(), data.size(), &why), 0) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(d + "/game.sav"));
    EXPECT_EQ(ReadBytes(d + "/real/game.sav"), data);
    // A link to a file not yet there: the file is made at the link's target.
    std::filesystem::create_symlink(d + "/real/new.ini", d + "/jyn.ini");
    ASSERT_EQ(WriteFileAtomic(d + "/jyn.ini", data.data(), data.size(), &why), 0) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(d + "/jyn.ini"));
    EXPECT_EQ(ReadBytes(d + "/real/new.ini"), data);

    WriteBytes(d + "/private.sav", {9});
    std::filesystem::permissions(d + "/private.sav", perms::owner_read | perms::owner_write);
    ASSERT_EQ(WriteFileAtomic(d + "/private.sav", data.data(), data.size(), &why), 0) << why;
    EXPECT_EQ(mode(d + "/private.sav"), perms::owner_read | perms::owner_write);

    WriteBytes(d + "/locked.sav", {9});
    std::filesystem::permissions(d + "/locked.sav",
                                 perms::owner_read | perms::group_read | perms::others_read);
    EXPECT_EQ(WriteFileAtomic(d + "/locked.sav", data.data(), data.size(), &why), 1);
    EXPECT_EQ(why, "the file is read-only");
    EXPECT_EQ(ReadBytes(d + "/locked.sav"), std::vector<uint8_t>{9});

    std::filesystem::create_symlink("loop-b", d + "/loop-a");
    std::filesystem::create_symlink("loop-a", d + "/loop-b");
    EXPECT_EQ(WriteFileAtomic(d + "/loop-a", data.data(), data.size(), &why), 1);
    std::filesystem::remove_all(d);
}

} // namespace

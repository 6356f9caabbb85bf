// A fixture for tests that run a machine through the shell as the open command does: a private
// start folder, the back surface at depth 32, images written there and opened, frames run with
// their picture and sound kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/machine.h"
#include "shell/shell.h"
#include "testutil.h"

// One frame as shown: the picture (RGB) and its sound block.
struct ShownFrame {
    std::vector<uint8_t> Picture;
    std::vector<int32_t> Sound;
};

class MachineRunTest : public ::testing::Test {
  protected:
    std::string Dir;
    // The start folder "jyn-test-<tag>-..." and a 32-bit back surface.
    void SetUpFolder(const std::string& tag) {
        Dir = MakeTempDir(tag);
        Settings.StartDirectory = Dir;
        WorkPictureAllocate();
        Video = VideoState{};
        HeadlessHost.Depth = 32;
        ASSERT_EQ(VideoSetUp(), 0);
    }
    void TearDown() override {
        CloseImage();
        if (Video.Ready) VideoTearDown();
        std::filesystem::remove_all(Dir);
    }
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name) {
        const std::string path = Dir + "/" + name;
        WriteBytes(path, bytes);
        return path;
    }
    // Loads an image as the open command does.
    bool Open(const std::string& path) { return SetImagePath(path.c_str()) == 0 && OpenImage() == 1; }
    // One frame of the loaded machine, drawn, with the sound block mixed before it.
    ShownFrame Run() {
        ShownFrame f;
        f.Sound.resize(SamplesPerBlock);
        CurrentMachine->Driver.MixSound(f.Sound.data(), SamplesPerBlock);
        Shell.DrawThisFrame = 1;
        EXPECT_EQ(LockBackSurface(), 0);
        CurrentMachine->Driver.RunFrame();
        UnlockBackSurface();
        f.Picture = HeadlessPictureRgb();
        return f;
    }
};

// Replays every kept input of the fuzz targets (fuzz/regressions/<target>/: inputs that once
// found a fault; fuzz/corpus/<target>/: the seeds) through the same bodies the libFuzzer
// programs run, so a fixed fault stays fixed in the normal and sanitizer test builds.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzzbodies.h"
#include "testutil.h"

namespace {

std::vector<std::string> Broken;
void Record(const char* what) {
    Broken.push_back(what);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, KeptInputsPass) {
    const FuzzTarget target = GetParam();
    FuzzReport = Record;
    int replayed = 0;
    for (const char* kind : {"regressions", "corpus"}) {
        for (const std::string& file : FilesIn(std::string(JYN_FUZZ_DIR) + "/" + kind + "/" + target.Name)) {
            const std::vector<uint8_t> bytes = ReadBytes(file);
            Broken.clear();
            target.Body(bytes.data(), bytes.size());
            for (const std::string& what : Broken) ADD_FAILURE() << file << ": " << what;
            ++replayed;
        }
    }
    // Every target has seeds, so the replay always runs its body.
    EXPECT_GT(replayed, 0) << "no kept inputs for " << target.Name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(FuzzTargets, FuzzTargets + FuzzTargetCount),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.Name);
                         });

// A folder of kept inputs whose name matches no target would never be replayed.
TEST(FuzzReplayFolders, EveryFolderNamesATarget) {
    for (const char* kind : {"regressions", "corpus"}) {
        const std::string root = std::string(JYN_FUZZ_DIR) + "/" + kind;
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) continue;
        for (const auto& e : std::filesystem::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            const bool known = std::any_of(FuzzTargets, FuzzTargets + FuzzTargetCount,
                                           [&](const FuzzTarget& t) { return name == t.Name; });
            EXPECT_TRUE(known) << e.path() << " is not the name of a fuzz target";
        }
    }
}

} // namespace

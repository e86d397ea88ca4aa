// The log file turns over at its size limit and keeps one older file, so that it never fills the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/io/Log.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(LogFile, TurnsOverAtItsLimitKeepingOneOlderFile) {
    char pattern[] = "/tmp/gruppetto-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern, file = dir / "gruppetto.log", older = dir / "gruppetto.log.1";
    { std::ofstream(file) << "from an earlier run\n"; }
    eng::Log::SetQuiet(true);
    eng::Log::OpenFile(file.string(), 2000);
    for (int i = 0; i < 500; ++i) eng::Log::Info("line " + std::to_string(i) + std::string(40, '.'));
    eng::Log::CloseFile();
    eng::Log::SetQuiet(false);

    // Hours offline write the same few kilobytes over and over, never more.
    EXPECT_LE(fs::file_size(file), 2000u);
    EXPECT_LE(fs::file_size(older), 2000u);
    EXPECT_GT(fs::file_size(older), 1000u);
    EXPECT_FALSE(fs::exists(dir / "gruppetto.log.2"));
    const std::string now = ReadAll(file), before = ReadAll(older);
    EXPECT_NE(now.find("line 499."), std::string::npos);
    // The older file ends where the current one begins.
    const int lastOld = std::stoi(before.substr(before.rfind("line ") + 5));
    const int firstNew = std::stoi(now.substr(now.find("line ") + 5));
    EXPECT_EQ(firstNew, lastOld + 1);
    fs::remove_all(dir);
}

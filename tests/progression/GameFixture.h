// GameFixture: a started game root in a fresh data folder, for the progression tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flow/GameRoot.h"
#include "platform/services/Analytics.h"
#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/core/Random.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"

// Gives each progression test a reset engine, a fixed random seed and its own temporary data
// folder, and removes the folder afterwards. The game root is not made in SetUp but by the first
// call of Root(), Player() or Io(), so a test can put files in place before they are read. The
// other helpers read and write files in that folder and count requests, log lines and analytics
// events.
class GameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        eng::Engine::Reset();
        GameRoot::ResetStaticsForTests();
        eng::Analytics::Reset();
        // A fixed seed makes random draws repeat from run to run.
        eng::Random::InitState(12345);
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/gruppetto-progression-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir_ = pattern;
        // The path must be set before the root exists, because profile.dat is read when the root
        // is created.
        eng::Application::SetPersistentDataPath(dataDir_);
        eng::Log::SetQuiet(true);
        eng::Log::StartCapture();
        eng::SceneManager::RegisterScene("TempScene", [] {});
        eng::SceneManager::LoadSceneImmediate("TempScene");
    }

    void TearDown() override {
        eng::Log::StopCapture();
        eng::Log::SetQuiet(false);
        eng::Engine::Reset();
        GameRoot::ResetStaticsForTests();
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::filesystem::remove_all(dataDir_, ec);
    }

    // Creates and initialises the root as the first lookup does; profile.dat is read at that moment.
    GameRoot& Root() {
        GameRoot* root = GameRoot::Instance();
        EXPECT_NE(root, nullptr);
        return *root;
    }
    // The first call may create the root and so read profile.dat; call PutFile before it to test
    // the start-up read.
    Profile& Player() { return *Root().PlayerProfile; }
    IOLocalGameData& Io() { return *Root().IOLocalGameData; }

    // Queued requests, with the server's base address taken off.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        KZRAPI& api = *Root().KzrApi;
        // rfind with position 0 matches only at the start, so a URL that does not begin with the
        // base address is returned whole.
        for (const std::string& url : api.wReqs)
            out.push_back(url.rfind(api.srvurl, 0) == 0 ? url.substr(api.srvurl.size()) : url);
        return out;
    }
    std::string LastRequest() {
        auto all = Requests();
        return all.empty() ? "" : all.back();
    }
    void ClearRequests() { Root().KzrApi->wReqs.clear(); }

    std::string DataPath(const std::string& name) const { return dataDir_ + "/" + name; }

    std::vector<uint8_t> FileBytes(const std::string& name) const {
        // A file that cannot be opened gives an empty vector, the same as an empty file.
        std::ifstream f(DataPath(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    void PutFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
        // Opening for output empties an existing file, so the bytes replace the old content.
        std::ofstream f(DataPath(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dataDir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        return out;
    }
    // Captured log lines that contain `part`.
    static int Logged(const std::string& part) {
        int n = 0;
        // Adds 0 or 1 per entry: a line that contains the text twice still counts once.
        for (const auto& e : eng::Log::Captured()) n += e.text.find(part) != std::string::npos;
        return n;
    }
    int Events(const std::string& name) const {
        int n = 0;
        for (const auto& e : eng::Analytics::Sent()) n += e.name == name;
        return n;
    }

    std::string dataDir_;
};

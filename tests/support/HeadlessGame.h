// HeadlessGameTest: a fixture with the game started in a fresh data folder and its server link cut.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "flow/DirectRace.h"
#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"

class HeadlessGameTest : public ::testing::Test {
protected:
    // A fixture that adds its own set-up calls this first and returns on HasFatalFailure().
    void SetUp() override {
        char pattern[] = "/tmp/gruppetto-headless-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir_ = pattern;
        eng::Log::SetQuiet(true);
        flow::StartOptions o;
        o.dataDir = dataDir_;
        o.deterministic = true;
        o.logToFile = false;
        flow::StartGame(o);
        flow::CutServerLink();
        root_ = GameRoot::Instance();
        ASSERT_NE(root_, nullptr);
    }
    void TearDown() override {
        flow::StopGame();
        eng::Engine::Reset();
        GameRoot::ResetStaticsForTests();
        eng::Log::SetQuiet(false);
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    std::string dataDir_;
    GameRoot* root_ = nullptr;
};

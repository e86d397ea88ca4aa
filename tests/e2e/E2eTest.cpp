// The real game program driven by input scripts: it reaches the menu against its own embedded server,
// waits on a server that does not answer without ending, and reports a failing step by name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/GameProcess.h"

namespace {

namespace fs = std::filesystem;

const auto& Slurp = testsupport::ReadFile;

class GameRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/gruppetto-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // No settings file of the person running the tests: the defaults, an embedded server.
        std::ofstream(dir_ / "settings.json") << "{}";
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(dir_, ec);
    }
    fs::path Script(const std::string& text) {
        fs::path p = dir_ / "script.txt";
        std::ofstream(p) << text;
        return p;
    }
    // Runs gruppetto with these arguments (and a data folder and settings of its own); its exit status,
    // its output in out_ and its error output in err_.
    // `raw`: args is the whole command, which writes out.txt itself.
    int Run(const std::string& args, bool window = false, bool raw = false) {
        std::string cmd = (window ? testsupport::WithDisplay() : std::string()) +
                          (raw ? args + " 2> " + (dir_ / "err.txt").string()
                               : GRUPPETTO_BIN_DIR "/gruppetto " + args + " --data-dir " + (dir_ / "data").string() +
                                     " --settings " + (dir_ / "settings.json").string() + " > " +
                                     (dir_ / "out.txt").string() + " 2> " + (dir_ / "err.txt").string());
        status_ = testsupport::ExitStatus(std::system(cmd.c_str()));
        out_ = Slurp(dir_ / "out.txt");
        err_ = Slurp(dir_ / "err.txt");
        return status_;
    }
    // What the last run left to say why it failed.
    std::string Why() const { return testsupport::Report(status_, err_, dir_ / "data"); }
    std::string Analytics() { return Slurp(dir_ / "data" / "analytics.jsonl"); }

    fs::path dir_;
    std::string out_, err_;
    int status_ = 0;
};

const std::string kReachMenu = GRUPPETTO_SOURCE_DIR "/docs/examples/reach-menu.txt";

TEST_F(GameRun, WithNoArgumentReachesTheMenuAgainstItsEmbeddedServer) {
    ASSERT_EQ(Run("--headless --input-script " + kReachMenu), 0) << Why();
    EXPECT_TRUE(fs::exists(dir_ / "data" / "server" / "gruppetto.db"));
    EXPECT_NE(Analytics().find("\"OpenGame\""), std::string::npos);
    EXPECT_NE(Analytics().find("\"CloseGame\""), std::string::npos);
}

TEST_F(GameRun, InAWindowReachesTheMenu) {
    if (!HAVE_XVFB) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(Run("--input-script " + kReachMenu, true), 0) << Why();
}

TEST_F(GameRun, InAWindowTheTimeScaleRunsTheGameClockFaster) {
    if (!HAVE_XVFB) GTEST_SKIP() << "Xvfb is not installed";
    // 60 s of game time at 20 times real time: 3 s; a clock that is not scaled takes the whole minute.
    const fs::path s = Script("wait-scene MenuScene 20\nsleep 60\nquit\n");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Run("--time-scale 20 --input-script " + s.string(), true), 0) << Why();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 40.0);
}

TEST_F(GameRun, InAWindowARunStoppedFromOutsideBeforeTheScriptsEndFailsSayingSo) {
    if (!HAVE_XVFB) GTEST_SKIP() << "Xvfb is not installed";
    // SIGTERM on the menu closes the window: the game ends cleanly but did not do what the script asks.
    const fs::path s = Script("wait-scene MenuScene 20\nprint Canvas/Header/pName\nsleep 600\nquit\n");
    const std::string game = GRUPPETTO_BIN_DIR "/gruppetto --input-script " + s.string() + " --data-dir " +
                             (dir_ / "data").string() + " --settings " + (dir_ / "settings.json").string();
    const std::string out = (dir_ / "out.txt").string();
    ASSERT_EQ(Run("sh -c '" + game + " > " + out + " & p=$!; " +
                      "while kill -0 $p 2>/dev/null && ! grep -q pName " + out + "; do sleep 0.1; done; " +
                      "kill -TERM $p; wait $p'",
                  true, true),
              1)
        << Why();
    EXPECT_NE(err_.find("the window was closed (or the game was told to stop) before its end"), std::string::npos)
        << Why();
}

TEST_F(GameRun, ASilentServerKeepsTheLoadingSceneWaitingAndTheGameRunning) {
    // Port 9 (discard) has no listener here: every request fails, nothing answers.
    const fs::path s = Script(
        "wait Canvas/T_loading\n"
        "expect-text Canvas/T_loading \"WAITING FOR SERVER\\nTO ANSWER.\" 5\n"
        "sleep 3\n"
        "print Canvas/T_loading\n"
        "key escape\n"
        "sleep 5\n"
        "print Canvas/T_loading\n");
    ASSERT_EQ(Run("--headless --time-scale 4 --server http://127.0.0.1:9/kzrapi/v1/ --input-script " + s.string()),
              0)
        << Why();
    EXPECT_EQ(out_, "Canvas/T_loading: \"WAITING FOR SERVER\\nTO ANSWER.\"\n");  // escape quit before the 2nd
    EXPECT_NE(Analytics().find("\"CloseGame\""), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "data" / "server"));  // no embedded server with an address set
}

TEST_F(GameRun, AFailingStepStopsTheRunNamingTheStep) {
    const fs::path s = Script("wait-scene MenuScene 20\nwait Canvas/Nothing 0.5\nquit\n");
    EXPECT_EQ(Run("--headless --input-script " + s.string()), 1);
    EXPECT_NE(err_.find("script.txt:2: wait Canvas/Nothing 0.5: no object at this path after 0.5 s"),
              std::string::npos)
        << Why();
    EXPECT_EQ(Run("--headless --input-script " + Script("click\n").string()), 2);
    EXPECT_NE(err_.find("script.txt:1: click needs one object"), std::string::npos) << Why();
}

const std::string kMenuTour = GRUPPETTO_SOURCE_DIR "/docs/examples/menu-tour.txt";

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every screen of a main-menu button opens and comes back by swipe, back button and Escape; the name
// changes through the box against the embedded server; Escape on the main menu quits.
TEST_F(GameRun, TheMenuTourOpensEveryScreenComesBackEachWayAndRenamesThePlayer) {
    ASSERT_EQ(Run("--headless --time-scale 4 --input-script " + kMenuTour), 0) << Why();
    // One print only: the Escape on the main menu quit before the second.
    EXPECT_EQ(out_, "Canvas/Header/pName: \"Zoé Grimpeur\"\n");
    const std::string a = Analytics();
    for (const char* e : {"ShowMenuPlayer", "ShowMenuBike", "ShowMenuAccount", "ChangeName", "SwipeUpMenu",
                          "CloseGame"})
        EXPECT_EQ(Count(a, std::string("\"") + e + "\""), 1) << e;
    EXPECT_EQ(Count(a, "\"ShowMenuRace\""), 2);  // the races and the championship screens
    EXPECT_EQ(Count(a, "\"ShowTips\""), 1);
    EXPECT_EQ(Count(a, "\"SwipeDownMenu\""), 2);
}

TEST_F(GameRun, InAWindowTheMenuTourRunsToo) {
    if (!HAVE_XVFB) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_EQ(Run("--time-scale 4 --input-script " + kMenuTour, true), 0) << Why();
    EXPECT_EQ(out_, "Canvas/Header/pName: \"Zoé Grimpeur\"\n");
}

}  // namespace

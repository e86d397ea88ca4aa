// The menu's panels driven end to end by the example scripts, in a window under a virtual X server
// against the embedded game server: skill purchases the server keeps, a livery sent with the next slide,
// a race started from the menu that lands on the result panel with the race's own result, and a new
// player's first three races with the advert card before the second only.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameProcess.h"

namespace {

namespace fs = std::filesystem;

const auto& Slurp = testsupport::ReadFile;

std::string Example(const std::string& name) {
    return GRUPPETTO_SOURCE_DIR "/docs/examples/" + name;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class MenuFlow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HAVE_XVFB) GTEST_SKIP() << "Xvfb is not installed";
        char pattern[] = "/tmp/gruppetto-menuflow-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "settings.json") << "{}";  // the defaults: an embedded server
    }
    void TearDown() override {
        std::error_code ec;
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path Script(const std::string& text) {
        fs::path p = dir_ / "script.txt";
        std::ofstream(p) << text;
        return p;
    }
    // Runs gruppetto from the test's folder (screenshots land there) with a script, in a window or
    // headless, the game's clock `timeScale` times faster (races take seconds at 40; the panel flows
    // run at 4, which leaves the server its time within their sleeps); its exit status, stdout in out_.
    int Run(const std::string& script, bool window, int timeScale = 4) {
        const std::string cmd = "cd " + dir_.string() + " && " + (window ? testsupport::WithDisplay() : "") +
                                GRUPPETTO_BIN_DIR "/gruppetto " + (window ? "" : "--headless ") +
                                "--time-scale " + std::to_string(timeScale) + " --input-script " + script +
                                " --data-dir " + (dir_ / "data").string() + " --settings " +
                                (dir_ / "settings.json").string() + " > out.txt 2> err.txt";
        status_ = testsupport::ExitStatus(std::system(cmd.c_str()));
        out_ = Slurp(dir_ / "out.txt");
        err_ = Slurp(dir_ / "err.txt");
        return status_;
    }
    // What the last run left to say why it failed.
    std::string Why() const { return testsupport::Report(status_, err_, dir_ / "data"); }
    // The one player's row in the embedded server's database: one integer column.
    int Stored(const std::string& column) {
        sqlite3* db = nullptr;
        int value = -1;
        if (sqlite3_open((dir_ / "data" / "server" / "gruppetto.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT " + column + " FROM users").c_str(), -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                value = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return value;
    }
    void Store(const std::string& assignments) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "data" / "server" / "gruppetto.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, ("UPDATE users SET " + assignments).c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // The text a `print` step wrote for this object.
    std::vector<std::string> Printed(const std::string& object) const {
        std::vector<std::string> out;
        std::istringstream in(out_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(object + ": \"", 0) == 0)
                out.push_back(line.substr(object.size() + 3, line.size() - object.size() - 4));
        return out;
    }
    void ExpectScreenshot(const std::string& name) const {
        const fs::path p = dir_ / name;
        EXPECT_TRUE(fs::exists(p) && fs::file_size(p) > 1000) << name;
    }

    fs::path dir_;
    std::string out_, err_;
    int status_ = 0;
};

const std::string kPanel = "Canvas/AllPanel/S_player/PlayerBox/";

TEST_F(MenuFlow, TwoSkillLevelsBoughtOnThePlayerPanelAreWhatTheServerAnswersAtTheNextStart) {
    ASSERT_EQ(Run(Example("reach-menu.txt"), false), 0) << Why();
    // Two levels up on the server: two points to spend, sent with the profile at the next start.
    Store("lvl = 3, skill_avail = 2");
    ASSERT_EQ(Run(Example("player-skills.txt"), true), 0) << Why();
    EXPECT_EQ(Printed("Canvas/Header/T_LVLVAL"), std::vector<std::string>{"3"});
    EXPECT_EQ(Printed(kPanel + "T_SKILLPTS_VAL"), (std::vector<std::string>{"2", "0"}));
    EXPECT_EQ(Printed(kPanel + "T_SSprint_val"), std::vector<std::string>{"1"});
    EXPECT_EQ(Printed(kPanel + "T_Recup_Val"), std::vector<std::string>{"1"});
    EXPECT_EQ(Stored("skill_sprint"), 1);
    EXPECT_EQ(Stored("skill_recov"), 1);
    EXPECT_EQ(Stored("skill_avail"), 0);
    ExpectScreenshot("player-panel.png");
    ExpectScreenshot("player-panel-bought.png");

    // The next start shows the server's copy: the same levels, no point left.
    ASSERT_EQ(Run(Script("wait-scene MenuScene 30\nwait Canvas/AllPanel/S_menu/B_Player\nsleep 1\n"
                         "click Canvas/AllPanel/S_menu/B_Player\nsleep 1\n"
                         "print Canvas/Header/T_LVLVAL\nprint " +
                         kPanel +
                         "T_SKILLPTS_VAL\n"
                         "print " +
                         kPanel + "T_SSprint_val\nprint " + kPanel +
                         "T_Recup_Val\n"
                         "print " +
                         kPanel + "T_Ssprint\n")
                      .string(),
                  false),
              0)
        << Why();
    EXPECT_EQ(Printed("Canvas/Header/T_LVLVAL"), std::vector<std::string>{"3"});
    EXPECT_EQ(Printed(kPanel + "T_SKILLPTS_VAL"), std::vector<std::string>{"0"});
    EXPECT_EQ(Printed(kPanel + "T_SSprint_val"), std::vector<std::string>{"1"});
    EXPECT_EQ(Printed(kPanel + "T_Recup_Val"), std::vector<std::string>{"1"});
    EXPECT_EQ(Printed(kPanel + "T_Ssprint"), std::vector<std::string>{".SPRINT"});
}

TEST_F(MenuFlow, ANewLiveryReachesTheServerWithTheNextSlideBackOnly) {
    // The arrow alone changes the model, not the server's copy.
    ASSERT_EQ(Run(Script("wait-scene MenuScene 30\nwait Canvas/AllPanel/S_menu/B_Bike\nsleep 1\n"
                         "click Canvas/AllPanel/S_menu/B_Bike\nsleep 1\nclick Canvas/B_nextBike\nsleep 3\n")
                      .string(),
                  false),
              0)
        << Why();
    EXPECT_EQ(Stored("rider_color"), 1);
    ASSERT_EQ(Run(Example("bike-livery.txt"), true), 0) << Why();
    EXPECT_EQ(Printed("Canvas/AllPanel/S_Bike/BikeBox/total"), std::vector<std::string>{"90/150"});
    EXPECT_EQ(Stored("rider_color"), 2);
    EXPECT_EQ(Count(Slurp(dir_ / "data" / "analytics.jsonl"), "\"SelectNextBike\""), 2);
    ExpectScreenshot("bike-panel.png");
    ExpectScreenshot("bike-panel-next-livery.png");
}

TEST_F(MenuFlow, ARaceStartedFromTheMenuLandsOnTheResultPanelWithTheRacesResult) {
    ASSERT_EQ(Run(Example("race-from-menu.txt"), true, 40), 0) << Why();
    EXPECT_EQ(Printed("Canvas/AllPanel/S_races/RaceBox/T_Rname"), std::vector<std::string>{".DOWNHILL 1"});
    EXPECT_EQ(Printed("Canvas/AllPanel/S_races/RaceBox/DD"), std::vector<std::string>{"PRO"});
    // The effort the script set: 3 or less, which finishes (the slider's start of 5 can empty the energy).
    const std::vector<std::string> effort = Printed("RaceHUD/P_S_Speed/Handle Slide Area/Handle/T_Effort");
    ASSERT_EQ(effort.size(), 1u) << out_;
    EXPECT_LE(std::stod(effort[0]), 3.0);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(out_, m, std::regex(R"(race 3 difficulty 2: place (\d+/\d+) time (\S+) \(\d+\))")))
        << out_;
    EXPECT_EQ(Printed("Canvas/AllPanel/S_Result/ResultBox/PosVal"), std::vector<std::string>{m[1].str()});
    EXPECT_EQ(Printed("Canvas/AllPanel/S_Result/ResultBox/TimeVal"), std::vector<std::string>{m[2].str()});
    ExpectScreenshot("races-panel.png");
    ExpectScreenshot("result-panel.png");
}

TEST_F(MenuFlow, ANewPlayersThreeRacesFromTheMenuHaveTheAdvertBeforeTheSecondOnly) {
    // A card before the first or the third would hold the loading scene and time the script out.
    ASSERT_EQ(Run(Example("three-races.txt"), true, 40), 0) << Why();
    for (int race : {1, 2, 3})
        EXPECT_EQ(Count(out_, "race " + std::to_string(race) + " difficulty 0: place "), 1) << out_;
    EXPECT_EQ(Count(Slurp(dir_ / "data" / "analytics.jsonl"), "\"CloseAd\""), 1);
    ExpectScreenshot("advert-card.png");
}

}  // namespace

// The account, championship and tips panels end to end: the real game program in a window under a
// virtual X server, driven by input scripts, against the real game server and its mail outbox, against
// a scripted server, or against its own embedded server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "Support.h"
#include "progression/Profile.h"
#include "progression/SaveData.h"
#include "support/GameProcess.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// All the experience a player of `level` with `xp` inside it has earned.
int TotalXp(std::pair<int, int> xpAndLevel) {
    int sum = xpAndLevel.first;
    for (int lvl = 1; lvl < xpAndLevel.second; ++lvl) sum += Profile::LevelThreshold(lvl);
    return sum;
}

// Object paths of the menu scene.
const std::string kMenu = "Canvas/AllPanel/S_menu/";
const std::string kAccount = "Canvas/AllPanel/S_Account/";
const std::string kChamp = "Canvas/AllPanel/S_championship/";
const std::string kPopupClose = "Canvas/S_popup/PopupBox/B_close_popup";

class PanelFlows : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
        std::ofstream(dir_.path() / "settings.json") << "{}";
    }

    struct Run {
        int status = -1;
        std::string out, err;
        std::string why;  // the failed run told in full
    };
    // The game in a window on the data folder `device`, playing `script`; the server is its embedded one
    // unless `server` is given.
    Run Play(const std::string& device, const std::string& script, const std::string& server = "",
             const std::string& extra = "") {
        static int n = 0;
        const fs::path base = dir_.path() / ("run" + std::to_string(++n));
        std::ofstream(base.string() + ".txt") << script;
        std::string cmd = "LC_ALL=C.UTF-8 " + testsupport::WithDisplay() + GRUPPETTO_BIN_DIR "/gruppetto --input-script " +
                          base.string() + ".txt --data-dir " + (dir_.path() / device).string() + " --settings " +
                          (dir_.path() / "settings.json").string() + " " + extra;
        if (!server.empty()) cmd += " --server " + server;
        cmd += " > " + base.string() + ".out 2> " + base.string() + ".err";
        Run r;
        const int rc = std::system(cmd.c_str());
        r.status = testsupport::ExitStatus(rc);
        r.out = Slurp(base.string() + ".out");
        r.err = Slurp(base.string() + ".err");
        r.why = testsupport::Report(r.status, r.err, dir_.path() / device);
        return r;
    }
    // The text a `print OBJECT` step wrote.
    static std::string Printed(const Run& r, const std::string& object) {
        std::smatch m;
        const std::regex line("(^|\n)" + object + ": \"([^\"]*)\"");
        return std::regex_search(r.out, m, line) ? m[2].str() : "<not printed: " + object + ">";
    }
    // Every text `print OBJECT` wrote, in order.
    static std::vector<std::string> AllPrinted(const Run& r, const std::string& object) {
        std::vector<std::string> all;
        const std::regex line(object + ": \"([^\"]*)\"");
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it)
            all.push_back((*it)[1].str());
        return all;
    }

    stest::TempDir dir_;
};

// Opens the account screen from the main menu.
const std::string kOpenAccount = "wait-scene MenuScene 30\n"
                                 "wait " + kMenu + "B_Tips\n"
                                 "sleep 1\n"
                                 "click " + kMenu + "B_Account\n"
                                 "wait " + kAccount + "T_AccountTitle\n"
                                 "sleep 1\n";

// [SECTION] Account

TEST_F(PanelFlows, LinkValidateConnectElsewhereWithTheMailedCodeThenDisconnect) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    const std::string mail = "rider.one@example.com";

    // Device A links its profile; the test follows the mailed link while the game waits, and the
    // refresh brings the linked view.
    auto validated = std::async(std::launch::async, [&]() -> int {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::smatch m;
        while (std::chrono::steady_clock::now() < until) {
            for (const std::string& text : server.Mails())
                if (std::regex_search(text, m, std::regex("/kzrapi/v1/validate/([A-Za-z0-9_-]+)")))
                    return stest::DirectGet(server.port(), "/kzrapi/v1/validate/" + m[1].str()).first;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    });
    Run a = Play("a",
                 kOpenAccount + "click " + kAccount + "SV1/B_link\n" + "click " + kAccount + "SV2/IF_mail\n" +
                     "type " + mail + "\n" + "click " + kAccount + "SV2/B_Ok\n" + "wait " + kPopupClose + " 20\n" +
                     "click " + kPopupClose + "\n" + "wait " + kAccount + "SV3/B_refresh\n" + "print " + kAccount +
                     "AccountBox/T_linkedto\n" + "sleep 3\n" + "click " + kAccount + "SV3/B_refresh\n" +
                     "wait " + kAccount + "SV5/B_disconnect 20\n" + "print " + kAccount +
                     "AccountBox/T_linkedto\n" + "print " + kAccount + "AccountBox/T_mail\n" +
                     "print Canvas/Header/pName\nprint Canvas/Header/T_LVLVAL\n",
                 server.BaseUrl());
    ASSERT_EQ(a.status, 0) << a.why;
    EXPECT_EQ(validated.get(), 200);
    const std::vector<std::string> captions = AllPrinted(a, kAccount + "AccountBox/T_linkedto");
    EXPECT_EQ(captions, (std::vector<std::string>{".WAITING VALIDATION", ".LINKED TO"}));
    EXPECT_EQ(Printed(a, kAccount + "AccountBox/T_mail"), mail);
    const std::string nameA = Printed(a, "Canvas/Header/pName"), levelA = Printed(a, "Canvas/Header/T_LVLVAL");
    ASSERT_TRUE(std::regex_match(nameA, std::regex("player[0-9]+"))) << nameA;
    const auto keyA = stest::StoredKey((dir_.path() / "a").string());
    ASSERT_TRUE(keyA && keyA->size() == 32);

    // Device B asks to connect to that address: the code view opens with its button disabled.
    Run b1 = Play("b",
                  kOpenAccount + "click " + kAccount + "SV1/B_Restore\n" + "click " + kAccount + "SV2/IF_mail\n" +
                      "type " + mail + "\n" + "click " + kAccount + "SV2/B_Ok\n" + "wait " + kAccount +
                      "SV4/IF_code 20\n" + "print " + kAccount + "AccountBox/T_linkedto\n" + "print " + kAccount +
                      "AccountBox/T_mail\n" + "print Canvas/Header/pName\n",
                  server.BaseUrl());
    ASSERT_EQ(b1.status, 0) << b1.why;
    const auto keyBefore = stest::StoredKey((dir_.path() / "b").string());
    EXPECT_EQ(Printed(b1, kAccount + "AccountBox/T_linkedto"), ".CONNECTING TO");
    EXPECT_EQ(Printed(b1, kAccount + "AccountBox/T_mail"), mail);
    EXPECT_NE(Printed(b1, "Canvas/Header/pName"), nameA);
    std::string code;
    for (const std::string& text : server.Mails()) {
        std::smatch m;
        if (std::regex_search(text, m, std::regex("\n {4}([A-Za-z0-9]{6})\r?\n"))) code = m[1].str();
    }
    ASSERT_EQ(code.size(), 6u) << "no code mailed";

    // Next start of B: still pending; the code, typed on the on-screen keys, joins A's profile.
    std::string keys;
    for (char ch : code) keys += "click " + kAccount + "SV4/Keys/Key_" + std::string(1, ch) + "\n";
    Run b2 = Play("b",
                  kOpenAccount + "wait " + kAccount + "SV4/IF_code 20\n" + keys + "click " + kAccount +
                      "SV4/B_valcode\n" +
                      "expect-text Canvas/Header/pName " + nameA + " 20\n" + "expect-text Canvas/Header/T_LVLVAL " +
                      levelA + " 5\n" + "wait " + kAccount + "SV5/B_disconnect 20\n",
                  server.BaseUrl());
    ASSERT_EQ(b2.status, 0) << b2.why;
    // The server gives the joining device a key of its own for A's profile.
    const auto keyJoined = stest::StoredKey((dir_.path() / "b").string());
    ASSERT_TRUE(keyJoined && keyJoined->size() == 32);
    EXPECT_NE(keyJoined, keyBefore);

    // Disconnecting B gives it a new anonymous profile; A's stays linked.
    Run b3 = Play("b",
                  kOpenAccount + "wait " + kAccount + "SV5/B_disconnect 20\n" + "click " + kAccount +
                      "SV5/B_disconnect\n" + "wait " + kAccount + "SV1/B_link 20\n" + "sleep 2\n" +
                      "print Canvas/Header/pName\n" + "print " + kAccount + "AccountBox/T_linkedto\n",
                  server.BaseUrl());
    ASSERT_EQ(b3.status, 0) << b3.why;
    EXPECT_EQ(Printed(b3, kAccount + "AccountBox/T_linkedto"), ".NOT LINKED");
    const auto keyB = stest::StoredKey((dir_.path() / "b").string());
    ASSERT_TRUE(keyB && keyB->size() == 32);
    EXPECT_NE(*keyB, *keyA);
    EXPECT_NE(*keyB, *keyJoined);
    EXPECT_NE(Printed(b3, "Canvas/Header/pName"), nameA);
}

// [SECTION] Championship

const std::string kRideStage = "wait RaceHUD/P_S_Speed 120\n"
                               "wait-hidden RaceHUD/T_CountDown 30\n"
                               // An effort the rider can hold to the line (the start's runs dry).
                               "drag RaceHUD/P_S_Speed 0 164 ref\n";

TEST_F(PanelFlows, ExampleChampionshipOfThreeRookieStagesShowsTheFinalPlace) {
    Run r = Play("c", Slurp(GRUPPETTO_SOURCE_DIR "/docs/examples/championship.txt"), "", "--time-scale 20");
    ASSERT_EQ(r.status, 0) << r.why;
    std::vector<std::string> shown = AllPrinted(r, kChamp + "T_New");
    ASSERT_EQ(shown.size(), 4u) << r.out;
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
              (std::vector<std::string>{".STAGE 0 / 3", ".STAGE 1 / 3", ".STAGE 2 / 3"}));
    EXPECT_TRUE(std::regex_match(shown[3], std::regex("\\.POSITION ([1-9]|[1-6][0-9]|70) / 70"))) << shown[3];
}

TEST_F(PanelFlows, WinningTheLastStagePaysTheChampionshipExperienceOnceAtTheFirstShowing) {
    // The player two stages ahead of everyone before the last of three rookie stages.
    LocalChampionship c;
    c.nbRaces = 3;
    c.finishedRaces = 2;
    for (int i = 0; i < 70; ++i) c.Players.push_back({i, i == 0 ? "Ann" : "R" + std::to_string(i), i == 0 ? 0.0f : 1e5f});
    fs::create_directories(dir_.path() / "w");
    const std::vector<uint8_t> bytes = EncodeLocalChampionship(c);
    std::ofstream(dir_.path() / "w" / "cmp.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // A scripted server, so that every experience report the game sends can be read.
    const std::string key(32, 'k');
    stest::FakeServer server([&](const std::string& target) -> std::optional<std::string> {
        if (target.find("/JSON/NewUser/") != std::string::npos)
            return stest::FakeServer::Response(200, R"({"api":"v1","uKey":")" + key + R"(","uName":"Ann"})");
        return stest::FakeServer::Response(200, R"({"api":"v1","ok":"ok"})");
    });
    Run r = Play("w",
                 "wait-scene MenuScene 30\nwait " + kMenu + "B_Tips\nsleep 1\nclick " + kMenu + "B_Championship\n" + "expect-text " + kChamp +
                     "T_New \".STAGE 2 / 3\" 5\n" + "sleep 1\n" + "click " + kChamp + "V2/B_Next\n" + kRideStage +
                     "wait-scene MenuScene 900\nexpect-text " + kChamp + "T_New \".POSITION 1 / 70\" 10\n" + "sleep 1\n" + "wait-hidden Canvas/S_popup 15\n" + "key escape\n" +
                     "wait " + kMenu + "B_Tips\nsleep 1\nclick " + kMenu + "B_Championship\n" + "wait " + kChamp +
                     "V2/B_ChampionshipBack\n" + "sleep 1\n",
                 server.BaseUrl(), "--time-scale 20");
    ASSERT_EQ(r.status, 0) << r.why;

    // Each award reports the experience within the level and the level: rebuild the running total.
    std::vector<std::pair<int, int>> reports;  // (xp in level, level)
    int place = 0;
    std::smatch m;
    for (const std::string& t : server.Targets()) {
        if (std::regex_search(t, m, std::regex("/JSON/UpgradePP/([0-9]+)/([0-9]+)/")))
            reports.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        if (std::regex_search(t, m, std::regex("/JSON/localraceOverwLvl/[^/]+/[0-9]+/([0-9]+)/")))
            place = std::stoi(m[1]);
    }
    ASSERT_EQ(reports.size(), 2u) << "one award for the stage, one for the championship, none on reopening";
    ASSERT_GE(place, 1);
    const int raceXp = place <= 3 ? 80 - 10 * (place - 1) : place >= 35 ? 30 : 50;
    EXPECT_EQ(TotalXp(reports[1]) - TotalXp(reports[0]), 150) << "race xp " << raceXp;
    EXPECT_EQ(TotalXp(reports[0]), raceXp);
}

// [SECTION] Tips

TEST_F(PanelFlows, ExampleTipsTurnThePagesBothWaysAndKeepThePageOnReopening) {
    Run r = Play("t", Slurp(GRUPPETTO_SOURCE_DIR "/docs/examples/tips.txt"));
    ASSERT_EQ(r.status, 0) << r.why;
}

}  // namespace

// Identification, settings, progression, names, colours, races, records and championships over HTTP.
#include <regex>

#include "Harness.h"
#include "Rules.h"

using namespace gstest;

namespace {

// Adds nothing to the shared fixture but a suite name. GoogleTest builds a fresh fixture object
// for each TEST_F, and the exact row counts below rely on a server that already answers and on
// tables without rows from another test.
class ProfileTest : public ServerFixture {};

void expectStartProfile(const Json& p) {
    const std::pair<const char*, int> values[] = {
        {"nb_races", 0},    {"skill_sprint", 0}, {"skill_climb", 0},      {"skill_recov", 0},
        {"skill_avail", 0}, {"rider_color", 1},  {"skill_endurance", 35}, {"skill_maxspeed", 65},
        {"lvl", 1},         {"xp", 0},           {"b_gears", 90},         {"b_brakes", 90},
        {"b_saddle", 90},   {"b_handle", 90},    {"b_frame", 90},         {"b_wheels", 90},
        {"b_tires", 90},    {"email_valid", 0},
    };
    for (auto [key, v] : values) {
        // p is const, so operator[] cannot insert a missing key; presence has to be settled before
        // the two reads below.
        ASSERT_TRUE(p.contains(key)) << key;
        // JSON numbers compare by value, so 35.0 would pass as equal to 35; the integer type needs
        // a check of its own.
        EXPECT_TRUE(p[key].is_number_integer()) << key << " " << p[key];
        EXPECT_EQ(p[key], v) << key;
    }
    EXPECT_TRUE(p["email"].is_null());
    EXPECT_TRUE(p["connectTo"].is_null());
}

// The action keys of the client, in its order of precedence: a reply carries exactly one.
int actionKeys(const Json& j) {
    static const char* const keys[] = {"ok",
                                       "scode",
                                       "error",
                                       "UIDTaken",
                                       "uKey",
                                       "ReturningUser",
                                       "upgradeName",
                                       "linkAccount",
                                       "linkAccount_resendMail",
                                       "connectAccount",
                                       "linking",
                                       "connected",
                                       "cancelConnect",
                                       "GetraceRecord",
                                       "GetracesRecord"};
    int n = 0;
    // Counts presence, not values: a reply mixing two answers gives 2, one without a known action
    // gives 0. A new action key has to join the list above to be counted.
    for (const char* k : keys) n += j.contains(k) ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(ProfileTest, NewUserGetsAKeyAUniqueDefaultNameAndTheStartingProfile) {
    HttpReply r = api("NewUser/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.json["api"], "v1");
    EXPECT_EQ(actionKeys(r.json), 1);
    std::string key = r.json["uKey"];
    EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{32}"))) << key;
    std::string name = r.json["uName"];
    EXPECT_TRUE(std::regex_match(name, std::regex("player[0-9]+"))) << name;

    Json p = profile(key);
    EXPECT_EQ(p["ReturningUser"], "ok");
    EXPECT_EQ(p["uName"], name);
    EXPECT_EQ(actionKeys(p), 1);
    expectStartProfile(p);

    std::set<std::string> names{name};
    // The set drops duplicates, so 1 + 20 names leave 21 entries only if all differ. The path also
    // goes without its closing slash here, which must work too.
    for (int i = 0; i < 20; ++i) names.insert(api("NewUser").json["uName"]);
    EXPECT_EQ(names.size(), 21u);
}

// For ReturningUser an unknown key is no error: the reply carries the uKey of a new account. The
// samples are a well-formed key that was not issued, plain text, upper-case hex and an empty
// segment.
TEST_F(ProfileTest, ReturningUserWithAKeyTheServerNeverGaveStartsAfresh) {
    for (std::string key :
         {"0123456789abcdef0123456789abcdef", "not-a-key", "0123456789ABCDEF0123456789ABCDEF", ""}) {
        HttpReply r = api("ReturningUser/" + encodeSegment(key));
        ASSERT_EQ(r.status, 200) << key;
        ASSERT_TRUE(r.json.contains("uKey")) << key << " " << r.body;
        EXPECT_NE(r.json["uKey"], key);
        expectStartProfile(profile(r.json["uKey"]));
    }
    // One new account for each of the four keys; the profile() calls use the keys just issued and
    // must not add rows.
    EXPECT_EQ(countRows("users"), 4);
}

TEST_F(ProfileTest, ScodeAnswersAnyKeyWithTheConfiguredFlags) {
    std::string key = newUser();
    for (std::string path : std::vector<std::string>{"scode/", "scode", "scode/" + key, "scode/whatever"}) {
        HttpReply r = api(path);
        ASSERT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.json["scode"], 0) << path;
        EXPECT_EQ(r.json["showMultiPlayerButton"], 0);
        EXPECT_EQ(actionKeys(r.json), 1);
    }
    startServer([](gsrv::ServerConfig& c) {
        c.adsOff = true;
        c.multiplayerButton = true;
    });
    HttpReply r = api("scode/");
    EXPECT_EQ(r.json["scode"], 333);
    EXPECT_EQ(r.json["showMultiPlayerButton"], 1);
}

// UpgradePP takes the xp within the level, the level, the skill points and the key. The refusals
// are measured against the state 10/3/2 that the first call stores.
TEST_F(ProfileTest, ExperienceAndLevelOnlyGoForward) {
    std::string key = newUser();
    // From level 1, 260 experience gives level 3 with 10 left and two skill points.
    EXPECT_EQ(api("UpgradePP/10/3/2/" + key).json["ok"], 1);
    Json p = profile(key);
    EXPECT_EQ(p["lvl"], 3);
    EXPECT_EQ(p["xp"], 10);
    EXPECT_EQ(p["skill_avail"], 2);

    struct Case {
        const char* args;
        const char* why;
    };
    // None of these may change the stored 10/3/2, so the rows do not depend on their order. The
    // points in -1/4/3 and 0/1000/999 fit their level, being one less, so they are not what is
    // wrong there.
    const Case refusals[] = {
        {"5/3/2/", "experience backwards"},
        {"100/2/1/", "level backwards"},
        {"210/3/2/", "xp at the threshold"},
        {"-1/4/3/", "negative xp"},
        {"0/0/2/", "level 0"},
        {"0/1000/999/", "level too high"},
        {"20/3/-1/", "negative points"},
    };
    for (const Case& c : refusals) {
        HttpReply r = api(std::string("UpgradePP/") + c.args + key);
        ASSERT_EQ(r.status, 200) << c.why;
        EXPECT_EQ(r.json["ReturningUser"], "ok") << c.why << " " << r.body;
        EXPECT_EQ(r.json["lvl"], 3) << c.why;
        EXPECT_EQ(r.json["xp"], 10) << c.why;
        EXPECT_EQ(r.json["skill_avail"], 2) << c.why;
    }
    // Points follow the levels gained, whatever the client claims; the reply corrects it.
    HttpReply r = api("UpgradePP/0/4/9/" + key);
    // Going from level 3 to 4 adds one point to the 2 in store, and the claimed 9 is dropped. The
    // level is accepted, yet the reply is the profile instead of ok, so that the client takes over
    // the 3.
    EXPECT_EQ(r.json["ReturningUser"], "ok");
    EXPECT_EQ(r.json["lvl"], 4);
    EXPECT_EQ(r.json["skill_avail"], 3);
}

// The UpgradePP arguments of a player with this much experience in all: "xp/lvl/points/".
std::string progressOf(std::int64_t total) {
    // Takes the current level's threshold off the total and moves up one level until the rest no
    // longer reaches it. 260 ends as 10/3/2/, since levels 1 and 2 take 250 together; a rest equal
    // to the threshold moves up and leaves xp 0.
    int lvl = 1;
    while (total >= gsrv::levelThreshold(lvl)) total -= gsrv::levelThreshold(lvl++);
    // One point per level gained is right only for a player who has spent none. The closing slash
    // lets the caller append the key directly.
    return std::to_string(total) + "/" + std::to_string(lvl) + "/" + std::to_string(lvl - 1) + "/";
}

// The accepted gain is at most 300 for each race reported since the last accepted update, plus one
// championship award of 2730. With three races that makes 900 + 2730 = 3630, so 3630 passes and
// 3631 is refused.
TEST_F(ProfileTest, AJumpIsBoundedByWhatTheRacesSinceTheLastUpdateCanPay) {
    const std::int64_t race = rules::LargestRaceXp(), championship = rules::LargestChampionshipXp();
    // The limits in the table are computed from these two values; pinning them here makes a change
    // of the award rules visible.
    ASSERT_EQ(race, 300);
    ASSERT_EQ(championship, 2730);  // a 21-stage pro championship won
    struct Case {
        int races;  // results reported since the last accepted update
        std::int64_t from, to;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {0, 0, 300, true, "a race won, its update before its result"},
        {0, 0, championship, true, "a championship award crosses several levels at once"},
        {0, 0, championship + 1, false, "more than any single award"},
        {3, 0, 3 * race + championship, true, "three updates lost, the fourth carries them all"},
        {3, 0, 3 * race + championship + 1, false, "more than those races could pay"},
        {0, 5000, 5000 + championship, true, "from a later level"},
    };
    for (const Case& c : cases) {
        std::string key = newUser();
        if (c.from > 0) {
            // Reached honestly: one championship at a time.
            for (std::int64_t at = 0; at < c.from;) {
                // For a start at 5000 the steps are 2730 and then 5000, where min stops. No race
                // is reported on the way, so each step has to fit into one championship award.
                at = std::min(c.from, at + championship);
                ASSERT_EQ(api("UpgradePP/" + progressOf(at) + key).json["ok"], 1) << c.why;
            }
        }
        for (int i = 0; i < c.races; ++i)
            ASSERT_EQ(api("localraceOverwLvl/" + key + "/1/1/70/20000/" + std::to_string(i + 1) + "/1/2")
                          .json["GetraceRecord"],
                      "ok");
        HttpReply r = api("UpgradePP/" + progressOf(c.to) + key);
        EXPECT_EQ(r.json.contains("ok"), c.accepted) << c.why << " " << r.body;
        // A refusal answers the server's profile, which the game takes.
        if (!c.accepted) {
            EXPECT_EQ(r.json["ReturningUser"], "ok") << c.why;
            EXPECT_EQ(r.body, api("ReturningUser/" + key).body) << c.why;
        }
    }

    // An accepted update starts the count again; level 1 to 500 with 499 points is refused outright.
    std::string key = newUser();
    api("localraceOverwLvl/" + key + "/1/1/70/20000/1/1/2");
    // 300 + 2730 = 3030 uses up the one reported race. The next target, 5761, lies 2731 further:
    // it would fit if that race still counted, and is one too many once the count is back at zero.
    ASSERT_EQ(api("UpgradePP/" + progressOf(race + championship) + key).json["ok"], 1);
    EXPECT_FALSE(api("UpgradePP/" + progressOf(race + 2 * championship + 1) + key).json.contains("ok"));
    // 499 points do fit level 500, so the refusal comes from the jump and not from the points.
    HttpReply r = api("UpgradePP/0/500/499/" + key);
    EXPECT_EQ(r.json["lvl"], profile(key)["lvl"]);
    EXPECT_NE(r.json["lvl"], 500);
}

TEST_F(ProfileTest, SkillsAreBoughtAtTheirCostWithinTheirCaps) {
    std::string key = newUser();
    // Level 20 comes with 19 points. The test spends 2 + 4 on endurance, 1 + 2 on sprint and 9 on
    // maxspeed, which leaves 1.
    setProgress(key, 20, 19);

    // Endurance 35 costs 2, 36 costs 4.
    EXPECT_EQ(api("UpgradeskillwithCost/endurance/" + key + "/2").json["ok"], 1);
    // The stated cost has to equal the server's own for the current value. A step from 36 costs 4,
    // so a second 2 is refused and 19 - 2 = 17 points remain.
    HttpReply wrongCost = api("UpgradeskillwithCost/endurance/" + key + "/2");
    EXPECT_EQ(wrongCost.json["ReturningUser"], "ok");
    EXPECT_EQ(wrongCost.json["skill_endurance"], 36);
    EXPECT_EQ(wrongCost.json["skill_avail"], 17);
    EXPECT_EQ(api("UpgradeskillwithCost/endurance/" + key + "/4").json["ok"], 1);

    // Upgradeskill takes the same cost: sprint 0 → 1 costs 1, 1 → 2 costs 2.
    EXPECT_EQ(api("Upgradeskill/sprint/" + key).json["ok"], 1);
    EXPECT_EQ(api("Upgradeskill/sprint/" + key).json["ok"], 1);
    Json p = profile(key);
    EXPECT_EQ(p["skill_endurance"], 37);
    EXPECT_EQ(p["skill_sprint"], 2);
    EXPECT_EQ(p["skill_avail"], 10);

    // Spend the rest on maxspeed: from 65, 66 and 67 a step costs 1, from 68, 69 and 70 it costs 2; one left.
    for (int cost : {1, 1, 1, 2, 2, 2}) {
        EXPECT_EQ(api("UpgradeskillwithCost/maxspeed/" + key + "/" + std::to_string(cost)).json["ok"], 1);
    }
    HttpReply poor = api("UpgradeskillwithCost/maxspeed/" + key + "/2");
    EXPECT_EQ(poor.json["ReturningUser"], "ok") << "one point left, two needed";
    EXPECT_EQ(poor.json["skill_maxspeed"], 71);
    EXPECT_EQ(poor.json["skill_avail"], 1);
}

TEST_F(ProfileTest, ASkillAtItsCapCannotBeRaised) {
    std::string key = newUser();
    // 199 points outlast the 57 spent here, so the refusals come from the caps and not from an
    // empty balance.
    setProgress(key, 200, 199);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(api("Upgradeskill/climb/" + key).json["ok"], 1) << i;
    HttpReply r = api("Upgradeskill/climb/" + key);
    EXPECT_EQ(r.json["ReturningUser"], "ok");
    EXPECT_EQ(r.json["skill_climb"], 10);
    for (int cost : {2, 4, 6, 8, 10}) {
        ASSERT_EQ(api("UpgradeskillwithCost/endurance/" + key + "/" + std::to_string(cost)).json["ok"], 1);
    }
    // 12 continues the row 2, 4, 6, 8, 10, so the cost gives no ground for refusal; the cap of 40
    // does.
    r = api("UpgradeskillwithCost/endurance/" + key + "/12");
    EXPECT_EQ(r.json["skill_endurance"], 40);
    EXPECT_EQ(r.json["skill_avail"], 199 - 27 - 30);  // climb 1 + 2 + 8 × 3, endurance 2 + 4 + 6 + 8 + 10
}

TEST_F(ProfileTest, NamesAreUniqueIgnoringCaseAndChecked) {
    std::string a = newUser(), b = newUser();
    HttpReply r = api("UpgradeName/" + encodeSegment("Le Grimpeur") + "/" + a);
    EXPECT_EQ(r.json["upgradeName"], "validated");
    EXPECT_EQ(r.json["uName"], "Le Grimpeur");
    EXPECT_EQ(actionKeys(r.json), 1);
    EXPECT_EQ(profile(a)["uName"], "Le Grimpeur");

    EXPECT_EQ(api("UpgradeName/" + encodeSegment("le grimpeur") + "/" + b).json["upgradeName"],
              "alreadyTaken");
    // Its owner may change the case of its own name.
    EXPECT_EQ(api("UpgradeName/" + encodeSegment("LE GRIMPEUR") + "/" + a).json["upgradeName"], "validated");
    // A default name is taken as well.
    std::string bName = profile(b)["uName"];
    EXPECT_EQ(api("UpgradeName/" + bName + "/" + a).json["upgradeName"], "alreadyTaken");

    // Names that break the rule are refused as taken, so the player picks another; what no keyboard of
    // the game types is answered "invalid", which the game ignores.
    const std::pair<std::string, std::string> refusals[] = {
        {"ab", "alreadyTaken"},        {"a/b", "alreadyTaken"},
        {"x<script>", "alreadyTaken"}, {"123456789012345678901", "alreadyTaken"},
        {" lead", "invalid"},          {"trail ", "invalid"},
        {"new\nline", "invalid"},      {"bad\xFFutf8", "invalid"},
    };
    for (const auto& [name, answer] : refusals) {
        // encodeSegment keeps a slash or a line break inside one path segment; a/b sent as it
        // stands would become two arguments. A refused name still gets status 200, unlike a broken
        // percent escape, which is a 400.
        HttpReply refused = api("UpgradeName/" + encodeSegment(name) + "/" + b);
        EXPECT_EQ(refused.status, 200);
        EXPECT_EQ(refused.json["upgradeName"], answer) << name;
        EXPECT_EQ(actionKeys(refused.json), 1) << name;
    }
    EXPECT_EQ(profile(b)["uName"], bName);
}

// Names clash when they are equal once composition and case are evened out. C3 A9 is é as one code
// point, CC 81 the combining acute accent; Rene without the accent is another name. A \x escape
// swallows all hex digits that follow, so a letter from a to f right after one would change the
// bytes.
TEST_F(ProfileTest, NamesOfAnyScriptCompareWithoutCaseAcrossUnicodeForms) {
    std::string a = newUser(), b = newUser();
    ASSERT_EQ(api("UpgradeName/" + encodeSegment("Ren\xC3\xA9") + "/" + a).json["upgradeName"], "validated");
    // "RENÉ" typed with a combining accent is the same name.
    EXPECT_EQ(api("UpgradeName/" + encodeSegment("RENE\xCC\x81") + "/" + b).json["upgradeName"],
              "alreadyTaken");
    EXPECT_EQ(api("UpgradeName/" + encodeSegment("Rene") + "/" + b).json["upgradeName"], "validated");
    // Ø has no canonical decomposition, so this name and its lower-case form below can match
    // through case folding alone.
    HttpReply r = api("UpgradeName/" + encodeSegment("\xC3\x98yvind") + "/" + a);
    EXPECT_EQ(r.json["upgradeName"], "validated");
    EXPECT_EQ(r.json["uName"], "\xC3\x98yvind");
    EXPECT_EQ(profile(a)["uName"], "\xC3\x98yvind");  // UTF-8 travels whole in the profile
    EXPECT_EQ(api("UpgradeName/" + encodeSegment("\xC3\xB8YVIND") + "/" + b).json["upgradeName"],
              "alreadyTaken");
}

TEST_F(ProfileTest, BikeColourStaysWithinTheFiveLiveries) {
    std::string key = newUser();
    // 5 differs from the starting colour 1, so a refusal that reset the colour to its default
    // would show below.
    EXPECT_EQ(api("updateBikeColor/" + key + "/5").json["ok"], 1);
    for (const char* bad : {"0", "6", "-1"}) {
        HttpReply r = api("updateBikeColor/" + key + "/" + bad);
        EXPECT_EQ(r.json["rider_color"], 5) << bad;
    }
}

TEST_F(ProfileTest, RaceResultsKeepPersonalAndWorldRecords) {
    std::string a = newUser(), b = newUser();
    // After the key come race, place, number of riders, time, the client's race count, level and
    // difficulty. A smaller time is the better one: 15999 beats 20512.
    HttpReply r = api("localraceOverwLvl/" + a + "/3/5/70/20512/1/1/0");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(actionKeys(r.json), 1);
    EXPECT_EQ(r.json["GetraceRecord"], "ok");
    EXPECT_EQ(r.json["raceId"], 3);
    EXPECT_EQ(r.json["worldRecord"], 20512);
    EXPECT_EQ(r.json["playerRecord"], 20512);
    EXPECT_EQ(profile(a)["nb_races"], 1);

    // A slower time keeps the records; b's faster one becomes the world record, not a's personal one.
    r = api("localraceOverwLvl/" + a + "/3/9/70/30000/2/1/0");
    EXPECT_EQ(r.json["playerRecord"], 20512);
    r = api("localraceOverwLvl/" + b + "/3/1/70/15999/1/1/2");
    EXPECT_EQ(r.json["worldRecord"], 15999);
    EXPECT_EQ(r.json["playerRecord"], 15999);
    r = api("localraceOverwLvl/" + a + "/1/2/70/15000/3/1/1");

    r = api("getRacesLocalRecord/" + a);
    EXPECT_EQ(actionKeys(r.json), 1);
    EXPECT_EQ(r.json["GetracesRecord"], "ok");
    // Records are written as race-time, joined by colons in the order of the races. Race 3 of the
    // world list comes from b, while a's own list keeps 20512.
    EXPECT_EQ(r.json["worldRecords"], "1-15000:3-15999");
    EXPECT_EQ(r.json["playerRecords"], "1-15000:3-20512");
    r = api("getRacesLocalRecord/" + newUser());
    EXPECT_EQ(r.json["playerRecords"], "");
    EXPECT_EQ(countRows("race_results"), 4);
    EXPECT_EQ(profile(a)["nb_races"], 3);
}

TEST_F(ProfileTest, ImpossibleRaceResultsAreRefused) {
    std::string key = newUser();
    struct Case {
        const char* args;
        const char* why;
    };
    // The rows stay close to the valid 1/1/70/20000/1/1/0, so that one rule decides each. Place 31
    // among 30 riders shows that the limit follows the field sent, not just the full 70. In 26000
    // the digits 60 are the seconds.
    const Case cases[] = {
        {"1/1/70/10969/1/1/0", "faster than 100 km/h"},
        {"1/0/70/20000/1/1/0", "place 0"},
        {"1/71/70/20000/1/1/0", "place after the last rider"},
        {"1/31/30/20000/1/1/0", "place after the last rider of a smaller field"},
        {"1/1/71/20000/1/1/0", "more riders than the peloton"},
        {"0/1/70/20000/1/1/0", "race 0"},
        {"8/1/70/20000/1/1/0", "race 8"},
        {"1/1/70/26000/1/1/0", "60 seconds"},
        {"1/1/70/20000/1/1/3", "difficulty 3"},
        {"1/1/70/20000/1/0/0", "level 0"},
        {"1/1/70/20000/-1/1/0", "negative race count"},
    };
    for (const Case& c : cases) {
        HttpReply r = api("localraceOverwLvl/" + key + "/" + c.args);
        ASSERT_EQ(r.status, 200) << c.why;
        EXPECT_EQ(r.json["ReturningUser"], "ok") << c.why << " " << r.body;
        EXPECT_EQ(r.json["nb_races"], 0) << c.why;
    }
    EXPECT_EQ(countRows("race_results"), 0);
    EXPECT_EQ(countRows("world_records"), 0);
    EXPECT_EQ(api("getRacesLocalRecord/" + key).json["worldRecords"], "");
}

TEST_F(ProfileTest, ChampionshipReportsAreStoredInOrder) {
    std::string key = newUser();
    // The last four values are the number of stages, the stages reported so far, the place and the
    // resigned flag. A report with 0 stages done creates the championship; the next ones update
    // the same row.
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/1/5/0/0/0").json["ok"], 1);
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/1/5/1/3/0").json["ok"], 1);
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/1/5/2/1/0").json["ok"], 1);
    // A stage count going back is refused.
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/1/5/1/1/0").json["ReturningUser"], "ok");
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/1/5/2/0/1").json["ok"], 1);  // resigned
    EXPECT_EQ(countRows("championships"), 1);
    // A stage report whose creation got lost starts its own championship.
    EXPECT_EQ(api("championshiplocalupdate/" + key + "/4/2/3/1/2/0").json["ok"], 1);
    EXPECT_EQ(countRows("championships"), 2);

    // Values just past a limit: 2 and 22 stages, 6 stages done out of 5, place 71, a resigned flag
    // of 2. Each answer is the unchanged profile, and the row count below shows that no
    // championship was created on the way.
    for (const char* bad : {"4/3/5/0/0/0", "4/1/2/0/0/0", "4/1/22/0/0/0", "4/1/5/6/0/0", "4/1/5/1/71/0",
                            "4/1/5/1/1/2", "0/1/5/0/0/0"}) {
        EXPECT_EQ(api("championshiplocalupdate/" + key + "/" + bad).json["ReturningUser"], "ok") << bad;
    }
    EXPECT_EQ(countRows("championships"), 2);
}

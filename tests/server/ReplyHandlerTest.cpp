// The reply handler fed one reply at a time: the dispatch order, each key's effects, where a parse
// failure stops, and the menu calls (made only while a menu exists).
#include <gtest/gtest.h>

#include "Support.h"
#include "flow/GameRoot.h"
#include "platform/io/Application.h"
#include "platform/io/Json.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"

namespace {

// Exactly 32 characters, the only length a "connected" reply is accepted with.
const std::string kKey32 = "0123456789abcdef0123456789abcdef";

// Starts a whole game but runs no frames: replies go straight into HandleReply, and the tests read
// the effects from the profile, the root, the request queue and the spy menu's counters and
// popups.
class ReplyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The popups are compared by their English text, so the language is fixed before the game
        // starts.
        eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English);
        // No frame runs, so nothing is ever sent to this address.
        stest::StartGame(dir_.str(), "http://127.0.0.1:9/kzrapi/v1/");
        // These are plain pointers into the running game, good only until StopGame in TearDown.
        root = GameRoot::Instance();
        p = root->PlayerProfile.get();
        api = root->KzrApi.get();
        menu = stest::AttachSpyMenu();
    }
    void TearDown() override {
        stest::StopGame();
        eng::Application::ClearLanguageOverride();
    }
    // Text that does not parse is passed on as well, as an absent value, so the handler's answer
    // to it is tested too.
    void Reply(const std::string& json) { api->HandleReply(eng::Json::Parse(json)); }
    // Packs a popup into one comparable string: title, first 20 characters of the message, how it
    // closes, and its life in seconds, as in ".MAIL SENT|CHECK YOUR MAILS, IN|close|10". An index
    // past the last popup gives "none", so a missing popup fails the comparison instead of reading
    // out of range.
    std::string Popup(size_t i = 0) const {
        return i < menu->popups.size() ? menu->popups[i].title + "|" + menu->popups[i].msg.substr(0, 20) +
                                             "|" + (menu->popups[i].manualClose ? "close" : "auto") + "|" +
                                             std::to_string(menu->popups[i].lifeSec)
                                       : "none";
    }
    // Looks up by race_id rather than by position; an id not in the catalogue throws and so fails
    // the test.
    const RaceData& Race(int id) const {
        for (const RaceData& r : root->Races)
            if (r.race_id == id) return r;
        throw std::runtime_error("no race");
    }

    stest::TempDir dir_;
    GameRoot* root = nullptr;
    Profile* p = nullptr;
    KZRAPI* api = nullptr;
    stest::SpyMenu* menu = nullptr;
};

TEST_F(ReplyHandlerTest, ApiIsAlwaysReadAndOnlyTheFirstKnownKeyActs) {
    Reply(R"({"api":"v2"})");
    EXPECT_TRUE(root->ReceivedMsgFromServer);
    EXPECT_FALSE(root->CurrentVersionIsOk);
    Reply(R"({"api":"v1"})");
    EXPECT_TRUE(root->CurrentVersionIsOk);
    // The flag follows the latest reply, so it can go back to false after a good version.
    Reply(R"({"api":null})");
    EXPECT_FALSE(root->CurrentVersionIsOk);

    // Each reply holds a later key that would change something if it were acted on.
    for (const char* reply :
         {R"({"api":"v1","uKey":"K","ok":1})", R"({"error":"x","ReturningUser":"Signed elsewhere"})",
          R"({"UIDTaken":1,"uKey":"K"})", R"({"scode":"x","showMultiPlayerButton":1,"uKey":"K"})",
          R"({"connected":"error","GetracesRecord":"ok","worldRecords":"1-500"})",
          R"({"whatever":1,"uName":"x"})", R"(["uKey","K"])", R"("uKey")"}) {
        // State is not reset between the replies, so an effect of one would also show in the
        // checks after the later ones.
        Reply(reply);
        EXPECT_EQ(p->UserKey, "") << reply;
        EXPECT_FALSE(api->identified_on_server) << reply;
        EXPECT_EQ(Race(1).race_wr, 0) << reply;
        EXPECT_EQ(p->uName, "player") << reply;
    }
    // Not JSON at all: not even "api".
    root->ReceivedMsgFromServer = false;
    Reply("<html>api</html>");
    EXPECT_FALSE(root->ReceivedMsgFromServer);
}

TEST_F(ReplyHandlerTest, ScodeNeedsBothNumbersAndNeverSetsAFlagBack) {
    // 333 alone would switch the adverts off, as the next reply shows. They stay on here because
    // the second number does not parse, so nothing is applied until both have been read.
    Reply(R"({"scode":333,"showMultiPlayerButton":"one"})");
    EXPECT_TRUE(root->showAds_scode);
    Reply(R"({"scode":"333","showMultiPlayerButton":"1"})");
    EXPECT_FALSE(root->showAds_scode);
    EXPECT_TRUE(root->showMultiplayerButton);
    // Zeros parse well but leave both flags as the reply before set them.
    Reply(R"({"scode":0,"showMultiPlayerButton":0})");
    EXPECT_FALSE(root->showAds_scode);
    EXPECT_TRUE(root->showMultiplayerButton);
}

TEST_F(ReplyHandlerTest, NewUserKeyGivesStartingValuesSavesTheKeyAndIdentifies) {
    // Values unlike the starting ones, so that the checks below can tell a reset from a value left
    // alone.
    p->lvl = 7;
    p->skill_endurance = 40;
    p->b_frame = 120;
    p->bike_average = 100;
    Reply(R"({"api":"v1","uKey":")" + kKey32 + R"(","uName":"player4821"})");
    EXPECT_EQ(p->UserKey, kKey32);
    EXPECT_EQ(p->uName, "player4821");
    EXPECT_EQ(p->lvl, 1);
    EXPECT_EQ(p->xp, 0);
    EXPECT_EQ(p->skill_endurance, 35);
    EXPECT_EQ(p->skill_maxspeed, 65);
    EXPECT_EQ(p->rider_color, 1);
    EXPECT_EQ(p->NextLevelXp, 100);
    EXPECT_EQ(p->b_frame, 90);
    EXPECT_EQ(p->bike_average, 90);
    EXPECT_TRUE(api->identified_on_server);
    // The key is on disk as soon as the reply is handled; the next start of the game identifies
    // itself with it.
    EXPECT_EQ(stest::StoredKey(dir_.str()), kKey32);
    EXPECT_EQ(menu->player, 1);
    EXPECT_EQ(menu->header, 1);
    EXPECT_EQ(menu->account, 1);
}

// The tests below make their variants by replacing exact pieces of this text. If a piece is
// respelled here, find returns npos and replace throws std::out_of_range. "skill_climb" is quoted
// on purpose, to show that a number sent as text is accepted.
const char* kProfile = R"({"api":"v1","ReturningUser":"ok","uName":"Anna","nb_races":12,"skill_sprint":3,
    "skill_climb":"4","skill_recov":5,"skill_avail":2,"rider_color":3,"skill_endurance":37,"skill_maxspeed":70,
    "lvl":6,"xp":120,"b_gears":91,"b_brakes":92,"b_saddle":93,"b_handle":94,"b_frame":95,"b_wheels":96,
    "b_tires":100,"email":"anna@example.org","email_valid":1,"connectTo":null})";

TEST_F(ReplyHandlerTest, ReturningUserLoadsTheStoredProfile) {
    Reply(kProfile);
    EXPECT_EQ(p->uName, "Anna");
    EXPECT_EQ(p->nb_races, 12);
    EXPECT_EQ(p->skill_climb, 4);
    EXPECT_EQ(p->skill_avail, 2);
    EXPECT_EQ(p->rider_color, 3);
    EXPECT_EQ(p->lvl, 6);
    EXPECT_EQ(p->xp, 120);
    EXPECT_EQ(p->NextLevelXp, 450);
    EXPECT_EQ(p->b_tires, 100);
    // Integer division drops the remainder: the seven parts add up to 661, and 661 / 7 gives 94.
    EXPECT_EQ(p->bike_average, (91 + 92 + 93 + 94 + 95 + 96 + 100) / 7);
    EXPECT_EQ(p->linked_to_mail, "anna@example.org");
    EXPECT_TRUE(p->mail_validated);
    EXPECT_EQ(p->connectingTo, "");
    EXPECT_TRUE(api->identified_on_server);
    EXPECT_EQ(menu->account, 1);
    EXPECT_EQ(menu->header, 1);
    EXPECT_EQ(menu->bikeModel, 1);  // the colour changed
    // A profile without "linkValidation" says nothing to the player about the link.
    EXPECT_EQ(Popup(), "none");
}

TEST_F(ReplyHandlerTest, ReturningUserLinkStates) {
    // A null address empties the link even when "email_valid" says 1.
    p->linked_to_mail = "old@example.org";
    p->mail_validated = true;
    p->connectingTo = "x@example.org";
    std::string r = kProfile;
    // 18 is the length of the address with its two quotes, so the value becomes a bare null.
    r.replace(r.find(R"("anna@example.org")"), 18, "null");
    Reply(r);
    EXPECT_EQ(p->linked_to_mail, "");
    EXPECT_FALSE(p->mail_validated);
    EXPECT_EQ(p->connectingTo, "");

    // Waiting for validation and asked about it: the still-waiting popup; a pending connection kept.
    r = kProfile;
    // 15 is the length of the replaced text; "linkValidation" is added behind it.
    r.replace(r.find(R"("email_valid":1)"), 15, R"("email_valid":0,"linkValidation":0)");
    // The only null in the profile is the value of "connectTo".
    r.replace(r.find("null"), 4, R"("b@example.org")");
    Reply(r);
    EXPECT_EQ(p->linked_to_mail, "anna@example.org");
    EXPECT_FALSE(p->mail_validated);
    EXPECT_EQ(p->connectingTo, "b@example.org");
    EXPECT_EQ(Popup(), ".STILL WAIING VALIDATION|CHECK YOUR MAILS, IN|close|10");
    EXPECT_NE(menu->popups[0].msg.find(eng::Settings::Get().mailSender), std::string::npos);
}

TEST_F(ReplyHandlerTest, AMalformedNumberEndsTheHandlingWhereItStands) {
    // Each case breaks one field and says which of three groups still arrives: the player's
    // values, the bike's parts, the mail link. They are handled in that order, and a group is
    // applied only after all its numbers have parsed.
    struct Case {
        std::string from, to;
        bool playerData, bikeData, link;
    };
    // With "xp" broken not even the name is taken, though it stands earlier in the reply. With
    // "b_tires" broken the player's values are in but "b_gears" is not. Renaming "email_valid"
    // makes it read as empty text, which is no number, so only the link is lost.
    const Case cases[] = {
        {R"("xp":120)", R"("xp":"12a")", false, false, false},
        {R"("nb_races":12)", R"("nb_races":null)", false, false, false},
        {R"("b_tires":100)", R"("b_tires":1.5)", true, false, false},
        {R"("email_valid":1)", R"("valid":1)", true, true, false},
    };
    for (const Case& c : cases) {
        // Puts back what an earlier case may have loaded, so each case is judged alone.
        p->uName = "player";
        p->b_gears = 90;
        p->linked_to_mail.clear();
        api->identified_on_server = false;
        std::string r = kProfile;
        r.replace(r.find(c.from), c.from.size(), c.to);
        Reply(r);
        EXPECT_EQ(p->uName == "Anna", c.playerData) << c.to;
        EXPECT_EQ(p->b_gears == 91, c.bikeData) << c.to;
        EXPECT_EQ(p->linked_to_mail == "anna@example.org", c.link) << c.to;
        // Identification comes after all three groups, so a failure in any of them leaves the
        // player unidentified.
        EXPECT_FALSE(api->identified_on_server) << c.to;
        EXPECT_TRUE(root->CurrentVersionIsOk);  // "api" was read before
    }
}

TEST_F(ReplyHandlerTest, SignedElsewhereEmptiesTheKeyAndAsksForANewIdentity) {
    p->UserKey = kKey32;
    api->identified_on_server = true;
    p->uName = "Anna";
    Reply(R"({"api":"v1","ReturningUser":"Signed elsewhere"})");
    EXPECT_EQ(p->UserKey, "");
    EXPECT_FALSE(api->identified_on_server);
    // Only the key and the identification go; the name stays until a new user's reply brings
    // another.
    EXPECT_EQ(p->uName, "Anna");
    EXPECT_EQ(Popup(), ".SIGNED OUT|YOUR ACCOUNT HAS BEE|close|10");
}

TEST_F(ReplyHandlerTest, NameReplies) {
    Reply(R"({"upgradeName":"validated","uName":"Coppi"})");
    EXPECT_EQ(p->uName, "Coppi");
    EXPECT_EQ(menu->header, 1);
    Reply(R"({"upgradeName":"alreadyTaken","uName":"Bartali"})");
    Reply(R"({"upgradeName":"other","uName":"Bartali"})");
    EXPECT_EQ(p->uName, "Coppi");
    EXPECT_EQ(Popup(), ".NAME ALREADY TAKEN|PICK SOMETHING ELSE.|auto|3");
    // An answer other than "validated" and "alreadyTaken" changes no name and shows no popup.
    EXPECT_EQ(menu->popups.size(), 1u);
}

TEST_F(ReplyHandlerTest, LinkAndConnectReplies) {
    Reply(R"({"linkAccount":"error"})");
    EXPECT_EQ(Popup(0), ".EMAIL ALREADY USED|THIS EMAIL IS ALREAD|close|10");
    EXPECT_EQ(p->linked_to_mail, "");
    // Set so that linking a new address is seen to take the old validation back.
    p->mail_validated = true;
    Reply(R"({"linkAccount":"anna@example.org"})");
    EXPECT_EQ(p->linked_to_mail, "anna@example.org");
    EXPECT_FALSE(p->mail_validated);
    EXPECT_EQ(Popup(1), ".MAIL SENT|CHECK YOUR MAILS, IN|close|10");
    Reply(R"({"linkAccount_resendMail":"ok"})");
    EXPECT_EQ(Popup(2), ".MAIL SENT|CHECK YOUR MAILS, IN|close|10");
    Reply(R"({"linking":"ok"})");
    EXPECT_EQ(p->linked_to_mail, "");

    Reply(R"({"connectAccount":"bob@example.org"})");
    EXPECT_EQ(p->connectingTo, "bob@example.org");
    EXPECT_EQ(Popup(3), ".MAIL SENT|CHECK YOUR MAILS, IN|close|10");
    Reply(R"({"cancelConnect":"no"})");
    EXPECT_EQ(p->connectingTo, "bob@example.org");
    Reply(R"({"cancelConnect":"ok"})");
    EXPECT_EQ(p->connectingTo, "");
    // Filled again so that the error reply has something to clear.
    p->connectingTo = "bob@example.org";
    Reply(R"({"connectAccount":"error"})");
    EXPECT_EQ(p->connectingTo, "");
    EXPECT_EQ(Popup(4), ".ERROR|AN ERROR HAPPENED WH|auto|3");
    // Six refreshes for eight replies: some of them leave the account panel alone.
    EXPECT_EQ(menu->account, 6);
}

TEST_F(ReplyHandlerTest, ConnectedJoinsOnlyWithAKeyOf32Characters) {
    p->UserKey = "ffffffffffffffffffffffffffffffff";
    p->uName = "Anna";
    p->skill_sprint = 4;
    // Drops what the start of the game queued, so the counts below show only what these replies
    // add.
    api->wReqs.clear();
    // One character short, one too long, and the server's error word all take the same path: a
    // popup, and the old key kept.
    for (const std::string& bad : {kKey32.substr(1), kKey32 + "0", std::string("error")}) {
        Reply(R"({"connected":")" + bad + R"("})");
        EXPECT_EQ(p->UserKey, "ffffffffffffffffffffffffffffffff");
    }
    EXPECT_EQ(menu->popups.size(), 3u);
    EXPECT_EQ(Popup(2), ".ERROR|EMAIL OR CODE DOESN'|auto|3");
    EXPECT_TRUE(api->wReqs.empty());

    Reply(R"({"connected":")" + kKey32 + R"("})");
    EXPECT_EQ(p->UserKey, kKey32);
    // The old profile is reset to its starting values at once; the joined one arrives only with
    // the reply to the ReturningUser request queued below.
    EXPECT_EQ(p->uName, "player");
    EXPECT_EQ(p->skill_sprint, 0);
    EXPECT_EQ(stest::StoredKey(dir_.str()), kKey32);
    // Stops here on an empty queue, where back() would be undefined.
    ASSERT_EQ(api->wReqs.size(), 1u);
    EXPECT_EQ(api->wReqs.back(), api->srvurl + "JSON/ReturningUser/" + kKey32);
    EXPECT_EQ(Popup(3), ".WELCOME BACK|GET BACK ON YOUR BIK|auto|3");
}

TEST_F(ReplyHandlerTest, RaceRecords) {
    Reply(R"({"GetraceRecord":"ok","raceId":3,"worldRecord":10215,"playerRecord":"20000"})");
    EXPECT_EQ(Race(3).race_wr, 10215);
    EXPECT_EQ(Race(3).race_pr, 20000);
    EXPECT_EQ(menu->races, 1);
    Reply(R"({"GetraceRecord":"ok","raceId":3,"worldRecord":1,"playerRecord":"-"})");
    // "-" is not a number, so the valid world record of 1 beside it is not taken either.
    EXPECT_EQ(Race(3).race_wr, 10215);

    // A list holds items of race id and record joined by "-", with ":" between them: "1-100:2-200"
    // sets race 1 to 100 and race 2 to 200.
    Reply(R"({"GetracesRecord":"ok","worldRecords":"1-100:2-200","playerRecords":"1-300"})");
    EXPECT_EQ(Race(1).race_wr, 100);
    EXPECT_EQ(Race(2).race_wr, 200);
    EXPECT_EQ(Race(1).race_pr, 300);
    // Three characters or fewer carry nothing; an unknown race id changes nothing.
    Reply(R"({"GetracesRecord":"ok","worldRecords":"1-5","playerRecords":"9-100:7-4242"})");
    // "1-5" has three characters, so race 1 keeps its 100.
    EXPECT_EQ(Race(1).race_wr, 100);
    EXPECT_EQ(Race(7).race_pr, 4242);
    // A bad item stops the lists there: the world items before it stay, the player list is not read.
    Reply(R"({"GetracesRecord":"ok","worldRecords":"4-400:x-1:5-500","playerRecords":"6-600"})");
    EXPECT_EQ(Race(4).race_wr, 400);
    EXPECT_EQ(Race(5).race_wr, 0);
    EXPECT_EQ(Race(6).race_pr, 0);
    // The trailing ":" does not undo the item before it: race 6 gets its record of 1.
    Reply(R"({"GetracesRecord":"ok","worldRecords":"6-1:"})");
    EXPECT_EQ(Race(6).race_wr, 1);
    // Every records reply refreshes the races panel, the one stopped part-way too.
    EXPECT_EQ(menu->races, 5);
}

TEST_F(ReplyHandlerTest, WithoutAMenuPopupsAndRefreshesAreSkippedAndTheRestDone) {
    // Only the root's pointer is cleared; the spy itself is still read below, to show that nothing
    // reached it.
    root->GameMenu = nullptr;
    Reply(R"({"linkAccount":"anna@example.org"})");
    Reply(R"({"connected":")" + kKey32 + R"("})");
    Reply(kProfile);
    EXPECT_EQ(p->UserKey, kKey32);
    EXPECT_EQ(p->uName, "Anna");
    EXPECT_EQ(p->linked_to_mail, "anna@example.org");
    EXPECT_TRUE(api->identified_on_server);
    EXPECT_TRUE(menu->popups.empty());
    EXPECT_EQ(menu->account + menu->header + menu->bikeModel, 0);
}

}  // namespace

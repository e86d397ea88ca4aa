// The server link end to end: the headless game against the real game server (and the game program
// against it), and against a scripted server for what the real one never sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "Support.h"
#include "flow/GameRoot.h"
#include "platform/core/Engine.h"
#include "platform/io/Application.h"
#include "platform/io/Http.h"
#include "platform/io/Log.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"

using stest::FakeServer;

namespace {

// Runs the game frame by frame against a server the test picks. A test starts its server, calls
// Start, lets the link come to rest with Settle, then uses Send for one request at a time or
// AddRequest to build a queue. Restart plays another device, or the same one again, against the
// same server.
class ServerLinkTest : public ::testing::Test {
protected:
    // The game is not started here, because each test first needs the address of its own server.
    void SetUp() override { eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English); }
    void TearDown() override {
        // The servers are locals of the test bodies, so they are already gone when the game is
        // stopped here.
        stest::StopGame();
        eng::Application::ClearLanguageOverride();
    }

    // One device: the game on its own data folder.
    void Start(const std::string& device, const std::string& url) {
        // The name picks the data folder: a name used before finds its stored key again, a new one
        // is a device without a key.
        dataDir = (dir_.path() / device).string();
        stest::StartGame(dataDir, url);
        // Start makes a new game, so all three pointers are taken again; any copy kept from before
        // a Restart is stale.
        root = GameRoot::Instance();
        p = root->PlayerProfile.get();
        api = root->KzrApi.get();
    }
    void Restart(const std::string& device, const std::string& url) {
        // The running game ends first, as the root is a single shared instance.
        stest::StopGame();
        Start(device, url);
    }
    // Identified, nothing queued, nothing in flight; never more than one transfer on the way.
    bool Settle(double seconds = 15) {
        return stest::RunUntil(
            [&] {
                // Checked each time the condition is evaluated, so two transfers at once fail the
                // test even if they are over by the end.
                EXPECT_LE(eng::HttpRequest::ActiveTransfers(), 1);
                return api->identified_on_server && api->wReqs.empty() && !api->WaitingRequest;
            },
            seconds);
    }
    // Queues a request and waits until its reply has been handled.
    bool Send(const std::string& name, std::initializer_list<std::string> args) {
        // True from Send means only that the link came to rest, not that the server agreed: a
        // refused name, or a request lost to a stopped server, gives true as well. Tests therefore
        // check the effect too. Requests queued by the reply itself are also waited for.
        api->AddRequest(api->Url(name, args));
        return Settle();
    }

    stest::TempDir dir_;
    std::string dataDir;
    GameRoot* root = nullptr;
    Profile* p = nullptr;
    KZRAPI* api = nullptr;
};

// [SECTION] Against the game server

TEST_F(ServerLinkTest, FirstStartGetsAKeyThenTheQueueLeavesInOrderAndAReturnKeepsTheProfile) {
    // The server keeps its data below the test's folder, apart from the devices' folders.
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    Start("a", server.BaseUrl());
    stest::RunFrames(1);  // the identification is on its way, "scode" queued
    ASSERT_TRUE(api->WaitingRequest);
    api->AddRequest(api->Url("getRacesLocalRecord", {p->UserKey}));  // carries the empty key of now
    ASSERT_TRUE(Settle());

    const std::string key = p->UserKey;
    // A key of the wrong length ends the test here, before it is built into further requests.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(stest::StoredKey(dataDir), key);
    EXPECT_TRUE(root->ReceivedMsgFromServer);
    EXPECT_TRUE(root->CurrentVersionIsOk);
    EXPECT_TRUE(root->showAds_scode);
    EXPECT_FALSE(root->showMultiplayerButton);
    EXPECT_EQ(p->lvl, 1);
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // "player".
    EXPECT_EQ(p->uName.rfind("player", 0), 0u);

    api->AddRequest(api->Url("updateBikeColor", {key, "3"}));
    api->AddRequest(api->Url("getRacesLocalRecord", {key}));
    api->AddRequest(api->Url("checkLinkValidation", {key}));
    ASSERT_TRUE(Settle());
    // NewUser is first although "scode" was queued while it was on its way: the identification
    // does not stand in the queue, and the queue waits for it.
    EXPECT_EQ(server.Endpoints(),
              (std::vector<std::string>{"NewUser", "scode", "getRacesLocalRecord", "updateBikeColor",
                                        "getRacesLocalRecord", "checkLinkValidation"}));
    // The server knows the key.
    auto [status, body] = stest::DirectGet(server.port(), "/kzrapi/v1/JSON/ReturningUser/" + key);
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find(R"("ReturningUser":"ok")"), std::string::npos) << body;

    // The next start of the game on this device returns with that key and gets the profile back.
    const std::string name = p->uName;
    Restart("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(p->UserKey, key);
    EXPECT_EQ(p->uName, name);
    // The colour was sent before the restart, and the new game got it back from the server.
    EXPECT_EQ(p->rider_color, 3);
    auto seen = server.Endpoints();  // after the test's own look-up of the key
    // Six requests from the first run, the test's own look-up at index 6, then the two of the
    // second run. The size is asserted because the indexes below depend on it.
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[7], "ReturningUser");
    EXPECT_EQ(seen[8], "scode");
}

TEST_F(ServerLinkTest, ServerSettingsSwitchOffAdvertsAndShowTheMultiplayerButton) {
    stest::ServerProcess server(dir_.path() / "srv", {"--ads-off", "--multiplayer-button"});
    ASSERT_TRUE(server.Start());
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    // Both values are the opposite of what a server without these options sends.
    EXPECT_FALSE(root->showAds_scode);
    EXPECT_TRUE(root->showMultiplayerButton);
}

TEST_F(ServerLinkTest, ANameIsTakenOnceAcceptedAndRefusedToTheNextPlayer) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    // Attached after the identification, so the counters start at zero for what follows.
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    ASSERT_TRUE(Send("UpgradeName", {"F. Coppi...", p->UserKey}));
    EXPECT_EQ(p->uName, "F. Coppi...");
    EXPECT_GE(menu->header, 1);

    // The server keeps running, so it still holds the name given to device a.
    Restart("b", server.BaseUrl());
    ASSERT_TRUE(Settle());
    // The new game needs a spy of its own; the one of the stopped game is not used again.
    menu = stest::AttachSpyMenu();
    const std::string own = p->uName;
    ASSERT_TRUE(Send("UpgradeName", {"F. Coppi...", p->UserKey}));
    EXPECT_EQ(p->uName, own);
    ASSERT_EQ(menu->popups.size(), 1u);
    EXPECT_EQ(menu->popups[0].title, ".NAME ALREADY TAKEN");
    // A name the server cannot take (a "/" travels inside its segment and is refused there).
    ASSERT_TRUE(Send("UpgradeName", {"a/b", p->UserKey}));
    EXPECT_EQ(p->uName, own);
}

TEST_F(ServerLinkTest, ARaceResultBringsItsRecordsAndTheRecordListsFillTheCatalogue) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    // As the end of a race queues it: key, race, place, riders, time, races, level, difficulty.
    ASSERT_TRUE(Send("localraceOverwLvl", {p->UserKey, "3", "1", "70", "31234", "1", "1", "0"}));
    // The catalogue is indexed from 0, so race 3 is at index 2. The first result for a race
    // becomes both the world record and the player's own.
    EXPECT_EQ(root->Races[2].race_wr, 31234);
    EXPECT_EQ(root->Races[2].race_pr, 31234);
    EXPECT_EQ(menu->races, 1);

    // Another player beats the world record; this player's own record stays.
    Restart("b", server.BaseUrl());
    ASSERT_TRUE(Settle());
    // 30000 is below 31234, so it takes the world record.
    ASSERT_TRUE(Send("localraceOverwLvl", {p->UserKey, "3", "2", "70", "30000", "1", "1", "1"}));
    // Only device b rides race 5, so device a must later see a world record there and no record of
    // its own.
    ASSERT_TRUE(Send("localraceOverwLvl", {p->UserKey, "5", "9", "70", "45000", "2", "1", "1"}));
    Restart("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    // Being identified does not bring the records: the restarted game has none until it asks for
    // the lists.
    EXPECT_EQ(root->Races[2].race_wr, 0);
    ASSERT_TRUE(Send("getRacesLocalRecord", {p->UserKey}));
    EXPECT_EQ(root->Races[2].race_wr, 30000);
    EXPECT_EQ(root->Races[2].race_pr, 31234);
    EXPECT_EQ(root->Races[4].race_wr, 45000);
    EXPECT_EQ(root->Races[4].race_pr, 0);
}

TEST_F(ServerLinkTest, LinkAnAddressThenConnectAnotherDeviceToTheAccount) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    const std::string mail = "anna/r+1@example.org";  // "/" and "+" are plain in an address

    // Device a links its profile; the test follows the mailed link as the player would.
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    // A name that can be recognised when the profile turns up on device b.
    ASSERT_TRUE(Send("UpgradeName", {"Anna", p->UserKey}));
    ASSERT_TRUE(Send("linkAccountEmail", {mail, p->UserKey}));
    EXPECT_EQ(p->linked_to_mail, mail);
    EXPECT_FALSE(p->mail_validated);
    ASSERT_FALSE(menu->popups.empty());
    EXPECT_EQ(menu->popups.back().title, ".MAIL SENT");
    ASSERT_TRUE(Send("checkLinkValidation", {p->UserKey}));
    EXPECT_FALSE(p->mail_validated);
    EXPECT_EQ(menu->popups.back().title, ".STILL WAIING VALIDATION");

    // Guards the index below; the address has received only the validation mail so far.
    ASSERT_EQ(server.Mails().size(), 1u);
    std::smatch link;
    // The match keeps iterators into the searched string, so the mail must be a named string that
    // lives as long as the match is used.
    const std::string linkMail = server.Mails()[0];
    ASSERT_TRUE(std::regex_search(linkMail, link, std::regex("/kzrapi/v1/validate/[0-9A-Za-z_-]+")));
    // Opening the link validates the address on the server only; the game learns of it from its
    // next checkLinkValidation.
    EXPECT_EQ(stest::DirectGet(server.port(), link.str()).first, 200);
    ASSERT_TRUE(Send("checkLinkValidation", {p->UserKey}));
    EXPECT_TRUE(p->mail_validated);
    const std::string keyA = p->UserKey;

    // Device b connects to that account by its address and the mailed code.
    Restart("b", server.BaseUrl());
    ASSERT_TRUE(Settle());
    menu = stest::AttachSpyMenu();
    ASSERT_TRUE(Send("connectTo", {mail, p->UserKey}));
    EXPECT_EQ(p->connectingTo, mail);
    ASSERT_EQ(server.Mails().size(), 2u);
    std::smatch code;
    const std::string codeMail = server.Mails()[1];
    // The code is picked out by its place in the mail: alone on a line, four spaces in, six
    // characters long. Both kinds of line ending are accepted.
    ASSERT_TRUE(std::regex_search(codeMail, code, std::regex("\n    ([0-9A-Za-z]{6})\r?\n")));
    std::string wrong = code[1].str();
    // Changes the first character to one it is not, so the code is certain to be wrong: a leading
    // "2" becomes "3", anything else becomes "2".
    wrong[0] = wrong[0] == '2' ? '3' : '2';
    ASSERT_TRUE(Send("valConnectTo", {p->connectingTo, wrong}));
    EXPECT_EQ(menu->popups.back().msg.substr(0, 13), "EMAIL OR CODE");
    EXPECT_NE(p->uName, "Anna");

    // The failed try cost nothing: connectingTo is still set and the right code still works.
    ASSERT_TRUE(Send("valConnectTo", {p->connectingTo, code[1].str()}));
    EXPECT_EQ(p->UserKey.size(), 32u);
    EXPECT_NE(p->UserKey, keyA);  // the account got a new key, device a's is retired
    EXPECT_EQ(stest::StoredKey(dataDir), p->UserKey);
    EXPECT_EQ(p->uName, "Anna");  // the joined profile, loaded by the queued ReturningUser
    EXPECT_EQ(p->linked_to_mail, mail);
    EXPECT_TRUE(p->mail_validated);
    EXPECT_EQ(p->connectingTo, "");
    const std::string keyB = p->UserKey;
    auto seen = server.Endpoints();
    // The join queues its own ReturningUser, and Send has waited for that as well.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"valConnectTo", "ReturningUser"}));

    // Device a, started again with its retired key, is told it was signed out and starts afresh.
    Restart("a", server.BaseUrl());
    // Attached before the link settles, unlike in the other tests, because the signed-out popup
    // appears during the identification.
    stest::SpyMenu* menuA = stest::AttachSpyMenu();
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(menuA->popups.empty());
    EXPECT_EQ(menuA->popups[0].title, ".SIGNED OUT");
    EXPECT_EQ(p->UserKey.size(), 32u);
    // Neither its old key nor device b's: device a is now a new user of its own.
    EXPECT_NE(p->UserKey, keyA);
    EXPECT_NE(p->UserKey, keyB);
    EXPECT_NE(p->uName, "Anna");
    EXPECT_EQ(stest::StoredKey(dataDir), p->UserKey);
    // The settings request queued at start still leaves, with the new key.
    seen = server.Endpoints();
    // The old key is tried and refused, a new user is asked for, and only then does the queue
    // leave, so "scode" is sent once.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"ReturningUser", "NewUser", "scode"}));
}

TEST_F(ServerLinkTest, ARunningGameSignedOutByAnotherDeviceStartsAfreshAndKeepsRacing) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    const std::string mail = "first@example.org";
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    ASSERT_TRUE(Send("linkAccountEmail", {mail, p->UserKey}));
    std::smatch link;
    const std::string linkMail = server.Mails().at(0);
    ASSERT_TRUE(std::regex_search(linkMail, link, std::regex("/kzrapi/v1/validate/[0-9A-Za-z_-]+")));
    ASSERT_EQ(stest::DirectGet(server.port(), link.str()).first, 200);
    const std::string keyA = p->UserKey;

    // The second device, a game of its own on its own data folder, connects to the account.
    const std::string dataB = (dir_.path() / "b").string();
    // The program gets its own config and data folders, so it shares nothing with the game in this
    // process. timeout ends a hung run with a non-zero status, which fails the check on
    // std::system; the output is kept in a log in the test's folder.
    const std::string cmd = std::string("XDG_CONFIG_HOME='") + dir_.str() + "/config' timeout 60 '" +
                            GRUPPETTO_BIN_DIR "/gruppetto' --headless --frames 150 --data-dir '" + dataB +
                            "' --server '" + server.BaseUrl() + "' > '" + dir_.str() + "/b.log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // A missing key becomes an empty string, which the size check below reports.
    const std::string keyB = stest::StoredKey(dataB).value_or("");
    ASSERT_EQ(keyB.size(), 32u);
    // From here the test plays the second device with direct requests, so the game in this process
    // keeps running undisturbed. Segment encodes the address as the game would in its own URLs.
    ASSERT_EQ(
        stest::DirectGet(server.port(), "/kzrapi/v1/JSON/connectTo/" + KZRAPI::Segment(mail) + "/" + keyB)
            .first,
        200);
    std::smatch code;
    const std::string codeMail = server.Mails().at(1);
    ASSERT_TRUE(std::regex_search(codeMail, code, std::regex("\n    ([0-9A-Z]{6})\r?\n")));
    auto joined = stest::DirectGet(
        server.port(), "/kzrapi/v1/JSON/valConnectTo/" + KZRAPI::Segment(mail) + "/" + code[1].str());
    // A refused join would also hold "connected", so this guards only against a reply of another
    // kind.
    ASSERT_NE(joined.second.find(R"("connected":")"), std::string::npos) << joined.second;

    // The first device, still running, finishes a race: its award and its result under the retired key.
    menu->popups.clear();
    // The award sends UpgradePP ahead of the result queued on the next line; its reply is the
    // first to tell the game that its key is retired.
    p->AddXp(300);
    api->AddRequest(api->Url("localraceOverwLvl", {keyA, "3", "1", "70", "31234", "1", "1", "2"}));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(menu->popups.size(), 1u);
    EXPECT_EQ(menu->popups[0].title, ".SIGNED OUT");
    const std::string keyNew = p->UserKey;
    ASSERT_EQ(keyNew.size(), 32u);
    EXPECT_NE(keyNew, keyA);
    EXPECT_EQ(stest::StoredKey(dataDir), keyNew);
    auto seen = server.Endpoints();
    // Searches from the end, so it finds the latest UpgradePP.
    auto upgrade = std::find(seen.rbegin(), seen.rend(), "UpgradePP");
    // The result queued under the old key was dropped; the game asked for exactly one new user.
    EXPECT_EQ(std::vector<std::string>(seen.rbegin(), upgrade + 1),
              (std::vector<std::string>{"NewUser", "UpgradePP"}));

    // The next race is stored under the new key.
    ASSERT_TRUE(Send("localraceOverwLvl", {p->UserKey, "3", "1", "70", "31234", "1", "1", "2"}));
    EXPECT_EQ(root->Races[2].race_pr, 31234);
    // Still the one popup from before: racing on under the new key signs nobody out.
    EXPECT_EQ(menu->popups.size(), 1u);
    auto records = stest::DirectGet(server.port(), "/kzrapi/v1/JSON/getRacesLocalRecord/" + keyNew);
    // Race 3 with the time 31234, in the list format of the record replies, asked for under the
    // new key directly from the server.
    EXPECT_NE(records.second.find(R"("playerRecords":"3-31234")"), std::string::npos) << records.second;
}

TEST_F(ServerLinkTest, UnreachableAtStartNothingLeavesUntilTheServerIdentifiesThePlayer) {
    stest::ServerProcess server(dir_.path() / "srv");
    // The server object already has its address although it is not running yet.
    Start("a", server.BaseUrl());
    stest::RunFrames(30);
    api->AddRequest(api->Url("getRacesLocalRecord", {""}));
    stest::RunFrames(30);
    EXPECT_FALSE(api->identified_on_server);
    // "scode" from the start and the request just added; the NewUser being retried is not counted
    // in the queue.
    EXPECT_EQ(api->wReqs.size(), 2u);
    EXPECT_FALSE(root->ReceivedMsgFromServer);

    ASSERT_TRUE(server.Start());
    // The wait between tries has grown by now, so this may take a few more tries than one.
    ASSERT_TRUE(Settle());
    auto seen = server.Endpoints();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "NewUser");
    EXPECT_EQ(seen[1], "scode");
    EXPECT_EQ(seen[2], "getRacesLocalRecord");
}

TEST_F(ServerLinkTest, AStoppedServerLosesOnlyTheRequestsSentMeanwhile) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    Start("a", server.BaseUrl());
    ASSERT_TRUE(Settle());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    const std::string key = p->UserKey;
    // The same object is started again below, and the player's key is still good then.
    server.Stop();

    eng::Log::StartCapture();
    // True although no reply came: a request that fails after the identification is dropped, which
    // leaves the queue empty.
    ASSERT_TRUE(Send("UpgradeName", {"Lost Name", key}));
    eng::Log::StopCapture();
    EXPECT_EQ(menu->noNetwork, 1);
    EXPECT_EQ(menu->networkOn, 0);
    int failures = 0;
    // Each comparison adds 0 or 1, so this counts the log entries that begin with that text.
    for (const eng::LogEntry& e : eng::Log::Captured())
        failures += e.text.rfind("UpgradeName: Error: ", 0) == 0;
    EXPECT_EQ(failures, 1);
    stest::RunFrames(30);  // dropped, not retried
    EXPECT_TRUE(api->wReqs.empty());
    EXPECT_FALSE(api->WaitingRequest);

    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(Send("UpgradeName", {"Kept Name", key}));
    // The first reply after the failure tells the menu that the network is back.
    EXPECT_EQ(menu->networkOn, 1);
    EXPECT_EQ(p->uName, "Kept Name");
    EXPECT_EQ(p->UserKey, key);
    auto seen = server.Endpoints();
    // Only the second name reached the server; the lost request was not sent again after the
    // restart.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "UpgradeName"), 1);
}

// Covers the whole program: it must reach the server within its 600 frames, end by itself with
// status 0, and leave a key file that the server accepts.
TEST_F(ServerLinkTest, TheGameProgramLeavesAKeyTheServerKnows) {
    stest::ServerProcess server(dir_.path() / "srv");
    ASSERT_TRUE(server.Start());
    const std::string data = (dir_.path() / "program").string();
    const std::string cmd = std::string("XDG_CONFIG_HOME='") + dir_.str() + "/config' timeout 60 '" +
                            GRUPPETTO_BIN_DIR "/gruppetto' --headless --frames 600 --data-dir '" + data +
                            "' --server '" + server.BaseUrl() + "' > '" + dir_.str() + "/program.log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::optional<std::string> key = stest::StoredKey(data);
    // Asserted before the key is dereferenced below.
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 32u);
    auto [status, body] = stest::DirectGet(server.port(), "/kzrapi/v1/JSON/ReturningUser/" + *key);
    EXPECT_EQ(status, 200);
    EXPECT_NE(body.find(R"("ReturningUser":"ok")"), std::string::npos) << body;
}

// [SECTION] Against a scripted server

int CountLogStarting(const std::string& prefix) {
    int n = 0;
    // The captured entries can still be read after StopCapture, which is when the tests here call
    // this.
    for (const eng::LogEntry& e : eng::Log::Captured()) n += e.text.starts_with(prefix);
    return n;
}

// Two keys of the accepted length that are easy to find in a request path and impossible to
// confuse.
const std::string kKey1 = std::string(32, 'a');
const std::string kKey2 = std::string(32, 'b');

std::string NewUserReply(const std::string& key) {
    return FakeServer::Response(200, R"({"api":"v1","uKey":")" + key + R"(","uName":"player1"})");
}

TEST_F(ServerLinkTest, IdentificationIsRepeatedUntilARepliesIdentifiesAndUrlsKeepTheirSegments) {
    int newUsers = 0;
    FakeServer fake([&](const std::string& target) -> std::optional<std::string> {
        // The && counts only NewUser requests: tries 1 to 3 get a valid reply without a key, and
        // the fourth falls through to the next line and gets one. A reply that does not identify
        // must count as a failed try.
        if (target == "/kzrapi/v1/JSON/NewUser/" && ++newUsers < 4)
            return FakeServer::Response(200, R"({"api":"v1"})");  // answers without identifying
        if (target == "/kzrapi/v1/JSON/NewUser/") return NewUserReply(kKey1);
        return FakeServer::Response(200, R"({"api":"v1","ok":1})");
    });
    Start("a", fake.BaseUrl());
    stest::RunFrames(1);
    api->AddRequest(api->Url("linkAccountEmail", {"a/b@x.org", kKey1}));
    // URL handling removes the segments "." and ".." from a path, so they must travel as %2E to
    // stay names.
    api->AddRequest(api->Url("UpgradeName", {"..", kKey1}));
    api->AddRequest(api->Url("UpgradeName", {".", kKey1}));
    // Here "?" would start a query, "#" a fragment and "%" an escape; the accented letter is sent
    // as its two UTF-8 bytes.
    api->AddRequest(api->Url("UpgradeName", {"é ?#%", kKey1}));
    ASSERT_TRUE(Settle());
    const std::string k = kKey1;
    // The exact list also proves the order: four tries to identify, then "scode" from the start,
    // then the requests as queued.
    EXPECT_EQ(
        fake.Targets(),
        (std::vector<std::string>{
            "/kzrapi/v1/JSON/NewUser/", "/kzrapi/v1/JSON/NewUser/", "/kzrapi/v1/JSON/NewUser/",
            "/kzrapi/v1/JSON/NewUser/", "/kzrapi/v1/JSON/scode/",
            "/kzrapi/v1/JSON/linkAccountEmail/a%2Fb%40x.org/" + k, "/kzrapi/v1/JSON/UpgradeName/%2E%2E/" + k,
            "/kzrapi/v1/JSON/UpgradeName/%2E/" + k, "/kzrapi/v1/JSON/UpgradeName/%C3%A9%20%3F%23%25/" + k}));
}

TEST_F(ServerLinkTest, SignedOutAfterIdentificationTheOldQueueIsDroppedAndOneNewUserAsked) {
    std::atomic<int> newUsers{0};
    FakeServer fake([&](const std::string& target) -> std::optional<std::string> {
        // The first new user gets one key and any later one the other, so the key in use shows
        // which identification the game is on.
        if (target == "/kzrapi/v1/JSON/NewUser/") return NewUserReply(++newUsers == 1 ? kKey1 : kKey2);
        // Any request that carries the first key is told it was signed out, whatever it asks for.
        if (target.find(kKey1) != std::string::npos)
            return FakeServer::Response(200, R"({"api":"v1","ReturningUser":"Signed elsewhere"})");
        return FakeServer::Response(200, R"({"api":"v1","ok":1})");
    });
    Start("a", fake.BaseUrl());
    ASSERT_TRUE(Settle());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    ASSERT_EQ(p->UserKey, kKey1);
    for (const char* name : {"getRacesLocalRecord", "checkLinkValidation", "cancelConnectTo"})
        api->AddRequest(api->Url(name, {kKey1}));
    // Stops at the popup, so the next checks see the game between the two identities: key empty,
    // queue empty, not identified.
    ASSERT_TRUE(stest::RunUntil([&] { return !menu->popups.empty(); }));
    EXPECT_EQ(menu->popups[0].title, ".SIGNED OUT");
    EXPECT_EQ(p->UserKey, "");
    EXPECT_FALSE(api->identified_on_server);
    EXPECT_TRUE(api->wReqs.empty());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(p->UserKey, kKey2);
    EXPECT_EQ(stest::StoredKey(dataDir), kKey2);
    EXPECT_EQ(menu->popups.size(), 1u);
    auto t = fake.Targets();
    // Three requests carried the old key, and only the first left; the other two went with the
    // queue.
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& u) { return u.find(kKey1) != u.npos; }),
              1);
    EXPECT_EQ(t.back(), "/kzrapi/v1/JSON/NewUser/");
    EXPECT_EQ(newUsers, 2);
}

TEST_F(ServerLinkTest, AResetDropsTheQueueAndTheReplyInFlightAndKeysWhatIsQueuedMeanwhile) {
    std::atomic<int> newUsers{0};
    std::atomic<bool> release{false};
    FakeServer fake([&](const std::string& target) -> std::optional<std::string> {
        if (target == "/kzrapi/v1/JSON/NewUser/") return NewUserReply(++newUsers == 1 ? kKey1 : kKey2);
        // Holds this one reply back until the test sets the flag, which keeps a transfer in flight
        // across the reset.
        if (target == "/kzrapi/v1/JSON/getRacesLocalRecord/" + kKey1) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // If this were handled after the reset, race 1 would show 5000.
            return FakeServer::Response(
                200, R"({"api":"v1","GetracesRecord":"ok","worldRecords":"1-5000","playerRecords":""})");
        }
        return FakeServer::Response(200, R"({"api":"v1","ok":1})");
    });
    Start("a", fake.BaseUrl());
    ASSERT_TRUE(Settle());
    api->AddRequest(api->Url("getRacesLocalRecord", {kKey1}));
    api->AddRequest(api->Url("UpgradeName", {"Old Name", kKey1}));
    // The rename is queued behind the held request and cannot leave, as one transfer runs at a
    // time.
    ASSERT_TRUE(stest::RunUntil([&] { return fake.Targets().size() == 3; }));  // NewUser, scode, records

    api->ResetIdentity();
    api->ResetIdentity();  // a second press before the new user has come does nothing
    EXPECT_EQ(p->UserKey, "");
    EXPECT_TRUE(api->wReqs.empty());
    EXPECT_FALSE(api->identified_on_server);
    // Queued while the new user is on its way: it leaves with the new key.
    api->AddRequest(api->Url("localraceOverwLvl", {p->UserKey, "3", "1", "70", "31234", "1", "1", "0"}));
    // The key is the last argument here and the first in the request above; both are empty when
    // queued, and each is filled in at its own place before leaving.
    api->AddRequest(api->Url("UpgradePP", {"10", "1", "0", p->UserKey}));
    release = true;
    ASSERT_TRUE(Settle());

    EXPECT_EQ(p->UserKey, kKey2);
    EXPECT_EQ(root->Races[0].race_wr, 0);  // the reply in flight belonged to the old account
    EXPECT_EQ(newUsers, 2);
    auto t = fake.Targets();
    // The first three requests belong to the old account. After them come the new user and the two
    // requests queued since the reset; the old rename is gone.
    EXPECT_EQ(std::vector<std::string>(t.begin() + 3, t.end()),
              (std::vector<std::string>{"/kzrapi/v1/JSON/NewUser/",
                                        "/kzrapi/v1/JSON/localraceOverwLvl/" + kKey2 + "/3/1/70/31234/1/1/0",
                                        "/kzrapi/v1/JSON/UpgradePP/10/1/0/" + kKey2}));
}

TEST_F(ServerLinkTest, AFailingIdentificationBacksOffAsTheServerAsks) {
    std::atomic<int> newUsers{0};
    FakeServer fake([&](const std::string& target) -> std::optional<std::string> {
        // Tries 1 and 2 fail with a wait of seven seconds asked for, and the third gets a key.
        if (target == "/kzrapi/v1/JSON/NewUser/" && ++newUsers <= 2)
            return FakeServer::Response(503, R"({"api":"v1","error":"database"})", "Retry-After: 7\r\n");
        if (target == "/kzrapi/v1/JSON/NewUser/") return NewUserReply(kKey1);
        return FakeServer::Response(200, R"({"api":"v1","ok":1})");
    });
    Start("a", fake.BaseUrl());
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    eng::Log::StartCapture();
    // The first try has been counted and its reply handled, so the wait is running from here.
    ASSERT_TRUE(stest::RunUntil([&] { return newUsers == 1 && !api->WaitingRequest; }));
    const float first = eng::Time::time();
    stest::RunFrames(60 * 6);  // six seconds of game time: no second try before the seven asked for
    EXPECT_EQ(newUsers, 1);
    EXPECT_GE(menu->noNetwork, 1);
    ASSERT_TRUE(stest::RunUntil([&] { return newUsers == 2; }));
    // The game's own first step would be at most 1.5 seconds, so a gap of seven comes from
    // Retry-After.
    EXPECT_GE(eng::Time::time() - first, 7.0f);
    ASSERT_TRUE(Settle());
    eng::Log::StopCapture();
    EXPECT_EQ(newUsers, 3);
    EXPECT_EQ(p->UserKey, kKey1);
    // One entry for each of the two failed tries, and none for frames spent waiting.
    EXPECT_EQ(CountLogStarting("NewUser: HTTP 503"), 2);  // once per step
    EXPECT_EQ(menu->networkOn, 2);                        // the identification, then "scode"
}

TEST_F(ServerLinkTest, AnUnreachableServerIsTriedLessAndLessOften) {
    stest::ServerProcess server(dir_.path() / "srv");  // never started: its port refuses
    Start("a", server.BaseUrl());
    eng::Log::StartCapture();
    stest::RunFrames(60 * 20);  // twenty seconds of game time
    eng::Log::StopCapture();
    // At about 0, 1, 3, 7 and 15 s (each wait drawn between half and one and a half times its step).
    const int tries = CountLogStarting("NewUser: Error: ");
    // With the shortest draws the tries fall at 0, 1, 2, 4, 8 and 16 s, six in all; with the
    // longest at 0, 1.5, 4.5 and 10.5 s, four in all. The limits leave one to spare on each side.
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, 7);
    EXPECT_FALSE(api->identified_on_server);
}

TEST_F(ServerLinkTest, HungNonJsonAndErrorRepliesNeitherStallNorChangeTheQueue) {
    FakeServer fake([&](const std::string& target) -> std::optional<std::string> {
        if (target == "/kzrapi/v1/JSON/NewUser/") return NewUserReply(kKey1);
        if (target.find("/hang/") != std::string::npos) return std::nullopt;
        if (target.find("/html/") != std::string::npos)
            return FakeServer::Response(502, "<html>bad gateway</html>");
        if (target.find("/error/") != std::string::npos)
            return FakeServer::Response(400, R"({"api":"v1","error":"badArgument"})");
        return FakeServer::Response(200, R"({"api":"v1","upgradeName":"validated","uName":"Last"})");
    });
    Start("a", fake.BaseUrl());
    ASSERT_TRUE(Settle());
    // Shortened only now, so the identification ran with the normal time-out and the hung request
    // costs half a second.
    eng::Settings::Get().httpTimeoutSeconds = 0.5;
    stest::SpyMenu* menu = stest::AttachSpyMenu();
    // Each name becomes a segment of the path, which is how the scripted server knows what to
    // answer.
    for (const char* name : {"hang", "html", "error", "UpgradeName"})
        api->AddRequest(api->Url(name, {kKey1}));
    ASSERT_TRUE(Settle(10));
    EXPECT_EQ(menu->noNetwork, 2);  // the hung one after the time-out, and the server error
    // The 400 reply and the accepted name: a refusal in the 400 range still shows that the server
    // can be reached, while the 502 counts as no network.
    EXPECT_EQ(menu->networkOn, 2);
    // The last request still got through and took effect, so none of the three before it blocked
    // the queue.
    EXPECT_EQ(p->uName, "Last");
    EXPECT_EQ(eng::HttpRequest::ActiveTransfers(), 0);
}

}  // namespace

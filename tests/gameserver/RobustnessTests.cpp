// Bad input, database failures, restarts, concurrency, secrets at rest and in the log, files, SMTP.
#include <sqlite3.h>
#include <sys/stat.h>

#include <utility>

#include <boost/asio.hpp>
#include <fstream>
#include <thread>

#include "Api.h"
#include "Harness.h"

using namespace gstest;

namespace {

// Adds only a suite name. Several tests stop the fixture's server, alter its database file or
// configuration and start it again, so what db_ and outbox_ hold has to outlive a server within
// one test.
class RobustnessTest : public ServerFixture {};

// An error reply has one shape: an object with api and error and nothing beside them, so no key or
// profile can travel along. A failed ASSERT ends this helper, not the calling test.
void expectError(const HttpReply& r, int status, const std::string& what) {
    EXPECT_EQ(r.status, status) << what << ": " << r.body;
    ASSERT_TRUE(r.json.is_object()) << what << ": " << r.body;
    EXPECT_EQ(r.json["api"], "v1") << what;
    EXPECT_TRUE(r.json["error"].is_string()) << what;
    EXPECT_EQ(r.json.size(), 2u) << what << ": " << r.body;
}

// Runs SQL on the database from outside the server.
void outsideSql(const std::filesystem::path& db, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    // The server may hold a lock at this moment; SQLite then retries for up to 5 seconds instead
    // of failing at once.
    sqlite3_busy_timeout(h, 5000);
    char* err = nullptr;
    // sqlite3_exec runs the statements of the string in turn and stops at the first that fails. It
    // then allocates the message in err, which sqlite3_free has to release; null is accepted
    // there.
    EXPECT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
}

}  // namespace

// The status tells the kind of refusal: 404 for a path or request name that does not exist, 400
// for arguments that do not parse, 414 for an overlong target, 403 for an unknown key. Unlike
// ReturningUser, these requests must not answer an unknown key with a new account.
TEST_F(RobustnessTest, BadRequestsGetAnErrorAndStoreNothing) {
    std::string key = newUser();
    std::string unknown = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string target;
        int status;
    };
    const std::string J = "/kzrapi/v1/JSON/";
    // Request names are case-sensitive, hence newuser is a 404. Numbers are strict: a leading
    // space (%20), a plus sign, a fraction, an empty segment and a value beyond 64 bits are all
    // malformed. %zz and a lone % are broken escapes, refused before the name rules apply.
    const Case cases[] = {
        {J + "Nope/" + key, 404},
        {J + "newuser/", 404},
        {"/kzrapi/v2/JSON/NewUser/", 404},
        {"/", 404},
        {"/favicon.ico", 404},
        {J, 404},
        {J + "UpgradePP/1/2/" + key, 400},
        {J + "UpgradePP/x/2/0/" + key, 400},
        {J + "UpgradePP/1.5/2/0/" + key, 400},
        {J + "UpgradePP/%201/2/0/" + key, 400},
        {J + "UpgradePP/+1/2/0/" + key, 400},
        {J + "UpgradePP//2/0/" + key, 400},
        {J + "UpgradePP/99999999999999999999/2/0/" + key, 400},
        {J + "UpgradePP/1/2/0/" + key + "/extra", 400},
        {J + "localraceOverwLvl/" + key + "/1/1/70/20000/1/1", 400},
        {J + "UpgradeskillwithCost/strength/" + key + "/1", 400},
        {J + "Upgradeskill/" + key, 400},
        {J + "UpgradeName/" + std::string(300, 'a') + "/" + key, 400},
        {J + "UpgradeName/%zz/" + key, 400},
        {J + "UpgradeName/abc%/" + key, 400},
        {J + "ReturningUser/" + std::string(3000, 'a'), 414},
        {J + "UpgradePP/1/2/0/" + unknown, 403},
        {J + "UpgradePP/1/2/0/" + std::string("short"), 403},
        {J + "UpgradePP/1/2/0/", 403},
        {J + "UpgradeskillwithCost/sprint/" + unknown + "/1", 403},
        {J + "Upgradeskill/sprint/" + unknown, 403},
        {J + "UpgradeName/Someone/" + unknown, 403},
        {J + "updateBikeColor/" + unknown + "/2", 403},
        {J + "getRacesLocalRecord/" + unknown, 403},
        {J + "localraceOverwLvl/" + unknown + "/1/1/70/20000/1/1/0", 403},
        {J + "championshiplocalupdate/" + unknown + "/1/1/5/0/0/0", 403},
        {J + "linkAccountEmail/a%40example.com/" + unknown, 403},
        {J + "connectTo/a%40example.com/" + unknown, 403},
        {J + "resendEmail/a%40example.com/" + unknown, 403},
        {J + "checkLinkValidation/" + unknown, 403},
        {J + "cancelConnectTo/" + unknown, 403},
        {J + "cancelEmailLinking/" + unknown, 403},
        {"/kzrapi/v1/validate/a/b", 404},
    };
    for (const Case& c : cases) expectError(httpGet(port_, c.target), c.status, c.target.substr(0, 80));
    EXPECT_EQ(countRows("users"), 1);
    EXPECT_EQ(countRows("race_results"), 0);
    EXPECT_EQ(countRows("championships"), 0);
    Json p = profile(key);
    EXPECT_EQ(p["lvl"], 1);
    EXPECT_TRUE(p["email"].is_null());
}

// The requests go out as raw bytes, since a regular client would not produce several of them. All
// but the first name NewUser, so one that slipped through would leave a row in users.
TEST_F(RobustnessTest, MalformedHttpIsAnsweredWithAJsonError) {
    struct Case {
        std::string bytes;
        int status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /kzrapi/v1/JSON/NewUser/ HTTP/9.9\r\n\r\n", 400},
        {"POST /kzrapi/v1/JSON/NewUser/ HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"DELETE /kzrapi/v1/JSON/NewUser/ HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"GET /kzrapi/v1/JSON/NewUser/ HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n",
         431},
        {"GET /kzrapi/v1/JSON/NewUser/ HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"GET http://evil.example/kzrapi/v1/JSON/NewUser/ HTTP/1.1\r\nHost: x\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        std::string reply = rawExchange(port_, c.bytes);
        EXPECT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.bytes.substr(0, 40) << "\n"
                                                                              << reply;
        EXPECT_NE(reply.find("\"error\""), std::string::npos) << reply;
    }
    EXPECT_EQ(countRows("users"), 0);
    // The server still serves.
    EXPECT_EQ(api("NewUser/").status, 200);
}

TEST_F(RobustnessTest, KeepAliveAndPipelinedRequestsAreAnsweredInOrder) {
    std::string key = newUser();
    std::string req1 = "GET /kzrapi/v1/JSON/scode/ HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string req2 = "GET /kzrapi/v1/JSON/ReturningUser/" + key + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string req3 =
        "GET /kzrapi/v1/JSON/UpgradePP/5/1/0/" + key + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The three requests are sent together before a reply is read, so the server has to keep the
    // bytes that follow a request and treat them as the next one. The last asks it to close the
    // connection.
    std::string reply = rawExchange(port_, req1 + req2 + req3);
    std::size_t a = reply.find("\"scode\""), b = reply.find("\"ReturningUser\""), c = reply.find("\"ok\"");
    ASSERT_NE(a, std::string::npos) << reply;
    ASSERT_NE(b, std::string::npos) << reply;
    ASSERT_NE(c, std::string::npos) << reply;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

// A failed lookup must not pass for a key that does not exist: ReturningUser answers an unknown
// key with a new account, and a passing database fault would then replace the player's own.
TEST_F(RobustnessTest, ADatabaseErrorGivesA5xxNeverANewUser) {
    // The table is renamed by another program: read every request from a fresh snapshot.
    startServer([](gsrv::ServerConfig& c) { c.readSnapshotMs = 0; });
    std::string key = newUser();
    outsideSql(db_, "ALTER TABLE users RENAME TO users_away");
    HttpReply r = api("ReturningUser/" + key);
    EXPECT_GE(r.status, 500);
    EXPECT_EQ(r.json["error"], "database");
    EXPECT_FALSE(r.json.contains("uKey"));
    expectError(api("NewUser/"), 500, "NewUser without its table");
    expectError(api("UpgradePP/5/1/0/" + key), 500, "UpgradePP without its table");
    outsideSql(db_, "ALTER TABLE users_away RENAME TO users");
    EXPECT_EQ(profile(key)["lvl"], 1);
    EXPECT_EQ(countRows("users"), 1);

    // The write lock held elsewhere: the writer gives up after its busy time-out.
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &h), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once rather than at the first write. In WAL mode it
    // does not hold up readers, which the profile() call below relies on.
    ASSERT_EQ(sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // An unknown key leads to an insert, so even ReturningUser needs the write lock here and gets
    // 503, the status for a busy database.
    r = api("ReturningUser/fedcba9876543210fedcba9876543210");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json["error"], "database");
    expectError(api("UpgradePP/5/1/0/" + key), 503, "UpgradePP while locked");
    EXPECT_EQ(profile(key)["xp"], 0) << "reads go on while the writer waits";
    sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    EXPECT_EQ(api("UpgradePP/5/1/0/" + key).json["ok"], 1);
    EXPECT_EQ(countRows("users"), 1);
}

TEST_F(RobustnessTest, DataSurvivesARestart) {
    std::string key = newUser();
    api("UpgradePP/40/3/2/" + key);
    api("UpgradeName/Survivor/" + key);
    api("localraceOverwLvl/" + key + "/2/4/70/21000/1/3/1");
    api("linkAccountEmail/" + encodeSegment("keep@example.com") + "/" + key);
    // The token is taken from the mail before the stop and used after the restart, so the pending
    // link has to come from the database and not from the server's memory.
    std::string token = linkToken(lastMailTo("keep@example.com"));
    stopServer();

    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), gsrv::Db::kSchemaVersion);
    sqlite3_finalize(st);
    sqlite3_close(h);

    startServer();
    Json p = profile(key);
    EXPECT_EQ(p["uName"], "Survivor");
    EXPECT_EQ(p["lvl"], 3);
    EXPECT_EQ(p["xp"], 40);
    EXPECT_EQ(p["nb_races"], 1);
    EXPECT_EQ(api("getRacesLocalRecord/" + key).json["playerRecords"], "2-21000");
    EXPECT_EQ(httpGet(port_, "/kzrapi/v1/validate/" + token).status, 200);
    EXPECT_EQ(profile(key)["email_valid"], 1);
}

TEST_F(RobustnessTest, AnUpgradedDatabaseKeepsTheOldestOwnerOfNamesThatNowCollide) {
    // The ids 1 to 4 in the SQL follow this order. Users 1 to 3 get three spellings of René that
    // compare as equal, user 4 gets Rene, which does not collide. Adding the id to created_at
    // makes user 1 the oldest even if all four were created at the same clock value.
    std::string first = newUser(), second = newUser(), third = newUser(), plain = newUser();
    // The SQL below takes away what later schemas added and sets user_version to 1, so that the
    // next start runs the upgrade. The index goes before its column because SQLite refuses to drop
    // an indexed column. What a further schema adds has to be removed there as well to keep this a
    // version 1 database.
    stopServer();
    // The database as the first schema left it: names that differed byte for byte.
    outsideSql(
        db_,
        "DROP TABLE mails; DROP INDEX users_name_key; ALTER TABLE users DROP COLUMN name_key;"
        "ALTER TABLE users DROP COLUMN races_since_progress; ALTER TABLE daily_counts DROP COLUMN last_at;"
        "PRAGMA user_version = 1;"
        "UPDATE users SET name = 'Ren\xC3\xA9' WHERE id = 1; UPDATE users SET name = 'RENE\xCC\x81' WHERE id "
        "= 2;"
        "UPDATE users SET name = 'REN\xC3\x89' WHERE id = 3; UPDATE users SET name = 'Rene' WHERE id = 4;"
        "UPDATE users SET created_at = created_at + id");
    startServer();
    EXPECT_EQ(profile(first)["uName"], "Ren\xC3\xA9");
    EXPECT_EQ(profile(plain)["uName"], "Rene");
    for (const std::string& later : {second, third}) {
        std::string name = profile(later)["uName"];
        EXPECT_TRUE(name.starts_with("player")) << name;
    }
    EXPECT_NE(profile(second)["uName"], profile(third)["uName"]);
    int renamed = 0;
    for (const std::string& line : logLines()) renamed += line.find("renamed to player") != std::string::npos;
    EXPECT_EQ(renamed, 2);
    // The compared form is enforced from now on.
    EXPECT_EQ(api("UpgradeName/" + encodeSegment("ren\xC3\xA9") + "/" + plain).json["upgradeName"],
              "alreadyTaken");
}

TEST_F(RobustnessTest, TheRequestTableIsSound) {
    EXPECT_EQ(gsrv::checkEndpointTable(), std::vector<std::string>{});
    std::vector<std::string> names = gsrv::endpointNames();
    // Adding a request to the table, or removing one, means changing this number.
    EXPECT_EQ(names.size(), 18u);
    // Every request of the table answers (no route falls through to an internal error).
    std::string key = newUser();
    for (const std::string& n : names) {
        HttpReply r = api(n + "/" + key);
        // The path carries a key as its sole argument, which does not suit several requests. A 4xx
        // is therefore accepted, and a 5xx is the failure looked for.
        EXPECT_LT(r.status, 500) << n << " " << r.body;
        EXPECT_EQ(r.json["api"], "v1") << n;
    }
}

TEST_F(RobustnessTest, ANewerSchemaIsNotOpened) {
    stopServer();
    outsideSql(db_, "PRAGMA user_version=99");
    EXPECT_THROW(startServer(), std::exception);
}

// All riders report on race 4 at once, so they compete for the same world record. A lost update
// would show in the row count, in nb_races or in a record that is not the minimum.
TEST_F(RobustnessTest, ConcurrentResultsAreAllStoredAndTheBestTimeWins) {
    constexpr int kRiders = 8, kRaces = 25;
    std::vector<std::string> keys;
    for (int i = 0; i < kRiders; ++i) keys.push_back(newUser());
    std::vector<std::thread> threads;
    for (int i = 0; i < kRiders; ++i) {
        // i is captured by value because the loop goes on changing it; keys is shared by reference
        // and must not change until the threads are joined.
        threads.emplace_back([&, i] {
            for (int r = 1; r <= kRaces; ++r) {
                // With i up to 7 and r up to 25 the sum reaches 259 + 275 = 534, so times run from
                // 20011 to 20534 and the modulo does not wrap. A rider's first race is the
                // fastest, so the 24 slower ones must not overwrite the record. The check below
                // repeats this formula; change both together.
                int time = 20000 + (i * 37 + r * 11) % 3000;
                HttpReply reply = api("localraceOverwLvl/" + keys[i] + "/4/1/70/" + std::to_string(time) +
                                      "/" + std::to_string(r) + "/1/0");
                EXPECT_EQ(reply.json["GetraceRecord"], "ok");
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(countRows("race_results"), kRiders * kRaces);
    int best = 1 << 30;
    for (int i = 0; i < kRiders; ++i) {
        int mine = 1 << 30;
        for (int r = 1; r <= kRaces; ++r) mine = std::min(mine, 20000 + (i * 37 + r * 11) % 3000);
        best = std::min(best, mine);
        EXPECT_EQ(api("getRacesLocalRecord/" + keys[i]).json["playerRecords"], "4-" + std::to_string(mine));
        EXPECT_EQ(profile(keys[i])["nb_races"], kRaces);
    }
    EXPECT_EQ(api("getRacesLocalRecord/" + keys[0]).json["worldRecords"], "4-" + std::to_string(best));
}

TEST_F(RobustnessTest, SecretsAreNeitherStoredNorLoggedInClear) {
    std::string account = newUser();
    api("linkAccountEmail/" + encodeSegment("secret.rider@example.com") + "/" + account);
    std::string token = linkToken(lastMailTo("secret.rider@example.com"));
    httpGet(port_, "/kzrapi/v1/validate/" + token);
    std::string device = newUser();
    api("connectTo/" + encodeSegment("secret.rider@example.com") + "/" + device);
    // The qualified name is needed because the variable being declared already hides the fixture's
    // code() in its own initializer.
    std::string code = ServerFixture::code(lastMailTo("secret.rider@example.com"));
    std::string joined =
        api("valConnectTo/" + encodeSegment("secret.rider@example.com") + "/" + code).json["connected"];
    // An empty string is found in any text, so the searches below need a real key here.
    ASSERT_EQ(joined.size(), 32u);
    std::vector<std::string> lines = logLines();
    stopServer();

    // Read after the stop, when the server no longer writes. Commits may still sit in the -wal
    // file instead of the main one, so both are searched.
    std::string stored = readFile(db_);
    if (std::filesystem::exists(db_.string() + "-wal")) stored += readFile(db_.string() + "-wal");
    ASSERT_GT(stored.size(), 0u);
    for (const std::string& secret : {account, device, joined, token}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << "stored in clear";
    }
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        for (const std::string& secret :
             {account, device, joined, token, code, std::string("secret.rider")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
    // The log names the requests and their outcomes.
    auto logged = [&](const char* text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(logged("linkAccountEmail 200 link mailed"));
    EXPECT_TRUE(logged("valConnectTo 200 connected"));
}

TEST_F(RobustnessTest, TheOutboxAndItsMailsAreForTheServersUserOnly) {
    stopServer();
    // The directory exists beforehand with mode 0755, so the server has to tighten a directory it
    // finds, not just create new ones with the right mode.
    std::filesystem::create_directories(outbox_);
    ::chmod(outbox_.c_str(), 0755);
    startServer();
    std::string key = newUser();
    api("linkAccountEmail/" + encodeSegment("perm@example.com") + "/" + key);
    struct stat st {};
    ASSERT_EQ(::stat(outbox_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(outbox_)) {
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
        EXPECT_EQ(e.path().extension(), ".eml");
        ++files;
    }
    EXPECT_EQ(files, 1);
    ASSERT_EQ(::stat(db_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the database holds addresses";
}

namespace {

// A minimal SMTP server on loopback that records one session.
class FakeSmtp {
public:
    // Port 0 lets the system pick a free port, which port() reports. The acceptor listens from its
    // construction, so a client that connects before serve() reaches accept waits in the queue.
    // The thread starts in the body, when all members exist.
    FakeSmtp() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSmtp() {
        boost::system::error_code ec;
        acceptor_.close(ec);
        if (thread_.joinable()) thread_.join();
    }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }
    std::string transcript() {
        std::lock_guard<std::mutex> lock(mutex_);
        return transcript_;
    }
    bool done() {
        std::lock_guard<std::mutex> lock(mutex_);
        return done_;
    }

private:
    // Answers one session line by line. Replies depend on the verb, except in two states where a
    // line is not a command: inData for the mail text and inAuth for the credentials.
    void serve() {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket s(io_);
        acceptor_.accept(s, ec);
        if (ec) return;
        auto say = [&](const std::string& line) {
            boost::asio::write(s, boost::asio::buffer(line + "\r\n"), ec);
        };
        boost::asio::streambuf buf;
        say("220 fake ESMTP");
        bool inData = false, inAuth = false;
        for (;;) {
            // read_until returns the length up to and including the line break, but the buffer may
            // already hold more. Taking out exactly n bytes keeps the rest for the next round.
            std::size_t n = boost::asio::read_until(s, buf, "\r\n", ec);
            if (ec) break;
            std::string line(boost::asio::buffers_begin(buf.data()),
                             boost::asio::buffers_begin(buf.data()) + n);
            buf.consume(n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                transcript_ += line;
            }
            // Mail text gets no reply until a line with a single dot ends it. Without this state a
            // text line starting with QUIT would end the session.
            if (inData) {
                if (line == ".\r\n") {
                    inData = false;
                    say("250 queued");
                }
                continue;
            }
            // The line after the 334 challenge holds the credentials. It is handled before the
            // verbs, or it would fall through to the general 250 instead of 235.
            if (inAuth) {
                inAuth = false;
                say("235 ok");
            } else if (line.rfind("EHLO", 0) == 0) {
                say("250-fake");
                say("250 AUTH PLAIN");
            } else if (line == "AUTH PLAIN\r\n") {
                // A bare AUTH PLAIN gets a challenge first; with credentials on the same line the
                // next branch accepts it at once. That branch matches both forms, so this one has
                // to come before it.
                inAuth = true;
                say("334 ");
            } else if (line.rfind("AUTH", 0) == 0) {
                say("235 ok");
            } else if (line.rfind("DATA", 0) == 0) {
                inData = true;
                say("354 go on");
            } else if (line.rfind("QUIT", 0) == 0) {
                say("221 bye");
                break;
            } else {
                say("250 ok");
            }
        }
        // Reached after QUIT and after a read error alike, so done_ says that the session is over,
        // not that a mail was accepted.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }

    // io_ stays ahead of acceptor_, which is built on it: members are constructed in the order of
    // declaration and destroyed in reverse.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::string transcript_;
    bool done_ = false;
};

}  // namespace

TEST_F(RobustnessTest, MailsAlsoGoThroughSmtpWithCredentialsFromAFile) {
    FakeSmtp smtp;
    std::filesystem::path creds = dir_.path() / "smtp-credentials";
    {
        // User name on the first line, password on the second; the colon in the password must
        // reach the mail server unharmed. The inner block closes the file, and so writes it out,
        // before the server is started.
        std::ofstream out(creds);
        out << "mailer\nse:cret\n";
    }
    ::chmod(creds.c_str(), 0600);
    startServer([&](gsrv::ServerConfig& c) {
        c.smtpUrl = "smtp://127.0.0.1:" + std::to_string(smtp.port());
        c.smtpCredentials = creds;
        c.mailSender = "game@example.org";
    });
    std::string key = newUser();
    api("linkAccountEmail/" + encodeSegment("smtp.user@example.com") + "/" + key);
    for (int i = 0; i < 200 && !smtp.done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::string t = smtp.transcript();
    EXPECT_NE(t.find("MAIL FROM:<game@example.org>"), std::string::npos) << t;
    EXPECT_NE(t.find("RCPT TO:<smtp.user@example.com>"), std::string::npos) << t;
    // AUTH PLAIN carries base64("\0mailer\0se:cret").
    EXPECT_NE(t.find("AG1haWxlcgBzZTpjcmV0"), std::string::npos) << t;
    EXPECT_NE(t.find("/kzrapi/v1/validate/"), std::string::npos) << t;
    EXPECT_NE(t.find("From: Gruppetto <game@example.org>"), std::string::npos) << t;
    EXPECT_EQ(mails().size(), 1u) << "the outbox keeps a copy";
}

TEST_F(RobustnessTest, StalledAndIdleConnectionsAreClosed) {
    // The limit has to stay well below the 5000 ms given to closedWithin and well above the 100 ms
    // pauses of the busy connection.
    startServer([](gsrv::ServerConfig& c) { c.idleTimeoutMs = 600; });
    namespace net = boost::asio;
    net::io_context io;
    auto closedWithin = [](net::ip::tcp::socket& s, int ms) {
        // Reads until the server closes; false if it is still open after ms.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // A blocking read could not watch the deadline. In this mode read_some reports would_block
        // when nothing has arrived, and the loop tries again after a pause. Another error, such as
        // end of file, counts as closed; bytes of a reply are read and dropped.
        s.non_blocking(true);
        char buf[1024];
        while (std::chrono::steady_clock::now() < deadline) {
            boost::system::error_code ec;
            std::size_t n = s.read_some(net::buffer(buf), ec);
            if (ec == net::error::would_block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (ec) return true;
            (void)n;
        }
        return false;
    };
    net::ip::tcp::endpoint server(net::ip::make_address("127.0.0.1"), port_);

    net::ip::tcp::socket stalled(io);
    stalled.connect(server);
    // The blank line that ends the header is missing, so the server is left waiting for the rest.
    net::write(stalled, net::buffer(std::string("GET /kzrapi/v1/JSON/scode/ HTTP/1.1\r\nHost: x\r\n")));
    EXPECT_TRUE(closedWithin(stalled, 5000)) << "half a request";

    net::ip::tcp::socket idle(io);
    idle.connect(server);
    net::write(idle, net::buffer(std::string("GET /kzrapi/v1/JSON/scode/ HTTP/1.1\r\nHost: x\r\n\r\n")));
    EXPECT_TRUE(closedWithin(idle, 5000)) << "kept alive but idle";

    // A connection in use is left alone.
    net::ip::tcp::socket busy(io);
    busy.connect(server);
    // Eight rounds with 100 ms pauses last at least 800 ms, longer than the 600 ms limit, while a
    // single pause stays far below it. The time-out therefore has to start anew with activity and
    // not run from the connect.
    for (int i = 0; i < 8; ++i) {
        net::write(busy, net::buffer(std::string("GET /kzrapi/v1/JSON/scode/ HTTP/1.1\r\nHost: x\r\n\r\n")));
        boost::asio::streambuf reply;
        boost::system::error_code ec;
        // Reads up to the first closing brace, which is the end of the reply as long as scode
        // answers with a flat object. A connection closed by the server sets ec.
        net::read_until(busy, reply, "}", ec);
        ASSERT_FALSE(ec) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST_F(RobustnessTest, TheHealthRouteAnswersOutsideTheGamesRequests) {
    HttpReply r = httpGet(port_, "/health");
    EXPECT_EQ(r.status, 200);
    // The whole object is compared: unlike the game's replies, this one has no api field.
    EXPECT_EQ(r.json, (Json{{"health", "ok"}}));
    EXPECT_EQ(httpGet(port_, "/health?from=balancer").status, 200);
    EXPECT_EQ(httpGet(port_, "/kzrapi/v1/JSON/health").status, 404);
}

TEST_F(RobustnessTest, AMailLeftInTheTableIsSentOnceByTheServer) {
    // As a server that died between its commit and the sending leaves it.
    {
        auto db = gsrv::openDb(target(), 5000);
        gsrv::Query q = db->query(
            "INSERT INTO mails(recipient, subject, body, created_at) VALUES(?, ?, ?, ?) RETURNING id");
        q.bind(1, "left@example.com").bind(2, "Left behind").bind(3, "Hello").bind(4, clock_->load());
        // next() runs the insert and delivers the row of RETURNING id, so true means that the mail
        // is in the table.
        ASSERT_TRUE(q.next());
    }
    // No request is made and the server is not restarted, so it has to find the row by itself. The
    // wait ends when the row is gone, or after 100 * 50 ms = 5 s.
    for (int i = 0; i < 100 && countRows("mails") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(countRows("mails"), 0);
    int sent = 0;
    // Matching the header up to its line break and counting the hits catches a mail sent twice as
    // well as a lost one.
    for (const std::string& m : mails()) sent += m.find("To: <left@example.com>\r\n") != std::string::npos;
    EXPECT_EQ(sent, 1);
}

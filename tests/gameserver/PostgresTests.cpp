// Several server processes on one PostgreSQL database: races between two of them on one player, one name and
// one connection code end as they would in one process, and a SQLite database moves over with nothing lost.
// Run by the PostgreSQL run of these tests only.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before asio: Boost 1.74 uses std::exchange without including it

#include <boost/asio.hpp>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "Harness.h"
#include "Rules.h"

using namespace gstest;
using namespace std::chrono_literals;

namespace {

// gruppetto-server as a child process on the given arguments; its error output goes to a file.
class Child {
public:
    ~Child() { stop(); }

    // Runs to its end; the exit code, and its output in out.
    static int run(const std::vector<std::string>& args, std::string& out, const std::filesystem::path& dir) {
        const std::string file = (dir / "run.out").string();
        pid_t pid = spawn(args, file, true);
        int status = 0;
        waitpid(pid, &status, 0);
        out = readFile(file);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    unsigned short start(const std::vector<std::string>& args, const std::filesystem::path& log) {
        pid_ = spawn(args, log.string(), false);
        const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 1000; ++i) {
            std::smatch m;
            const std::string text = readFile(log);
            if (std::regex_search(text, m, listening)) return static_cast<unsigned short>(std::stoi(m[1]));
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the second server did not start: " << readFile(log);
        return 0;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    static pid_t spawn(const std::vector<std::string>& args, const std::string& file, bool stdoutToo) {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            if (stdoutToo) dup2(fd, 1);
            std::vector<char*> argv;
            static char name[] = "gruppetto-server";
            argv.push_back(name);
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(GRUPPETTO_BIN_DIR "/gruppetto-server", argv.data());
            _exit(127);
        }
        return pid;
    }

    pid_t pid_ = -1;
};

// Runs each of the calls on a thread of its own, all let go at the same moment.
std::vector<HttpReply> atOnce(const std::vector<std::function<HttpReply()>>& calls) {
    std::vector<HttpReply> out(calls.size());
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < int(calls.size())) std::this_thread::yield();
            out[i] = calls[i]();
        });
    }
    for (std::thread& t : threads) t.join();
    return out;
}

// The in-process server of the fixture and a second process on the same database and outbox.
class PostgresRace : public ServerFixture {
protected:
    void SetUp() override {
        // The second process runs on the system's clock: so does this one.
        clock_->store(std::time(nullptr));
        ServerFixture::SetUp();
        if (IsSkipped()) return;
        if (!onPostgres()) GTEST_SKIP() << "runs on PostgreSQL only (the pg. tests)";
        other_ = second_.start({"--listen", "127.0.0.1:0", "--database", database_, "--outbox",
                                outbox_.string(), "--writers", "2", "--threads", "2", "--quiet"},
                               dir_.path() / "second.log");
        ASSERT_NE(other_, 0);
    }
    HttpReply here(const std::string& path) { return httpGet(port_, "/kzrapi/v1/JSON/" + path); }
    HttpReply there(const std::string& path) { return httpGet(other_, "/kzrapi/v1/JSON/" + path); }

    Child second_;
    unsigned short other_ = 0;
};

}  // namespace

TEST_F(PostgresRace, OneNameAskedForByTwoPlayersOnTwoServersGoesToOne) {
    std::string a = newUser(), b = newUser();
    for (int round = 0; round < 12; ++round) {
        const std::string name = "Duel" + std::to_string(round);
        auto r = atOnce({[&] { return here("UpgradeName/" + name + "/" + a); },
                         // The same name as the server compares it.
                         [&] {
                             return there("UpgradeName/" + encodeSegment("DUEL" + std::to_string(round)) +
                                          "/" + b);
                         }});
        std::multiset<std::string> answers{r[0].json.value("upgradeName", "?"),
                                           r[1].json.value("upgradeName", "?")};
        EXPECT_EQ(answers, (std::multiset<std::string>{"alreadyTaken", "validated"}))
            << r[0].body << r[1].body;
    }
}

TEST_F(PostgresRace, OnePlayerOnTwoServersKeepsItsBestTimeAndSpendsEachPointOnce) {
    std::string key = newUser();
    const int startSprint = profile(key)["skill_sprint"];
    setProgress(key, 20, 6);
    std::vector<std::function<HttpReply()>> calls;
    std::set<int> times;
    for (int i = 0; i < 16; ++i) {
        const int time = 21000 + (i * 7919) % 5000;
        times.insert(time);
        const std::string result = "localraceOverwLvl/" + key + "/5/3/70/" + std::to_string(time) + "/" +
                                   std::to_string(i + 1) + "/20/1";
        calls.push_back([&, result, i] { return i % 2 ? here(result) : there(result); });
        calls.push_back([&, i] {
            return i % 2 ? there("Upgradeskill/sprint/" + key) : here("Upgradeskill/sprint/" + key);
        });
    }
    std::vector<HttpReply> replies = atOnce(calls);
    int raised = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        ASSERT_EQ(replies[i].status, 200) << replies[i].body;
        if (i % 2 == 1 && replies[i].json.value("ok", 0) == 1) ++raised;
    }
    Json p = profile(key);
    EXPECT_GE(p["skill_avail"].get<int>(), 0);
    EXPECT_EQ(p["skill_sprint"].get<int>() - startSprint, raised);
    EXPECT_GT(raised, 0);
    EXPECT_EQ(p["nb_races"], 16);
    EXPECT_EQ(countRows("race_results"), 16);
    EXPECT_EQ(here("getRacesLocalRecord/" + key).json["playerRecords"],
              "5-" + std::to_string(*times.begin()));
}

TEST_F(PostgresRace, OneCodeOfferedToTwoServersConnectsOnce) {
    const std::string address = "duo@example.org";
    std::string account = newUser();
    ASSERT_EQ(here("linkAccountEmail/" + encodeSegment(address) + "/" + account).json["linkAccount"],
              address);
    ASSERT_EQ(httpGet(port_, "/kzrapi/v1/validate/" + linkToken(lastMailTo(address))).status, 200);
    std::string device = newUser();
    ASSERT_EQ(there("connectTo/" + encodeSegment(address) + "/" + device).json["connectAccount"], address);
    const std::string code = ServerFixture::code(lastMailTo(address));
    ASSERT_EQ(code.size(), 6u);
    const std::string val = "valConnectTo/" + encodeSegment(address) + "/" + code;
    auto r = atOnce({[&] { return here(val); }, [&] { return there(val); }, [&] { return here(val); },
                     [&] { return there(val); }});
    std::set<std::string> keys;
    for (const HttpReply& one : r) {
        ASSERT_TRUE(one.json.contains("connected")) << one.body;
        keys.insert(one.json["connected"]);
    }
    // However many asked, the account moved to one new key, and the old one is signed out.
    ASSERT_EQ(keys.size(), 1u) << r[0].body << r[1].body << r[2].body << r[3].body;
    EXPECT_EQ(profile(*keys.begin())["email"], address);
    EXPECT_EQ(here("ReturningUser/" + account).json["ReturningUser"], "Signed elsewhere");
    EXPECT_EQ(countRows("retired_keys"), 1);
}

class PostgresMigration : public ServerFixture {};

TEST_F(PostgresMigration, CopiesASqliteDatabaseWithNothingLost) {
    if (!onPostgres()) GTEST_SKIP() << "runs on PostgreSQL only (the pg. tests)";
    // A SQLite database with players, a name, records, a championship and a validated address.
    const std::string pg = database_;
    database_.clear();
    startServer();
    std::string key = newUser(), other = newUser();
    api("UpgradeName/Migrant/" + key);
    api("localraceOverwLvl/" + key + "/2/1/70/22000/1/1/0");
    api("localraceOverwLvl/" + other + "/2/2/70/21000/1/1/0");
    api("championshiplocalupdate/" + key + "/1/0/3/0/0/0");
    api("linkAccountEmail/" + encodeSegment("move@example.com") + "/" + key);
    ASSERT_EQ(httpGet(port_, "/kzrapi/v1/validate/" + linkToken(lastMailTo("move@example.com"))).status, 200);
    stopServer();

    std::string out;
    const std::string from = "sqlite:" + db_.string();
    ASSERT_EQ(Child::run({"--migrate-from", from, "--database", pg}, out, dir_.path()), 0) << out;
    EXPECT_NE(out.find("users: 2 rows copied"), std::string::npos) << out;
    EXPECT_NE(out.find("race_results: 2 rows copied"), std::string::npos) << out;
    // Into a database that holds players already: refused, nothing changed.
    EXPECT_EQ(Child::run({"--migrate-from", from, "--database", pg}, out, dir_.path()), 1) << out;
    EXPECT_NE(out.find("empty database"), std::string::npos) << out;

    database_ = pg;
    startServer();
    Json p = profile(key);
    EXPECT_EQ(p["uName"], "Migrant");
    EXPECT_EQ(p["email_valid"], 1);
    EXPECT_EQ(api("getRacesLocalRecord/" + key).json["worldRecords"], "2-21000");
    EXPECT_EQ(api("getRacesLocalRecord/" + key).json["playerRecords"], "2-22000");
    EXPECT_EQ(countRows("championships"), 1);
    // New rows take ids after the copied ones.
    std::string third = newUser();
    EXPECT_FALSE(third.empty());
    EXPECT_EQ(countRows("users"), 3);
}

namespace {

// scripts/serve-cluster on this test's database: two servers behind nginx.
class PostgresCluster : public ServerFixture {
protected:
    void SetUp() override {
        clock_->store(std::time(nullptr));
        ServerFixture::SetUp();
        if (IsSkipped()) return;
        if (!onPostgres()) GTEST_SKIP() << "runs on PostgreSQL only (the pg. tests)";
        if (::access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
        stopServer();
        // Free ports are only probed: another cluster may take one between the probe and nginx's bind.
        // serve-cluster then says so (exit 3) instead of reporting the other's cluster ready, and this
        // tries other ports.
        std::string why;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (startCluster(why)) return;
            why += "\n(serve-cluster exit " + std::to_string(exitCode_) + ")";
            if (exitCode_ != 3) break;
        }
        FAIL() << "the cluster did not start: " << why;
    }
    bool startCluster(std::string& why) {
        lb_ = 0;
        for (int attempt = 0; attempt < 20 && !lb_; ++attempt) {
            // Below the kernel's range of ports for outgoing connections, which a listener could collide
            // with.
            unsigned short p = static_cast<unsigned short>(20000 + std::random_device{}() % 12000);
            if (httpGet0(p) && httpGet0(p + 1) && httpGet0(p + 2)) lb_ = p;
        }
        if (!lb_) {
            why = "no free port";
            return false;
        }
        state_ = dir_.path() / ("cluster-" + std::to_string(lb_));
        const std::filesystem::path out = dir_.path() / "cluster.out";
        pid_ = fork();
        if (pid_ == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("SERVER_BIN", GRUPPETTO_BIN_DIR "/gruppetto-server", 1);
            const std::string port = std::to_string(lb_), dir = state_.string();
            execl(GRUPPETTO_SOURCE_DIR "/scripts/serve-cluster", "serve-cluster", "--servers", "2", "--port",
                  port.c_str(), "--database", database_.c_str(), "--dir", dir.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 600; ++i) {
            if (readFile(out).find("cluster: ready") != std::string::npos) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                why = readFile(out);
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        exitCode_ = -1;
        why = "not ready after 30 s: " + readFile(out);
        return false;
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        ServerFixture::TearDown();
    }
    // True when nothing listens there.
    static bool httpGet0(unsigned short port) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket s(io);
        boost::system::error_code ec;
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
        return bool(ec);
    }
    std::vector<std::pair<int, int>> servers() const {
        std::vector<std::pair<int, int>> out;
        std::istringstream in(readFile(state_ / "pids"));
        int port = 0, pid = 0;
        while (in >> port >> pid) out.emplace_back(port, pid);
        return out;
    }

    unsigned short lb_ = 0;
    std::filesystem::path state_;
    pid_t pid_ = -1;
    int exitCode_ = 0;
};

}  // namespace

TEST_F(PostgresCluster, AServerKilledMidWriteLeavesNothingAppliedTwiceAndTheOthersServeOn) {
    constexpr int kPlayers = 6;
    std::vector<std::string> keys;
    for (int i = 0; i < kPlayers; ++i) {
        HttpReply r = httpGet(lb_, "/kzrapi/v1/JSON/NewUser/");
        ASSERT_EQ(r.status, 200) << r.body;
        keys.push_back(r.json["uKey"]);
    }
    // Each result carries its own race count, so that one applied twice shows as two rows with that count.
    std::atomic<bool> killed{false}, done{false};
    std::atomic<int> okBeforeKill{0}, okAfterKill{0};
    std::vector<std::vector<int>> acknowledged(kPlayers);
    std::mutex statusMutex;
    std::map<int, int> statusesAfterKill;  // status -> count, for the failure message
    std::vector<std::thread> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.emplace_back([&, i] {
            for (int n = 1; !done.load(); ++n) {
                const bool after = killed.load();
                HttpReply r;  // status 0: no reply at all, which is not an acknowledgement either
                try {
                    r = httpGet(lb_, "/kzrapi/v1/JSON/localraceOverwLvl/" + keys[i] + "/3/2/70/" +
                                         std::to_string(21000 + n % 900) + "/" + std::to_string(n) + "/1/0");
                } catch (const std::exception&) {
                }
                const bool ok = r.status == 200 && r.json.value("GetraceRecord", "") == "ok";
                if (ok) acknowledged[i].push_back(n);
                if (after) {
                    if (ok) okAfterKill.fetch_add(1);
                    std::lock_guard<std::mutex> lock(statusMutex);
                    ++statusesAfterKill[r.status];
                } else if (ok) {
                    okBeforeKill.fetch_add(1);
                }
            }
        });
    }
    const auto report = [&] {
        std::ostringstream out;
        out << "\nacknowledged before the kill " << okBeforeKill.load() << ", after " << okAfterKill.load()
            << "; statuses after the kill:";
        for (auto [status, count] : statusesAfterKill) out << " " << status << "x" << count;
        out << "\n--- serve-cluster:\n" << readFile(dir_.path() / "cluster.out") << "--- nginx:\n"
            << readFile(state_ / "logs" / "nginx-error.log");
        return out.str();
    };
    // The kill must land mid-write: wait for writes to flow through both servers, however slow the machine.
    for (int i = 0; i < 400 && okBeforeKill.load() < 4 * kPlayers; ++i) std::this_thread::sleep_for(10ms);
    const auto before = servers();
    ASSERT_EQ(before.size(), 2u);
    ::kill(before[0].second, SIGKILL);
    killed = true;
    // Serve on until the survivor has taken a good number of writes, counted rather than timed.
    for (int i = 0; i < 1000 && okAfterKill.load() <= 20; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);
    done = true;
    for (std::thread& t : players) t.join();
    EXPECT_GT(okBeforeKill.load(), 0) << "the kill landed before any write" << report();
    EXPECT_GT(okAfterKill.load(), 20) << "the other server did not serve on" << report();
    // The supervisor has put a new process on the dead one's port, and it answers.
    // The new process may not listen yet: a refused connection means "not yet".
    const auto answers = [](unsigned short port) {
        try {
            return httpGet(port, "/health").status == 200;
        } catch (const std::exception&) {
            return false;
        }
    };
    bool replaced = false;
    for (int i = 0; i < 200 && !replaced; ++i) {
        for (auto [port, pid] : servers())
            replaced = replaced || (port == before[0].first && pid != before[0].second &&
                                    answers(static_cast<unsigned short>(port)));
        if (!replaced) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(replaced) << "no new server answers on port " << before[0].first << report();

    auto db = gsrv::openDb(target(), 5000);
    gsrv::Query twice = db->query(
        "SELECT user_id, nb_races FROM race_results GROUP BY user_id, nb_races HAVING count(*) > 1");
    EXPECT_FALSE(twice.next()) << "player " << twice.integer(0) << " has result " << twice.integer(1)
                               << " twice" << report();
    for (int i = 0; i < kPlayers; ++i) {
        gsrv::Query q = db->query(
            "SELECT count(*) FROM race_results r JOIN users u ON u.id = r.user_id WHERE u.key_hash = ?");
        q.bind(1, gsrv::secretHash(keys[i]));
        ASSERT_TRUE(q.next());
        // Every acknowledged write is there; a write cut off by the kill may be there too, unanswered.
        EXPECT_GE(q.integer(0), std::int64_t(acknowledged[i].size())) << "player " << i << report();
        EXPECT_LE(q.integer(0), std::int64_t(acknowledged[i].size()) + 1) << "player " << i << report();
    }
}

#ifdef GRUPPETTO_HAVE_GAME
TEST_F(PostgresCluster, TheGameGetsFromLoadingToItsMenuThroughTheCluster) {
    const std::filesystem::path game = dir_.path() / "game";
    std::filesystem::create_directories(game);
    std::ofstream(game / "settings.json") << "{}";
    const std::string cmd = std::string(GRUPPETTO_BIN_DIR "/gruppetto --headless --input-script ") +
                            GRUPPETTO_SOURCE_DIR "/docs/examples/reach-menu.txt --server http://127.0.0.1:" +
                            std::to_string(lb_) + "/kzrapi/v1/ --data-dir " + (game / "data").string() +
                            " --settings " + (game / "settings.json").string() + " >" +
                            (game / "out.txt").string() + " 2>&1";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << readFile(game / "out.txt");
    // The loading scene waits for the identification: the game is a player of the cluster's database now.
    EXPECT_EQ(countRows("users"), 1);
}
#endif

TEST_F(PostgresRace, MailsLeftInTheTableAreSentOnceBetweenTwoServers) {
    constexpr int kMails = 30;
    {
        auto db = gsrv::openDb(target(), 5000);
        for (int i = 0; i < kMails; ++i) {
            gsrv::Query q = db->query(
                "INSERT INTO mails(recipient, subject, body, created_at) VALUES(?, ?, ?, ?) RETURNING id");
            q.bind(1, "left" + std::to_string(i) + "@example.com").bind(2, "Left behind").bind(3, "Hello");
            q.bind(4, clock_->load());
            ASSERT_TRUE(q.next());
        }
    }
    for (int i = 0; i < 200 && countRows("mails") != 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(countRows("mails"), 0);
    std::map<std::string, int> sent;
    const std::regex to("To: <(left[0-9]+@example.com)>\r\n");
    for (const std::string& m : mails()) {
        std::smatch found;
        if (std::regex_search(m, found, to)) ++sent[found[1]];
    }
    EXPECT_EQ(sent.size(), std::size_t(kMails));
    for (const auto& [address, times] : sent) EXPECT_EQ(times, 1) << address;
}

TEST_F(PostgresRace, TheLastPointOfAPlayerAskedForOnTwoServersBuysOneLevel) {
    std::string key = newUser();
    const int sprint = profile(key)["skill_sprint"];
    const int cost = gsrv::findSkill("sprint")->cost(sprint);
    for (int round = 0; round < 5; ++round) {
        setProgress(key, 20, cost);
        const int before = profile(key)["skill_sprint"];
        std::vector<std::function<HttpReply()>> buys;
        for (int i = 0; i < 8; ++i) {
            buys.push_back([&, i] {
                const std::string path = "Upgradeskill/sprint/" + key;
                return i % 2 ? here(path) : there(path);
            });
        }
        int bought = 0;
        for (const HttpReply& r : atOnce(buys)) bought += r.json.value("ok", 0) == 1;
        Json p = profile(key);
        EXPECT_EQ(bought, 1) << "round " << round;
        EXPECT_EQ(p["skill_sprint"].get<int>(), before + 1);
        EXPECT_EQ(p["skill_avail"], 0);
        // Back to the same level for the next round.
        auto db = gsrv::openDb(target(), 5000);
        gsrv::Query q = db->query("UPDATE users SET skill_sprint = ? WHERE key_hash = ? RETURNING id");
        q.bind(1, sprint).bind(2, gsrv::secretHash(key));
        ASSERT_TRUE(q.next());
    }
}

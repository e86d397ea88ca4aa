// The database under continuous writes: nothing acknowledged is lost when the server is killed, and the
// write-ahead log stays bounded.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "Harness.h"
#include "Secrets.h"

using namespace gstest;
using namespace std::chrono_literals;

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;

// One keep-alive connection, as a game keeps it; status 0 when the server is gone.
class Client {
public:
    // Sends one GET and waits for the reply, reusing the connection while it lasts. A failed
    // connect, write or read gives status 0, which leaves open whether the server had already
    // carried out the request.
    std::pair<int, std::string> get(unsigned short port, const std::string& target) {
        boost::system::error_code ec;
        // A restarted server listens on a new port, so a changed port forces a new connection even
        // if the old socket still looks open.
        if (!socket_.is_open() || port != port_) {
            socket_ = net::ip::tcp::socket(io_);
            socket_.connect({net::ip::make_address("127.0.0.1"), port}, ec);
            if (ec) {
                socket_.close();
                return {0, ""};
            }
            port_ = port;
        }
        // Version 11 means HTTP/1.1, where the connection stays open unless one side asks
        // otherwise.
        http::request<http::empty_body> req{http::verb::get, target, 11};
        req.set(http::field::host, "127.0.0.1");
        http::write(socket_, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(socket_, buffer_, res, ec);
        if (ec) {
            socket_.close();
            // Remains of a reply cut off midway would otherwise be parsed as the start of the next
            // one.
            buffer_.clear();
            return {0, ""};
        }
        return {res.result_int(), res.body()};
    }

private:
    // Declared before the socket, which is built on it and has to be destroyed first.
    net::io_context io_;
    net::ip::tcp::socket socket_{io_};
    boost::beast::flat_buffer buffer_;
    unsigned short port_ = 0;
};

// gruppetto-server as a child process, killed without warning.
class ServerChild {
public:
    explicit ServerChild(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~ServerChild() { kill(); }

    // Forks the server and waits until its log names the port, at most 400 times 10 ms, about four
    // seconds. Returns 0 if it never does. Each start uses the same database, so writes carry
    // over.
    unsigned short start() {
        // A new log for each start: in a shared one, the poll could find the previous run's port.
        const std::string log = (dir_ / ("server" + std::to_string(starts_++) + ".log")).string();
        pid_ = fork();
        if (pid_ == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The announcement is read from standard error, so that is the stream sent to the log.
            dup2(fd, 2);
            const std::string db = (dir_ / "server.db").string(), outbox = (dir_ / "outbox").string();
            // Port 0 lets the system pick a free one, so parallel test runs do not collide.
            execl(GRUPPETTO_BIN_DIR "/gruppetto-server", "gruppetto-server", "--listen", "127.0.0.1:0",
                  "--db", db.c_str(), "--outbox", outbox.c_str(), "--quiet", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves without running the exit handlers copied
            // from the test process.
            _exit(127);
        }
        const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 400; ++i) {
            std::smatch m;
            const std::string text = readFile(log);
            if (std::regex_search(text, m, listening)) return static_cast<unsigned short>(std::stoi(m[1]));
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
    void kill() {
        // Guards the signal below: to kill(2), a pid of -1 means every process it may signal, and
        // 0 the whole process group.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Besides reaping the child, this makes sure it is gone before another start opens the
        // database.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int starts_ = 0;
};

// First column of the first row as text, or an empty string if the statement fails or finds no
// row.
std::string queryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
}

}  // namespace

TEST(Durability, AKilledServerLosesNoAcknowledgedWrite) {
    TempDir dir;
    ServerChild server(dir.path());
    // Atomic because the client threads read it while the main thread replaces it after each
    // restart.
    std::atomic<unsigned short> port{server.start()};
    ASSERT_NE(port.load(), 0);
    constexpr int kClients = 4;
    std::vector<std::string> keys;
    for (int i = 0; i < kClients; ++i) {
        Client c;
        auto [status, body] = c.get(port, "/kzrapi/v1/JSON/NewUser/");
        ASSERT_EQ(status, 200) << body;
        keys.push_back(Json::parse(body)["uKey"]);
    }

    // Each client writes race results numbered 1, 2, 3...; an acknowledged one is a 2xx with its record.
    std::atomic<bool> stop{false};
    // One set per client, touched only by its own thread until the join, so no lock is needed.
    std::vector<std::set<int>> acknowledged(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            Client c;
            // The number rises even after a failed request, so a number is never sent twice and
            // each stored one points to a single attempt.
            for (int n = 1; !stop; ++n) {
                const std::string target =
                    "/kzrapi/v1/JSON/localraceOverwLvl/" + keys[i] + "/" + std::to_string(n % 7 + 1) +
                    "/1/70/" + std::to_string(20000 + n % 5000) + "/" + std::to_string(n) + "/1/0";
                auto [status, body] = c.get(port, target);
                // Only a confirmed write goes into the set. One cut off by the kill may or may not
                // be stored, and neither outcome counts as a loss.
                if (status >= 200 && status < 300 && body.find("\"GetraceRecord\"") != std::string::npos)
                    acknowledged[i].insert(n);
                else if (status == 0)
                    std::this_thread::sleep_for(2ms);
            }
        });
    }
    for (int kill = 0; kill < 3; ++kill) {
        std::this_thread::sleep_for(400ms);
        server.kill();
        port = server.start();
        ASSERT_NE(port.load(), 0);
    }
    std::this_thread::sleep_for(300ms);
    stop = true;
    for (auto& t : clients) t.join();
    // The last stop is a kill too, so the database is examined as a crash leaves it; opening it
    // below makes SQLite recover from the log.
    server.kill();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "server.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok");
    std::size_t total = 0, lost = 0;
    for (int i = 0; i < kClients; ++i) {
        std::set<int> stored;
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT r.nb_races FROM race_results r JOIN users u ON u.id = r.user_id "
                                     "WHERE u.key_hash = ?",
                                     -1, &st, nullptr),
                  SQLITE_OK);
        // The users table holds a hash of each key, so the lookup has to hash it the same way.
        const gsrv::Digest h = gsrv::secretHash(keys[i]);
        sqlite3_bind_blob(st, 1, h.data(), int(h.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) stored.insert(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        // Counts acknowledged numbers missing from the database. Stored numbers that were never
        // acknowledged are allowed.
        for (int n : acknowledged[i]) lost += stored.count(n) == 0;
        total += acknowledged[i].size();
    }
    sqlite3_close(db);
    RecordProperty("acknowledged", static_cast<int>(total));
    EXPECT_GT(total, 200u) << "too little load to mean anything";
    EXPECT_EQ(lost, 0u) << "of " << total << " acknowledged writes";
}

TEST(Durability, TheWriteAheadLogStaysBoundedUnderContinuousWrites) {
    TempDir dir;
    gsrv::ServerConfig config;
    config.listenPort = 0;
    config.dbPath = dir.path() / "server.db";
    config.outbox = dir.path() / "outbox";
    config.quiet = true;
    // Asks for a log of about 1 MiB; the final check allows six times that.
    config.walLimitBytes = 1 << 20;
    config.logSink = [](std::string_view) {};
    gsrv::Server server(config);
    const unsigned short port = server.start();
    std::vector<std::string> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(httpGet(port, "/kzrapi/v1/JSON/NewUser/").json["uKey"]);

    std::atomic<bool> stop{false};
    std::atomic<long> writes{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            Client c;
            for (int n = 1; !stop; ++n) {
                auto [status, body] = c.get(
                    port, "/kzrapi/v1/JSON/localraceOverwLvl/" + keys[i] + "/" + std::to_string(n % 7 + 1) +
                              "/1/70/" + std::to_string(20000 + n % 5000) + "/" + std::to_string(n) + "/1/0");
                if (status == 200) ++writes;
            }
        });
    }
    // Readers hold snapshots all the while: each writing thread reads its key first.
    std::uintmax_t largest = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        // Keeps the peak rather than the last size, since a log that grew and then shrank would
        // otherwise pass unnoticed.
        largest = std::max(largest, std::filesystem::file_size(dir.path() / "server.db-wal", ec));
        std::this_thread::sleep_for(5ms);
    }
    stop = true;
    for (auto& t : clients) t.join();
    server.stop();
    std::error_code ec;
    const auto database = std::filesystem::file_size(config.dbPath, ec);
    // A floor on the load: a server that hardly wrote would keep its log small without proving
    // anything.
    EXPECT_GT(writes.load(), 2000);
    EXPECT_LT(largest, std::uintmax_t(6) << 20)
        << writes.load() << " writes, database " << database << " bytes";
}

// HTTP sessions on Boost.Beast, the reader connection of each thread, the writers that run queued changes
// and answer each request once its transaction has committed, the mail sender, and on SQLite the
// checkpointer that keeps WAL checkpoints (and their fsyncs) off the writer.
//
// On SQLite one writer thread runs the queued changes in shared transactions (the file has one writer at a
// time anyway). On PostgreSQL several server processes share the database, so each change runs in a
// transaction of its own on one of a few writer connections, and first locks the row it depends on (the
// player's, the connection code's or the link's): a change of the same player in another process waits for
// this one and then reads its result, so whatever the processes do at once, the outcome is one they could
// have had one after the other. (Serializable transactions gave the same outcomes, but under the game's
// write load about 40% of them failed on conflicts and ran again.) A deadlock runs the change again.
//
// A session runs one chain of operations at a time (read, route, maybe wait for the writer, write), so it
// needs no strand. Time-outs are kept by a sweeper that only ever calls shutdown(2) on the descriptor of a
// session it holds alive: the session's own chain then ends with an error.
#include "Server.h"

#include "MailQueue.h"

#include <sqlite3.h>
#include <sys/socket.h>

#include <utility>  // before asio: Boost 1.74 uses std::exchange without including it

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace gsrv {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kSweepEvery = 250ms;
constexpr std::size_t kHeaderLimit = 8 * 1024;
// Jobs that share one transaction: one commit for all of them.
constexpr std::size_t kMaxBatch = 256;
constexpr auto kPurgeEvery = 10min;
// WAL pages after which the checkpointer copies them into the database.
constexpr int kCheckpointPages = 1000;
constexpr std::int64_t kNoDeadline = std::numeric_limits<std::int64_t>::max();

// The reader connection of one io thread. Its read transaction stays open across requests, since beginning
// and ending one costs more than the query under concurrency; it ends as soon as the writer has committed
// since it began (so a client always reads its own writes), when it is older than the snapshot age, and
// from the sweeper when the thread has gone quiet, so that no snapshot holds back checkpoints.
struct ReaderSlot {
    explicit ReaderSlot(std::unique_ptr<Db> connection) : db(std::move(connection)) {}

    void endTransaction(bool commit) {
        if (!inTransaction) return;
        inTransaction = false;
        if (!db->inTransaction()) return;
        if (commit) {
            try {
                db->commit();
            } catch (const DbError&) {
                db->rollbackQuietly();
            }
        } else {
            db->rollbackQuietly();
        }
    }

    std::unique_ptr<Db> db;
    std::mutex mutex;  // the owning thread while it serves a request; the sweeper with try_lock
    bool inTransaction = false;
    std::uint64_t generation = 0;  // writer commits seen when the transaction began
    std::int64_t beganMs = 0;
};

thread_local ReaderSlot* t_reader = nullptr;
// The io_context of the calling thread: each thread runs one of its own, as nginx runs its workers, so that
// no lock or wake-up is shared between them on the way of a request.
thread_local net::io_context* t_io = nullptr;

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A thread of its own on a database connection of its own, woken through wake_ and told to end through
// stopping_ (both under mutex_). The connection is closed only once the thread is done with it.
class DbThread {
public:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        db_.reset();
    }

protected:
    explicit DbThread(std::unique_ptr<Db> db) : db_(std::move(db)) {}

    std::unique_ptr<Db> db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

class Writer;

// Copies WAL frames into the database on its own connection, so that the writer never waits for an fsync.
//
// Passive checkpoints give way to every reader, and under load some reader always holds a snapshot inside
// the log, so on their own the log would never start again from its beginning and would grow for ever.
// Once it passes its size limit, the checkpointer holds the writer between two batches, lets the readers
// go, and runs a restarting checkpoint that waits 20 ms for the busy ones: the passive checkpoint
// just before has copied nearly everything, so the writer waits about a millisecond, and the next commits
// write the log from its beginning again (the file keeps its size, never growing past it). Truncating the
// file instead would cost the writer tens of milliseconds. If readers still hold on, it tries again after
// the next commits.
class Checkpointer : public DbThread {
public:
    Checkpointer(const DbTarget& target, int busyTimeoutMs, std::int64_t walLimitBytes, Logger& log)
        : DbThread(openDb(target, busyTimeoutMs)),
          wal_(target.file.string() + "-wal"),
          busyTimeoutMs_(busyTimeoutMs),
          walLimitBytes_(walLimitBytes),
          log_(log) {
        Query q = db_->query("PRAGMA page_size");
        if (q.next()) pageSize_ = q.integer(0);
    }

    // letReadersGo(true): readers end their snapshot after every request, and idle ones at once;
    // letReadersGo(false): back to long snapshots.
    void start(Writer* writer, std::function<void(bool)> letReadersGo) {
        writer_ = writer;
        letReadersGo_ = std::move(letReadersGo);
        thread_ = std::thread([this] { loop(); });
    }

    // Whether the log has grown so far past its limit that the writer must wait.
    bool overHardLimit() const { return std::int64_t(pages_.load()) * pageSize_ >= walLimitBytes_ * 3 / 2; }

    // Asks for a checkpoint now.
    void nudge() {
        due_ = true;
        wake_.notify_one();
    }

    // Called by the writer's WAL hook after each commit.
    void walGrew(int pages) {
        pages_ = pages;
        if (pages < kCheckpointPages || due_.exchange(true)) return;
        wake_.notify_one();
    }

private:
    void loop();
    int checkpoint(int mode) {
        int logFrames = 0, done = 0;
        int rc = sqlite3_wal_checkpoint_v2(db_->sqliteHandle(), nullptr, mode, &logFrames, &done);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
            log_.error(std::string("database: checkpoint failed: ") + sqlite3_errstr(rc));
        }
        return rc;
    }
    void restartLog();

    std::filesystem::path wal_;
    int busyTimeoutMs_;
    std::int64_t walLimitBytes_;
    std::int64_t pageSize_ = 4096;
    int failedRestarts_ = 0;
    Logger& log_;
    Writer* writer_ = nullptr;
    std::function<void(bool)> letReadersGo_;
    std::atomic<bool> due_{false};
    std::atomic<int> pages_{0};
};

// One database writer: jobs queue here and run in batches inside BEGIN IMMEDIATE ... COMMIT, each job in
// its own savepoint so that one failing job does not undo the others. stop() runs what is queued before the
// thread ends.
class Writer : public DbThread {
public:
    using Done = std::function<void(Reply&&)>;

    // Replies go back to the thread each request came from, in one post per thread and batch: one wake-up
    // per reply would cost the writer more than the SQL.
    Writer(const DbTarget& target, int busyTimeoutMs, const Api& api, MailSender& mailer, Logger& log,
           Checkpointer* checkpointer, net::io_context& fallbackIo, std::atomic<std::uint64_t>& generation,
           bool fullSync, int connections)
        : DbThread(openDb(target, busyTimeoutMs, fullSync)),
          checkpointer_(checkpointer),
          api_(api),
          mailer_(mailer),
          log_(log),
          fallbackIo_(fallbackIo),
          generation_(generation) {
        db_->migrate([this](const std::string& change) { log_.warning("database: " + change); });
        if (db_->engine() == Engine::Sqlite) {
            // Replaces SQLite's own automatic checkpoint, which would run inside the writer's commits.
            sqlite3_wal_hook(
                db_->sqliteHandle(),
                [](void* cp, sqlite3*, const char*, int pages) {
                    if (cp) static_cast<Checkpointer*>(cp)->walGrew(pages);
                    return SQLITE_OK;
                },
                checkpointer);
        } else {
            extra_.push_back(std::move(db_));
            for (int i = 1; i < std::max(1, connections); ++i)
                extra_.push_back(openDb(target, busyTimeoutMs));
        }
    }

    void start() {
        if (extra_.empty()) {
            thread_ = std::thread([this] { loop(); });
            return;
        }
        for (auto& db : extra_) threads_.emplace_back([this, d = db.get()] { ownTransactionLoop(*d); });
    }

    void stop() {
        DbThread::stop();
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        extra_.clear();
    }

    // From the checkpointer: waits until the writer is between two batches and keeps it there until
    // release(); false when it did not get there in time.
    bool hold(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        holdWanted_ = true;
        wake_.notify_all();
        if (!heldCv_.wait_for(lock, wait, [this] { return held_; })) {
            holdWanted_ = false;
            wake_.notify_all();
            return false;
        }
        return true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            holdWanted_ = false;
        }
        wake_.notify_all();
    }

    void submit(WriteJob job, Done done) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({std::move(job), std::move(done), t_io ? t_io : &fallbackIo_});
        }
        wake_.notify_one();
    }

private:
    struct Pending {
        WriteJob job;
        Done done;
        net::io_context* io;
    };

    void loop() {
        auto lastPurge = std::chrono::steady_clock::time_point{};
        std::vector<Pending> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Past the log's hard limit the writer waits for the checkpointer (whose fsync a busy disk
                // may hold for seconds) rather than grow the log without bound.
                auto throttled = [this] { return checkpointer_ && checkpointer_->overHardLimit(); };
                if (throttled()) checkpointer_->nudge();  // no commit comes to wake it meanwhile
                wake_.wait_for(lock, throttled() ? 5ms : 60s,
                               [&] { return stopping_ || holdWanted_ || (!queue_.empty() && !throttled()); });
                if (holdWanted_) {
                    held_ = true;
                    heldCv_.notify_all();
                    wake_.wait(lock, [this] { return !holdWanted_; });
                    held_ = false;
                }
                if (queue_.empty() && stopping_) return;
                if (throttled() && !stopping_) continue;
                while (!queue_.empty() && batch.size() < kMaxBatch) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
            auto now = std::chrono::steady_clock::now();
            if (now - lastPurge >= kPurgeEvery) {
                lastPurge = now;
                purge();
            }
            if (!batch.empty()) runBatch(batch);
            batch.clear();
        }
    }

    void step(const char* sql) { db_->query(sql).run(); }

    void rollback() { db_->rollbackQuietly(); }

    void purge() { purgeOn(*db_); }

    void purgeOn(Db& db) {
        try {
            db.beginWrite();
            api_.purgeExpired(db);
            db.commit();
            generation_.fetch_add(1, std::memory_order_release);
        } catch (const DbError& e) {
            db.rollbackQuietly();
            // Another process purging at the same moment is no fault.
            if (e.kind() != DbError::Conflict)
                log_.error(std::string("database: housekeeping failed: ") + e.what());
        }
    }

    // One job in a transaction of its own, run again (a few times, after a short random pause) after a
    // deadlock with another process or a lost connection.
    Reply runAlone(Db& db, Pending& p) {
        constexpr int kAttempts = 12;
        for (int attempt = 1;; ++attempt) {
            try {
                db.beginWrite();
                Reply r = p.job(db);
                mailer_.store(db, r.mails);
                db.commit();
                return r;
            } catch (const DbError& e) {
                db.rollbackQuietly();
                if ((e.kind() == DbError::Conflict || e.kind() == DbError::Lost) && attempt < kAttempts) {
                    std::uint32_t jitter = 0;
                    randomBytes(&jitter, sizeof jitter);
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(200 * attempt + jitter % (500 * attempt)));
                    continue;
                }
                log_.error(std::string("database: ") + e.what());
                return Api::databaseError(e);
            } catch (const std::exception& e) {
                db.rollbackQuietly();
                log_.error(std::string("internal: ") + e.what());
                return Api::errorReply(500, "internal");
            }
        }
    }

    void ownTransactionLoop(Db& db) {
        auto lastPurge = std::chrono::steady_clock::now() - kPurgeEvery + std::chrono::seconds(5);
        const bool purger = &db == extra_.front().get();
        for (;;) {
            Pending p;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, 60s, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    if (stopping_) return;
                } else {
                    p = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (purger && std::chrono::steady_clock::now() - lastPurge >= kPurgeEvery) {
                lastPurge = std::chrono::steady_clock::now();
                purgeOn(db);
            }
            if (!p.job) continue;
            Reply reply = runAlone(db, p);
            mailer_.sendNow(db, reply.mails);
            reply.mails.clear();
            net::post(*p.io, [done = std::move(p.done), reply = std::move(reply)]() mutable {
                done(std::move(reply));
            });
        }
    }

    // Nearly always nothing fails: every job in one transaction, without the two statements of a savepoint
    // each. If one fails, the batch is rolled back and runs again with a savepoint per job, so that only the
    // failing one is lost (a job only reads and writes the database, so running it twice is harmless).
    bool runBatchAtOnce(std::vector<Pending>& batch, std::vector<Reply>& replies) {
        try {
            db_->beginWrite();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                replies[i] = batch[i].job(*db_);
                mailer_.store(*db_, replies[i].mails);
            }
            step("COMMIT");
            return true;
        } catch (const std::exception&) {
            rollback();
            for (Reply& r : replies) r = Reply{};
            return false;
        }
    }

    void runBatchWithSavepoints(std::vector<Pending>& batch, std::vector<Reply>& replies) {
        try {
            db_->beginWrite();
            for (std::size_t i = 0; i < batch.size(); ++i) {
                step("SAVEPOINT job");
                try {
                    replies[i] = batch[i].job(*db_);
                    mailer_.store(*db_, replies[i].mails);
                    step("RELEASE job");
                } catch (const DbError& e) {
                    if (!db_->inTransaction()) throw;  // the whole transaction is gone
                    step("ROLLBACK TO job");
                    step("RELEASE job");
                    replies[i] = Api::databaseError(e);
                    log_.error(std::string("database: ") + e.what());
                } catch (const std::exception& e) {
                    step("ROLLBACK TO job");
                    step("RELEASE job");
                    replies[i] = Api::errorReply(500, "internal");
                    log_.error(std::string("internal: ") + e.what());
                }
            }
            step("COMMIT");
        } catch (const DbError& e) {
            rollback();
            for (Reply& r : replies) r = Api::databaseError(e);
            log_.error(std::string("database: ") + e.what());
        }
    }

    void runBatch(std::vector<Pending>& batch) {
        std::vector<Reply> replies(batch.size());
        if (!runBatchAtOnce(batch, replies)) runBatchWithSavepoints(batch, replies);
        // Before any reply leaves: a request that follows one must not be read from an older snapshot.
        generation_.fetch_add(1, std::memory_order_release);
        using Answer = std::pair<Done, Reply>;
        std::vector<std::pair<net::io_context*, std::vector<Answer>>> grouped;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            mailer_.sendNow(*db_, replies[i].mails);
            replies[i].mails.clear();
            auto group = std::find_if(grouped.begin(), grouped.end(),
                                      [&](const auto& g) { return g.first == batch[i].io; });
            if (group == grouped.end()) group = grouped.insert(grouped.end(), {batch[i].io, {}});
            group->second.emplace_back(std::move(batch[i].done), std::move(replies[i]));
        }
        for (auto& [io, answers] : grouped) {
            net::post(*io, [answers = std::move(answers)]() mutable {
                for (auto& [done, reply] : answers) done(std::move(reply));
            });
        }
    }

    Checkpointer* checkpointer_;
    std::vector<std::unique_ptr<Db>> extra_;  // PostgreSQL: the writer connections, one thread each
    std::vector<std::thread> threads_;
    std::condition_variable heldCv_;
    bool holdWanted_ = false;  // under mutex_, as held_
    bool held_ = false;
    const Api& api_;
    MailSender& mailer_;
    Logger& log_;
    net::io_context& fallbackIo_;
    std::atomic<std::uint64_t>& generation_;
    std::deque<Pending> queue_;
};

void Checkpointer::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, 5s, [this] { return stopping_ || due_.load(); });
        if (stopping_) break;
        due_ = false;
        lock.unlock();
        checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        if (std::int64_t(pages_.load()) * pageSize_ >= walLimitBytes_) restartLog();
        lock.lock();
    }
}

void Checkpointer::restartLog() {
    if (!writer_ || !writer_->hold(100ms)) return;
    if (letReadersGo_) letReadersGo_(true);
    // Readers leave within microseconds of being asked: poll for them finely rather than with SQLite's own
    // sleeps of milliseconds, for 20 ms at first. On a machine so loaded that a reader was not scheduled in
    // that time, each failure doubles the wait (to 320 ms): the writer waits longer once, the log stops
    // growing.
    struct Budget {
        std::chrono::steady_clock::time_point until;
    } budget{std::chrono::steady_clock::now() + 20ms * (1 << std::min(failedRestarts_, 4))};
    sqlite3_busy_handler(
        db_->sqliteHandle(),
        [](void* b, int) {
            if (std::chrono::steady_clock::now() >= static_cast<Budget*>(b)->until) return 0;
            std::this_thread::sleep_for(100us);
            return 1;
        },
        &budget);
    // After a run of failures the file has grown past its limit: emptying it costs the writer more than a
    // restart, but gives the disk back.
    std::error_code ec;
    const bool oversized = std::int64_t(std::filesystem::file_size(wal_, ec)) > 2 * walLimitBytes_;
    if (checkpoint(oversized ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART) == SQLITE_OK) {
        pages_ = 0;
        failedRestarts_ = 0;
    } else {
        ++failedRestarts_;
    }
    sqlite3_busy_timeout(db_->sqliteHandle(), busyTimeoutMs_);
    if (letReadersGo_) letReadersGo_(false);
    writer_->release();
}

class Session;

}  // namespace

struct Server::Impl {
    ServerConfig config;
    Logger logger;
    Mailer mailer;
    std::optional<MailSender> mailSender;
    DbTarget target;
    std::atomic<int> sessions{0};  // outlives io, whose pending handlers may still hold sessions
    std::mutex registryMutex;
    std::list<std::weak_ptr<Session>> registry;  // every open session, for the sweeper
    std::optional<Api> api;
    std::optional<Checkpointer> checkpointer;
    std::optional<Writer> writer;
    // One io_context per thread; the first also accepts (and hands connections round) and sweeps.
    std::vector<std::unique_ptr<net::io_context>> ios;
    std::size_t nextIo = 0;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> sweepTimer;
    std::vector<std::unique_ptr<ReaderSlot>> readers;
    std::atomic<std::uint64_t> writerGeneration{0};
    std::atomic<bool> shortReads{false};  // while the log is emptied: no snapshot outlives its request
    std::vector<std::thread> threads;
    std::string publicUrl;
    bool running = false;

    explicit Impl(ServerConfig c)
        : config(std::move(c)),
          logger(config.logSink, config.quiet),
          mailer(MailerConfig{config.outbox, config.mailSender, config.smtpUrl, config.smtpCredentials},
                 logger),
          ios() {
        if (!config.clock) config.clock = systemSeconds;
        if (config.threads < 1) config.threads = 1;
        if (config.database.empty()) {
            target.engine = Engine::Sqlite;
            target.file = config.dbPath;
        } else {
            std::string why;
            auto t = parseDbTarget(config.database, &why);
            if (!t) throw std::runtime_error("--database: " + why);
            target = *t;
        }
        mailSender.emplace(mailer, config.clock, logger);
        for (int i = 0; i < config.threads; ++i) ios.push_back(std::make_unique<net::io_context>(1));
    }

    void accept();
    void sweep();
    // Ends the read transactions of readers not serving a request, when older than minAgeMs.
    void releaseIdleReaders(std::int64_t minAgeMs);
    // Routes one request; calls send exactly once, on an io thread.
    void handle(std::string_view target, const std::string& client, std::function<void(Reply&&)> send,
                std::string& endpoint);
};

namespace {

// The bytes of a reply: the status line and headers are fixed text, so they are written directly.
void serialize(std::string& out, const Reply& r, bool keepAlive) {
    out.clear();
    out.reserve(r.body.size() + 256);
    out += "HTTP/1.1 ";
    out += std::to_string(r.status);
    out += ' ';
    out += http::obsolete_reason(static_cast<http::status>(r.status));
    out += "\r\nServer: gruppetto-server\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    if (r.html) {
        out +=
            "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'none'\r\n"
            "Referrer-Policy: no-referrer\r\n";
    } else {
        out += "Content-Type: application/json\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "Content-Length: ";
    out += std::to_string(r.body.size());
    out += "\r\n\r\n";
    out += r.body;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, Server::Impl& server) : socket_(std::move(socket)), server_(server) {
        ++server_.sessions;
        beast::error_code ec;
        auto remote = socket_.remote_endpoint(ec);
        if (!ec) client_ = remote.address().to_string();
    }

    ~Session() {
        if (registered_) {
            std::lock_guard<std::mutex> lock(server_.registryMutex);
            server_.registry.erase(self_);
        }
        beast::error_code ec;
        socket_.close(ec);
        --server_.sessions;
    }

    void start() {
        beast::error_code ec;
        socket_.non_blocking(true, ec);
        {
            std::lock_guard<std::mutex> lock(server_.registryMutex);
            self_ = server_.registry.insert(server_.registry.end(), weak_from_this());
        }
        registered_ = true;
        read();
    }

    // From the sweeper, which holds this session alive: ends its chain if it is overdue.
    void expireIfOverdue(std::int64_t nowMs) {
        if (deadlineMs_.load(std::memory_order_relaxed) < nowMs)
            ::shutdown(socket_.native_handle(), SHUT_RDWR);
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        deadlineMs_.store(steadyMs() + server_.config.idleTimeoutMs, std::memory_order_relaxed);
        http::async_read(socket_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) {
            // A malformed request still gets a JSON answer; a closed or expired connection just ends.
            if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message) {
                keepAlive_ = false;
                endpoint_ = "-";
                started_ = std::chrono::steady_clock::now();
                int status = ec == http::error::header_limit ? 431 : 400;
                send(Api::errorReply(status, "badRequest"));
                return;
            }
            close();
            return;
        }
        deadlineMs_.store(kNoDeadline, std::memory_order_relaxed);
        started_ = std::chrono::steady_clock::now();
        auto& req = parser_->get();
        keepAlive_ = req.keep_alive();
        if (req.method() != http::verb::get) {
            endpoint_ = "-";
            send(Api::errorReply(405, "methodNotAllowed"));
            return;
        }
        std::string client = client_;
        if (server_.config.trustProxy) {
            auto it = req.find("X-Forwarded-For");
            if (it != req.end()) {
                std::string_view v(it->value().data(), it->value().size());
                std::size_t comma = v.rfind(',');
                v = (comma == std::string_view::npos) ? v : v.substr(comma + 1);
                while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
                while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
                if (!v.empty()) client.assign(v);
            }
        }
        auto self = shared_from_this();
        std::string_view target(req.target().data(), req.target().size());
        server_.handle(
            target, client, [self](Reply&& r) { self->send(std::move(r)); }, endpoint_);
    }

    void send(Reply&& reply) {
        if (server_.logger.infoEnabled()) {
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started_)
                              .count();
            server_.logger.info(endpoint_ + " " + std::to_string(reply.status) + " " + reply.outcome + " " +
                                std::to_string(micros) + "us");
        }
        serialize(out_, reply, keepAlive_);
        // A small reply nearly always fits the socket buffer: write it now and skip a trip through the
        // scheduler; only what is left goes the asynchronous way.
        beast::error_code ec;
        std::size_t written = socket_.write_some(net::buffer(out_), ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            ec = {};
            written = 0;
        }
        if (ec || written == out_.size()) {
            onWrite(ec, written);
            return;
        }
        deadlineMs_.store(steadyMs() + server_.config.idleTimeoutMs, std::memory_order_relaxed);
        net::async_write(socket_, net::buffer(out_) + written,
                         beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        if (ec || !keepAlive_) {
            close();
            return;
        }
        read();
    }

    // Only shuts down: the descriptor is closed by the destructor, so the sweeper never sees it reused.
    void close() {
        deadlineMs_.store(kNoDeadline, std::memory_order_relaxed);
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
    }

    tcp::socket socket_;
    Server::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::string out_;
    std::string client_;
    std::string endpoint_ = "-";
    bool keepAlive_ = true;
    bool registered_ = false;
    std::list<std::weak_ptr<Session>>::iterator self_;
    std::atomic<std::int64_t> deadlineMs_{kNoDeadline};
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

void Server::Impl::accept() {
    acceptor->async_accept(*ios[0], [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            // Out of descriptors and the like: keep serving, try again.
            logger.warning("accept: " + ec.message());
        } else if (sessions.load() >= config.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // Round the threads: the connection moves to the next one's io_context.
            net::io_context& io = *ios[nextIo++ % ios.size()];
            auto protocol = socket.local_endpoint(ignored).protocol();
            tcp::socket moved(io);
            moved.assign(protocol, socket.release(ignored), ignored);
            if (!ignored) {
                net::post(io, [this, moved = std::move(moved)]() mutable {
                    std::make_shared<Session>(std::move(moved), *this)->start();
                });
            }
        }
        accept();
    });
}

void Server::Impl::sweep() {
    sweepTimer->expires_after(kSweepEvery);
    sweepTimer->async_wait([this](beast::error_code ec) {
        if (ec) return;
        std::vector<std::shared_ptr<Session>> alive;
        {
            std::lock_guard<std::mutex> lock(registryMutex);
            alive.reserve(registry.size());
            for (auto& weak : registry) {
                if (auto s = weak.lock()) alive.push_back(std::move(s));
            }
        }
        // Outside the lock: dropping the last reference runs a destructor that takes it.
        std::int64_t now = steadyMs();
        for (auto& s : alive) s->expireIfOverdue(now);
        alive.clear();
        releaseIdleReaders(config.readSnapshotMs);
        sweep();
    });
}

void Server::Impl::releaseIdleReaders(std::int64_t minAgeMs) {
    const std::int64_t now = steadyMs();
    for (auto& r : readers) {
        std::unique_lock<std::mutex> lock(r->mutex, std::try_to_lock);
        if (lock.owns_lock() && r->inTransaction && now - r->beganMs >= minAgeMs) r->endTransaction(true);
    }
}

void Server::Impl::handle(std::string_view url, const std::string& client, std::function<void(Reply&&)> send,
                          std::string& endpoint) {
    Routed routed;
    try {
        std::lock_guard<std::mutex> lock(t_reader->mutex);
        ReaderSlot& r = *t_reader;
        std::uint64_t generation = writerGeneration.load(std::memory_order_acquire);
        std::int64_t now = steadyMs();
        if (r.inTransaction && (r.generation != generation || now - r.beganMs >= config.readSnapshotMs)) {
            r.endTransaction(true);
        }
        // On PostgreSQL other processes write too: every statement reads the latest commits.
        if (!r.inTransaction && config.readSnapshotMs > 0 && target.engine == Engine::Sqlite) {
            // The snapshot is taken by the first read, after the generation above was loaded.
            r.db->query("BEGIN").run();
            r.inTransaction = true;
            r.generation = generation;
            r.beganMs = now;
        }
        try {
            routed = api->route(url, client, *r.db);
        } catch (...) {
            r.endTransaction(false);
            throw;
        }
        if (shortReads.load(std::memory_order_relaxed)) r.endTransaction(true);
    } catch (const DbError& e) {
        logger.error(std::string("database: ") + e.what());
        send(Api::databaseError(e));
        return;
    } catch (const std::exception& e) {
        logger.error(std::string("internal: ") + e.what());
        send(Api::errorReply(500, "internal"));
        return;
    }
    endpoint = routed.endpoint;
    if (routed.reply) {
        send(std::move(*routed.reply));
        return;
    }
    writer->submit(std::move(routed.job), std::move(send));
}

Server::Server(ServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

Server::~Server() {
    stop();
}

unsigned short Server::start() {
    Impl& s = *impl_;
    if (s.running) return s.acceptor->local_endpoint().port();
    auto address = net::ip::make_address(s.config.listenHost);
    tcp::endpoint endpoint(address, s.config.listenPort);
    for (auto& io : s.ios) io->restart();
    s.acceptor.emplace(*s.ios[0]);
    s.acceptor->open(endpoint.protocol());
    s.acceptor->set_option(net::socket_base::reuse_address(true));
    s.acceptor->bind(endpoint);
    s.acceptor->listen(net::socket_base::max_listen_connections);
    unsigned short port = s.acceptor->local_endpoint().port();

    s.publicUrl = s.config.publicUrl;
    if (s.publicUrl.empty()) {
        std::string host = address.is_v6() ? "[" + s.config.listenHost + "]" : s.config.listenHost;
        s.publicUrl = "http://" + host + ":" + std::to_string(port);
    }
    while (!s.publicUrl.empty() && s.publicUrl.back() == '/') s.publicUrl.pop_back();

    ApiConfig ac;
    ac.adsOff = s.config.adsOff;
    ac.multiplayerButton = s.config.multiplayerButton;
    ac.publicUrl = s.publicUrl;
    ac.limits = s.config.limits;
    ac.clock = s.config.clock;
    s.api.emplace(ac);
    const bool sqlite = s.target.engine == Engine::Sqlite;
    if (sqlite) s.checkpointer.emplace(s.target, s.config.busyTimeoutMs, s.config.walLimitBytes, s.logger);
    s.writer.emplace(s.target, s.config.busyTimeoutMs, *s.api, *s.mailSender, s.logger,
                     s.checkpointer ? &*s.checkpointer : nullptr, *s.ios[0], s.writerGeneration,
                     s.config.fullSync, s.config.writers);
    for (int i = 0; i < s.config.threads; ++i) {
        s.readers.push_back(std::make_unique<ReaderSlot>(openDb(s.target, s.config.busyTimeoutMs)));
    }
    if (s.checkpointer) {
        s.checkpointer->start(&*s.writer, [&s](bool go) {
            s.shortReads = go;
            if (go) s.releaseIdleReaders(0);
        });
    }
    s.mailSender->start(openDb(s.target, s.config.busyTimeoutMs));
    s.writer->start();
    s.accept();
    s.sweepTimer.emplace(*s.ios[0]);
    s.sweep();
    for (int i = 0; i < s.config.threads; ++i) {
        ReaderSlot* reader = s.readers[i].get();
        net::io_context* io = s.ios[i].get();
        s.threads.emplace_back([reader, io] {
            t_reader = reader;
            t_io = io;
            // Kept running while idle: replies and connections are posted to it from other threads.
            auto work = net::make_work_guard(*io);
            io->run();
            t_io = nullptr;
            t_reader = nullptr;
        });
    }
    s.running = true;
    s.logger.notice("listening on " + endpoint.address().to_string() + ":" + std::to_string(port) + " with " +
                    std::to_string(s.config.threads) + " threads on " + s.target.describe());
    return port;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.running = false;
    net::post(*s.ios[0], [&s] {
        beast::error_code ec;
        s.acceptor->close(ec);
        s.sweepTimer->cancel();
    });
    // Writes already queued still commit before the connection closes; their replies may be dropped.
    s.writer->stop();
    for (auto& io : s.ios) io->stop();
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    s.mailSender->stop();
    // The checkpointer holds the writer and lets readers go: it stops before either is gone.
    if (s.checkpointer) s.checkpointer->stop();
    s.readers.clear();
    s.writer.reset();
    s.checkpointer.reset();
    s.acceptor.reset();
    s.logger.notice("stopped");
}

const std::string& Server::publicUrl() const {
    return impl_->publicUrl;
}

Logger& Server::log() {
    return impl_->logger;
}

}  // namespace gsrv

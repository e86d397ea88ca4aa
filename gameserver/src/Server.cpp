// HTTP sessions on Boost.Beast, the reader connection of each thread, and the single writer thread that
// runs queued changes in shared transactions and answers each request once its transaction has committed.
#include "Server.h"

#include <sqlite3.h>

#include <utility>  // before asio: Boost 1.74 uses std::exchange without including it

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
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

constexpr auto kIdleTimeout = 30s;
constexpr auto kWriteTimeout = 30s;
constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::size_t kBodyLimit = 1024;
// Jobs that share one transaction: one commit for all of them.
constexpr std::size_t kMaxBatch = 256;
constexpr auto kPurgeEvery = 10min;

// The reader connection of the calling io thread.
thread_local Db* t_reader = nullptr;

std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One database writer: jobs queue here and run in batches inside BEGIN IMMEDIATE ... COMMIT.
class Writer {
public:
    using Done = std::function<void(Reply&&)>;

    Writer(const std::filesystem::path& file, int busyTimeoutMs, const Api& api, Mailer& mailer, Logger& log)
        : db_(std::make_unique<Db>(file, busyTimeoutMs)), api_(api), mailer_(mailer), log_(log) {
        db_->migrate();
    }

    void start() {
        thread_ = std::thread([this] { loop(); });
    }

    void submit(WriteJob job, Done done) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back({std::move(job), std::move(done)});
        }
        wake_.notify_one();
    }

    // Runs what is queued, then ends the thread and closes the connection.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
        db_.reset();
    }

private:
    struct Pending {
        WriteJob job;
        Done done;
    };

    void loop() {
        auto lastPurge = std::chrono::steady_clock::time_point{};
        std::vector<Pending> batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait_for(lock, 60s, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty() && stopping_) return;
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

    void purge() {
        try {
            db_->exec("BEGIN IMMEDIATE");
            api_.purgeExpired(*db_);
            db_->exec("COMMIT");
        } catch (const DbError& e) {
            rollback();
            log_.error(std::string("database: housekeeping failed: ") + e.what());
        }
    }

    void rollback() {
        if (!sqlite3_get_autocommit(db_->handle()))
            sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void runBatch(std::vector<Pending>& batch) {
        std::vector<Reply> replies(batch.size());
        auto failAll = [&](const DbError& e) {
            for (Reply& r : replies) r = Api::databaseError(e);
            log_.error(std::string("database: ") + e.what());
        };
        try {
            db_->exec("BEGIN IMMEDIATE");
            for (std::size_t i = 0; i < batch.size(); ++i) {
                db_->exec("SAVEPOINT job");
                try {
                    replies[i] = batch[i].job(*db_);
                    db_->exec("RELEASE job");
                } catch (const DbError& e) {
                    if (sqlite3_get_autocommit(db_->handle())) throw;  // the whole transaction is gone
                    db_->exec("ROLLBACK TO job");
                    db_->exec("RELEASE job");
                    replies[i] = Api::databaseError(e);
                    log_.error(std::string("database: ") + e.what());
                } catch (const std::exception& e) {
                    db_->exec("ROLLBACK TO job");
                    db_->exec("RELEASE job");
                    replies[i] = Api::errorReply(500, "internal");
                    log_.error(std::string("internal: ") + e.what());
                }
            }
            db_->exec("COMMIT");
        } catch (const DbError& e) {
            rollback();
            failAll(e);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            for (const Mail& m : replies[i].mails) mailer_.deliver(m);
            replies[i].mails.clear();
            batch[i].done(std::move(replies[i]));
        }
    }

    std::unique_ptr<Db> db_;
    const Api& api_;
    Mailer& mailer_;
    Logger& log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

struct Server::Impl {
    ServerConfig config;
    Logger logger;
    Mailer mailer;
    std::atomic<int> sessions{0};  // outlives io, whose pending handlers may still hold sessions
    std::optional<Api> api;
    std::optional<Writer> writer;
    net::io_context io;
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::unique_ptr<Db>> readers;
    std::vector<std::thread> threads;
    std::string publicUrl;
    bool running = false;

    explicit Impl(ServerConfig c)
        : config(std::move(c)),
          logger(config.logSink, config.quiet),
          mailer(MailerConfig{config.outbox, config.mailSender, config.smtpUrl, config.smtpCredentials},
                 logger),
          io(config.threads) {
        if (!config.clock) config.clock = systemSeconds;
        if (config.threads < 1) config.threads = 1;
    }

    void accept();
    // Routes one request; calls send (maybe from the writer thread) exactly once.
    void handle(std::string_view target, const std::string& client, std::function<void(Reply&&)> send,
                std::string& endpoint);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket&& socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {
        ++server_.sessions;
        beast::error_code ec;
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) client_ = remote.address().to_string();
    }
    ~Session() { --server_.sessions; }

    void start() {
        net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::read, shared_from_this()));
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kIdleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ec) {
            if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                ec != http::error::end_of_stream && ec != http::error::partial_message) {
                keepAlive_ = false;
                version_ = 11;
                int status =
                    ec == http::error::header_limit ? 431 : (ec == http::error::body_limit ? 413 : 400);
                endpoint_ = "-";
                started_ = std::chrono::steady_clock::now();
                send(Api::errorReply(status, "badRequest"));
                return;
            }
            close();
            return;
        }
        started_ = std::chrono::steady_clock::now();
        auto& req = parser_->get();
        keepAlive_ = req.keep_alive();
        version_ = req.version();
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
            target, client,
            [self](Reply&& r) {
                net::post(self->stream_.get_executor(),
                          [self, r = std::move(r)]() mutable { self->send(std::move(r)); });
            },
            endpoint_);
    }

    void send(Reply&& reply) {
        auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_)
                .count();
        server_.logger.info(endpoint_ + " " + std::to_string(reply.status) + " " + reply.outcome + " " +
                            std::to_string(micros) + "us");
        res_ = {};
        res_.version(version_);
        res_.result(static_cast<http::status>(reply.status));
        res_.set(http::field::server, "gruppetto-server");
        res_.set(http::field::cache_control, "no-store");
        if (reply.html) {
            res_.set(http::field::content_type, "text/html; charset=utf-8");
            res_.set("Content-Security-Policy", "default-src 'none'");
            res_.set("Referrer-Policy", "no-referrer");
        } else {
            res_.set(http::field::content_type, "application/json");
        }
        res_.set("X-Content-Type-Options", "nosniff");
        res_.keep_alive(keepAlive_);
        res_.body() = std::move(reply.body);
        res_.prepare_payload();
        stream_.expires_after(kWriteTimeout);
        http::async_write(stream_, res_, beast::bind_front_handler(&Session::onWrite, shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        if (ec || !keepAlive_) {
            close();
            return;
        }
        read();
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
    }

    beast::tcp_stream stream_;
    Server::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    std::string client_;
    std::string endpoint_ = "-";
    bool keepAlive_ = true;
    unsigned version_ = 11;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

void Server::Impl::accept() {
    acceptor->async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            // Out of descriptors and the like: keep serving, try again shortly.
            logger.warning("accept: " + ec.message());
        } else if (sessions.load() >= config.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), *this)->start();
        }
        accept();
    });
}

void Server::Impl::handle(std::string_view target, const std::string& client,
                          std::function<void(Reply&&)> send, std::string& endpoint) {
    Routed routed;
    try {
        routed = api->route(target, client, *t_reader);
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
    s.acceptor.emplace(s.io);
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
    s.writer.emplace(s.config.dbPath, s.config.busyTimeoutMs, *s.api, s.mailer, s.logger);
    for (int i = 0; i < s.config.threads; ++i) {
        s.readers.push_back(std::make_unique<Db>(s.config.dbPath, s.config.busyTimeoutMs));
    }
    s.writer->start();
    s.accept();
    for (int i = 0; i < s.config.threads; ++i) {
        Db* reader = s.readers[i].get();
        s.threads.emplace_back([&s, reader] {
            t_reader = reader;
            s.io.run();
            t_reader = nullptr;
        });
    }
    s.running = true;
    s.logger.warning("listening on " + endpoint.address().to_string() + ":" + std::to_string(port) +
                     " with " + std::to_string(s.config.threads) + " threads");
    return port;
}

void Server::stop() {
    Impl& s = *impl_;
    if (!s.running) return;
    s.running = false;
    net::post(s.io, [&s] {
        beast::error_code ec;
        s.acceptor->close(ec);
    });
    // Writes already queued still commit before the connection closes; their replies are dropped.
    s.writer->stop();
    s.io.stop();
    for (std::thread& t : s.threads) t.join();
    s.threads.clear();
    s.readers.clear();
    s.writer.reset();
    s.acceptor.reset();
    s.logger.warning("stopped");
}

const std::string& Server::publicUrl() const {
    return impl_->publicUrl;
}

Logger& Server::log() {
    return impl_->logger;
}

}  // namespace gsrv

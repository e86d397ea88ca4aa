// The game server: HTTP on a few threads sharing one io_context, the database writers, the mailer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Api.h"
#include "Log.h"

namespace gsrv {

struct ServerConfig {
    std::string listenHost = "127.0.0.1";
    unsigned short listenPort = 8470;  // 0: any free port
    std::filesystem::path dbPath;      // SQLite, when database is empty
    std::string database;              // "sqlite:PATH" or "postgresql://..."; empty: dbPath
    int writers = 4;                   // PostgreSQL: connections that run changes at once
    std::filesystem::path outbox;
    std::string publicUrl;  // empty: http:// and the listening address
    std::string smtpUrl;
    std::filesystem::path smtpCredentials;
    std::string mailSender = "noreply@gruppetto.localhost";
    bool adsOff = false;
    bool multiplayerButton = false;
    int threads = 4;
    bool quiet = false;       // no line per request
    bool trustProxy = false;  // take the client address from X-Forwarded-For (a proxy on this machine)
    int maxConnections = 10000;
    int idleTimeoutMs = 30'000;  // a connection with no complete request, or a reply not taken, for this long
    int busyTimeoutMs = 5000;
    // Every commit flushed to the disk before its reply: survives a power cut, at the cost of an fsync per
    // batch of writes. Off, a killed server still loses nothing it answered.
    bool fullSync = false;
    // How long a reader may keep one snapshot while the writer commits nothing; also how late it sees a
    // change made by another program. 0: a fresh snapshot for every request.
    int readSnapshotMs = 50;
    // The write-ahead log starts again from its beginning once it is this large (its file stays about
    // this size).
    std::int64_t walLimitBytes = 32 << 20;
    Limits limits;
    std::function<std::int64_t()> clock;  // Unix seconds; empty: the system clock
    Logger::Sink logSink;                 // empty: stderr
};

class Server {
public:
    // Prepares the outbox; throws when it cannot be used.
    explicit Server(ServerConfig config);
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server();

    // Binds the listening socket, opens the database (creating the schema on first start) and starts
    // the threads; returns the port. Throws on failure.
    unsigned short start();
    // Stops accepting, finishes the writes already queued, joins the threads and closes the database.
    void stop();

    const std::string& publicUrl() const;
    Logger& log();

    struct Impl;  // public so that the sessions in Server.cpp can reach it

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace gsrv

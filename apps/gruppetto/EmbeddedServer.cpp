// The embedded game server.
#include "EmbeddedServer.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "Server.h"

EmbeddedServer::EmbeddedServer() = default;
EmbeddedServer::~EmbeddedServer() { Stop(); }

std::string EmbeddedServer::Start(const std::string& dataDir, const std::string& mailSender, std::string* error) {
    namespace fs = std::filesystem;
    // The server's folder holds players' addresses: only this user may enter it.
    fs::path folder = fs::path(dataDir) / "server";
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    gsrv::ServerConfig c;
    c.listenHost = "127.0.0.1";
    c.listenPort = 0;
    c.dbPath = folder / "gruppetto.db";
    c.outbox = folder / "outbox";
    c.mailSender = mailSender;
    // One player: two threads are plenty, and the request lines would only fill the game's terminal.
    c.threads = 2;
    c.quiet = true;
    try {
        server_ = std::make_unique<gsrv::Server>(c);
        unsigned short port = server_->start();
        return "http://127.0.0.1:" + std::to_string(port) + "/kzrapi/v1/";
    } catch (const std::exception& e) {
        server_.reset();
        if (error) *error = e.what();
        return "";
    }
}

void EmbeddedServer::Stop() {
    if (!server_) return;
    server_->stop();
    server_.reset();
}

// The game server inside the game: started on a free loopback port when no server address is set,
// its database and mail outbox in the game's data folder, stopped when the game ends.
#pragma once

#include <memory>
#include <string>

namespace gsrv {
class Server;
}

class EmbeddedServer {
public:
    EmbeddedServer();
    ~EmbeddedServer();

    // Starts the server on its own threads; its base address ("http://127.0.0.1:PORT/kzrapi/v1/"),
    // or "" with the reason in `error`.
    std::string Start(const std::string& dataDir, const std::string& mailSender, std::string* error);
    void Stop();

private:
    std::unique_ptr<gsrv::Server> server_;
};

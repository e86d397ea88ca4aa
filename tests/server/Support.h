// Test support for the server link: a temporary folder, the real game server as a child process, a
// tiny scripted HTTP server, a menu that records the calls made on it, and the headless game.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "menu/Menu.h"

namespace stest {

// A fresh folder under the test temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A loopback port nobody listens on at the moment of asking.
unsigned short FreePort();

// gruppetto-server on 127.0.0.1:port with a database and an outbox in `dir`; its log goes to a file.
// Stopped by pid on Stop() or destruction; it also dies with the test process.
class ServerProcess {
public:
    ServerProcess(std::filesystem::path dir, std::vector<std::string> extraArgs = {});
    ~ServerProcess();
    // Starts (again, on the same port and database) and waits until it accepts connections.
    bool Start();
    void Stop();
    bool running() const { return pid_ > 0; }
    unsigned short port() const { return port_; }
    std::string BaseUrl() const;
    // The request names the server logged, in order ("NewUser", "scode", ...).
    std::vector<std::string> Endpoints() const;
    // The mails written to the outbox, oldest first, each as its whole text.
    std::vector<std::string> Mails() const;

private:
    std::filesystem::path dir_;
    std::vector<std::string> extra_;
    unsigned short port_;
    pid_t pid_ = -1;
};

// A scripted HTTP/1.1 server on a free loopback port. The handler gets each request target and
// returns the whole response, or nothing to leave the request hanging until Stop().
class FakeServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& target)>;
    explicit FakeServer(Handler handler);
    ~FakeServer();
    void Stop();
    unsigned short port() const { return port_; }
    std::string BaseUrl() const;
    std::vector<std::string> Targets() const;

    // A complete response with a JSON (or any) body; headers are whole lines, each ending in CRLF.
    static std::string Response(int status, const std::string& body, const std::string& headers = "");

private:
    void Serve();
    Handler handler_;
    int listenFd_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<int> openFds_;
    std::thread thread_;
};

// A menu that records what the server link asks of it.
class SpyMenu : public Menu {
public:
    struct Popup {
        std::string title, msg;
        bool manualClose;
        int lifeSec;
    };
    std::vector<Popup> popups;
    int noNetwork = 0, networkOn = 0, header = 0, player = 0, account = 0, races = 0, bikeModel = 0;

    void NoNetwork() override { ++noNetwork; }
    void NetworkOn() override { ++networkOn; }
    void ShowPopup(const std::string& title, const std::string& msg, bool manualClose, int lifeSec) override {
        popups.push_back({title, msg, manualClose, lifeSec});
    }
    void updateVal() override { ++header; }
    void UpdateValMenuPlayer() override { ++player; }
    void UpdateValMenuAccount() override { ++account; }
    void UpdateValMenuRace() override { ++races; }
    void UpdateBikeModel() override { ++bikeModel; }
    // Only watches: no tick of its own (which would add the race-records request to the queue).
    void Start() override {}
    void FixedUpdate() override {}
};

// The headless game started on a data folder and a server address.
void StartGame(const std::string& dataDir, const std::string& serverUrl);
void StopGame();
// Runs frames of 1/60 s until done() holds or the wall-clock budget is spent; true when it held.
bool RunUntil(const std::function<bool()>& done, double budgetSeconds = 10.0);
// Runs this many frames.
void RunFrames(int frames);
// A menu placed in the running game as the menu scene would.
SpyMenu* AttachSpyMenu();

// The user key stored in profile.dat of `dataDir` (nullopt when the file is missing or unreadable,
// "" for a null key).
std::optional<std::string> StoredKey(const std::string& dataDir);

// A fresh connection's GET of `url` on 127.0.0.1, outside the engine: status and body.
std::pair<int, std::string> DirectGet(unsigned short port, const std::string& target);

}  // namespace stest

// Test support for the server link: child server process, scripted server, headless game.
#include "Support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "flow/GameRoot.h"
#include "flow/Startup.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "platform/io/Storage.h"
#include "progression/SaveData.h"

namespace fs = std::filesystem;

namespace stest {

// Sets up both ends of the client-server link inside a test and reads the results from outside the
// game. The real server and the scripted one each take a loopback port picked by the kernel and
// give a base URL to pass to StartGame. RunUntil and RunFrames then step the engine by hand while
// the servers answer from another process or thread. Results come back through the child's log and
// outbox files, the targets recorded under a mutex, or the stored profile. AttachSpyMenu needs a
// live GameRoot, so the game is started before it.
TempDir::TempDir() {
    std::random_device rd;
    // The pid keeps parallel test processes apart, and the random number separates folders made by
    // one process.
    path_ = fs::temp_directory_path() /
            ("gruppetto-client-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code, a failed removal is not thrown as a filesystem error, which would end
    // the program if it left a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

namespace {

// Port and address are stored in network byte order. Port 0 makes bind pick a free port.
sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A completed connect proves that something is listening. The probe sends nothing, so the server
// just sees a connection that opens and closes.
bool Accepts(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a = Loopback(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A file that cannot be opened yields an empty string, so Endpoints returns an empty list before
// the first log exists.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Closing the
// socket releases the port for the server to bind.
unsigned short FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// [SECTION] The real server
ServerProcess::ServerProcess(fs::path dir, std::vector<std::string> extraArgs)
    : dir_(std::move(dir)), extra_(std::move(extraArgs)), port_(FreePort()) {
    // Opening the log creates the file but not its folder, so the folder must exist before Start.
    fs::create_directories(dir_);
}

ServerProcess::~ServerProcess() {
    Stop();
}

std::string ServerProcess::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/kzrapi/v1/";
}

bool ServerProcess::Start() {
    if (pid_ > 0) return true;
    const std::string bin = GRUPPETTO_BIN_DIR "/gruppetto-server";
    std::vector<std::string> args = {bin,
                                     "--listen",
                                     "127.0.0.1:" + std::to_string(port_),
                                     "--db",
                                     (dir_ / "server.db").string(),
                                     "--outbox",
                                     (dir_ / "outbox").string()};
    args.insert(args.end(), extra_.begin(), extra_.end());
    const std::string logPath = (dir_ / "server.log").string();
    // argv points into the strings of args, so it is filled only after the last insert; a later
    // insert could move them. execv needs the closing null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    // Only async-signal-safe calls between fork and exec: other threads may hold the allocator's lock.
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The server must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died between fork and
        // that call, getppid no longer matches and the child leaves by itself.
        if (::getppid() != parent) ::_exit(1);
        // Appending keeps the lines of earlier runs, so Endpoints covers restarts too.
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the port, so a child that has exited, for example with 127 after a failed
        // exec, ends the wait at once instead of after 15 seconds. It is reaped here, and clearing
        // pid_ keeps Stop from signalling a pid the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (Accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void ServerProcess::Stop() {
    // This makes repeated calls harmless and keeps -1 away from kill, where it would mean every
    // process the user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Zero means the child is still running. After 5 seconds SIGKILL follows, which cannot be
    // ignored, so the blocking wait after it collects the child.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

std::vector<std::string> ServerProcess::Endpoints() const {
    // A request line reads "<time> info: <name> <status> <outcome> <micros>us".
    std::vector<std::string> names;
    std::istringstream in(ReadFile(dir_ / "server.log"));
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" info: ");
        if (at == std::string::npos) continue;
        // The marker " info: " is 7 characters long, so the words start right after it.
        std::istringstream words(line.substr(at + 7));
        std::string name, status;
        words >> name >> status;
        // Other info lines are dropped because their second word is not three digits: "NewUser 200
        // ok 350us" adds NewUser, while "server ready" adds nothing.
        if (status.size() == 3 && std::all_of(status.begin(), status.end(), ::isdigit)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> ServerProcess::Mails() const {
    std::vector<fs::path> files;
    // A missing outbox sets ec and gives an empty range, so the result is an empty list.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir_ / "outbox", ec))
        if (e.path().extension() == ".eml" && e.path().filename().string()[0] != '.')
            files.push_back(e.path());
    // Directory order is unspecified; oldest first rests on file names that sort in the order of
    // writing.
    std::sort(files.begin(), files.end());
    std::vector<std::string> mails;
    for (auto& f : files) mails.push_back(ReadFile(f));
    return mails;
}

// [SECTION] The scripted server
FakeServer::FakeServer(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because Serve uses the listening socket at once.
    thread_ = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer() {
    Stop();
}

void FakeServer::Stop() {
    // Only the first call shuts down, so the destructor may follow an explicit Stop.
    if (stopping_.exchange(true)) return;
    // Joined before any descriptor is closed, since Serve polls listenFd_ and may still add to
    // openFds_.
    thread_.join();
    ::close(listenFd_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : openFds_) ::close(fd);
    openFds_.clear();
}

std::string FakeServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/kzrapi/v1/";
}

std::vector<std::string> FakeServer::Targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
}

std::string FakeServer::Response(int status, const std::string& body, const std::string& headers) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void FakeServer::Serve() {
    // One connection at a time, one request per connection; hung ones stay open until Stop().
    while (!stopping_) {
        // The 20 ms timeout bounds how long a set stopping_ goes unnoticed.
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string request;
        char buf[4096];
        // The head may arrive in pieces, so the whole text is searched for the blank line each
        // time. A request body is not waited for.
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 20) <= 0) continue;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4, "/a".
        size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        std::string target = (sp1 == std::string::npos || sp2 == std::string::npos)
                                 ? ""
                                 : request.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            // Recorded before the answer is sent, so a client that has its reply finds its target
            // listed. The lock ends before the handler runs, which may therefore call Targets
            // itself.
            std::lock_guard<std::mutex> lock(mutex_);
            targets_.push_back(target);
        }
        std::optional<std::string> response = handler_(target);
        if (!response) {
            std::lock_guard<std::mutex> lock(mutex_);
            openFds_.push_back(fd);
            continue;
        }
        size_t off = 0;
        while (off < response->size()) {
            // send may take only part of the data, hence the offset. MSG_NOSIGNAL turns a vanished
            // client into an error instead of a SIGPIPE that would kill the test.
            ssize_t n = ::send(fd, response->data() + off, response->size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(fd);
    }
}

// [SECTION] The headless game
void StartGame(const std::string& dataDir, const std::string& serverUrl) {
    flow::StartOptions o;
    o.dataDir = dataDir;
    o.serverUrl = serverUrl;
    o.settingsFile = dataDir + "/no-settings.json";  // never the user's own settings
    o.logToFile = false;
    eng::Log::SetQuiet(true);
    flow::StartGame(o);
    // The loading scene goes on to the menu once the server has answered; these tests watch the link
    // through the spy menu, so the menu scene stays empty.
    eng::SceneManager::RegisterScene("MenuScene", [] {});
}

void StopGame() {
    flow::StopGame();
    eng::Engine::Reset();
    GameRoot::ResetStaticsForTests();
}

// The condition is tested before the first frame, so one that already holds runs none. Game time
// advances 1/60 s per frame whatever the wall clock says, and the short sleep gives the server
// real time to answer.
bool RunUntil(const std::function<bool()>& done, double budgetSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        eng::Engine::Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        eng::Engine::Frame(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SpyMenu* AttachSpyMenu() {
    eng::GameObject* go = eng::GameObject::Create("Menu");
    eng::DontDestroyOnLoad(go);  // it outlives the move from the loading scene to the menu scene
    SpyMenu* menu = go->AddComponent<SpyMenu>();
    GameRoot::Instance()->GameMenu = menu;
    return menu;
}

std::optional<std::string> StoredKey(const std::string& dataDir) {
    eng::FileRead f = eng::Storage::Read(dataDir + "/profile.dat", 1 << 16);
    if (f.status != eng::FileRead::Status::Ok) return std::nullopt;
    Decoded<LocalGameData> d = DecodeLocalGameData(f.bytes);
    if (!d) return std::nullopt;
    return d.value->UserKey.value_or("");
}

std::pair<int, std::string> DirectGet(unsigned short port, const std::string& target) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {0, ""};
    }
    // The read loop below ends when the server closes the connection, which this header asks for.
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    // "HTTP/1.1 " takes 9 characters, so atoi starts on the status code and stops at the space
    // after it. A reply too short to hold one gives 0, as a failed connect does.
    int status = out.size() > 12 ? std::atoi(out.c_str() + 9) : 0;
    size_t body = out.find("\r\n\r\n");
    return {status, body == std::string::npos ? "" : out.substr(body + 4)};
}

}  // namespace stest

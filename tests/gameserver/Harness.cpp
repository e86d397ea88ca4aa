// The test harness: temporary folders, the in-process server and a blocking HTTP client on Beast.
#include "Harness.h"

#include "Secrets.h"

#include <stdlib.h>

#include <utility>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <regex>
#include <sstream>

namespace gstest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Gives each test a server of its own in this process, with a database and outbox inside a
// temporary folder, and talks to it over real loopback HTTP. SetUp settles the database first,
// SQLite or a new PostgreSQL schema, because startServer copies that choice into the
// configuration. Requests then go to the port the last start returned. Tests check results through
// the replies, the outbox files, the captured log, or a second database connection opened beside
// the server's.
TempDir::TempDir() {
    // mkdtemp overwrites the six X in place with the name it made, so the path is taken from this
    // string only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "gruppetto-server-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

HttpReply httpGet(unsigned short port, const std::string& target) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(false);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    HttpReply out;
    out.status = res.result_int();
    out.body = res.body();
    out.contentType = std::string(res[http::field::content_type]);
    // With exceptions off, a body that is not JSON parses to a discarded value, which becomes a
    // plain null below. On null, contains() is false but value() throws.
    out.json = Json::parse(out.body, nullptr, false);
    if (out.json.is_discarded()) out.json = nullptr;
    beast::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    return out;
}

std::string rawExchange(unsigned short port, const std::string& bytes) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    net::write(socket, net::buffer(bytes));
    // Closes only the sending half: the server sees the end of the input while its answer can
    // still be read.
    socket.shutdown(tcp::socket::shutdown_send);
    std::string out;
    char buf[4096];
    beast::error_code ec;
    for (;;) {
        std::size_t n = socket.read_some(net::buffer(buf), ec);
        // Appended before the error check, so bytes received ahead of a close or reset are kept.
        // Any error ends the loop, end of stream included.
        out.append(buf, n);
        if (ec) break;
    }
    return out;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string encodeSegment(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that a byte from 0x80 up still gives a table index of 0 to 15: byte 0xC3
    // becomes %C3, and a space %20.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> testPostgresUrl(std::string& skipReason) {
    skipReason.clear();
    const char* file = std::getenv("GRUPPETTO_TEST_PG");
    if (!file) return std::nullopt;
    // The variable names a file, and the file holds the URL or a line starting with "skip:". A
    // file that cannot be read counts as empty.
    std::string url = readFile(file);
    while (!url.empty() && (url.back() == '\n' || url.back() == ' ')) url.pop_back();
    if (url.empty()) {
        skipReason = "the PostgreSQL test cluster did not start (see the test gameserver.pg.start)";
        return std::nullopt;
    }
    if (url.rfind("skip:", 0) == 0) {
        skipReason = url;
        return std::nullopt;
    }
    return url;
}

std::string freshPostgresSchema(const std::string& clusterUrl) {
    // The leading letter lets the name stand unquoted in SQL, since the hex part may begin with a
    // digit.
    std::string schema = "t" + gsrv::newSecretHex().substr(0, 16);
    auto db = gsrv::openDb(*gsrv::parseDbTarget(clusterUrl), 5000);
    std::string sql = "CREATE SCHEMA " + schema;
    db->exec(sql.c_str());
    // The %3D decodes to the equals sign of -csearch_path=SCHEMA, so the setting travels inside
    // the URL and applies to each connection opened with it.
    return clusterUrl + (clusterUrl.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

void ServerFixture::SetUp() {
    db_ = dir_.path() / "server.db";
    outbox_ = dir_.path() / "outbox";
    std::string skip;
    auto pg = testPostgresUrl(skip);
    // GTEST_SKIP returns from SetUp here, before any server exists. TearDown still runs, and
    // stopServer accepts that.
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (pg) database_ = freshPostgresSchema(*pg);
    startServer();
}

gsrv::DbTarget ServerFixture::target() const {
    if (database_.empty()) return gsrv::DbTarget{gsrv::Engine::Sqlite, db_, {}};
    return *gsrv::parseDbTarget(database_);
}

void ServerFixture::TearDown() {
    stopServer();
}

void ServerFixture::startServer(const std::function<void(gsrv::ServerConfig&)>& adjust) {
    stopServer();
    gsrv::ServerConfig cfg;
    cfg.listenHost = "127.0.0.1";
    // Port 0 lets the system pick a free one, so port_ can change with every start.
    cfg.listenPort = 0;
    cfg.dbPath = db_;
    cfg.database = database_;
    cfg.writers = 2;
    cfg.outbox = outbox_;
    cfg.threads = 2;
    cfg.busyTimeoutMs = 200;
    // The lambdas hold the shared pointers, not the fixture: a test can move the clock while the
    // server runs.
    auto clock = clock_;
    cfg.clock = [clock] { return clock->load(); };
    auto log = log_;
    cfg.logSink = [log](std::string_view line) {
        // Server threads may log at the same time, and logLines copies under this same mutex.
        std::lock_guard<std::mutex> lock(log->mutex);
        log->lines.emplace_back(line);
    };
    // Applied last, so a test can override any of the values above.
    if (adjust) adjust(cfg);
    server_ = std::make_unique<gsrv::Server>(cfg);
    port_ = server_->start();
}

void ServerFixture::stopServer() {
    if (server_) server_->stop();
    server_.reset();
}

HttpReply ServerFixture::api(const std::string& path) {
    return httpGet(port_, "/kzrapi/v1/JSON/" + path);
}

std::string ServerFixture::newUser() {
    HttpReply r = api("NewUser/");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json.value("uKey", "");
}

Json ServerFixture::profile(const std::string& key) {
    HttpReply r = api("ReturningUser/" + key);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.json.contains("uName")) << r.body;
    return r.json;
}

std::vector<std::string> ServerFixture::mails() const {
    std::vector<std::filesystem::path> files;
    // directory_iterator throws on a folder that does not exist.
    if (std::filesystem::exists(outbox_)) {
        for (auto& e : std::filesystem::directory_iterator(outbox_)) {
            if (e.path().extension() == ".eml") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());  // names start with the time of writing
    std::vector<std::string> out;
    for (auto& f : files) out.push_back(readFile(f));
    return out;
}

std::string ServerFixture::lastMailTo(const std::string& address) const {
    std::string found;
    for (const std::string& m : mails()) {
        if (m.find("To: <" + address + ">\r\n") != std::string::npos) found = m;
    }
    return found;
}

std::string ServerFixture::linkToken(const std::string& mail) {
    std::smatch m;
    static const std::regex re("/kzrapi/v1/validate/([0-9a-f]{32})");
    return std::regex_search(mail, m, re) ? m[1].str() : std::string();
}

std::string ServerFixture::code(const std::string& mail) {
    std::smatch m;
    // Only six capitals or digits alone on a line indented by four spaces count, so such a run
    // inside a sentence is not taken for the code.
    static const std::regex re("\r\n    ([A-Z0-9]{6})\r\n");
    return std::regex_search(mail, m, re) ? m[1].str() : std::string();
}

std::int64_t ServerFixture::countRows(const std::string& table) const {
    // The connection goes before the text that keys its statement cache.
    const std::string sql = "SELECT count(*) FROM " + table;
    auto db = gsrv::openDb(target(), 5000);
    gsrv::Query q = db->query(sql.c_str());
    return q.next() ? q.integer(0) : -1;
}

void ServerFixture::setProgress(const std::string& key, int lvl, int skillPoints) {
    auto db = gsrv::openDb(target(), 5000);
    gsrv::Query q =
        db->query("UPDATE users SET lvl = ?, xp = 0, skill_avail = ? WHERE key_hash = ? RETURNING id");
    q.bind(1, lvl).bind(2, skillPoints).bind(3, gsrv::secretHash(key));
    EXPECT_TRUE(q.next()) << "no player holds that key";
}

std::vector<std::string> ServerFixture::logLines() const {
    std::lock_guard<std::mutex> lock(log_->mutex);
    return log_->lines;
}

}  // namespace gstest

// Test harness: a server started in-process on a free loopback port, with a temporary database and
// outbox, a clock the test moves, the log captured, and a small HTTP client.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Server.h"

namespace gstest {

using Json = nlohmann::json;

// A folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct HttpReply {
    int status = 0;
    std::string body;
    std::string contentType;
    Json json;  // discarded (null) when the body is not JSON
};

// One GET on a fresh connection; target is sent as it is.
HttpReply httpGet(unsigned short port, const std::string& target);
// Raw bytes on a fresh connection; returns what the server answered until it closed.
std::string rawExchange(unsigned short port, const std::string& bytes);

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& p);

// Percent-encodes a text argument as the client does.
std::string encodeSegment(const std::string& text);

// The PostgreSQL run: the test cluster's URL, or nothing with why (the run skips, saying so). Outside that
// run: nothing and an empty reason.
std::optional<std::string> testPostgresUrl(std::string& skipReason);
// A fresh schema of the test cluster, as a database URL whose connections work in it alone.
std::string freshPostgresSchema(const std::string& clusterUrl);

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (again) on the same database and outbox; adjust is applied to the configuration first.
    void startServer(const std::function<void(gsrv::ServerConfig&)>& adjust = {});
    void stopServer();

    // GET kzrapi/v1/JSON/ followed by path.
    HttpReply api(const std::string& path);
    std::string newUser();
    Json profile(const std::string& key);

    std::vector<std::string> mails() const;  // outbox contents, oldest first
    std::string lastMailTo(const std::string& address) const;
    static std::string linkToken(const std::string& mail);
    static std::string code(const std::string& mail);

    // The database of this test: sqlite:FILE, or a schema of its own in the PostgreSQL test cluster.
    gsrv::DbTarget target() const;
    bool onPostgres() const { return !database_.empty(); }
    std::int64_t countRows(const std::string& table) const;
    // Puts a player straight at a level with points to spend, as if it had raced there.
    void setProgress(const std::string& key, int lvl, int skillPoints);
    std::vector<std::string> logLines() const;

    TempDir dir_;
    std::filesystem::path db_;
    std::string database_;  // the PostgreSQL run: this test's schema
    std::filesystem::path outbox_;
    std::shared_ptr<std::atomic<std::int64_t>> clock_ =
        std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
    std::unique_ptr<gsrv::Server> server_;
    unsigned short port_ = 0;
    struct LogStore {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<LogStore> log_ = std::make_shared<LogStore>();
};

}  // namespace gstest

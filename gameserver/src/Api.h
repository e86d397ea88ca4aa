// The game's requests: URL parsing, the checks on every argument, and the reply each request gets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"
#include "Mailer.h"

namespace gsrv {

// Per-day caps (UTC days).
struct Limits {
    int mailsPerAddressPerDay = 10;
    int mailsPerClientPerDay = 100;
    int newUsersPerClientPerDay = 1000;
    int wrongCodesPerAddressPerDay = 100;
    int wrongCodesPerClientPerDay = 50;
};

struct ApiConfig {
    bool adsOff = false;  // "scode" 333
    bool multiplayerButton = false;
    std::string publicUrl;  // put in mailed links, without a trailing "/"
    Limits limits;
    std::function<std::int64_t()> clock;  // Unix seconds
};

struct Reply {
    int status = 200;
    std::string body;
    bool html = false;
    std::string outcome;      // for the log: never a secret or an address
    std::vector<Mail> mails;  // sent once the transaction that made them has committed
};

// A request that changes the database: run by the single writer inside its transaction.
using WriteJob = std::function<Reply(Db& writer)>;

struct Routed {
    std::string endpoint;        // request name for the log ("-" when unknown)
    std::optional<Reply> reply;  // answered without the writer
    WriteJob job;                // otherwise
};

// Outside the game's requests: {"health":"ok"} while the server and its database answer, else 503.
inline constexpr std::string_view kHealthPath = "/health";

class Api {
public:
    explicit Api(ApiConfig config);

    // Reads go through the calling thread's reader connection; writes come back as a job.
    // DbError escapes from the reader path; the caller turns it into a 5xx reply.
    Routed route(std::string_view target, const std::string& client, Db& reader) const;

    // Housekeeping the writer runs from time to time: expired codes, tokens and counters.
    void purgeExpired(Db& writer) const;

    static Reply errorReply(int status, std::string_view reason);
    static Reply databaseError(const DbError& e);

private:
    ApiConfig config_;
};

// The faults of the request table (a name twice, no handler, an empty range...); checked at start.
std::vector<std::string> checkEndpointTable();
// The names of every request in the table.
std::vector<std::string> endpointNames();

// Splits a raw target at "/" and percent-decodes each segment ("+" stays as it is); nullopt on a bad escape.
std::optional<std::vector<std::string>> splitTarget(std::string_view target);

}  // namespace gsrv

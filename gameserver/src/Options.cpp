// Parses and checks the options; defaults put the data under $XDG_DATA_HOME/gruppetto (or ~/.local/share).
#include "Options.h"

#include <arpa/inet.h>

#include <charconv>

#include "Rules.h"

namespace gsrv {
namespace {

// Turns the argument list into a server configuration, one option at a time from left to right,
// and stops at the first mistake with a message in out.error. Small helpers check whole numbers,
// listen addresses and URL prefixes, while lambdas inside parseOptions fetch the value of the
// option at hand, from behind its "=" or from the next argument. Checks that involve several
// options, and the default paths, wait until the loop is over, because options may come in any
// order. The environment is read only through the getenv parameter, and only when no SQLite path
// was given.
bool parseInt(const std::string& s, int min, int max, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars skips no blanks and takes no plus sign, and end must reach the end of the text,
    // so "", " 4", "+4" and "4x" all fail. A number too large for int sets ec and fails as well.
    // out is written only on success, so a rejected value leaves the old one in place.
    if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return false;
    out = v;
    return true;
}

// An IPv6 address must stand in brackets, because its own colons would hide where the port begins:
// "[::1]:8470" gives host "::1" and port 8470. inet_pton takes numeric addresses only, so a name
// such as localhost is refused. host may already be overwritten when the result is false.
bool parseListen(const std::string& text, std::string& host, unsigned short& port) {
    std::size_t colon;
    if (!text.empty() && text.front() == '[') {
        std::size_t close = text.find(']');
        // The size test must come before text[close + 1] is read; "[::1]" without a port ends
        // here.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
        in6_addr a6{};
        if (inet_pton(AF_INET6, host.c_str(), &a6) != 1) return false;
    } else {
        // An IPv6 address without brackets fails below: "::1:8470" splits at the last colon into
        // "::1", which is no IPv4 address.
        colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        in_addr a4{};
        if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
    }
    int p = 0;
    if (!parseInt(text.substr(colon + 1), 0, 65535, p)) return false;
    port = static_cast<unsigned short>(p);
    return true;
}

bool plainUrl(const std::string& url, std::initializer_list<const char*> schemes) {
    bool schemeOk = false;
    for (const char* s : schemes) schemeOk = schemeOk || url.rfind(s, 0) == 0;
    if (!schemeOk) return false;
    // The loop variable is unsigned on purpose: as negative signed chars, bytes from 0x80 up would
    // count as <= ' ' and be refused.
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

// The defaults and option names are typed into this text, not taken from the configuration, so a
// change in parseOptions or in a default must be repeated here.
std::string usageText() {
    return "Usage: gruppetto-server [options]\n"
           "The game's own HTTP server (plain HTTP: put a TLS proxy in front of it on a public host).\n"
           "\n"
           "  --listen ADDR:PORT        address to listen on (default 127.0.0.1:8470; [::1]:PORT for IPv6)\n"
           "  --database DB             sqlite:PATH, or postgresql://USER@HOST:PORT/NAME for a database\n"
           "                            shared by several servers (default sqlite:, see --db)\n"
           "  --db FILE                 short for --database sqlite:FILE (default\n"
           "                            $XDG_DATA_HOME/gruppetto/server.db, or "
           "~/.local/share/gruppetto/server.db)\n"
           "  --migrate-from sqlite:PATH  copy that SQLite database into the empty one of --database, "
           "compare,\n"
           "                            and exit\n"
           "  --writers N               PostgreSQL: connections that run changes at once (default 4)\n"
           "  --outbox DIR              folder where every mail is written as an .eml file\n"
           "                            (default: the folder outbox next to the SQLite database, or in\n"
           "                            the data folder with PostgreSQL)\n"
           "  --public-url URL          address of this server as players reach it, put in mailed links\n"
           "                            (default http://ADDR:PORT of --listen)\n"
           "  --smtp URL                also send mails through this SMTP server (smtp:// or smtps://)\n"
           "  --smtp-credentials FILE   SMTP user name on the first line, password on the second\n"
           "  --mail-sender ADDR        sender of the mails (default noreply@gruppetto.localhost)\n"
           "  --ads-off                 tell clients to show no adverts (scode 333)\n"
           "  --multiplayer-button      tell clients to show the multiplayer button\n"
           "  --threads N               HTTP threads sharing one io_context (default 4)\n"
           "  --max-connections N       open connections at most (default 10000)\n"
           "  --trust-proxy             take the client address from X-Forwarded-For (for the per-client\n"
           "                            limits); only when a proxy you run is the sole way in\n"
           "  --mails-per-address N     mails to one address per day (default 10)\n"
           "  --mails-per-client N      mails asked for from one client address per day (default 100)\n"
           "  --new-users-per-client N  new users from one client address per day (default 1000)\n"
           "  --wrong-codes-per-address N  wrong connection codes for one address per day (default 100)\n"
           "  --wrong-codes-per-client N   wrong connection codes from one client address per day (default "
           "50)\n"
           "  --wal-limit-mb N          restart the write-ahead log at this size (default 32)\n"
           "  --sync-full               flush every commit to the disk before answering: nothing answered "
           "is\n"
           "                            lost even on a power cut (slower writes)\n"
           "  --quiet                   no log line per request (warnings and errors only)\n"
           "  --help                    show this text\n"
           "  --version                 show the version\n";
}

// The result is an error, a request for help or the version, or a finished config. In the first
// three cases the config may be half filled and lacks the default paths, so error, help and
// version must be looked at before it is used.
ParsedOptions parseOptions(const std::vector<std::string>& args,
                           const std::function<const char*(const char*)>& getenv) {
    ParsedOptions out;
    ServerConfig& c = out.config;
    bool dbGiven = false, outboxGiven = false;
    // fail returns a copy of out for the caller to return. The lambdas in the loop instead set
    // out.error themselves and report false, after which the caller returns out.
    auto fail = [&](std::string msg) {
        out.error = std::move(msg);
        return out;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string opt = args[i];
        std::string value;
        bool inlineValue = false;
        // Only the first "=" splits, so a value may contain more of them: "--db=a=b" gives "--db"
        // and "a=b". "--db=" counts as a given but empty value, which is why inlineValue is kept
        // apart from value.
        if (std::size_t eq = opt.find('='); opt.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = opt.substr(eq + 1);
            opt = opt.substr(0, eq);
            inlineValue = true;
        }
        auto flag = [&]() {
            if (inlineValue) out.error = opt + " takes no value";
            return !inlineValue;
        };
        // Without an inline value the next argument is consumed: ++i moves the loop past it, so it
        // is not read again as an option. It is taken whatever it looks like, even when it starts
        // with "--".
        auto take = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) {
                out.error = opt + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // dest is the config field itself; it keeps its default when the value is missing or out
        // of range.
        auto number = [&](int min, int max, int& dest) {
            if (!take()) return false;
            if (!parseInt(value, min, max, dest)) {
                out.error =
                    opt + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            return true;
        };
        // Returns at once, so later arguments and the checks after the loop play no part, and help
        // needs no HOME. A mistake in an earlier argument is still reported first.
        if (opt == "--help" || opt == "-h") {
            out.help = true;
            return out;
        } else if (opt == "--version") {
            out.version = true;
            return out;
        } else if (opt == "--listen") {
            if (!take()) return out;
            if (!parseListen(value, c.listenHost, c.listenPort))
                return fail("--listen needs ADDR:PORT, e.g. 127.0.0.1:8470");
        } else if (opt == "--db") {
            if (!take()) return out;
            if (value.empty()) return fail("--db needs a file name");
            c.dbPath = value;
            dbGiven = true;
        } else if (opt == "--database") {
            if (!take()) return out;
            std::string why;
            auto t = parseDbTarget(value, &why);
            if (!t) return fail("--database: " + why);
            // A SQLite target counts as --db, and the last one given wins. A PostgreSQL target is
            // kept as the text the user gave; from here on a non-empty c.database means that
            // PostgreSQL was chosen.
            if (t->engine == Engine::Sqlite) {
                c.dbPath = t->file;
                dbGiven = true;
            } else {
                c.database = value;
            }
        } else if (opt == "--migrate-from") {
            if (!take()) return out;
            auto t = parseDbTarget(value);
            // An unreadable target and a PostgreSQL one get the same message, so no reason is
            // asked for.
            if (!t || t->engine != Engine::Sqlite) return fail("--migrate-from needs sqlite:PATH");
            out.migrateFrom = t->file;
        } else if (opt == "--writers") {
            if (!number(1, 64, c.writers)) return out;
        } else if (opt == "--outbox") {
            if (!take()) return out;
            if (value.empty()) return fail("--outbox needs a folder");
            c.outbox = value;
            outboxGiven = true;
        } else if (opt == "--public-url") {
            if (!take()) return out;
            if (!plainUrl(value, {"http://", "https://"}))
                return fail("--public-url needs an http:// or https:// URL");
            c.publicUrl = value;
        } else if (opt == "--smtp") {
            if (!take()) return out;
            if (!plainUrl(value, {"smtp://", "smtps://"}))
                return fail("--smtp needs an smtp:// or smtps:// URL");
            c.smtpUrl = value;
        } else if (opt == "--smtp-credentials") {
            if (!take()) return out;
            c.smtpCredentials = value;
        } else if (opt == "--mail-sender") {
            if (!take()) return out;
            if (!validEmailAddress(value)) return fail("--mail-sender needs a plain e-mail address");
            c.mailSender = value;
        } else if (opt == "--ads-off") {
            if (!flag()) return out;
            c.adsOff = true;
        } else if (opt == "--multiplayer-button") {
            if (!flag()) return out;
            c.multiplayerButton = true;
        } else if (opt == "--quiet") {
            if (!flag()) return out;
            c.quiet = true;
        } else if (opt == "--wal-limit-mb") {
            int mb = 0;
            if (!number(1, 1 << 20, mb)) return out;
            // Megabytes become bytes: 32 gives 32 << 20 = 33554432. The cast comes before the
            // shift because the largest accepted value, 1 << 20, gives 2^40, too much for a 32-bit
            // int.
            c.walLimitBytes = std::int64_t(mb) << 20;
        } else if (opt == "--sync-full") {
            if (!flag()) return out;
            c.fullSync = true;
        } else if (opt == "--trust-proxy") {
            if (!flag()) return out;
            c.trustProxy = true;
        } else if (opt == "--threads") {
            if (!number(1, 256, c.threads)) return out;
        } else if (opt == "--max-connections") {
            if (!number(1, 1'000'000, c.maxConnections)) return out;
        } else if (opt == "--mails-per-address") {
            // The daily limits accept 0, while the thread, writer and connection counts start at
            // 1.
            if (!number(0, 1'000'000, c.limits.mailsPerAddressPerDay)) return out;
        } else if (opt == "--mails-per-client") {
            if (!number(0, 1'000'000, c.limits.mailsPerClientPerDay)) return out;
        } else if (opt == "--new-users-per-client") {
            if (!number(0, 100'000'000, c.limits.newUsersPerClientPerDay)) return out;
        } else if (opt == "--wrong-codes-per-address") {
            if (!number(0, 1'000'000, c.limits.wrongCodesPerAddressPerDay)) return out;
        } else if (opt == "--wrong-codes-per-client") {
            if (!number(0, 1'000'000, c.limits.wrongCodesPerClientPerDay)) return out;
        } else {
            return fail("unknown option " + opt + " (see --help)");
        }
    }
    // Checked after the loop so that --smtp may also follow --smtp-credentials.
    if (!c.smtpCredentials.empty() && c.smtpUrl.empty()) return fail("--smtp-credentials needs --smtp");
    if (!out.migrateFrom.empty() && c.database.empty())
        return fail("--migrate-from needs --database postgresql://...");
    // A SQLite --database sets dbGiven too, so naming both engines through --database also ends
    // here.
    if (!c.database.empty() && dbGiven) return fail("--db and a PostgreSQL --database exclude each other");
    // Runs with PostgreSQL as well, because the default outbox is derived from this path.
    if (!dbGiven) {
        std::filesystem::path data;
        const char* xdg = getenv("XDG_DATA_HOME");
        const char* home = getenv("HOME");
        // Only absolute paths count: an unset, empty or relative XDG_DATA_HOME is passed over and
        // HOME is tried. With /data the database becomes /data/gruppetto/server.db and the outbox
        // /data/gruppetto/outbox.
        if (xdg && *xdg == '/') {
            data = xdg;
        } else if (home && *home == '/') {
            data = std::filesystem::path(home) / ".local" / "share";
        } else {
            return fail("no data folder: set HOME or XDG_DATA_HOME, or give --db");
        }
        c.dbPath = data / "gruppetto" / "server.db";
    }
    // Next to the database, so that two servers on two databases never share one outbox.
    if (!outboxGiven) c.outbox = c.dbPath.parent_path() / "outbox";
    // Must stay after the outbox default: with dbPath already empty, the outbox would become the
    // relative path "outbox".
    if (!c.database.empty()) c.dbPath.clear();
    return out;
}

}  // namespace gsrv

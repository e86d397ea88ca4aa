// The server's log: one line per request and per notable event; never a key, code, token or address.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace gsrv {

class Logger {
public:
    using Sink = std::function<void(std::string_view line)>;

    // An empty sink writes to stderr with a UTC time stamp.
    explicit Logger(Sink sink = {}, bool quiet = false);

    // Per-request lines; dropped in quiet mode.
    void info(std::string_view text);
    bool infoEnabled() const { return !quiet_; }
    // Start and stop: shown in quiet mode too.
    void notice(std::string_view text);
    void warning(std::string_view text);
    void error(std::string_view text);

private:
    void write(std::string_view level, std::string_view text);

    Sink sink_;
    bool quiet_;
    std::mutex mutex_;
};

}  // namespace gsrv

// Log lines to stderr or to a sink the tests read.
#include "Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace gsrv {

Logger::Logger(Sink sink, bool quiet) : sink_(std::move(sink)), quiet_(quiet) {}

void Logger::info(std::string_view text) {
    if (!quiet_) write("info", text);
}

void Logger::notice(std::string_view text) {
    write("notice", text);
}

void Logger::warning(std::string_view text) {
    write("warning", text);
}

void Logger::error(std::string_view text) {
    write("error", text);
}

// The line is put together before the lock is taken, so threads wait for each other only during
// the output itself.
void Logger::write(std::string_view level, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 40);
    // A sink gets the line without time stamp and line feed.
    if (!sink_) {
        std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm tm{};
        gmtime_r(&now, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
        line += stamp;
    }
    line += level;
    line += ": ";
    line += text;
    // Keeps lines of different threads from mixing. The sink runs under this lock, which is not
    // recursive, so it must not log through the same Logger.
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_) {
        sink_(line);
    } else {
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

}  // namespace gsrv

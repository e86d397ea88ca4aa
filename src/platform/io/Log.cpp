// Log sinks: stderr, the log file and an in-memory capture for tests.
#include "platform/io/Log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace eng {
namespace {
// Sends each log line to up to three independent sinks: stderr unless quiet, the log file if one
// is open, and the capture buffer while capture is on. All state is in these globals, and the
// level shortcuts end in Write. Write also tracks the file's size and calls Rotate before a line
// that would pass the limit.
FILE* g_file = nullptr;
std::string g_path;
long g_fileBytes = 0;
long g_maxBytes = Log::kDefaultMaxFileBytes;
bool g_quiet = false;
bool g_capture = false;
std::vector<LogEntry> g_captured;

const char* LevelTag(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "";
}
}  // namespace

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
    if (!g_quiet) {
        std::fprintf(stderr, "[%s] %.*s\n", LevelTag(level), static_cast<int>(text.size()), text.data());
    }
    if (g_file) {
        std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
        // The 5 counts the space and two brackets, the space after them and the newline. A
        // 19-character stamp, "info" and 10 characters of text give 38 bytes.
        const long line = static_cast<long>(std::strlen(stamp) + std::strlen(LevelTag(level)) + text.size() + 5);
        // An empty file is not rotated, so a single line longer than the limit is still written.
        if (g_fileBytes > 0 && g_fileBytes + line > g_maxBytes) Rotate();
        // Tested again because Rotate leaves g_file null when the new file cannot be opened.
        if (g_file) {
            const int written = std::fprintf(g_file, "%s [%s] %.*s\n", stamp, LevelTag(level),
                                             static_cast<int>(text.size()), text.data());
            std::fflush(g_file);
            if (written > 0) g_fileBytes += written;
        }
    }
    if (g_capture) g_captured.push_back({level, std::string(text)});
}

void Log::OpenFile(const std::string& path, long maxBytes) {
    CloseFile();
    g_path = path;
    g_maxBytes = maxBytes;
    g_file = std::fopen(path.c_str(), "a");
    if (!g_file) {
        // g_file is null here, so this warning reaches only stderr and the capture.
        Warning("Cannot open the log file " + path);
        return;
    }
    std::fseek(g_file, 0, SEEK_END);
    // Text from earlier runs counts towards the limit.
    g_fileBytes = std::ftell(g_file);
}

void Log::CloseFile() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    g_fileBytes = 0;
}

void Log::Rotate() {
    std::fclose(g_file);
    g_file = nullptr;
    const std::string older = g_path + ".1";
    std::rename(g_path.c_str(), older.c_str());
    g_file = std::fopen(g_path.c_str(), "w");
    g_fileBytes = 0;
}

void Log::SetQuiet(bool quiet) { g_quiet = quiet; }

void Log::StartCapture() {
    g_captured.clear();
    g_capture = true;
}

void Log::StopCapture() { g_capture = false; }

// Refers to the live buffer, so further captured lines or StartCapture can invalidate its
// elements.
const std::vector<LogEntry>& Log::Captured() { return g_captured; }

int Log::CountCaptured(std::string_view text) {
    int n = 0;
    for (const auto& e : g_captured)
        if (e.text == text) ++n;
    return n;
}

}  // namespace eng

// Log sinks: stderr, the log file and an in-memory capture for tests.
#include "platform/io/Log.h"

#include <cstdio>
#include <ctime>

namespace eng {
namespace {
FILE* g_file = nullptr;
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
        std::fprintf(g_file, "%s [%s] %.*s\n", stamp, LevelTag(level), static_cast<int>(text.size()),
                     text.data());
        std::fflush(g_file);
    }
    if (g_capture) g_captured.push_back({level, std::string(text)});
}

void Log::OpenFile(const std::string& path) {
    CloseFile();
    g_file = std::fopen(path.c_str(), "a");
    if (!g_file) Warning("Cannot open the log file " + path);
}

void Log::CloseFile() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

void Log::SetQuiet(bool quiet) { g_quiet = quiet; }

void Log::StartCapture() {
    g_captured.clear();
    g_capture = true;
}

void Log::StopCapture() { g_capture = false; }

const std::vector<LogEntry>& Log::Captured() { return g_captured; }

int Log::CountCaptured(std::string_view text) {
    int n = 0;
    for (const auto& e : g_captured)
        if (e.text == text) ++n;
    return n;
}

}  // namespace eng

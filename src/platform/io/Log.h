// Log: information, warning and error lines to stderr and to a log file in the data folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eng {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
};

class Log {
public:
    static void Info(std::string_view text);
    static void Warning(std::string_view text);
    static void Error(std::string_view text);
    static void Write(LogLevel level, std::string_view text);

    // Opens (appends to) the log file; until then lines only go to stderr. Past maxBytes the file
    // becomes path + ".1" (the one older file kept) and a new one starts, so that a game left running
    // offline cannot fill the disk.
    static constexpr long kDefaultMaxFileBytes = 4L << 20;
    static void OpenFile(const std::string& path, long maxBytes = kDefaultMaxFileBytes);
    static void CloseFile();
    // Silences stderr (the simulator's JSON output, noisy tests); the file and capture still get lines.
    static void SetQuiet(bool quiet);

    // Tests read what was logged through the capture buffer.
    static void StartCapture();
    static void StopCapture();
    static const std::vector<LogEntry>& Captured();
    static int CountCaptured(std::string_view text);

private:
    static void Rotate();
};

}  // namespace eng

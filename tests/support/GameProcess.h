// Running the real game program from a test: under a virtual X server of the run's own, and, when a
// run fails, everything that says why (its exit status, its stderr, the end of its log).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The start of a shell command that runs what follows it against a fresh virtual X server.
inline std::string WithDisplay(const std::string& screen = "1080x1920x24") {
    return GRUPPETTO_SOURCE_DIR "/tests/support/with-display -s \"-screen 0 " + screen + "\" ";
}

// std::system's result as a shell would report it: the exit status, or 128 + the signal.
inline int ExitStatus(int systemResult) {
    if (systemResult == -1) return -1;
    if (WIFEXITED(systemResult)) return WEXITSTATUS(systemResult);
    if (WIFSIGNALED(systemResult)) return 128 + WTERMSIG(systemResult);
    return -1;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The last `lines` lines of a file, or a note that it is missing.
inline std::string Tail(const std::filesystem::path& p, int lines = 40) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) return "(no " + p.string() + ")\n";
    const std::string text = ReadFile(p);
    size_t at = text.size();
    if (at > 0 && text[at - 1] == '\n') --at;
    for (int n = 0; at > 0; --at)
        if (text[at - 1] == '\n' && ++n == lines) break;
    return text.substr(at);
}

// A failed run told in full, for a test's failure message.
inline std::string Report(int status, const std::string& err, const std::filesystem::path& dataDir) {
    std::string r = "exit status " + std::to_string(status);
    if (status > 128 && status < 160) r += " (signal " + std::to_string(status - 128) + ")";
    if (status == 125) r += " (the virtual X server did not start)";
    r += "\n--- stderr ---\n" + (err.empty() ? std::string("(empty)\n") : err);
    r += "--- end of gruppetto.log ---\n" + Tail(dataDir / "gruppetto.log");
    return r;
}

}  // namespace testsupport

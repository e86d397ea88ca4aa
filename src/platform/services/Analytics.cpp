// Appends design events to the data folder's analytics.jsonl.
#include "platform/services/Analytics.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/io/Application.h"

namespace eng {
namespace {
// Keeps every design event in memory and, once Initialize has run, also appends it to a file as
// one JSON object per line. Reset empties the memory and turns writing off, but leaves the file as
// it is.
bool g_init = false;
std::vector<Analytics::Event> g_sent;
}  // namespace

void Analytics::Initialize() { g_init = true; }
bool Analytics::initialized() { return g_init; }

void Analytics::NewDesignEvent(const std::string& name, float value) {
    // Stored before the check, so Sent also lists events that were never written.
    g_sent.push_back({name, value});
    if (!g_init) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    nlohmann::json j = {{"ts_ms", ms}, {"event", name}, {"value", value}};
    std::string line = j.dump() + "\n";
    std::string path = Application::persistentDataPath() + "/analytics.jsonl";
    // Append mode keeps earlier runs' lines; if opening fails, the event stays in memory only.
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        // One line, one write: no stream buffer to allocate for it.
        std::setvbuf(f, nullptr, _IONBF, 0);
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

const std::vector<Analytics::Event>& Analytics::Sent() { return g_sent; }

void Analytics::Reset() {
    g_init = false;
    g_sent.clear();
}

}  // namespace eng

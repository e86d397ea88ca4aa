// Data folder, language detection and the settings file.
#include "platform/io/Application.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/io/Log.h"

namespace eng {
namespace fs = std::filesystem;

namespace {
// Empty means no folder has been chosen yet: persistentDataPath() then fills it with the default,
// while an earlier SetPersistentDataPath() call keeps that default from being worked out.
std::string g_dataPath;
std::optional<SystemLanguage> g_langOverride;
Settings g_settings;

// An empty variable counts as unset, and without HOME the path starts at the working folder. With
// XDG_DATA_HOME=/x the data folder is /x/gruppetto; with only HOME=/home/u it is
// /home/u/.local/share/gruppetto.
std::string HomeSub(const char* xdgVar, const char* fallback) {
    if (const char* x = std::getenv(xdgVar); x && *x) return std::string(x) + "/gruppetto";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + fallback + "/gruppetto";
}
}  // namespace

const std::string& Application::persistentDataPath() {
    if (g_dataPath.empty()) SetPersistentDataPath(HomeSub("XDG_DATA_HOME", ".local/share"));
    return g_dataPath;
}

void Application::SetPersistentDataPath(const std::string& path) {
    // Trailing separators go, but a lone "/" stays: "/tmp/a//" becomes "/tmp/a".
    g_dataPath = path;
    while (g_dataPath.size() > 1 && g_dataPath.back() == '/') g_dataPath.pop_back();
    std::error_code ec;
    // The error_code form reports a failure instead of throwing; the path stays set even then.
    fs::create_directories(g_dataPath, ec);
    if (ec) Log::Warning("Cannot create the data folder " + g_dataPath + ": " + ec.message());
}

SystemLanguage Application::systemLanguage() {
    if (g_langOverride) return *g_langOverride;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable with a value decides, even if its language is unknown: LC_ALL=C with
        // LANG=fr_FR gives Unknown.
        if (!v || !*v) continue;
        std::string s(v);
        if (s.rfind("fr", 0) == 0) return SystemLanguage::French;
        if (s.rfind("en", 0) == 0) return SystemLanguage::English;
        return SystemLanguage::Unknown;
    }
    return SystemLanguage::Unknown;
}

void Application::OverrideSystemLanguage(SystemLanguage lang) { g_langOverride = lang; }
void Application::ClearLanguageOverride() { g_langOverride.reset(); }
const char* Application::version() { return GRUPPETTO_VERSION; }

Settings& Settings::Get() { return g_settings; }

void Settings::ResetToDefaults() { g_settings = Settings{}; }

std::string Settings::DefaultPath() { return HomeSub("XDG_CONFIG_HOME", ".config") + "/settings.json"; }

// Lays the file's keys over the current settings without resetting them first, so a key the file
// lacks keeps what an earlier load gave it. A bad single value is skipped and the result is still
// true.
bool Settings::Load(const std::string& pathArg) {
    std::string path = pathArg.empty() ? DefaultPath() : pathArg;
    std::error_code ec;
    // Having no settings file is normal, so it gives no warning.
    if (!fs::exists(path, ec)) return true;
    std::ifstream in(path);
    // With exceptions off, a syntax error or an empty file yields a discarded value, caught below.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        Log::Warning("The settings file " + path + " is not a JSON object; using the defaults.");
        return false;
    }
    auto str = [&](const char* key, std::string& out) {
        if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
    };
    str("server_base_url", g_settings.serverBaseUrl);
    str("ad_unit_id", g_settings.adUnitId);
    str("mail_sender", g_settings.mailSender);
    // Zero passes only where the caller allows it: an advert may load in 0 seconds, but a time-out
    // of 0 is refused.
    auto seconds = [&](const char* key, double& out, bool zeroAllowed) {
        if (!j.contains(key)) return;
        if (j[key].is_number() && (j[key].get<double>() > 0 || (zeroAllowed && j[key].get<double>() == 0)))
            out = j[key].get<double>();
        else
            Log::Warning(std::string("The setting ") + key + " must be a positive number of seconds; ignored.");
    };
    seconds("http_timeout_seconds", g_settings.httpTimeoutSeconds, false);
    seconds("ad_load_seconds", g_settings.adLoadSeconds, true);
    seconds("ad_show_seconds", g_settings.adShowSeconds, false);
    if (j.contains("ad_fill")) {
        std::string fill = j["ad_fill"].is_string() ? j["ad_fill"].get<std::string>() : "";
        if (fill == "loads" || fill == "fails_to_load" || fill == "no_network")
            g_settings.adFill = fill;
        else
            Log::Warning("The setting ad_fill must be \"loads\", \"fails_to_load\" or \"no_network\"; ignored.");
    }
    return true;
}

}  // namespace eng

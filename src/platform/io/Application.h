// The app's place on the machine: persistent data folder, system language, settings file.
#pragma once

#include <string>

namespace eng {

enum class SystemLanguage { English, French, Unknown };

class Application {
public:
    // The persistent data folder (created on first use): --data-dir, else $XDG_DATA_HOME/gruppetto,
    // else ~/.local/share/gruppetto. Ends without a separator.
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(const std::string& path);
    // From LC_ALL, then LC_MESSAGES, then LANG: "fr..." French, "en..." English, else unknown.
    static SystemLanguage systemLanguage();
    static void OverrideSystemLanguage(SystemLanguage lang);  // tests
    static void ClearLanguageOverride();
    static const char* version();
};

// The game's settings, read once from $XDG_CONFIG_HOME/gruppetto/settings.json (else
// ~/.config/gruppetto/settings.json). Missing keys keep their defaults; the file is never written.
struct Settings {
    // Base address of the game server; ends in "kzrapi/v1/". Empty: the game runs its own.
    std::string serverBaseUrl;
    // Advert unit identifier handed to the advertising package.
    std::string adUnitId = "gruppetto-interstitial-1";
    // Sender of the server's validation mails, shown in the "check your mails" text.
    std::string mailSender = "noreply@gruppetto.localhost";
    // A request that has not completed after this many seconds fails as a network error.
    double httpTimeoutSeconds = 15.0;
    // The stand-in advertising package: what an advert load does ("loads", "fails_to_load": the
    // failure at once, "no_network": nothing ever), how long it takes and how long a card stays.
    std::string adFill = "loads";
    double adLoadSeconds = 1.0;
    double adShowSeconds = 5.0;

    static Settings& Get();
    // Reads the settings file at `path` (or the default location when empty); false with a warning
    // when the file exists but cannot be read.
    static bool Load(const std::string& path = "");
    static std::string DefaultPath();
    static void ResetToDefaults();
};

}  // namespace eng

// Language choice and text lookup.
#include "text/TextLanguage.h"

#include "platform/io/Application.h"
#include "platform/io/Log.h"

// Chooses a text table from the system language and answers lookups from it. CurrentLn has to be
// set before loadTln, which builds the French table for "FR" and the English one otherwise.
void TextLanguage::Awake() {
    switch (eng::Application::systemLanguage()) {
        case eng::SystemLanguage::French:
            eng::Log::Info("This system is in French. ");
            CurrentLn = "FR";
            break;
        case eng::SystemLanguage::English:
            eng::Log::Info("This system is in English. ");
            CurrentLn = "US";
            break;
        default:
            CurrentLn = "US";
            break;
    }
    loadTln();
}

void TextLanguage::loadTln() {
    const std::string& sender = eng::Settings::Get().mailSender;
    if (CurrentLn == "FR")
        tln = std::make_unique<TextLN_FR>(sender);
    else
        tln = std::make_unique<TextLN_US>(sender);
}

void TextLanguage::clearTln() { tln.reset(); }

void TextLanguage::setCurrentLn(const std::string& ln) {
    // Keeps the table, and pointers to it, when the language is unchanged.
    if (ln == CurrentLn) return;
    clearTln();
    // Codes other than "FR" become "US", so "DE" gives the English table.
    CurrentLn = (ln == "FR") ? "FR" : "US";
    loadTln();
}

std::string TextLanguage::getTextFor(int key) const {
    // Covers lookups made before a table is loaded.
    if (!tln) return std::string();
    return tln->getText(key);
}

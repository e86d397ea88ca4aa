// TextLanguage: picks the language once at start and serves the texts of the current table.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "text/TextLN.h"

class TextLanguage : public eng::Component {
public:
    // The text of `key` in the current language; "" when no table is loaded or out of range.
    std::string getTextFor(int key) const;
    std::string getCurrentLn() const { return CurrentLn; }
    void setCurrentLn(const std::string& ln);
    // The table in use (tests check that a same-language switch keeps it).
    const TextLN* currentTable() const { return tln.get(); }

    void Awake() override;

private:
    void loadTln();
    void clearTln();
    std::string CurrentLn = "US";
    std::unique_ptr<TextLN> tln;
};

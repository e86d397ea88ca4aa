// TextLanguage: the language chosen from the system, switches and lookups.
#include <gtest/gtest.h>

#include "platform/io/Application.h"
#include "platform/core/Engine.h"
#include "platform/io/Log.h"
#include "text/TextLanguage.h"

using namespace eng;

namespace {

// Checks which text table a TextLanguage component picks, how it changes table and what its
// lookups return. Each test gets a reset engine, default settings and a log that is quiet but
// captured. Make overrides the system language first and only then adds the component, so the
// choice is made from the override.
class TextLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Settings::ResetToDefaults();
        Log::SetQuiet(true);
        Log::StartCapture();
    }
    // The language override is cleared here so that one test's language does not carry into the
    // next.
    void TearDown() override {
        Application::ClearLanguageOverride();
        Log::StopCapture();
        Log::SetQuiet(false);
        Engine::Reset();
    }
    TextLanguage* Make(SystemLanguage lang) {
        Application::OverrideSystemLanguage(lang);
        return GameObject::Create("tl")->AddComponent<TextLanguage>();
    }
};

TEST_F(TextLanguageTest, SystemLanguagePicksTheTable) {
    struct Case {
        // A null logLine means that neither language line may be logged.
        SystemLanguage lang;
        const char* code;
        const char* logLine;
        const char* finish;
    } cases[] = {{SystemLanguage::French, "FR", "This system is in French. ", "BRAVO !"},
                 {SystemLanguage::English, "US", "This system is in English. ", "FINISH !"},
                 {SystemLanguage::Unknown, "US", nullptr, "FINISH !"}};
    for (auto& c : cases) {
        // Capture restarts for each case: the Unknown case expects no language line, and would
        // fail if the French and English cases' lines were still counted.
        Log::StartCapture();
        TextLanguage* tl = Make(c.lang);
        EXPECT_EQ(tl->getCurrentLn(), c.code);
        EXPECT_EQ(tl->getTextFor(40), c.finish);
        int french = Log::CountCaptured("This system is in French. ");
        int english = Log::CountCaptured("This system is in English. ");
        if (c.logLine)
            EXPECT_EQ(Log::CountCaptured(c.logLine), 1);
        else
            EXPECT_EQ(french + english, 0);
    }
}

TEST_F(TextLanguageTest, SwitchingLanguages) {
    TextLanguage* tl = Make(SystemLanguage::French);
    // The address is kept, not the text, to show that choosing the current language again does not
    // replace the table.
    const TextLN* table = tl->currentTable();
    tl->setCurrentLn("FR");
    EXPECT_EQ(tl->currentTable(), table);  // same language: same table object
    // "DE" has no table of its own here: the component goes to "US" instead of staying on French,
    // and French can still be chosen afterwards.
    tl->setCurrentLn("DE");
    EXPECT_EQ(tl->getCurrentLn(), "US");
    EXPECT_EQ(tl->getTextFor(0), "UPDATE THE GAME\nTO PLAY.");
    tl->setCurrentLn("FR");
    EXPECT_EQ(tl->getTextFor(7), "ASCENSION");
}

TEST_F(TextLanguageTest, LookupsOutOfRangeAndTheSenderSetting) {
    // The sender is set before the component exists, so the text is built with it whether the
    // setting is read at creation or at lookup.
    Settings::Get().mailSender = "mails@example.org";
    TextLanguage* tl = Make(SystemLanguage::English);
    EXPECT_EQ(tl->getTextFor(-1), "");
    EXPECT_EQ(tl->getTextFor(116), "");
    EXPECT_EQ(tl->getTextFor(TextLN_Index::LEVEL), tl->getTextFor(TextLN_Index::LVL));
    const std::string mails = tl->getTextFor(TextLN_Index::CHECK_YOUR_MAILS);
    EXPECT_EQ(mails.substr(mails.size() - std::string("sender: mails@example.org").size()),
              "sender: mails@example.org");
}

}  // namespace

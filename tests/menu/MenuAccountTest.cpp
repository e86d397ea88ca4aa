// Tests of the account panel: the view precedence, the code length rule, cancelling in both states,
// the choices kept until Back, and disconnecting against a scripted server (one new user, no request
// under the old or an empty key).
#include <gtest/gtest.h>

#include <regex>

#include "Support.h"
#include "content/menu/OnScreenKeyboard.h"
#include "menu/MenuAccount.h"
#include "platform/io/Application.h"
#include "progression/GameFixture.h"
#include "progression/Profile.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

namespace {

// The panel with every view, button, field and label it refers to, as the menu scene holds it.
MenuAccount* BuildPanel() {
    auto* panel = eng::GameObject::Create("MenuAccount");
    auto* m = panel->AddComponent<MenuAccount>();
    // SetParent puts the new object under its parent, which lets Caption() reach a button's label
    // from the button and lets the keyboard test look up keys by path below SV4.
    auto child = [&](eng::GameObject* parent, const std::string& name) {
        auto* go = eng::GameObject::Create(name);
        go->transform()->SetParent(parent->transform());
        return go;
    };
    auto label = [&](eng::GameObject* parent, const std::string& name) {
        return child(parent, name)->AddComponent<eng::Text>();
    };
    // The label child has to exist on each button: Caption() reads the caption from the first Text
    // found under it.
    auto button = [&](eng::GameObject* parent, const std::string& name) {
        auto* go = child(parent, name);
        label(go, "Text");
        return go->AddComponent<eng::Button>();
    };
    // Placeholder and text are two separate labels, so the hint can be checked without touching
    // what is typed.
    auto field = [&](eng::GameObject* parent, const std::string& name) {
        auto* go = child(parent, name);
        auto* f = go->AddComponent<eng::InputField>();
        f->placeholder = label(go, "Placeholder");
        f->textComponent = label(go, "Text");
        return f;
    };
    m->T_Title = label(panel, "T_Title");
    m->T_linkedto = label(panel, "T_linkedto");
    m->T_mail = label(panel, "T_mail");
    m->T_explainer = label(panel, "T_explainer");
    m->SV1 = child(panel, "SV1");
    m->T_or = label(m->SV1, "T_or");
    m->B_Restore = button(m->SV1, "B_Restore");
    m->B_link = button(m->SV1, "B_link");
    m->SV2 = child(panel, "SV2");
    m->IF_mail = field(m->SV2, "IF_mail");
    // This is the same Text object as the field's own placeholder, so checking IF_mail_placeholder
    // checks what the field itself shows.
    m->IF_mail_placeholder = m->IF_mail->placeholder.get();
    m->B_Ok = button(m->SV2, "B_Ok");
    m->B_Back = button(m->SV2, "B_Back");
    m->SV3 = child(panel, "SV3");
    m->B_resend = button(m->SV3, "B_resend");
    m->B_cancel = button(m->SV3, "B_cancel");
    m->B_refresh = button(m->SV3, "B_refresh");
    m->SV4 = child(panel, "SV4");
    m->IF_code = field(m->SV4, "IF_code");
    m->B_valcode = button(m->SV4, "B_valcode");
    m->B_cancelv4 = button(m->SV4, "B_cancelv4");
    m->SV5 = child(panel, "SV5");
    m->B_disconnect = button(m->SV5, "B_disconnect");
    return m;
}

// The flag is passed because captions are also read on views that are hidden at that moment:
// B_cancelv4 sits in SV4, which only one case of the view table opens.
std::string Caption(eng::Button* b) { return b->gameObject()->GetComponentInChildren<eng::Text>(true)->text; }

// The one view on show, "SV1" to "SV5", or every one on show joined.
std::string ShownView(MenuAccount& m) {
    // Names are joined rather than returned at the first match, so two open views give for
    // instance "SV1SV3" and none gives an empty string. Either one fails a comparison with a
    // single view name.
    std::string s;
    eng::GameObject* views[] = {m.SV1, m.SV2, m.SV3, m.SV4, m.SV5};
    for (int i = 0; i < 5; ++i)
        if (views[i]->activeSelf()) s += "SV" + std::to_string(i + 1);
    return s;
}

// Runs each test with English texts, a known user key and a fresh panel. Nothing is wired to the
// buttons and fields here, so the tests call the panel's handlers themselves or add the listener
// they need.
class MenuAccountTest : public GameFixture {
protected:
    void SetUp() override {
        // Set before the base class starts up, since the tests compare with literal English texts
        // such as "CONNECT" and "YOUR EMAIL". TearDown undoes the two steps in the opposite order.
        eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English);
        GameFixture::SetUp();
        // The key reappears as the last path segment of the link, connect and cancel requests,
        // which is how the tests see under which user a request was made.
        Player().UserKey = "0123456789abcdef0123456789abcdef";
        panel_ = BuildPanel();
    }
    void TearDown() override {
        GameFixture::TearDown();
        eng::Application::ClearLanguageOverride();
    }
    std::string T(int key) { return Root().TL->getTextFor(key); }
    // The text is stored before the event is raised, because the listeners added here ignore their
    // argument and call UpdateInputCode(), which has to find the new code in the field.
    void Type(eng::InputField* f, const std::string& s) {
        f->SetText(s);
        f->onValueChanged.Invoke(s);
    }

    MenuAccount* panel_ = nullptr;
};

TEST_F(MenuAccountTest, FirstRuleThatHoldsPicksTheView) {
    struct Case {
        std::string connectingTo, linked;
        bool validated;
        int click;  // 0 none, 1 link, 2 connect
        const char* view;
        int caption, explainer;
        std::string mail;
    };
    using K = TextLN_Index;
    // Read as an order of rules: a pending connection gives SV4, then a link gives SV3 or SV5
    // depending on validation, then a click gives SV2, and SV1 is left. In the last row "c@d" is
    // too short to count as pending while "a@b" is just long enough as a link, so the result is
    // SV5.
    const Case cases[] = {
        {"", "", false, 0, "SV1", K::NOT_LINKED, K::ACCOUNT_TEXT, ""},
        {"", "", false, 1, "SV2", K::LINKED, K::CHOSE_MAIL_TO_LINK, ""},
        {"", "", false, 2, "SV2", K::CONNECTING_TO, K::CHOSE_MAIL_TO_CONNECT, ""},
        {"", "a@b.fr", false, 1, "SV3", K::WAITING_VALIDATION, K::CLICK_VALIDATION_LINK_EMAIL, "a@b.fr"},
        {"", "a@b.fr", true, 2, "SV5", K::LINKED, K::ACCOUNT_LINKED_SAVED_AUTO, "a@b.fr"},
        // A pending connection comes before an existing link.
        {"c@d.fr", "a@b.fr", true, 0, "SV4", K::CONNECTING_TO, K::ENTER_VALIDATION_CODE_FROM_EMAIL, "c@d.fr"},
        // Three characters or fewer is no connection, two or fewer no link.
        {"c@d", "", false, 0, "SV1", K::NOT_LINKED, K::ACCOUNT_TEXT, ""},
        {"c@d", "a@", true, 0, "SV1", K::NOT_LINKED, K::ACCOUNT_TEXT, ""},
        {"c@d", "a@b", true, 0, "SV5", K::LINKED, K::ACCOUNT_LINKED_SAVED_AUTO, "a@b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("connectingTo '" + c.connectingTo + "' linked '" + c.linked + "' click " +
                     std::to_string(c.click));
        // A new panel for each row, because a click is remembered by the panel and would leak into
        // the next row. The player is shared instead, so its three fields are all assigned again.
        MenuAccount* m = BuildPanel();
        Player().connectingTo = c.connectingTo;
        Player().linked_to_mail = c.linked;
        Player().mail_validated = c.validated;
        if (c.click == 1) m->ClickV1Link();
        if (c.click == 2) m->ClickV1Connect();
        m->updateVal();
        EXPECT_EQ(ShownView(*m), c.view);
        // The state caption is expected with a leading dot, the explainer below it without one.
        EXPECT_EQ(m->T_linkedto->text, "." + T(c.caption));
        EXPECT_EQ(m->T_explainer->text, T(c.explainer));
        EXPECT_EQ(m->T_mail->text, c.mail);
        // The fixed texts are the same in every row, so they must be filled in whichever view is
        // open.
        EXPECT_EQ(m->T_Title->text, "ACCOUNT");
        EXPECT_EQ(Caption(m->B_Restore), "CONNECT");
        EXPECT_EQ(Caption(m->B_cancelv4), "CANCEL");
        EXPECT_EQ(m->IF_mail_placeholder->text, "YOUR EMAIL");
    }
}

TEST_F(MenuAccountTest, CodeViewOpensDisabledAndTheButtonWantsExactlySixCharacters) {
    Player().connectingTo = "c@d.fr";
    // Switched on first, so that finding it off afterwards proves updateVal() did it and not the
    // button's initial state.
    panel_->B_valcode->interactable = true;
    panel_->updateVal();
    EXPECT_FALSE(panel_->B_valcode->interactable);
    // Connects typing to the length check, which the bare fixture leaves unconnected.
    panel_->IF_code->onValueChanged.AddListener([this](const std::string&) { panel_->UpdateInputCode(); });
    // The order matters too: seven characters must switch off the button that six switched on. The
    // accented row is six characters but twelve bytes in UTF-8, so a check on the byte length
    // would refuse it.
    const std::pair<std::string, bool> cases[] = {
        {"ABCDE", false}, {"ABCDEF", true}, {"ABCDEFG", false}, {"", false}, {"ÉÉÉÉÉÉ", true}};
    for (const auto& [code, enabled] : cases) {
        Type(panel_->IF_code, code);
        EXPECT_EQ(panel_->B_valcode->interactable, enabled) << code;
    }
    // SetText is used here without Type(), and FinishedInputCode() is called by hand. The field
    // then holds the code that validate_connection() sends below.
    panel_->IF_code->SetText("QWERTY");
    panel_->FinishedInputCode();
    EXPECT_TRUE(panel_->B_valcode->interactable);
    ClearRequests();
    panel_->validate_connection();
    // The address comes from connectingTo and the code from the field. The @ is percent-encoded as
    // %40, and this request carries no user key.
    EXPECT_EQ(LastRequest(), "JSON/valConnectTo/c%40d.fr/QWERTY");
}

TEST_F(MenuAccountTest, TheOnScreenKeysTypeTheCodeAndErase) {
    Player().connectingTo = "c@d.fr";
    panel_->updateVal();
    // The keys are created under SV4 and write into IF_code. Each is found below by its path, such
    // as Keys/Key_Q.
    content::menu::BuildOnScreenKeyboard(*panel_->SV4, panel_->IF_code, content::menu::kCodeKeys, {0, 0});
    panel_->IF_code->onValueChanged.AddListener([this](const std::string&) { panel_->UpdateInputCode(); });
    auto key = [&](const std::string& name) {
        panel_->SV4->transform()->Find("Keys/Key_" + name)->gameObject()->GetComponent<eng::Button>()->Click();
    };
    // Five keys give "Q7ZA0", one short of a full code. M makes it six and enables the button,
    // then Erase takes the last character off and disables it again. Type() is not used, so the
    // keys themselves must raise the field's change event.
    for (const char* k : {"Q", "7", "Z", "A", "0"}) key(k);
    EXPECT_EQ(panel_->IF_code->text(), "Q7ZA0");
    EXPECT_FALSE(panel_->B_valcode->interactable);
    key("M");
    EXPECT_TRUE(panel_->B_valcode->interactable);
    key("Erase");
    EXPECT_EQ(panel_->IF_code->text(), "Q7ZA0");
    EXPECT_FALSE(panel_->B_valcode->interactable);
}

TEST_F(MenuAccountTest, CancellingDropsAWaitingLinkAtOnceButAPendingConnectionOnlyByTheReply) {
    // Only the address is set and mail_validated stays false, which is the waiting state SV3.
    Player().linked_to_mail = "a@b.fr";
    panel_->updateVal();
    ASSERT_EQ(ShownView(*panel_), "SV3");
    ClearRequests();
    panel_->B_cancel->Click();  // unbound in this fixture: the handler is the scene's to wire
    panel_->cancel_linking();
    EXPECT_EQ(LastRequest(), "JSON/cancelEmailLinking/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Player().linked_to_mail, "");
    EXPECT_FALSE(Player().mail_validated);

    // With a connection pending and a validated link both present, cancelling has to pick the
    // connection and leave the link alone.
    Player().connectingTo = "c@d.fr";
    Player().linked_to_mail = "a@b.fr";
    Player().mail_validated = true;
    panel_->cancel_linking();
    EXPECT_EQ(LastRequest(), "JSON/cancelConnectTo/0123456789abcdef0123456789abcdef");
    // No reply arrives in this test, so the pending address must still be there after the request
    // is made.
    EXPECT_EQ(Player().connectingTo, "c@d.fr");
    EXPECT_EQ(Player().linked_to_mail, "a@b.fr");
    // Both kinds of cancelling are recorded under the same event name, one for each call of
    // cancel_linking().
    EXPECT_EQ(Events("CancelLinking"), 2);
}

TEST_F(MenuAccountTest, OkLinksOrConnectsByTheChoiceWhichStaysUntilBack) {
    panel_->ClickV1Link();
    // The slash in the address is deliberate: it must go out as %2F, or the server would see one
    // path segment too many.
    panel_->IF_mail->SetText("a/b@c.fr");
    ClearRequests();
    panel_->ClickV2Ok();
    EXPECT_EQ(LastRequest(), "JSON/linkAccountEmail/a%2Fb%40c.fr/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Events("LinkAccount"), 1);
    // Refused by the server: the address view of the same choice stays.
    panel_->updateVal();
    EXPECT_EQ(ShownView(*panel_), "SV2");
    EXPECT_EQ(panel_->T_explainer->text, T(TextLN_Index::CHOSE_MAIL_TO_LINK));

    // Both chosen: linking comes first.
    panel_->ClickV1Connect();
    panel_->ClickV2Ok();
    // Requests were cleared before the first OK, so two means one for each press. connectingTo
    // still being empty shows that the second press linked again and did not connect.
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Player().connectingTo, "");

    panel_->ClickV2Back();
    EXPECT_EQ(ShownView(*panel_), "SV1");
    // Back has dropped both choices, so although the field still holds an address, OK must not add
    // a third request.
    panel_->ClickV2Ok();  // no choice: nothing
    EXPECT_EQ(Requests().size(), 2u);

    panel_->ClickV1Connect();
    panel_->IF_mail->SetText("c@d.fr");
    panel_->ClickV2Ok();
    EXPECT_EQ(LastRequest(), "JSON/connectTo/c%40d.fr/0123456789abcdef0123456789abcdef");
    // Pending at once, before any reply.
    EXPECT_EQ(Player().connectingTo, "c@d.fr");
    EXPECT_EQ(Events("ConnectAccount"), 1);
}

// [SECTION] Disconnecting, against a scripted server

TEST(MenuAccountDisconnect, OneNewUserAndNoRequestUnderTheOldOrAnEmptyKey) {
    // This test starts a whole game instead of using the fixture, so it sets the language and
    // shuts everything down itself.
    eng::Application::OverrideSystemLanguage(eng::SystemLanguage::English);
    const std::string oldKey(32, 'a'), newKey(32, 'b');
    std::atomic<int> newUsers{0};
    stest::FakeServer server([&](const std::string& target) -> std::optional<std::string> {
        if (target.find("/JSON/NewUser/") != std::string::npos) {
            // The post-increment lets the first registration see 0 and get oldKey, while later
            // ones get newKey. The name is built after the increment, so the two users are player1
            // and player2.
            const std::string key = newUsers++ == 0 ? oldKey : newKey;
            return stest::FakeServer::Response(
                200, R"({"api":"v1","uKey":")" + key + R"(","uName":"player)" + std::to_string(newUsers) + "\"}");
        }
        return stest::FakeServer::Response(200, R"({"api":"v1","ok":"ok"})");
    });
    stest::TempDir dir;
    stest::StartGame(dir.str(), server.BaseUrl());
    GameRoot* root = GameRoot::Instance();
    KZRAPI* api = root->KzrApi.get();
    Profile* p = root->PlayerProfile.get();
    // All three conditions are needed: the queue can be empty while its last request is still
    // awaiting an answer, and identification has to be complete as well.
    auto settled = [&] { return api->identified_on_server && api->wReqs.empty() && !api->WaitingRequest; };
    ASSERT_TRUE(stest::RunUntil(settled));
    ASSERT_EQ(p->UserKey, oldKey);

    MenuAccount* m = BuildPanel();
    p->linked_to_mail = "a@b.fr";
    p->mail_validated = true;
    m->updateVal();
    ASSERT_EQ(ShownView(*m), "SV5");
    // Marks where the startup traffic ends. Requests from before the disconnect may rightly carry
    // the old key and are left out of the checks below.
    const size_t before = server.Targets().size();
    // Queued under the old key, then the press, a second press, and a request made meanwhile.
    api->AddRequest(api->Url("getRacesLocalRecord", {p->UserKey}));
    m->disconnect();
    // Checked before another frame runs, so the panel must return to SV1 without waiting for the
    // server.
    EXPECT_EQ(ShownView(*m), "SV1");
    m->disconnect();
    // The URL is built from whatever key the profile holds in the middle of the change. It must
    // not reach the server with an empty last segment.
    api->AddRequest(api->Url("getRacesLocalRecord", {p->UserKey}));
    ASSERT_TRUE(stest::RunUntil(settled));

    EXPECT_EQ(p->UserKey, newKey);
    // The key on disk must change as well as the one in memory, or the next start would come back
    // as the old user.
    EXPECT_EQ(stest::StoredKey(dir.str()), newKey);
    const std::vector<std::string> all = server.Targets();
    const std::vector<std::string> after(all.begin() + static_cast<long>(before), all.end());
    int newUserCount = 0;
    for (const std::string& t : after) {
        SCOPED_TRACE(t);
        // The comparison adds 1 for a registration and 0 otherwise. The total must be 1 despite
        // the two presses.
        newUserCount += t.find("/JSON/NewUser/") != std::string::npos;
        EXPECT_EQ(t.find(oldKey), std::string::npos);
        // The $ anchors the match at the end of the target, so it only hits a URL whose key
        // segment is empty.
        EXPECT_FALSE(std::regex_search(t, std::regex("/JSON/getRacesLocalRecord/$")));
    }
    EXPECT_EQ(newUserCount, 1);
    // Besides not leaking a key, the records request must really go out, as the last one and under
    // the new key.
    EXPECT_EQ(after.back(), "/kzrapi/v1/JSON/getRacesLocalRecord/" + newKey);
    EXPECT_EQ(eng::Analytics::Sent().back().name, "DisconnectAccount");
    stest::StopGame();
    eng::Application::ClearLanguageOverride();
}

}  // namespace

// The menu table's rows of the account screen: the state caption and address over five views (start,
// address entry, waiting for validation, code entry, linked), and the wiring of MenuAccount.
#include "content/menu/MenuTable.h"
#include "content/menu/OnScreenKeyboard.h"
#include "menu/MenuAccount.h"
#include "text/TextLN.h"

namespace content::menu {

namespace {

using K = TextLN_Index;

// Describes the account screen as a table of rows and connects the built objects to the
// MenuAccount component that runs them. The section hands the menu three things: the rows, a
// function that registers the operations their buttons and code field name, and a function that
// fills the component's pointers once the objects exist. Rows, operations and pointers are tied
// together by plain strings, so a renamed row or operation has to be changed in every place that
// spells it. The caption, address and explainer sit in a box outside the five view groups, of
// which only the first starts active.
constexpr eng::Color kField{0.96f, 0.96f, 0.97f, 1.0f};
// The disconnect button uses it too, although it is the only button of its view.
constexpr eng::Color kQuiet{0.35f, 0.38f, 0.45f, 0.95f};  // secondary buttons (back, cancel)
constexpr eng::Color kExplainer{0.88f, 0.9f, 0.94f, 1.0f};

// clang-format off
const Element kRows[] = {
    // The panel's controller lives on an object of its own, so it runs while its screen is hidden.
    {.name = "MenuAccount", .parent = "", .kind = Kind::Object},
    {.name = "S_Account", .parent = "AllPanel", .kind = Kind::Screen, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_AccountTitle", .parent = "S_Account", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -330}, .size = {960, 110}, .textKey = K::ACCOUNT,
     .color = kTitleColour, .fontSize = 72, .bold = true},
    {.name = "AccountBox", .parent = "S_Account", .kind = Kind::Image, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -640}, .size = {1000, 460}, .sprite = "box", .color = kBoxColour,
     .raycast = false},
    {.name = "T_linkedto", .parent = "AccountBox", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -60}, .size = {940, 70}, .textKey = K::NOT_LINKED,
     .color = kAccentColour, .fontSize = 46, .bold = true},
    {.name = "T_mail", .parent = "AccountBox", .kind = Kind::Label, .anchorMin = {0.5f, 1},
     .anchorMax = {0.5f, 1}, .position = {0, -130}, .size = {940, 60}, .text = "", .fontSize = 42},
    {.name = "T_explainer", .parent = "AccountBox", .kind = Kind::Label, .anchorMin = {0.5f, 0},
     .anchorMax = {0.5f, 0}, .position = {0, 145}, .size = {920, 260}, .textKey = K::ACCOUNT_TEXT,
     .color = kExplainer, .fontSize = 38},

    // Start: link this profile, or connect to an existing one.
    {.name = "SV1", .parent = "S_Account", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1}},
    {.name = "B_link", .parent = "SV1", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1000}, .size = {760, 140}, .textKey = K::LINK, .sprite = "button", .color = kButtonColour,
     .fontSize = 52, .bold = true, .op = "MenuAccount.ClickV1Link"},
    {.name = "T_or", .parent = "SV1", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1130}, .size = {400, 80}, .textKey = K::OR_PREP, .fontSize = 44, .bold = true},
    {.name = "B_Restore", .parent = "SV1", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1260}, .size = {760, 140}, .textKey = K::CONNECT, .sprite = "button",
     .color = kButtonColour, .fontSize = 52, .bold = true, .op = "MenuAccount.ClickV1Connect"},

    // Address entry, for either choice. High on the screen, so that an on-screen keyboard leaves it in view.
    {.name = "SV2", .parent = "S_Account", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "IF_mail", .parent = "SV2", .kind = Kind::Input, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -960}, .size = {940, 130}, .textKey = K::YOUR_EMAIL, .sprite = "field", .color = kField,
     .fontSize = 48},
    {.name = "B_AccountBack", .parent = "SV2", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-240, -1130}, .size = {440, 130}, .textKey = K::BACK, .sprite = "button", .color = kQuiet,
     .fontSize = 48, .bold = true, .op = "MenuAccount.ClickV2Back"},
    {.name = "B_Ok", .parent = "SV2", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {240, -1130}, .size = {440, 130}, .textKey = K::OK, .sprite = "button", .color = kButtonColour,
     .fontSize = 48, .bold = true, .op = "MenuAccount.ClickV2Ok"},

    // Waiting for the player to follow the mailed link.
    {.name = "SV3", .parent = "S_Account", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "B_refresh", .parent = "SV3", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1000}, .size = {760, 140}, .text = "", .sprite = "button", .color = kButtonColour,
     .fontSize = 52, .bold = true, .op = "MenuAccount.refresh_status"},
    {.name = "I_refresh", .parent = "B_refresh", .kind = Kind::Image, .anchorMin = {0.5f, 0.5f},
     .anchorMax = {0.5f, 0.5f}, .size = {96, 96}, .sprite = "icon_refresh", .raycast = false},
    {.name = "B_resend", .parent = "SV3", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-210, -1180}, .size = {400, 130}, .textKey = K::RE_SEND, .sprite = "button",
     .color = kButtonColour, .fontSize = 46, .bold = true, .op = "MenuAccount.resend_email"},
    {.name = "B_cancel", .parent = "SV3", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {210, -1180}, .size = {400, 130}, .textKey = K::CANCEL, .sprite = "button", .color = kQuiet,
     .fontSize = 46, .bold = true, .op = "MenuAccount.cancel_linking"},

    // The mailed code of a connection.
    {.name = "SV4", .parent = "S_Account", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "T_code", .parent = "SV4", .kind = Kind::Label, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-330, -960}, .size = {240, 130}, .text = "CODE", .fontSize = 46, .bold = true},
    {.name = "IF_code", .parent = "SV4", .kind = Kind::Input, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {110, -960}, .size = {560, 130}, .text = "", .sprite = "field", .color = kField,
     .fontSize = 56, .op = "MenuAccount.FinishedInputCode"},
    {.name = "B_cancelv4", .parent = "SV4", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {-240, -1130}, .size = {440, 130}, .textKey = K::CANCEL, .sprite = "button", .color = kQuiet,
     .fontSize = 48, .bold = true, .op = "MenuAccount.cancel_linking"},
    {.name = "B_valcode", .parent = "SV4", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {240, -1130}, .size = {440, 130}, .textKey = K::OK, .sprite = "button", .color = kButtonColour,
     .fontSize = 48, .bold = true, .op = "MenuAccount.validate_connection"},

    // Linked and validated.
    {.name = "SV5", .parent = "S_Account", .kind = Kind::Group, .anchorMin = {0, 0}, .anchorMax = {1, 1},
     .active = false},
    {.name = "B_disconnect", .parent = "SV5", .kind = Kind::Button, .anchorMin = {0.5f, 1}, .anchorMax = {0.5f, 1},
     .position = {0, -1000}, .size = {760, 140}, .textKey = K::DISCONNECT, .sprite = "button", .color = kQuiet,
     .fontSize = 52, .bold = true, .op = "MenuAccount.disconnect"},
};
// clang-format on

void RegisterOperations(Operations& ops) {
    // The same string as the name of the table's first row, the object on which Wire puts the
    // component.
    constexpr std::string_view o = "MenuAccount";
    // The first argument has to match a row's op text letter for letter. The ten names here cover
    // the ops in the table; a new op there needs its line here.
    ops.AddMember<MenuAccount>("MenuAccount.ClickV1Link", o, &MenuAccount::ClickV1Link);
    ops.AddMember<MenuAccount>("MenuAccount.ClickV1Connect", o, &MenuAccount::ClickV1Connect);
    ops.AddMember<MenuAccount>("MenuAccount.ClickV2Back", o, &MenuAccount::ClickV2Back);
    ops.AddMember<MenuAccount>("MenuAccount.ClickV2Ok", o, &MenuAccount::ClickV2Ok);
    // Named by the code field itself, not by a button. The address field has no op, so its text is
    // acted on through the OK button's ClickV2Ok.
    ops.AddMember<MenuAccount>("MenuAccount.FinishedInputCode", o, &MenuAccount::FinishedInputCode);
    ops.AddMember<MenuAccount>("MenuAccount.validate_connection", o, &MenuAccount::validate_connection);
    ops.AddMember<MenuAccount>("MenuAccount.resend_email", o, &MenuAccount::resend_email);
    ops.AddMember<MenuAccount>("MenuAccount.refresh_status", o, &MenuAccount::refresh_status);
    // Serves two buttons, B_cancel in the waiting view and B_cancelv4 in the code view, so a
    // change to it affects both.
    ops.AddMember<MenuAccount>("MenuAccount.cancel_linking", o, &MenuAccount::cancel_linking);
    ops.AddMember<MenuAccount>("MenuAccount.disconnect", o, &MenuAccount::disconnect);
}

// Looks up the built objects by row name and stores them in a new MenuAccount. Lookups use the
// name alone, without the parent, and the type asked for has to suit the row's kind: Text for a
// label, Button for a button, InputField for an input. Only the fields that are used further here
// are tested for null; the others are stored as they come.
void Wire(const Built& b) {
    eng::GameObject* go = b.object("MenuAccount");
    // Without the controller's object there is nothing to hold the pointers, so no keyboard or
    // listener is set up either.
    if (!go) return;
    // The pointers are still unset while AddComponent runs and are filled one by one below, so
    // nothing the component does at that moment may count on them.
    auto* m = go->AddComponent<MenuAccount>();
    // The field and the row differ in name here, as they do for B_Back and B_AccountBack below;
    // the string must follow the row.
    m->T_Title = b.get<eng::Text>("T_AccountTitle");
    m->T_linkedto = b.get<eng::Text>("T_linkedto");
    // Starts as an empty text in the table, since no address is known until the component supplies
    // one.
    m->T_mail = b.get<eng::Text>("T_mail");
    // The five groups SV1 to SV5 fill the whole screen and lie over one another, with their
    // buttons at similar heights, so two active at once would overlap. The table starts SV2 to SV5
    // inactive.
    m->SV1 = b.object("SV1");
    m->T_or = b.get<eng::Text>("T_or");
    m->B_Restore = b.get<eng::Button>("B_Restore");
    m->B_link = b.get<eng::Button>("B_link");
    m->SV2 = b.object("SV2");
    m->IF_mail = b.get<eng::InputField>("IF_mail");
    if (m->IF_mail) {
        m->IF_mail->contentType = eng::InputField::ContentType::EmailAddress;
        // Kept as a plain pointer beside the field, and read only inside this test because it goes
        // through IF_mail.
        m->IF_mail_placeholder = m->IF_mail->placeholder.get();
    }
    m->B_Ok = b.get<eng::Button>("B_Ok");
    m->B_Back = b.get<eng::Button>("B_AccountBack");
    m->SV3 = b.object("SV3");
    m->B_resend = b.get<eng::Button>("B_resend");
    m->B_cancel = b.get<eng::Button>("B_cancel");
    // Its caption is empty in the table; what the player sees on it is the child image I_refresh,
    // which the component gets no pointer to.
    m->B_refresh = b.get<eng::Button>("B_refresh");
    m->SV4 = b.object("SV4");
    m->IF_code = b.get<eng::InputField>("IF_code");
    m->B_valcode = b.get<eng::Button>("B_valcode");
    m->T_code = b.get<eng::Text>("T_code");
    m->B_cancelv4 = b.get<eng::Button>("B_cancelv4");
    m->SV5 = b.object("SV5");
    m->B_disconnect = b.get<eng::Button>("B_disconnect");
    // Belongs to the shared box, not to the fifth view, despite coming last here.
    m->T_explainer = b.get<eng::Text>("T_explainer");
    // Keys on the screen under both fields, for a player without a physical keyboard.
    if (m->SV2 && m->IF_mail) BuildOnScreenKeyboard(*m->SV2, m->IF_mail, kAddressKeys, {0, -1290});
    // Same place as the address keyboard but with the code's set of keys; the two belong to
    // different views, so they can share the spot.
    if (m->SV4 && m->IF_code) BuildOnScreenKeyboard(*m->SV4, m->IF_code, kCodeKeys, {0, -1290});
    // The code button follows every keystroke, not only the end of editing.
    if (m->IF_code) {
        // Taken from the component's own constant, so the field and the code that checks the entry
        // agree on the length.
        m->IF_code->characterLimit = MenuAccount::kCodeLength;
        // The listener is stored in the field and may be called long after Wire has returned, so
        // it captures a Ref and tests it before use instead of holding the bare pointer m.
        eng::Ref<MenuAccount> ref(m);
        // The new text passed in is ignored: UpdateInputCode takes no argument, and the component
        // has its own pointer to the field.
        m->IF_code->onValueChanged.AddListener([ref](const std::string&) {
            if (ref) ref->UpdateInputCode();
        });
    }
}

}  // namespace

// The section is made on the first call and lives until the program ends, so callers may keep the
// reference. Nothing is registered or wired here; the two functions are only handed over. Wire has
// to run after the rows are built, because it looks up their objects.
const Section& AccountScreenSection() {
    static const Section s{"AccountScreen", kRows, RegisterOperations, Wire};
    return s;
}

}  // namespace content::menu

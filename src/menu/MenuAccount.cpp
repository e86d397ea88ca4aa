// MenuAccount: views and handlers of the account panel. Handlers queue their request and leave the
// refresh to the reply, except the view switches, which need no server.
#include "menu/MenuAccount.h"

#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "menu/PanelText.h"
#include "platform/services/Analytics.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"
#include "text/TextLanguage.h"

namespace {

// A button's caption is the label among its children.
void SetCaption(eng::Button* b, int key) {
    // A missing button is skipped, and so is a button with no label below it, so updateVal can run
    // over all its buttons without checking each one.
    if (!b) return;
    if (auto* t = b->gameObject()->GetComponentInChildren<eng::Text>(true)) t->text = panel_text::Of(key);
}

// Null until the root exists and holds a profile. The pointer is borrowed from the root, so each
// handler fetches it afresh instead of keeping it.
Profile* Player() {
    GameRoot* root = GameRoot::Instance();
    return root ? root->PlayerProfile.get() : nullptr;
}

KZRAPI* Api() {
    GameRoot* root = GameRoot::Instance();
    return root ? root->KzrApi.get() : nullptr;
}

// Without an API the request is dropped and the caller is not told. Callers such as connect and
// cancel_linking change the profile after this call whether or not anything was queued.
void Queue(const std::string& name, std::initializer_list<std::string> args) {
    if (KZRAPI* api = Api()) api->AddRequest(api->Url(name, args));
}

std::string Typed(eng::InputField* f) {
    return f ? f->text() : std::string();
}

}  // namespace

int MenuAccount::ViewFor(const std::string& connectingTo, const std::string& linkedToMail,
                         bool mailValidated) const {
    // Short leftovers count as empty: "abc" is not pending here, and "ab" is not a link on the
    // next line.
    const bool pending = connectingTo.size() > 3;
    const bool linked = linkedToMail.size() > 2;
    if (pending) return 4;
    if (linked) return mailValidated ? 5 : 3;
    if (clickedLink || clickedRestore) return 2;
    return 1;
}

void MenuAccount::updateVal() {
    Profile* p = Player();
    // All five views go off first and the switch below turns one back on, so two can't overlap
    // whichever view was open before.
    for (eng::GameObject* v : {SV1.get(), SV2.get(), SV3.get(), SV4.get(), SV5.get()})
        panel_text::Show(v, false);
    SetCaption(B_Restore, TextLN_Index::CONNECT);
    SetCaption(B_link, TextLN_Index::LINK);
    SetCaption(B_resend, TextLN_Index::RE_SEND);
    SetCaption(B_disconnect, TextLN_Index::DISCONNECT);
    SetCaption(B_cancel, TextLN_Index::CANCEL);
    SetCaption(B_cancelv4, TextLN_Index::CANCEL);
    SetCaption(B_Back, TextLN_Index::BACK);
    SetCaption(B_Ok, TextLN_Index::OK);
    panel_text::Set(T_or, panel_text::Of(TextLN_Index::OR_PREP));
    panel_text::Set(IF_mail_placeholder, panel_text::Of(TextLN_Index::YOUR_EMAIL));
    // Blanked first because views 1 and 2 set no address; otherwise the one from an earlier view
    // would stay on screen.
    panel_text::Set(T_mail, "");
    panel_text::Set(T_Title, panel_text::Of(TextLN_Index::ACCOUNT));
    // With no profile the captions are in place but every view stays hidden, as there is no link
    // state to choose by.
    if (!p) return;

    // These defaults are the texts of view 1, which is why the default case sets neither.
    int caption = TextLN_Index::NOT_LINKED, explainer = TextLN_Index::ACCOUNT_TEXT;
    switch (ViewFor(p->connectingTo, p->linked_to_mail, p->mail_validated)) {
        case 4:
            panel_text::Show(SV4, true);
            // Entering or refreshing the code view disables the button; UpdateInputCode enables it
            // again once the code has the right length.
            if (B_valcode) B_valcode->interactable = false;
            caption = TextLN_Index::CONNECTING_TO;
            explainer = TextLN_Index::ENTER_VALIDATION_CODE_FROM_EMAIL;
            panel_text::Set(T_mail, p->connectingTo);
            break;
        case 5:
            panel_text::Show(SV5, true);
            caption = TextLN_Index::LINKED;
            explainer = TextLN_Index::ACCOUNT_LINKED_SAVED_AUTO;
            panel_text::Set(T_mail, p->linked_to_mail);
            break;
        case 3:
            panel_text::Show(SV3, true);
            caption = TextLN_Index::WAITING_VALIDATION;
            explainer = TextLN_Index::CLICK_VALIDATION_LINK_EMAIL;
            panel_text::Set(T_mail, p->linked_to_mail);
            break;
        case 2:
            panel_text::Show(SV2, true);
            caption = clickedLink ? TextLN_Index::LINKED : TextLN_Index::CONNECTING_TO;
            explainer = clickedLink ? TextLN_Index::CHOSE_MAIL_TO_LINK : TextLN_Index::CHOSE_MAIL_TO_CONNECT;
            break;
        default:
            panel_text::Show(SV1, true);
            break;
    }
    panel_text::Set(T_linkedto, panel_text::Caption(caption));
    panel_text::Set(T_explainer, panel_text::Of(explainer));
}

// The flag lives in the panel and not in the profile, so updateVal has to be called here for view
// 2 to appear. It stays set until ClickV2Back clears it.
void MenuAccount::ClickV1Link() {
    clickedLink = true;
    updateVal();
}

void MenuAccount::ClickV1Connect() {
    clickedRestore = true;
    updateVal();
}

void MenuAccount::ClickV2Back() {
    clickedLink = false;
    clickedRestore = false;
    updateVal();
}

// View 2 serves both purposes, and the flag set in view 1 decides which request its OK button
// sends. If both flags were set, linking would win, as it does for the texts in updateVal.
void MenuAccount::ClickV2Ok() {
    if (clickedLink)
        link_account();
    else if (clickedRestore)
        connect();
}

// The profile is left as it is: linked_to_mail is not filled in here, so the panel stays on view 2
// until the profile changes and is refreshed.
void MenuAccount::link_account() {
    Profile* p = Player();
    if (!p) return;
    Queue("linkAccountEmail", {Typed(IF_mail), p->UserKey});
    eng::Analytics::NewDesignEvent("LinkAccount", 1);
}

void MenuAccount::connect() {
    Profile* p = Player();
    if (!p) return;
    const std::string mail = Typed(IF_mail);
    Queue("connectTo", {mail, p->UserKey});
    // Stored at once because validate_connection sends this address with the code, after the input
    // field's view has gone. It also makes the next updateVal choose view 4, provided the address
    // is longer than 3 characters.
    p->connectingTo = mail;
    eng::Analytics::NewDesignEvent("ConnectAccount", 1);
}

void MenuAccount::UpdateInputCode() {
    // Counted in characters, not bytes: the field may hold any text.
    size_t n = 0;
    // In UTF-8 each byte after a character's first has the form 10xxxxxx, and the mask skips
    // those. "é12345" is 7 bytes but counts as 6, so it enables the button.
    for (unsigned char c : Typed(IF_code)) n += (c & 0xC0) != 0x80;
    if (B_valcode) B_valcode->interactable = n == kCodeLength;
}

void MenuAccount::FinishedInputCode() {
    UpdateInputCode();
}

void MenuAccount::validate_connection() {
    Profile* p = Player();
    if (!p) return;
    Queue("valConnectTo", {p->connectingTo, Typed(IF_code)});
    eng::Analytics::NewDesignEvent("ValidateConnexion", 1);
}

void MenuAccount::resend_email() {
    Profile* p = Player();
    if (!p) return;
    Queue("resendEmail", {p->linked_to_mail, p->UserKey});
    eng::Analytics::NewDesignEvent("ResendEmail", 1);
}

void MenuAccount::refresh_status() {
    Profile* p = Player();
    if (!p) return;
    Queue("checkLinkValidation", {p->UserKey});
    eng::Analytics::NewDesignEvent("RefreshStatus", 1);
}

void MenuAccount::cancel_linking() {
    Profile* p = Player();
    if (!p) return;
    // The same threshold as in ViewFor, so the cancel buttons of views 3 and 4 can share this
    // handler: view 4 cancels the connection, view 3 the link. The link is also cleared locally,
    // whereas connectingTo is left alone, so view 4 remains until something else empties it.
    if (p->connectingTo.size() > 3) {
        Queue("cancelConnectTo", {p->UserKey});
    } else {
        Queue("cancelEmailLinking", {p->UserKey});
        p->linked_to_mail.clear();
        p->mail_validated = false;
    }
    eng::Analytics::NewDesignEvent("CancelLinking", 1);
}

void MenuAccount::disconnect() {
    GameRoot* root = GameRoot::Instance();
    Profile* p = Player();
    KZRAPI* api = Api();
    if (!root || !p || !api) return;
    // A new anonymous profile is already on its way: a second one would orphan the first.
    if (!api->identified_on_server && p->UserKey.empty()) return;
    // The saved file and the profile are emptied before ResetIdentity, so the old key is gone from
    // both by the time a new identity is requested.
    if (root->IOLocalGameData) root->IOLocalGameData->EraseFileContent();
    p->ClearProfile();
    // The request routine asks for the one new user itself and drops what the old key had queued.
    api->ResetIdentity();
    eng::Analytics::NewDesignEvent("DisconnectAccount", 1);
    // The link is gone at once, so the linked view (and its button) goes too.
    updateVal();
}

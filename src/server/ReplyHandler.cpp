// KZRAPI::HandleReply: what each reply of the game server changes, dispatched on its keys.
#include "flow/GameRoot.h"
#include "menu/Menu.h"
#include "platform/io/Json.h"
#include "platform/io/Log.h"
#include "progression/IOLocalGameData.h"
#include "progression/Profile.h"
#include "server/KZRAPI.h"
#include "text/TextLN.h"
#include "text/TextLanguage.h"

using eng::Json;
using K = TextLN_Index;

namespace {

// The "connected" reply carries either a key or some other text in the same value, and its length
// alone tells them apart: exactly 32 bytes is taken as a key, any other length as a refused code.
constexpr size_t kUserKeyLength = 32;

// A value the handler needs as an integer; a missing or malformed one ends the handling.
int Int(const Json& reply, const std::string& key) {
    // Tested first so that an absent key is reported by its name in the warning that HandleReply
    // logs, and not as a number that failed to parse.
    if (!reply.Has(key)) throw ParseError("missing integer '" + key + "'");
    return ParseInt(reply[key].Text());
}

// Unlike Int, this does not test that the key is present.
std::string Text(const Json& reply, const std::string& key) {
    return reply[key].Text();
}

// The dispatch order: the first of these keys present in a reply is the one acted on.
const char* const kDispatchOrder[] = {
    "ok",
    "scode",
    "error",
    "UIDTaken",
    "uKey",
    "ReturningUser",
    "upgradeName",
    "linkAccount",
    "linkAccount_resendMail",
    "connectAccount",
    "linking",
    "connected",
    "cancelConnect",
    "GetraceRecord",
    "GetracesRecord",
};

// Popups and panel refreshes reach the menu only while a menu scene runs.
struct MenuCalls {
    GameRoot* root;

    Menu* menu() const { return root->GameMenu.get(); }
    void Popup(int titleKey, int msgKey, bool manualClose, int lifeSec) const {
        Menu* m = menu();
        // When either pointer is null the popup is dropped, not kept for later. Callers therefore
        // make their changes to the profile without depending on the popup.
        if (!m || !root->TL) return;
        // The leading "." is added to the title here, so callers pass plain text keys: MAIL_SENT
        // reaches ShowPopup as ".MAIL SENT" in English.
        m->ShowPopup("." + root->TL->getTextFor(titleKey), root->TL->getTextFor(msgKey), manualClose,
                     lifeSec);
    }
    // Takes the panel's update method as a member pointer, so that the null test for the menu
    // stands in one place for all the panels.
    void Refresh(void (Menu::*panel)()) const {
        if (Menu* m = menu()) (m->*panel)();
    }
};

// A record list "id-value:id-value..."; three characters or fewer (or absent) carry nothing.
void ApplyRecords(const std::string& list, void (GameRoot::*apply)(const std::string&), GameRoot* root) {
    if (list.size() <= 3) return;
    size_t begin = 0;
    while (true) {
        // Traced on "12-3050:13-2990": the colon is at 7, so "12-3050" is applied and begin
        // becomes 8; no colon follows, so the rest, "13-2990", is applied and the loop ends. Items
        // go out one by one, so those before a throwing item stay applied.
        size_t colon = list.find(':', begin);
        (root->*apply)(list.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
        if (colon == std::string::npos) break;
        begin = colon + 1;
    }
}

}  // namespace

// Works in three steps: note the protocol version, pick one action from the dispatch order, run
// its branch. Nothing is rolled back when a branch throws, so the order inside a branch decides
// what a malformed reply leaves changed.
void KZRAPI::HandleReply(const Json& reply) {
    if (!reply.IsObject()) return;
    GameRoot* root = GameRoot::Instance();
    if (!root || !root->PlayerProfile) return;
    Profile& p = *root->PlayerProfile;
    const MenuCalls ui{root};

    // Kept outside the dispatch because "api" can accompany any action. Any value but "v1" marks
    // the version as not current, yet the rest of the reply is still handled.
    if (reply.Has("api")) {
        root->ReceivedMsgFromServer = true;
        root->CurrentVersionIsOk = Text(reply, "api") == "v1";
    }

    std::string action;
    for (const char* key : kDispatchOrder)
        if (reply.Has(key)) {
            action = key;
            break;
        }
    // A reply that holds only "api", or no known key at all, ends here.
    if (action.empty()) return;
    const std::string value = Text(reply, action);

    try {
        if (action == "ok" || action == "error" || action == "UIDTaken") {
            // Acknowledgements and refusals the game takes no action on.
        } else if (action == "scode") {
            // Both integers are read before either flag changes, so a reply without
            // "showMultiPlayerButton" leaves the ads flag alone too.
            const int scode = Int(reply, "scode");
            const int multiplayer = Int(reply, "showMultiPlayerButton");
            // Each flag moves one way only here: 333 with 0 clears the ads flag and leaves the
            // multiplayer button as it was.
            if (scode == 333) root->showAds_scode = false;
            if (multiplayer == 1) root->showMultiplayerButton = true;
        } else if (action == "uKey") {
            p.UserKey = value;
            // Needed only after a reset, when requests may have been queued before the new key
            // existed.
            if (newUserAwaited_) GiveQueuedRequestsTheKey(value);
            newUserAwaited_ = false;
            // Starting values, in the order the ReturningUser branch uses: no races, skills or
            // points, colour 1, endurance 35, top speed 65, level 1, no xp.
            p.updatePlayerData(Text(reply, "uName"), 0, 0, 0, 0, 0, 1, 35, 65, 1, 0);
            p.updateBikeData(90, 90, 90, 90, 90, 90, 90);
            // Saved only once the key and the starting values are in the profile; an earlier save
            // would miss them.
            if (root->IOLocalGameData) root->IOLocalGameData->SaveFile();
            identified_on_server = true;
            ui.Refresh(&Menu::UpdateValMenuPlayer);
            ui.Refresh(&Menu::updateVal);
            ui.Refresh(&Menu::UpdateValMenuAccount);
        } else if (action == "ReturningUser" && value == "Signed elsewhere") {
            // The account now plays on another device: what is queued under its key is dropped, and the
            // pump asks for a new user at once instead of sending every later request with an empty key.
            ResetIdentity();
            ui.Popup(K::SIGNED_ELSEWHERE, K::SIGNED_ELSEWHERETXT, true, 10);
        } else if (action == "ReturningUser") {
            const std::string name = Text(reply, "uName");
            eng::Log::Info("Welcome back " + name);
            // All ten integers are read before the profile is touched, so one bad value leaves the
            // player data as it was.
            const int races = Int(reply, "nb_races"), sprint = Int(reply, "skill_sprint"),
                      climb = Int(reply, "skill_climb"), recov = Int(reply, "skill_recov"),
                      avail = Int(reply, "skill_avail"), colour = Int(reply, "rider_color"),
                      endurance = Int(reply, "skill_endurance"), maxspeed = Int(reply, "skill_maxspeed"),
                      lvl = Int(reply, "lvl"), xp = Int(reply, "xp");
            p.updatePlayerData(name, races, sprint, climb, recov, avail, colour, endurance, maxspeed, lvl,
                               xp);
            // The player data is already applied at this point: a bad bike value keeps it, but
            // skips the bike, the email and the identification.
            const int gears = Int(reply, "b_gears"), brakes = Int(reply, "b_brakes"),
                      saddle = Int(reply, "b_saddle"), handle = Int(reply, "b_handle"),
                      frame = Int(reply, "b_frame"), wheels = Int(reply, "b_wheels"),
                      tires = Int(reply, "b_tires");
            p.updateBikeData(gears, brakes, saddle, handle, frame, wheels, tires);
            const std::string email = Text(reply, "email");
            // The text "null" stands for no linked email, and likewise for "connectTo" below,
            // where it becomes an empty string.
            if (email == "null") {
                p.mail_validated = false;
                p.linked_to_mail.clear();
            } else {
                p.updateLinkedAccountStatus(Int(reply, "email_valid"), email);
            }
            const std::string connectTo = Text(reply, "connectTo");
            p.connectingTo = connectTo == "null" ? "" : connectTo;
            // Set after the last integer that can throw, so a malformed reply does not count as an
            // identification and the pump tries again.
            identified_on_server = true;
            newUserAwaited_ = false;
            ui.Refresh(&Menu::UpdateValMenuAccount);
            // Must follow the email step above, which has just refreshed mail_validated; tested
            // earlier, it would judge the previous state.
            if (reply.Has("linkValidation") && !p.mail_validated)
                ui.Popup(K::STILL_WAITING_VALIDATION, K::CHECK_YOUR_MAILS, true, 10);
            ui.Refresh(&Menu::updateVal);
        } else if (action == "upgradeName") {
            // A value other than these two changes nothing and shows nothing.
            if (value == "validated") {
                p.uName = Text(reply, "uName");
                ui.Refresh(&Menu::updateVal);
            } else if (value == "alreadyTaken") {
                ui.Popup(K::NAME_ALREADY_TAKEN, K::PICK_SOMETHING_ELSE, false, 3);
            }
        } else if (action == "linkAccount") {
            eng::Log::Info("Linked to :[" + value + "]");
            if (value == "error") {
                ui.Popup(K::EMAIL_ALREADY_USED, K::EMAIL_ALREADY_USED_TEXT, true, 10);
            } else {
                p.linked_to_mail = value;
                // A newly linked address starts unvalidated; a later ReturningUser reply can
                // report it as valid.
                p.mail_validated = false;
                ui.Refresh(&Menu::UpdateValMenuAccount);
                ui.Popup(K::MAIL_SENT, K::CHECK_YOUR_MAILS, true, 10);
            }
        } else if (action == "linkAccount_resendMail") {
            ui.Popup(K::MAIL_SENT, K::CHECK_YOUR_MAILS, true, 10);
        } else if (action == "connectAccount") {
            eng::Log::Info("ca:[" + value + "]");
            if (value == "error") {
                p.connectingTo.clear();
                ui.Popup(K::ERROR, K::ERROR_LINK_EMAIL, false, 3);
            } else {
                p.connectingTo = value;
                ui.Popup(K::MAIL_SENT, K::CHECK_YOUR_MAILS, true, 10);
            }
            // Shared by both outcomes, since connectingTo has changed in either case.
            ui.Refresh(&Menu::UpdateValMenuAccount);
        } else if (action == "linking") {
            p.linked_to_mail.clear();
            p.mail_validated = false;
            ui.Refresh(&Menu::UpdateValMenuAccount);
        } else if (action == "connected") {
            if (value.size() == kUserKeyLength) {
                // The old account's data is cleared before the new key is stored, so the key lands
                // on an emptied profile.
                p.ClearProfile();
                p.UserKey = value;
                if (root->IOLocalGameData) root->IOLocalGameData->SaveFile();
                // Only the key is taken from this reply. The request queued here brings the name,
                // skills, bike and email, through the ReturningUser branch.
                AddRequest(Url("ReturningUser", {value}));
                ui.Popup(K::WELCOME_BACK, K::GET_BACK_ON_YOUR_BIKE, false, 3);
            } else {
                ui.Popup(K::ERROR, K::EMAIL_CODE_MISMATCH, false, 3);
            }
        } else if (action == "cancelConnect") {
            // On any other value the pending connection stays, and the panel is redrawn from it.
            if (value == "ok") p.connectingTo.clear();
            ui.Refresh(&Menu::UpdateValMenuAccount);
        } else if (action == "GetraceRecord") {
            const int raceId = Int(reply, "raceId"), wr = Int(reply, "worldRecord"),
                      pr = Int(reply, "playerRecord");
            p.updateRaceData(raceId, wr, pr);
            ui.Refresh(&Menu::UpdateValMenuRace);
        } else if (action == "GetracesRecord") {
            // The races panel shows them as they come, also when a bad item stopped the lists part-way,
            // so that an open panel need not be reopened.
            try {
                // World records go first: a bad item among them also keeps the player's list from
                // being applied.
                ApplyRecords(Text(reply, "worldRecords"), &GameRoot::updateWR, root);
                ApplyRecords(Text(reply, "playerRecords"), &GameRoot::updatePR, root);
            } catch (const ParseError&) {
                ui.Refresh(&Menu::UpdateValMenuRace);
                // Passed on so that the outer handler still logs the reply as partly handled.
                throw;
            }
            ui.Refresh(&Menu::UpdateValMenuRace);
        }
    } catch (const ParseError& e) {
        // Only ParseError stops here. For a ReturningUser reply without "b_gears", for example,
        // the warning names that action and the missing key, while the new player data stays in
        // place.
        eng::Log::Warning("Reply \"" + action + "\" handled only in part: " + e.what());
    }
}

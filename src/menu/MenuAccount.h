// MenuAccount: the account panel: link this profile to an e-mail address, connect this device to the
// profile of an address with a mailed code, or disconnect. The view follows the profile's link state.
#pragma once

#include "menu/MenuPanel.h"
#include "platform/ui/UI.h"

// Views, first rule that holds (recomputed from the profile at every refresh):
//   SV4 code entry     a connection is pending (connectingTo longer than 3 characters)
//   SV5 linked         a link exists (linked_to_mail longer than 2) and is validated
//   SV3 waiting        a link exists, not yet validated
//   SV2 address entry  the player chose to link, or else to connect
//   SV1 start          otherwise
class MenuAccount : public MenuPanel {
public:
    eng::Ref<eng::Text> T_Title;
    eng::Ref<eng::Text> T_linkedto;
    eng::Ref<eng::Text> T_mail;
    eng::Ref<eng::GameObject> SV1;
    eng::Ref<eng::Text> T_or;
    eng::Ref<eng::Button> B_Restore;
    eng::Ref<eng::Button> B_link;

    eng::Ref<eng::GameObject> SV2;
    eng::Ref<eng::InputField> IF_mail;
    eng::Ref<eng::Text> IF_mail_placeholder;
    eng::Ref<eng::Button> B_Ok;
    eng::Ref<eng::Button> B_Back;
    eng::Ref<eng::GameObject> SV3;
    eng::Ref<eng::Button> B_resend;
    eng::Ref<eng::Button> B_cancel;
    eng::Ref<eng::Button> B_refresh;
    eng::Ref<eng::GameObject> SV4;
    eng::Ref<eng::InputField> IF_code;
    eng::Ref<eng::Button> B_valcode;
    eng::Ref<eng::Text> T_code;
    eng::Ref<eng::Button> B_cancelv4;
    eng::Ref<eng::GameObject> SV5;
    eng::Ref<eng::Button> B_disconnect;
    eng::Ref<eng::Text> T_explainer;

    static constexpr int kCodeLength = 6;

    void updateVal() override;

    void ClickV1Link();
    void ClickV1Connect();
    void ClickV2Back();
    void ClickV2Ok();
    void link_account();
    void connect();
    void UpdateInputCode();
    void FinishedInputCode();
    void validate_connection();
    void resend_email();
    void refresh_status();
    void cancel_linking();
    // Forgets this device's key and asks the server for one new anonymous profile; a second press
    // while that profile is on its way does nothing.
    void disconnect();

    // The view the profile's state asks for: 1 to 5 (SV1 to SV5).
    int ViewFor(const std::string& connectingTo, const std::string& linkedToMail, bool mailValidated) const;

private:
    bool clickedRestore = false;
    bool clickedLink = false;
};

// Text keys and the English and French text tables that they index.
#pragma once

#include <array>
#include <cstddef>
#include <string>

// Keys of the on-screen texts; each is the index of its text in both tables.
struct TextLN_Index {
    // Keys run from 0 to 115 without gaps or repeats, and each is a position in Tx. Renumbering or
    // inserting one means moving its text in both the English and the French list, or every text
    // after it shows under the wrong key.
    static constexpr int UPDATE_THE_GAME = 0;
    static constexpr int WAITING_FOR_SERVER = 1;
    static constexpr int LOADING = 2;
    static constexpr int PLAYER = 3;
    static constexpr int NAME = 4;
    static constexpr int RACES = 5;
    static constexpr int SPRINT = 6;
    static constexpr int CLIMB = 7;
    static constexpr int RECOVERY = 8;
    static constexpr int LEVEL = 9;
    static constexpr int POINTS_AVAIL = 10;
    static constexpr int BIKE = 11;
    static constexpr int UPGRADE = 12;
    static constexpr int ALPS = 13;
    static constexpr int WORLD = 14;
    static constexpr int PERSONAL = 15;
    static constexpr int AMATEUR = 16;
    static constexpr int SEMIPRO = 17;
    static constexpr int PRO = 18;
    static constexpr int START = 19;
    static constexpr int ACCOUNT = 20;
    static constexpr int LINKED = 21;
    static constexpr int NOT_LINKED = 22;
    static constexpr int CONNECTING_TO = 23;
    static constexpr int WAITING_VALIDATION = 24;
    static constexpr int YOUR_EMAIL = 25;
    static constexpr int CONNECT = 26;
    static constexpr int DISCONNECT = 27;
    static constexpr int LINK = 28;
    static constexpr int UNLINK = 29;
    static constexpr int CANCEL = 30;
    static constexpr int RE_SEND = 31;
    static constexpr int ACCOUNT_TEXT = 32;
    static constexpr int RESULTS = 33;
    // These four are consecutive and count down, so for n from 3 to 1 the key is 39 - n: 3 gives
    // 36, 1 gives 38, and GO follows at 39.
    static constexpr int POSITION = 34;
    static constexpr int TIME = 35;
    static constexpr int THREE = 36;
    static constexpr int TWO = 37;
    static constexpr int ONE = 38;
    static constexpr int GO = 39;
    static constexpr int FINISH = 40;
    static constexpr int INCLI = 41;
    static constexpr int WIND_EXP = 42;
    static constexpr int OK = 43;
    static constexpr int STILL_WAITING_VALIDATION = 44;
    // The one text that depends on a constructor argument. The table holds its own strings, so a
    // changed sender address appears only once a new table is built.
    static constexpr int CHECK_YOUR_MAILS = 45;
    static constexpr int NAME_ALREADY_TAKEN = 46;
    static constexpr int PICK_SOMETHING_ELSE = 47;
    static constexpr int EMAIL_ALREADY_USED = 48;
    static constexpr int EMAIL_ALREADY_USED_TEXT = 49;
    static constexpr int MAIL_SENT = 50;
    // A macro of this name, such as the one in the Windows header wingdi.h, would break this
    // declaration if it were included first.
    static constexpr int ERROR = 51;
    static constexpr int ERROR_LINK_EMAIL = 52;
    static constexpr int WELCOME_BACK = 53;
    static constexpr int GET_BACK_ON_YOUR_BIKE = 54;
    static constexpr int EMAIL_CODE_MISMATCH = 55;
    static constexpr int ONLINE_RACES = 56;
    static constexpr int RECORD = 57;
    static constexpr int BlockedAd = 58;
    // Not adjacent to ALPS: ALPS + 1 is 14, which is WORLD, so stage names can't be reached by
    // counting up from 13.
    static constexpr int ALPS_2 = 59;
    static constexpr int DownHill_1 = 60;
    static constexpr int DownHill_2 = 61;
    static constexpr int Mountain_1 = 62;
    static constexpr int Mountain_2 = 63;
    static constexpr int Mountain_3 = 64;
    static constexpr int SIGNED_ELSEWHERE = 65;
    static constexpr int SIGNED_ELSEWHERETXT = 66;
    static constexpr int CHOSE_MAIL_TO_LINK = 67;
    static constexpr int CHOSE_MAIL_TO_CONNECT = 68;
    static constexpr int CLICK_VALIDATION_LINK_EMAIL = 69;
    static constexpr int ENTER_VALIDATION_CODE_FROM_EMAIL = 70;
    static constexpr int ACCOUNT_LINKED_SAVED_AUTO = 71;
    static constexpr int OR_PREP = 72;
    static constexpr int BACK = 73;
    static constexpr int NB_STAGES = 74;
    static constexpr int NEW = 75;
    static constexpr int CHAMPIONSHIP = 76;
    static constexpr int CREATE = 77;
    static constexpr int STAGE = 78;
    static constexpr int POS = 79;
    static constexpr int RESIGN = 80;
    static constexpr int NEXT_STAGE = 81;
    static constexpr int EXP = 82;
    static constexpr int LVL = 83;
    static constexpr int SKILL_PTS = 84;
    static constexpr int SKILLS = 85;
    static constexpr int ENDURANCE = 86;
    static constexpr int MAXSPEED = 87;
    static constexpr int BONUS = 88;
    static constexpr int PTS_COST = 89;
    static constexpr int LVLUP_TITLE = 90;
    static constexpr int LVLUP_MSG = 91;
    static constexpr int SKILLMAX = 92;
    static constexpr int NOT_CONNECTED = 93;
    static constexpr int TIPS_CUR_SPEED = 94;
    static constexpr int TIPS_CUR_POS = 95;
    static constexpr int TIPS_TIMER = 96;
    static constexpr int TIPS_HANDLE = 97;
    static constexpr int TIPS_ROAD_INCLI = 98;
    static constexpr int TIPS_WIND_EXP = 99;
    static constexpr int TIPS_RACE_PROFILE = 100;
    static constexpr int TIPS_RACE_POSITION = 101;
    static constexpr int TIPS_GLOBAL_VIEW = 102;
    static constexpr int TIPS_WIND_DIR = 103;
    static constexpr int TIPS_P_ENERGY = 104;
    static constexpr int TIPS_P_EFFORT = 105;
    static constexpr int TIPS_EFF_ENERG = 106;
    static constexpr int TIPS_RED_C = 107;
    static constexpr int TIPS_NO_RED_C = 108;
    // Also the text of the race HUD's T_EnergyOut label, so rewording it changes the warning shown
    // when the rider's energy is spent.
    static constexpr int TIPS_EFF_ADV = 109;
    static constexpr int TIPS_WIND_STRAT = 110;
    static constexpr int TIPS_RED_A = 111;
    static constexpr int TIPS_RED_ARROW = 112;
    static constexpr int TIPS_WindDirW = 113;
    static constexpr int TIPS_WIND_ADV = 114;
    // The highest key. A new one would take 116, raise TextCount to 117 and need a text at the end
    // of both lists; the menu table test, which expects 116 to be unknown, would have to change
    // too.
    static constexpr int TIPS_TIPS = 115;
};

// A language table: the text of every key in one language.
class TextLN {
public:
    // Highest key plus one: 115 + 1 = 116. It is unsigned, so an int compared with it directly is
    // converted first: -5 becomes a huge value and counts as too large, not as below zero.
    static constexpr std::size_t TextCount = 116;

    // TextLanguage owns its table through a TextLN pointer, so deleting it must reach the derived
    // class to free the strings.
    virtual ~TextLN() = default;

    // The text of key index, or "" for an index outside the table.
    virtual std::string getText(int index) const = 0;
};

// The English table.
class TextLN_US : public TextLN {
public:
    // senderAddress ends the CHECK_YOUR_MAILS text: the address the game server mails from.
    explicit TextLN_US(const std::string& senderAddress);

    // Returns a copy, so a text already fetched stays valid after a language switch destroys the
    // table.
    std::string getText(int index) const override;

    // Const, so it is filled in the constructor's initializer and a table can't be reassigned;
    // switching language builds a new object. With too few texts the array still compiles: the
    // last entries become empty, and a gap in the middle shifts the later ones.
    const std::array<std::string, TextCount> Tx;
};

// The French table.
class TextLN_FR : public TextLN {
public:
    // senderAddress ends the CHECK_YOUR_MAILS text: the address the game server mails from.
    explicit TextLN_FR(const std::string& senderAddress);

    std::string getText(int index) const override;

    // Must keep the English order. Two swapped texts would go unnoticed by the HUD layout test,
    // which only checks that the texts it uses are not empty.
    const std::array<std::string, TextCount> Tx;
};

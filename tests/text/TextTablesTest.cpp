// Tests of the text keys and the English and French text tables.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "text/TextLN.h"

namespace {

// Compares the English and French tables with each other's size, with separately typed texts and
// with the index bounds. Each test builds its own tables, passing this sender to the constructor,
// and the mail text must end with it. Keys are plain ints that index a table's Tx, so a key that
// moves silently selects another text; the spot checks therefore pin numbers as well as wording.
const std::string kSender = "mailer@gruppetto.test";

// One key with its expected number and its text in both languages. The key comes from TextLN_Index
// while the number is typed by hand, so the two can disagree.
struct SpotCheck {
    int key;
    int value;  // the key's number, written out to catch a key that moved
    const char* english;
    const char* french;
};

// Expected texts typed in separately from the tables, so a slip in either shows here.
const SpotCheck kSpotChecks[] = {
    {TextLN_Index::UPDATE_THE_GAME, 0, "UPDATE THE GAME\nTO PLAY.", "VEUILLEZ METTRE A JOUR\nPOUR JOUER."},
    {TextLN_Index::WAITING_FOR_SERVER, 1, "WAITING FOR SERVER\nTO ANSWER.", "ATTENTE DE REPONSE\nDU SERVER."},
    {TextLN_Index::LOADING, 2, "loading ", "chargement "},
    {TextLN_Index::LEVEL, 9, "LVL", "LVL"},
    {TextLN_Index::AMATEUR, 16, "ROOKIE", "AMATEUR"},
    {TextLN_Index::STILL_WAITING_VALIDATION, 44, "STILL WAIING VALIDATION", "TOUJOURS EN ATTENTE VALIDATION"},
    {TextLN_Index::EMAIL_CODE_MISMATCH, 55, "EMAIL OR CODE DOESN'T MATCH.\nCAN'T CONNECT TO THE ACCOUNT.",
     "L'EMAIL ET LE CODE NE CORRESPONDENT PAS."},
    {TextLN_Index::BlockedAd, 58,
     "Here an ad should be playing to support the developper.\nPlease, show some support: don't play in "
     "flight mode.",
     "Ici il devrait y avoir une pub pour soutenir le developpeur.\nPenses a jouer sans mode avion pour "
     "participer !"},
    {TextLN_Index::SIGNED_ELSEWHERETXT, 66,
     "YOUR ACCOUNT HAS BEEN SIGNED IN ON ANOTHER DEVICE, YOU HAVE BEEN DISCONNECTED FROM THIS ONE.",
     "VOTRE COMPTE A ÉTÉ CONNECTÉ SUR UN AUTRE APPAREIL, VOUS AVEZ ÉTÉ DÉCONNECTÉ DE CELUI-CI."},
    {TextLN_Index::LVL, 83, "LVL", "LVL"},
    {TextLN_Index::NOT_CONNECTED, 93, "NOT CONNECTED:\nPROGRESS NOT SAVED !",
     "PAS CONNECTÉ:\nPROGRES NON SAUVEGARDÉ !"},
    {TextLN_Index::TIPS_WIND_DIR, 103,
     "Wind direction:\nPlayer is in center of the circle\nWind is coming from Red Area (Exterior to "
     "Interior)",
     "Direction du vent:\nJoueur au centre du cercle\nLe Vent vient de la zone rouge (de l'exterieur vers "
     "l'interieur)"},
    {TextLN_Index::TIPS_P_EFFORT, 105, "Player effort:\nTop = maximum effort\nBottom = minimum effort",
     "Effort du joueur:\nEN haut = effort maximum\nEn bas = effort minimum"},
    {TextLN_Index::TIPS_NO_RED_C, 108, "No circle:\nEffort is low enough, player is recovering energy",
     "Pas de cercle:\nL'effort est suffisament faible,\nle joueur recupere de l'energie"},
    {TextLN_Index::TIPS_RED_A, 111, "Red Area:\nArea protected from the wind\nby other riders",
     "Zone rouge:\nZone protegee du vent\n par les autres coureurs"},
    {TextLN_Index::TIPS_TIPS, 115, "TIPS", "AIDE"},
};

TEST(TextTables, BothTablesHoldOneTextPerKey) {
    // 116 texts means that the valid keys are 0 to 115. Adding a key changes the size here, the
    // loop's limit and the out-of-range indices tested further down.
    const TextLN_US us(kSender);
    const TextLN_FR fr(kSender);
    EXPECT_EQ(us.Tx.size(), 116u);
    EXPECT_EQ(fr.Tx.size(), 116u);
    for (int i = 0; i < 116; ++i) {
        SCOPED_TRACE(i);
        // No entry may be blank, because an empty string is also the answer for an index outside
        // the table, and a caller could not tell the two apart.
        EXPECT_FALSE(us.getText(i).empty());
        EXPECT_FALSE(fr.getText(i).empty());
        // The lookup must hand back the stored entry unchanged, at the same index.
        EXPECT_EQ(us.getText(i), us.Tx[i]);
        EXPECT_EQ(fr.getText(i), fr.Tx[i]);
    }
}

TEST(TextTables, SpotChecksMatchTheWrittenTexts) {
    const TextLN_US us(kSender);
    const TextLN_FR fr(kSender);
    for (const SpotCheck& c : kSpotChecks) {
        SCOPED_TRACE(c.value);
        // A key inserted before LVL would make it 84 while the row still says 83, so this fails
        // and names the cause. The text checks below would then show only its effect.
        EXPECT_EQ(c.key, c.value);
        EXPECT_EQ(us.getText(c.key), c.english);
        EXPECT_EQ(fr.getText(c.key), c.french);
    }
}

// LEVEL (9) and LVL (83) are separate entries that happen to carry one text, so rewording one
// means rewording the other in both tables.
TEST(TextTables, LevelAndLvlShareTheirText) {
    const TextLN_US us(kSender);
    const TextLN_FR fr(kSender);
    EXPECT_EQ(us.getText(TextLN_Index::LEVEL), us.getText(TextLN_Index::LVL));
    EXPECT_EQ(fr.getText(TextLN_Index::LEVEL), fr.getText(TextLN_Index::LVL));
}

TEST(TextTables, CheckYourMailsEndsWithTheSenderAddress) {
    // This key has no row among the spot checks, since its text depends on the sender, so its
    // number is pinned here.
    EXPECT_EQ(TextLN_Index::CHECK_YOUR_MAILS, 45);
    // The whole text is compared, which also fixes the blank line before the sender and the label
    // in front of it: "sender: " in English, "de: " in French.
    EXPECT_EQ(TextLN_US(kSender).getText(TextLN_Index::CHECK_YOUR_MAILS),
              "CHECK YOUR MAILS, INCLUDING 'PROMOTION TAB' IN GMAIL AND SPAM/JUNK.\n\nsender: "
              "mailer@gruppetto.test");
    EXPECT_EQ(TextLN_FR(kSender).getText(TextLN_Index::CHECK_YOUR_MAILS),
              "VERIFIE TES EMAILS, AINSI QUE L'ONGLET 'PROMOTION' DANS GMAIL ET SPAM/JUNK.\n\nde: "
              "mailer@gruppetto.test");
    // The address comes from the argument, not from a built-in value.
    EXPECT_TRUE(TextLN_US("other@host.test")
                    .getText(TextLN_Index::CHECK_YOUR_MAILS)
                    .ends_with("SPAM/JUNK.\n\nsender: other@host.test"));
    // The end is enough here, as the wording before it was compared in full above. A second sender
    // shows that the argument reaches the French text too.
    EXPECT_TRUE(TextLN_FR("other@host.test")
                    .getText(TextLN_Index::CHECK_YOUR_MAILS)
                    .ends_with("SPAM/JUNK.\n\nde: other@host.test"));
}

TEST(TextTables, IndicesOutsideTheTableGiveEmptyText) {
    // The tables are held through their base type, so the bounds are tested through TextLN's own
    // interface for both languages.
    const std::unique_ptr<TextLN> tables[] = {std::make_unique<TextLN_US>(kSender),
                                              std::make_unique<TextLN_FR>(kSender)};
    for (const auto& table : tables) {
        // -1 and 116 lie just outside the valid 0 to 115. The extreme values catch a check that
        // guards one side only or that does arithmetic on the index before comparing it.
        for (int index : {-1, 116, 117, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(index);
            EXPECT_EQ(table->getText(index), "");
        }
    }
}

}  // namespace

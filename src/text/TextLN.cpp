// The English and French texts of every text key.
#include "text/TextLN.h"

namespace {

using Texts = std::array<std::string, TextLN::TextCount>;

// Shared by both languages. It returns a copy, so the caller may keep the text after the language
// object is gone.
std::string lookup(const Texts& tx, int index) {
    // The sign is tested before the cast, because -1 cast to size_t would become a huge number.
    // The last valid index is TextCount - 1; anything outside gives an empty string instead of a
    // read past the array.
    if (index < 0 || static_cast<std::size_t>(index) >= tx.size()) return std::string();
    return tx[static_cast<std::size_t>(index)];
}

// Builds the whole English table in one go. The key's value picks the slot, so the order of the
// rows does not matter; if a key is given twice, the later row wins. A new key needs a row here
// and one in frenchTexts, and its value must be below TextCount, because the array's [] does not
// check its range.
Texts englishTexts(const std::string& senderAddress) {
    using K = TextLN_Index;
    // Every slot starts as an empty string, so a key without a row reads as empty, exactly as an
    // index out of range does. A forgotten translation therefore shows as blank text, with no
    // error.
    Texts tx;
    tx[K::UPDATE_THE_GAME] = "UPDATE THE GAME\nTO PLAY.";
    tx[K::WAITING_FOR_SERVER] = "WAITING FOR SERVER\nTO ANSWER.";
    // The space at the end is part of the text, and the French row has it too; keep it in both
    // when editing.
    tx[K::LOADING] = "loading ";
    tx[K::PLAYER] = "PLAYER";
    tx[K::NAME] = "NAME";
    tx[K::RACES] = "RACES";
    tx[K::SPRINT] = "SPRINT";
    tx[K::CLIMB] = "CLIMB";
    tx[K::RECOVERY] = "RECOVERY";
    // LEVEL and LVL are separate keys that hold the same text, so changing one does not change the
    // other.
    tx[K::LEVEL] = "LVL";
    tx[K::POINTS_AVAIL] = "POINTS AVAIL";
    tx[K::BIKE] = "BIKE";
    tx[K::UPGRADE] = "UPGRADE";
    tx[K::ALPS] = "ALPS 1";
    tx[K::WORLD] = "WORLD";
    tx[K::PERSONAL] = "PERSONAL";
    // The key name and the English text differ on purpose of lookup: code must go by the key,
    // since AMATEUR reads "ROOKIE" here and "AMATEUR" in French.
    tx[K::AMATEUR] = "ROOKIE";
    tx[K::SEMIPRO] = "SEMI PRO";
    tx[K::PRO] = "PRO";
    tx[K::START] = "START";
    tx[K::ACCOUNT] = "ACCOUNT";
    tx[K::LINKED] = "LINKED TO";
    tx[K::NOT_LINKED] = "NOT LINKED";
    tx[K::CONNECTING_TO] = "CONNECTING TO";
    tx[K::WAITING_VALIDATION] = "WAITING VALIDATION";
    tx[K::YOUR_EMAIL] = "YOUR EMAIL";
    tx[K::CONNECT] = "CONNECT";
    tx[K::DISCONNECT] = "DISCONNECT";
    tx[K::LINK] = "LINK";
    tx[K::UNLINK] = "UNLINK";
    tx[K::CANCEL] = "CANCEL";
    tx[K::RE_SEND] = "RE SEND";
    // Neighbouring literals are joined by the compiler with nothing between them, so the space
    // that ends the first piece is what separates "EXISTING" from "ACCOUNT".
    tx[K::ACCOUNT_TEXT] =
        "LINK THIS ACCOUNT TO YOUR EMAIL TO SAVE IT.\nor\nCONNECT TO YOUR EMAIL ADDRESS TO LOAD AN EXISTING "
        "ACCOUNT.";
    tx[K::RESULTS] = "RESULTS";
    tx[K::POSITION] = "POSITION";
    tx[K::TIME] = "TIME";
    tx[K::THREE] = "3";
    tx[K::TWO] = "2";
    tx[K::ONE] = "1";
    tx[K::GO] = "GO !";
    tx[K::FINISH] = "FINISH !";
    tx[K::INCLI] = "road incli";
    tx[K::WIND_EXP] = "wind expo";
    tx[K::OK] = "OK";
    tx[K::STILL_WAITING_VALIDATION] = "STILL WAIING VALIDATION";
    // The one text in this table that is not fixed. The two line breaks leave an empty line before
    // the sender, and an empty address would leave "sender: " with nothing after it. HandleReply
    // uses it as the message under both MAIL_SENT and STILL_WAITING_VALIDATION, so the wording has
    // to suit both.
    tx[K::CHECK_YOUR_MAILS] =
        "CHECK YOUR MAILS, INCLUDING 'PROMOTION TAB' IN GMAIL AND SPAM/JUNK.\n\nsender: " + senderAddress;
    tx[K::NAME_ALREADY_TAKEN] = "NAME ALREADY TAKEN";
    tx[K::PICK_SOMETHING_ELSE] = "PICK SOMETHING ELSE.";
    tx[K::EMAIL_ALREADY_USED] = "EMAIL ALREADY USED";
    tx[K::EMAIL_ALREADY_USED_TEXT] =
        "THIS EMAIL IS ALREADY LINKED TO ANOTHER ACCOUNT, PICK ANOTHER ONE, OR CONNECT TO THAT ACCOUNT.";
    tx[K::MAIL_SENT] = "MAIL SENT";
    // ERROR is also a macro in the Windows headers; if those were included ahead of this code
    // without NOGDI, the key name would be replaced before the compiler saw it.
    tx[K::ERROR] = "ERROR";
    tx[K::ERROR_LINK_EMAIL] = "AN ERROR HAPPENED WHEN TRYING TO LINK THIS ACCOUNT TO THIS EMAIL";
    tx[K::WELCOME_BACK] = "WELCOME BACK";
    tx[K::GET_BACK_ON_YOUR_BIKE] = "GET BACK ON YOUR BIKE !";
    // Shown when the value of a "connected" reply does not have the length of a key, so it has to
    // cover a wrong address as well as a wrong code.
    tx[K::EMAIL_CODE_MISMATCH] = "EMAIL OR CODE DOESN'T MATCH.\nCAN'T CONNECT TO THE ACCOUNT.";
    tx[K::ONLINE_RACES] = "ONLINE RACES";
    tx[K::RECORD] = "RECORDS";
    tx[K::BlockedAd] =
        "Here an ad should be playing to support the developper.\nPlease, show some support: don't play in "
        "flight mode.";
    tx[K::ALPS_2] = "ALPS 2";
    tx[K::DownHill_1] = "DOWNHILL 1";
    tx[K::DownHill_2] = "DOWNHILL 2";
    tx[K::Mountain_1] = "MOUNTAIN 1";
    tx[K::Mountain_2] = "MOUNTAIN 2";
    tx[K::Mountain_3] = "MOUNTAIN 3";
    tx[K::SIGNED_ELSEWHERE] = "SIGNED OUT";
    // HandleReply shows this after it has already reset the identity, hence the past tense: the
    // player is signed out by the time it is read.
    tx[K::SIGNED_ELSEWHERETXT] =
        "YOUR ACCOUNT HAS BEEN SIGNED IN ON ANOTHER DEVICE, YOU HAVE BEEN DISCONNECTED FROM THIS ONE.";
    tx[K::CHOSE_MAIL_TO_LINK] = "ENTER THE EMAIL ADDRESS YOU WANT TO LINK THIS ACCOUNT TO.";
    tx[K::CHOSE_MAIL_TO_CONNECT] = "ENTER THE EMAIL ADDRESS YOU WANT TO CONNECT THIS ACCOUNT TO.";
    tx[K::CLICK_VALIDATION_LINK_EMAIL] =
        "CHECK YOUR EMAILS, CLICK THE VALIDATION LINK TO VALIDATE THIS EMAIL ADDRESS.";
    tx[K::ENTER_VALIDATION_CODE_FROM_EMAIL] =
        "CHECK YOUR EMAILS, ENTER THE VALIDATION CODE TO CONNECT TO THIS EMAIL";
    tx[K::ACCOUNT_LINKED_SAVED_AUTO] = "YOU ARE CONNECTED TO THIS ACCOUNT, SAVES ARE AUTOMATIC";
    tx[K::OR_PREP] = "OR";
    tx[K::BACK] = "BACK";
    tx[K::NB_STAGES] = "NB STAGES";
    tx[K::NEW] = "NEW";
    tx[K::CHAMPIONSHIP] = "CHAMPIONSHIP";
    tx[K::CREATE] = "CREATE";
    tx[K::STAGE] = "STAGE";
    tx[K::POS] = "POS";
    tx[K::RESIGN] = "RESIGN";
    tx[K::NEXT_STAGE] = "NEXT STAGE";
    tx[K::EXP] = "EXP";
    tx[K::LVL] = "LVL";
    tx[K::SKILL_PTS] = "SKILL PTS";
    tx[K::SKILLS] = "SKILLS";
    tx[K::ENDURANCE] = "ENDURANCE";
    tx[K::MAXSPEED] = "MAX SPEED";
    tx[K::BONUS] = "BONUS";
    tx[K::PTS_COST] = "COST";
    tx[K::LVLUP_TITLE] = "LVL UP !";
    tx[K::LVLUP_MSG] = "GREAT PROGRESS !\nDO YOU FEEL STRONGER ?\nI KNOW YOU ARE.";
    tx[K::SKILLMAX] = "MAX";
    tx[K::NOT_CONNECTED] = "NOT CONNECTED:\nPROGRESS NOT SAVED !";
    tx[K::TIPS_CUR_SPEED] = "Current speed";
    tx[K::TIPS_CUR_POS] = "Current position";
    tx[K::TIPS_TIMER] = "Timer";
    tx[K::TIPS_HANDLE] = "Handle / Direction";
    tx[K::TIPS_ROAD_INCLI] = "Road inclination";
    tx[K::TIPS_WIND_EXP] = "Wind exposure";
    tx[K::TIPS_RACE_PROFILE] = "Race profile";
    tx[K::TIPS_RACE_POSITION] = "Position on race";
    tx[K::TIPS_GLOBAL_VIEW] = "GLOBAL VIEW";
    // The break in the source falls inside the brackets; on screen the text has three lines, split
    // only where "\n" stands.
    tx[K::TIPS_WIND_DIR] =
        "Wind direction:\nPlayer is in center of the circle\nWind is coming from Red Area (Exterior to "
        "Interior)";
    tx[K::TIPS_P_ENERGY] = "Player energy";
    tx[K::TIPS_P_EFFORT] = "Player effort:\nTop = maximum effort\nBottom = minimum effort";
    tx[K::TIPS_EFF_ENERG] = "EFFORTS AND ENERGY";
    tx[K::TIPS_RED_C] = "Red circle:\nEffort is consumming energy";
    tx[K::TIPS_NO_RED_C] = "No circle:\nEffort is low enough, player is recovering energy";
    // "Cursor at bottom" relies on the scale given in TIPS_P_EFFORT, where the bottom is the
    // minimum effort. If that control were turned round, both texts would have to change, in both
    // languages.
    tx[K::TIPS_EFF_ADV] =
        "REDUCE YOUR EFFORTS (cursor at bottom)\nWHEN YOUR ENERGY IS LOW - TO RECOVER FASTER";
    tx[K::TIPS_WIND_STRAT] = "WIND STRATEGY";
    tx[K::TIPS_RED_A] = "Red Area:\nArea protected from the wind\nby other riders";
    tx[K::TIPS_RED_ARROW] = "Wind direction";
    tx[K::TIPS_WindDirW] = "Wind direction:\nFrom exterior to circle center\nLike the RED ARROW";
    // The "%" is an ordinary character here. The text has to be drawn as it is: used as a printf
    // format, "%)" would be read as a conversion.
    tx[K::TIPS_WIND_ADV] = "TRY TO STAY PROTECTED FROM THE WIND (wind exp: 0%)\nTO REDUCE YOUR EFFORTS";
    tx[K::TIPS_TIPS] = "TIPS";
    return tx;
}

// The French counterpart of englishTexts, filled under the same keys. Nothing compares the two
// tables, so a key added to only one of them compiles and reads as empty in the other language.
Texts frenchTexts(const std::string& senderAddress) {
    using K = TextLN_Index;
    Texts tx;
    tx[K::UPDATE_THE_GAME] = "VEUILLEZ METTRE A JOUR\nPOUR JOUER.";
    tx[K::WAITING_FOR_SERVER] = "ATTENTE DE REPONSE\nDU SERVER.";
    tx[K::LOADING] = "chargement ";
    tx[K::PLAYER] = "JOUEUR";
    tx[K::NAME] = "NOM";
    tx[K::RACES] = "COURSES";
    tx[K::SPRINT] = "SPRINT";
    tx[K::CLIMB] = "ASCENSION";
    tx[K::RECOVERY] = "RECUPERATION";
    // Some rows equal the English ones, such as "LVL" and "START". They still need to be written
    // out, because a lookup does not fall back from one language to the other.
    tx[K::LEVEL] = "LVL";
    tx[K::POINTS_AVAIL] = "POINTS DISPO";
    tx[K::BIKE] = "VELO";
    tx[K::UPGRADE] = "EVOLUTION";
    tx[K::ALPS] = "ALPES 1";
    tx[K::WORLD] = "MONDE";
    tx[K::PERSONAL] = "PERSONNEL";
    tx[K::AMATEUR] = "AMATEUR";
    tx[K::SEMIPRO] = "SEMI PRO";
    tx[K::PRO] = "PRO";
    tx[K::START] = "START";
    tx[K::ACCOUNT] = "COMPTE";
    tx[K::LINKED] = "ASSOCIE A";
    tx[K::NOT_LINKED] = "NON ASSOCIE";
    tx[K::CONNECTING_TO] = "CONNEXION A";
    tx[K::WAITING_VALIDATION] = "ATTENTE VALIDATION";
    tx[K::YOUR_EMAIL] = "TON EMAIL";
    tx[K::CONNECT] = "SE CONNECTER";
    tx[K::DISCONNECT] = "DECONNECTER";
    tx[K::LINK] = "ASSOCIER";
    tx[K::UNLINK] = "DISSOCIER";
    tx[K::CANCEL] = "ANNULER";
    tx[K::RE_SEND] = "RENVOYER";
    tx[K::ACCOUNT_TEXT] =
        "ASSOCIE CE PROFIL A TON EMAIL POUR LE SAUVEGARDER.\nou\nCONNECTE TOI A TON EMAIL POUR RESTAURER TON "
        "PROFIL.";
    tx[K::RESULTS] = "RESULTATS";
    tx[K::POSITION] = "POSITION";
    tx[K::TIME] = "TEMPS";
    tx[K::THREE] = "3";
    tx[K::TWO] = "2";
    tx[K::ONE] = "1";
    tx[K::GO] = "GO !";
    // Not a literal translation: the English row announces the finish, this one congratulates.
    // Code must not compare displayed texts to learn the state of a race.
    tx[K::FINISH] = "BRAVO !";
    tx[K::INCLI] = "incli route";
    tx[K::WIND_EXP] = "expo vent";
    tx[K::OK] = "OK";
    tx[K::STILL_WAITING_VALIDATION] = "TOUJOURS EN ATTENTE VALIDATION";
    // Built from the same address as the English row, with "de: " as the label, so both languages
    // name the same sender.
    tx[K::CHECK_YOUR_MAILS] =
        "VERIFIE TES EMAILS, AINSI QUE L'ONGLET 'PROMOTION' DANS GMAIL ET SPAM/JUNK.\n\nde: " + senderAddress;
    tx[K::NAME_ALREADY_TAKEN] = "NOM DEJA PRIS";
    tx[K::PICK_SOMETHING_ELSE] = "CHOISIS AUTRE CHOSE.";
    tx[K::EMAIL_ALREADY_USED] = "EMAIL DEJA UTILISE";
    tx[K::EMAIL_ALREADY_USED_TEXT] =
        "CET EMAIL EST DEJA ASSOCIE A UN COMPTE, CHOISIS UN AUTRE EMAIL OU CONNECTE TOI A CE COMPTE.";
    tx[K::MAIL_SENT] = "EMAIL ENVOYE";
    tx[K::ERROR] = "ERREUR";
    tx[K::ERROR_LINK_EMAIL] = "UNE ERREUR EST SURVENUE EN ESSAYANT D'ASSOCIER CE PROFIL A CET EMAIL";
    tx[K::WELCOME_BACK] = "TE REVOILA";
    tx[K::GET_BACK_ON_YOUR_BIKE] = "REMONTE SUR TON VELO !";
    // One line here against two in English, so a layout cannot count on equal line numbers across
    // the languages.
    tx[K::EMAIL_CODE_MISMATCH] = "L'EMAIL ET LE CODE NE CORRESPONDENT PAS.";
    tx[K::ONLINE_RACES] = "COURSES EN LIGNE";
    tx[K::RECORD] = "RECORDS";
    tx[K::BlockedAd] =
        "Ici il devrait y avoir une pub pour soutenir le developpeur.\nPenses a jouer sans mode avion pour "
        "participer !";
    tx[K::ALPS_2] = "ALPES 2";
    tx[K::DownHill_1] = "DESCENTE 1";
    tx[K::DownHill_2] = "DESCENTE 2";
    tx[K::Mountain_1] = "MONTAGNE 1";
    tx[K::Mountain_2] = "MONTAGNE 2";
    tx[K::Mountain_3] = "MONTAGNE 3";
    tx[K::SIGNED_ELSEWHERE] = "DECONNECTE";
    // Accented letters lie outside ASCII, unlike in most rows here. The font must have them, and
    // in UTF-8 each "É" takes two bytes: "ÉTÉ" is three letters but size() counts five, so cutting
    // or measuring by bytes can split a letter.
    tx[K::SIGNED_ELSEWHERETXT] =
        "VOTRE COMPTE A ÉTÉ CONNECTÉ SUR UN AUTRE APPAREIL, VOUS AVEZ ÉTÉ DÉCONNECTÉ DE CELUI-CI.";
    tx[K::CHOSE_MAIL_TO_LINK] = "ENTREZ L'EMAIL QUE VOUS SOUHAITEZ ASSOCIER CE COMPTE.";
    tx[K::CHOSE_MAIL_TO_CONNECT] = "ENTREZ L'EMAIL DU COMPTE SUR LEQUEL VOUS SOUHAITEZ VOUS CONNECTER.";
    tx[K::CLICK_VALIDATION_LINK_EMAIL] = "VERIFIEZ VOS EMAILS, CLIQUEZ LE LIENS DE VALIDATION.";
    tx[K::ENTER_VALIDATION_CODE_FROM_EMAIL] = "VERIFIEZ VOS EMAILS, ENTREZ LE CODE DE VALIDATION.";
    tx[K::ACCOUNT_LINKED_SAVED_AUTO] = "VOUS ETES CONNECTÉ, LES SAUVEGARDES SONT AUTOMATIQUES.";
    tx[K::OR_PREP] = "OU";
    tx[K::BACK] = "RETOUR";
    tx[K::NB_STAGES] = "NB ETAPES";
    tx[K::NEW] = "NOUVEAU";
    tx[K::CHAMPIONSHIP] = "CHAMPIONNAT";
    tx[K::CREATE] = "CREER";
    tx[K::STAGE] = "ETAPE";
    tx[K::POS] = "POS";
    tx[K::RESIGN] = "ABANDONNER";
    tx[K::NEXT_STAGE] = "ETAPE SUIVANTE";
    tx[K::EXP] = "EXP";
    tx[K::LVL] = "LVL";
    tx[K::SKILL_PTS] = "COMP PTS";
    tx[K::SKILLS] = "COMPETENCES";
    tx[K::ENDURANCE] = "ENDURANCE";
    tx[K::MAXSPEED] = "VITESSE MAX";
    tx[K::BONUS] = "BONUS";
    tx[K::PTS_COST] = "COUT";
    tx[K::LVLUP_TITLE] = "LVL UP !";
    tx[K::LVLUP_MSG] = "TU PROGRESSES BIEN, BRAVO!\nTU TE SENS PLUS FORT ?\nJE SAIS QUE TU L'ES !";
    tx[K::SKILLMAX] = "MAX";
    tx[K::NOT_CONNECTED] = "PAS CONNECTÉ:\nPROGRES NON SAUVEGARDÉ !";
    tx[K::TIPS_CUR_SPEED] = "Vitesse actuelle";
    tx[K::TIPS_CUR_POS] = "Position actuelle";
    tx[K::TIPS_TIMER] = "Temps";
    tx[K::TIPS_HANDLE] = "Guidon / Direction";
    tx[K::TIPS_ROAD_INCLI] = "Inclinaison route";
    tx[K::TIPS_WIND_EXP] = "Exposition au vent";
    tx[K::TIPS_RACE_PROFILE] = "Profile de la course";
    tx[K::TIPS_RACE_POSITION] = "Position dans la course";
    tx[K::TIPS_GLOBAL_VIEW] = "VUE GLOBALE";
    tx[K::TIPS_WIND_DIR] =
        "Direction du vent:\nJoueur au centre du cercle\nLe Vent vient de la zone rouge (de l'exterieur vers "
        "l'interieur)";
    tx[K::TIPS_P_ENERGY] = "Energie du joueur";
    tx[K::TIPS_P_EFFORT] = "Effort du joueur:\nEN haut = effort maximum\nEn bas = effort minimum";
    tx[K::TIPS_EFF_ENERG] = "EFFORTS ET ENERGIE";
    tx[K::TIPS_RED_C] = "Cercle rouge:\nL'effort consomme de l'energie";
    // Takes three lines where the English text takes two, so the space for this tip has to fit the
    // longer version.
    tx[K::TIPS_NO_RED_C] =
        "Pas de cercle:\nL'effort est suffisament faible,\nle joueur recupere de l'energie";
    // The advice comes in another order than in English, condition first, and on three lines
    // instead of two. The cursor hint still has to agree with the effort scale in TIPS_P_EFFORT.
    tx[K::TIPS_EFF_ADV] =
        "QUAND VOTRE ENERGIE EST FAIBLE,\nREDUISEZ L'EFFORT (curseur en bas)\nPOUR RECUPERER PLUS VITE";
    tx[K::TIPS_WIND_STRAT] = "STRATEGIE ET VENT";
    tx[K::TIPS_RED_A] = "Zone rouge:\nZone protegee du vent\n par les autres coureurs";
    tx[K::TIPS_RED_ARROW] = "Direction du vent";
    tx[K::TIPS_WindDirW] =
        "Direction du vent:\nDe l'exterieur du cercle vers l'interieur\ncomme la FLECHE ROUGE";
    tx[K::TIPS_WIND_ADV] = "ESSAYEZ DE RESTER PROTEGE DU VENT (exp vent: 0%)\nPOUR REDUIRE VOS EFFORTS";
    tx[K::TIPS_TIPS] = "AIDE";
    return tx;
}

}  // namespace

// The table is built once, with the address already placed in its text. A different address needs
// a new object; later lookups only read.
TextLN_US::TextLN_US(const std::string& senderAddress) : Tx(englishTexts(senderAddress)) {}

// Accepts any int: an index outside the table gives an empty string, so callers need no range
// check of their own.
std::string TextLN_US::getText(int index) const {
    return lookup(Tx, index);
}

// Takes the same argument as TextLN_US, so either language can be built from the same address.
TextLN_FR::TextLN_FR(const std::string& senderAddress) : Tx(frenchTexts(senderAddress)) {}

// Follows the same rules as the English version, since both go through lookup: a copy of the text,
// or an empty string for an unknown index.
std::string TextLN_FR::getText(int index) const {
    return lookup(Tx, index);
}

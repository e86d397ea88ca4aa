// Who the player is: the settings every device asks for, new players, returning players and names.
#include "Handlers.h"

namespace gsrv {

std::optional<Reply> settings(Db&, const Call&, const ApiConfig& cfg) {
    Json j = base();
    j["scode"] = cfg.adsOff ? 333 : 0;
    j["showMultiPlayerButton"] = cfg.multiplayerButton ? 1 : 0;
    return jsonReply(j, "settings");
}

// In one statement: the profile, "Signed elsewhere", or nothing for a key this database never held, which
// then becomes a new player rather than have the game ask again every time.
std::optional<Reply> returningUser(Db& db, const Call& c, const ApiConfig&) {
    const std::string& key = c.text[0];
    if (!looksLikeSecretHex(key)) return std::nullopt;
    Digest h = secretHash(key);
    {
        Query q = db.query("SELECT " PROFILE_COLUMNS " FROM users WHERE key_hash = ?");
        q.bind(1, h);
        if (q.next()) return profileFromRow(q, 0, "profile", false);
    }
    if (keyRetired(db, h)) return signedElsewhere();
    return std::nullopt;
}

Reply createUser(Db& db, const Call& c, const ApiConfig& cfg) {
    Digest client = clientHash(c.client);
    if (dailyCount(db, kNewUsersFromClient, client, c.now).count >= cfg.limits.newUsersPerClientPerDay) {
        return Api::errorReply(429, "tooManyNewUsers");
    }
    std::string key = newSecretHex();
    std::string name, nameKey;
    for (int attempt = 0; name.empty(); ++attempt) {
        std::uint32_t r = 0;
        randomBytes(&r, sizeof r);
        // Seven digits, more if the names of that length crowd.
        std::uint32_t span = attempt < 20 ? 10'000'000u : 1'000'000'000u;
        std::string candidate = "player" + std::to_string(r % span);
        std::string candidateKey = playerNameKey(candidate);
        Query q = db.query("SELECT 1 FROM users WHERE name_key = ?");
        q.bind(1, candidateKey);
        if (!q.next()) {
            name = candidate;
            nameKey = candidateKey;
        }
        if (attempt > 60) throw DbError(DbError::Other, "no free default name");
    }
    Query ins = db.query(
        "INSERT INTO users(key_hash, name, name_key, nb_races, skill_sprint, skill_climb, skill_recov, "
        "skill_avail, rider_color, skill_endurance, skill_maxspeed, lvl, xp, b_gears, b_brakes, b_saddle, "
        "b_handle, b_frame, b_wheels, b_tires, created_at) "
        "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    using P = StartProfile;
    ins.bind(1, secretHash(key)).bind(2, name).bind(3, nameKey).bind(4, P::nbRaces).bind(5, P::skillSprint);
    ins.bind(6, P::skillClimb).bind(7, P::skillRecov).bind(8, P::skillAvail).bind(9, P::riderColor);
    ins.bind(10, P::skillEndurance).bind(11, P::skillMaxspeed).bind(12, P::lvl).bind(13, P::xp);
    for (int i = 14; i <= 20; ++i) ins.bind(i, P::bikePart);
    ins.bind(21, c.now);
    ins.run();
    bumpDaily(db, kNewUsersFromClient, client, c.now);
    Json j = base();
    j["uKey"] = key;
    j["uName"] = name;
    return jsonReply(j, "new user");
}

Reply upgradeName(Db& db, const Call& c, const ApiConfig&) {
    CheckedName n = checkPlayerName(c.text[0]);
    Json j = base();
    if (n.check == NameCheck::Invalid) {
        j["upgradeName"] = "invalid";
        return jsonReply(j, "invalid name");
    }
    if (n.check == NameCheck::Refused) {
        j["upgradeName"] = "alreadyTaken";
        return jsonReply(j, "name refused");
    }
    // The unique index on the compared form decides: its conflict is the name being taken.
    Query u = db.query("UPDATE users SET name = ?, name_key = ? WHERE id = ?");
    u.bind(1, n.name).bind(2, n.key).bind(3, c.userId);
    // In a savepoint: on PostgreSQL a refused statement would otherwise spoil the whole transaction.
    db.query("SAVEPOINT name_change").run();
    try {
        u.run();
        db.query("RELEASE name_change").run();
    } catch (const DbError& e) {
        if (e.kind() != DbError::Constraint) throw;
        db.query("ROLLBACK TO name_change").run();
        db.query("RELEASE name_change").run();
        j["upgradeName"] = "alreadyTaken";
        return jsonReply(j, "taken");
    }
    j["upgradeName"] = "validated";
    j["uName"] = n.name;
    return jsonReply(j, "validated");
}

}  // namespace gsrv

// Levels, experience, skills and livery: the game reports absolute values, the server keeps them honest.
#include <cstring>
#include <stdexcept>

#include "Handlers.h"

namespace gsrv {

// Checks the progress and skill purchases a game reports against the player's stored row, and
// writes only what passes. Progress may grow only by what the races counted since the last
// accepted report allow, and each level gained adds a skill point; raising a skill spends those
// points. Values that fail a check are answered with the stored profile and change nothing. The
// rider colour is stored as it comes.
Reply upgradePP(Db& db, const Call& c, const ApiConfig&) {
    const std::int64_t me = c.userId;
    const std::int64_t xp = c.num[0], lvl = c.num[1], skp = c.num[2];
    std::int64_t storedLvl, storedXp, storedAvail, racesSince;
    {
        Query q = db.query("SELECT lvl, xp, skill_avail, races_since_progress FROM users WHERE id = ?");
        q.bind(1, me);
        q.next();
        storedLvl = q.integer(0);
        storedXp = q.integer(1);
        storedAvail = q.integer(2);
        racesSince = q.integer(3);
    }
    // xp counts within the level, so a value equal to the threshold is refused too.
    if (xp >= levelThreshold(int(lvl))) return refused(db, me);
    // Never back, and never more than the races reported since the last accepted update can have paid.
    const std::int64_t gained = totalXp(int(lvl), xp) - totalXp(int(storedLvl), storedXp);
    // Totals are compared, not xp alone, because xp may fall when the level rises. A gain of
    // exactly 0 passes.
    if (gained < 0 || gained > progressAllowance(racesSince)) return refused(db, me);
    // Points come only from levels: the game's own count may miss a purchase whose request was lost.
    const std::int64_t avail = storedAvail + (lvl - storedLvl);
    // From level 5 with 3 points to level 7, avail is 3 + 2 = 5. Setting races_since_progress to 0
    // in the same statement uses up the allowance, so the same races cannot pay twice; raceResult
    // counts it up again.
    Query u =
        db.query("UPDATE users SET lvl = ?, xp = ?, skill_avail = ?, races_since_progress = 0 WHERE id = ?");
    u.bind(1, lvl).bind(2, xp).bind(3, avail).bind(4, me);
    u.run();
    // The update is stored either way. A game whose own count skp differs gets the whole new
    // profile instead of the short ok.
    if (skp != avail) return profileReply(db, me, "corrected");
    return okReply();
}

namespace {

// Column names come from this fixed table, never from the request.
struct SkillSql {
    const char* column;
    const char* select;  // level, points available
    const char* raise;   // binds the cost, then the id
};

// A skill rule without a row here is a programming error, hence the exception instead of a reply.
// A new skill needs its row in this table too. The table is static, so the returned reference
// stays valid.
const SkillSql& skillSql(const SkillRule& s) {
    static const SkillSql sql[] = {
        {"skill_endurance", "SELECT skill_endurance, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_endurance = skill_endurance + 1, skill_avail = skill_avail - ? WHERE id = "
         "?"},
        {"skill_maxspeed", "SELECT skill_maxspeed, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_maxspeed = skill_maxspeed + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_sprint", "SELECT skill_sprint, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_sprint = skill_sprint + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_climb", "SELECT skill_climb, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_climb = skill_climb + 1, skill_avail = skill_avail - ? WHERE id = ?"},
        {"skill_recov", "SELECT skill_recov, skill_avail FROM users WHERE id = ?",
         "UPDATE users SET skill_recov = skill_recov + 1, skill_avail = skill_avail - ? WHERE id = ?"},
    };
    for (const SkillSql& q : sql) {
        if (std::strcmp(q.column, s.column) == 0) return q;
    }
    throw std::logic_error(std::string("no SQL for ") + s.column);
}

// Raises one skill by one level. statedCost is the price the game named; without it that
// comparison is skipped, but the points must still suffice.
Reply raiseSkill(Db& db, const Call& c, std::optional<std::int64_t> statedCost) {
    const std::int64_t me = c.userId;
    const SkillRule* skill = findSkill(c.text[0]);
    if (!skill) return Api::errorReply(400, "unknownSkill");
    const SkillSql& sql = skillSql(*skill);
    std::int64_t level, avail;
    {
        Query q = db.query(sql.select);
        q.bind(1, me);
        q.next();
        level = q.integer(0);
        avail = q.integer(1);
    }
    // Must precede the cost, which is then asked only for levels from min to cap - 1.
    if (level < skill->min || level >= skill->cap) return refused(db, me);
    int cost = skill->cost(int(level));
    if (statedCost && *statedCost != cost) return refused(db, me);
    // Having exactly the cost is enough and leaves 0 points.
    if (avail < cost) return refused(db, me);
    Query u = db.query(sql.raise);
    u.bind(1, cost).bind(2, me);
    u.run();
    return okReply();
}

}  // namespace

Reply upgradeSkillWithCost(Db& db, const Call& c, const ApiConfig&) {
    // A stated cost of 0 is still a stated cost and is compared.
    return raiseSkill(db, c, c.num[2]);
}

Reply upgradeSkill(Db& db, const Call& c, const ApiConfig&) {
    return raiseSkill(db, c, std::nullopt);
}

Reply updateBikeColor(Db& db, const Call& c, const ApiConfig&) {
    Query u = db.query("UPDATE users SET rider_color = ? WHERE id = ?");
    u.bind(1, c.num[1]).bind(2, c.userId);
    u.run();
    return okReply();
}

}  // namespace gsrv

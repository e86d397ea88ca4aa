// Race results, personal and world records, and championships.
#include "Handlers.h"

namespace gsrv {

namespace {

// Stores race results and championship progress, and keeps the best time of each race for every
// player and for the world. An accepted result first goes into the history, then is counted on the
// player's row, where upgradePP takes its allowance from, and is last compared with both records,
// which the reply carries. Championship reports update the player's matching open championship or
// start a new one.
std::string recordList(Query& q) {
    std::string out;
    while (q.next()) {
        // Rows without a positive time are left out. The separator depends on the text so far, not
        // on the row, so a skipped row leaves no stray colon: races 1 and 3 with times 90 and 120
        // give "1-90:3-120".
        if (q.integer(1) <= 0) continue;
        if (!out.empty()) out += ':';
        out += std::to_string(q.integer(0)) + "-" + std::to_string(q.integer(1));
    }
    return out;
}

}  // namespace

// The optional is always filled here. A player without records gets an empty string, not a missing
// field.
std::optional<Reply> racesRecords(Db& db, const Call& c, const ApiConfig&) {
    Json j = base();
    j["GetracesRecord"] = "ok";
    {
        Query q = db.query("SELECT race_id, time FROM world_records ORDER BY race_id");
        j["worldRecords"] = recordList(q);
    }
    {
        Query q = db.query("SELECT race_id, time FROM personal_records WHERE user_id = ? ORDER BY race_id");
        q.bind(1, c.userId);
        j["playerRecords"] = recordList(q);
    }
    return jsonReply(j, "records");
}

// The check on place and time comes before the first write, so a refused result leaves no trace.
// personal and world end up holding the records as they stand after this race, whether or not it
// set them.
Reply raceResult(Db& db, const Call& c, const ApiConfig&) {
    const std::int64_t me = c.userId;
    const std::int64_t race = c.num[1], place = c.num[2], riders = c.num[3], time = c.num[4];
    const std::int64_t nbRaces = c.num[5], lvl = c.num[6], difficulty = c.num[7];
    // The table bounds each value; a place behind the field's last rider and an impossible time remain.
    if (place > riders || !raceTimeAllowed(time)) return refused(db, me);
    {
        Query q = db.query(
            "INSERT INTO race_results(user_id, race_id, place, riders, time, nb_races, lvl, difficulty, at) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, me).bind(2, race).bind(3, place).bind(4, riders).bind(5, time).bind(6, nbRaces);
        q.bind(7, lvl).bind(8, difficulty).bind(9, c.now);
        q.run();
    }
    {
        // Each race may pay experience: the next progress update is allowed that much more.
        Query q = db.query(
            "UPDATE users SET nb_races = CASE WHEN nb_races < ? THEN ? ELSE nb_races END, "
            "races_since_progress = races_since_progress + 1 WHERE id = ?");
        // nbRaces is bound twice, for the comparison and for the new value. The larger count
        // stays: with 12 stored, a late report of 10 changes nothing.
        q.bind(1, nbRaces).bind(2, nbRaces).bind(3, me);
        q.run();
    }
    // Records change rarely: read them, and write only a better time.
    std::int64_t personal = 0, world = 0;
    {
        Query q = db.query("SELECT time FROM personal_records WHERE user_id = ? AND race_id = ?");
        q.bind(1, me).bind(2, race);
        if (q.next()) personal = q.integer(0);
    }
    // 0 stands for no record yet. An equal time does not count as better, so the older date stays:
    // with 95 stored, 95 writes nothing and 94 replaces it.
    if (personal == 0 || time < personal) {
        // No second comparison as for the world record below: this row belongs to one player, so
        // results of other players never touch it.
        Query q = db.query(
            "INSERT INTO personal_records(user_id, race_id, time, at) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(user_id, race_id) DO UPDATE SET time = excluded.time, at = excluded.at");
        q.bind(1, me).bind(2, race).bind(3, time).bind(4, c.now);
        q.run();
        personal = time;
    }
    {
        Query q = db.query("SELECT time FROM world_records WHERE race_id = ?");
        q.bind(1, race);
        if (q.next()) world = q.integer(0);
    }
    if (world == 0 || time < world) {
        // Only if still better when written: another process may have set a better one since the read.
        Query q = db.query(
            "INSERT INTO world_records(race_id, time, user_id, at) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(race_id) DO UPDATE SET time = excluded.time, user_id = excluded.user_id, "
            "at = excluded.at WHERE excluded.time < world_records.time RETURNING time");
        q.bind(1, race).bind(2, time).bind(3, me).bind(4, c.now);
        // RETURNING yields a row only when something was written. No row means that the WHERE held
        // the update back, and the time that won is read for the reply: if 100 was read, this race
        // took 98 and 97 was stored meanwhile, the player is told 97.
        if (q.next()) {
            world = time;
        } else {
            Query again = db.query("SELECT time FROM world_records WHERE race_id = ?");
            again.bind(1, race);
            if (again.next()) world = again.integer(0);
        }
    }
    // Written straight, as the profile is: the writer builds one for every result it stores.
    Reply r;
    r.outcome = "result stored";
    r.body.reserve(96);
    // Only fixed text and integers go in, so nothing needs escaping.
    r.body += R"({"api":"v1","GetraceRecord":"ok","raceId":)";
    appendInt(r.body, race);
    r.body += R"(,"worldRecord":)";
    appendInt(r.body, world);
    r.body += R"(,"playerRecord":)";
    appendInt(r.body, personal);
    r.body += '}';
    return r;
}

Reply championshipUpdate(Db& db, const Call& c, const ApiConfig&) {
    const std::int64_t me = c.userId;
    const std::int64_t lvl = c.num[1], difficulty = c.num[2], stages = c.num[3], finished = c.num[4];
    const std::int64_t place = c.num[5], resigned = c.num[6];
    if (finished > stages) return refused(db, me);
    // A report with no stage finished, no place and no resignation is taken as the start of a
    // championship. It skips the search and inserts a new row, even while an older one is open.
    const bool creation = finished == 0 && place == 0 && resigned == 0;
    std::int64_t openId = 0, openFinished = 0;
    if (!creation) {
        // Open means neither resigned nor complete, so a finished championship is not touched
        // again. The highest id picks the newest when several match, and openId stays 0 when none
        // does.
        Query q = db.query(
            "SELECT id, finished FROM championships WHERE user_id = ? AND resigned = 0 AND finished < stages "
            "AND difficulty = ? AND stages = ? ORDER BY id DESC LIMIT 1");
        q.bind(1, me).bind(2, difficulty).bind(3, stages);
        if (q.next()) {
            openId = q.integer(0);
            openFinished = q.integer(1);
        }
    }
    if (openId != 0) {
        // An equal count passes, so a place or a resignation can be reported without a new stage;
        // 3 finished after 4 is refused.
        if (finished < openFinished) return refused(db, me);
        Query u = db.query(
            "UPDATE championships SET lvl = ?, finished = ?, place = ?, resigned = ?, updated_at = ? WHERE "
            "id = ?");
        u.bind(1, lvl).bind(2, finished).bind(3, place).bind(4, resigned).bind(5, c.now).bind(6, openId);
        u.run();
    } else {
        // Also when the creation's own request was lost: the championship starts from this report.
        Query q = db.query(
            "INSERT INTO championships(user_id, lvl, difficulty, stages, finished, place, resigned, "
            "started_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, me).bind(2, lvl).bind(3, difficulty).bind(4, stages).bind(5, finished).bind(6, place);
        q.bind(7, resigned).bind(8, c.now).bind(9, c.now);
        q.run();
    }
    return okReply();
}

}  // namespace gsrv

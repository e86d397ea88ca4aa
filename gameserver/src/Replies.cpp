// The pieces every handler uses: reply builders, the profile reply, key checks and per-day counters.

#include <charconv>
#include <cstring>

#include "Handlers.h"

namespace gsrv {

// [SECTION] Replies

Json base() {
    Json j;
    j["api"] = "v1";
    return j;
}

Reply jsonReply(const Json& j, std::string outcome, int status) {
    Reply r;
    r.status = status;
    // The replace handler turns bytes that are not valid UTF-8 into the replacement character,
    // where the default handler would throw. The indent of -1 keeps the text on one line.
    r.body = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    r.outcome = std::move(outcome);
    return r;
}

Reply okReply() {
    Json j = base();
    j["ok"] = 1;
    return jsonReply(j, "ok");
}

Reply signedElsewhere() {
    Json j = base();
    j["ReturningUser"] = "Signed elsewhere";
    return jsonReply(j, "signed elsewhere");
}

void appendJsonString(std::string& out, std::string_view text) {
    // Names and addresses are short and nearly always plain: copy those straight, escape the rest.
    bool plain = true;
    // As unsigned values, bytes from 0x80 up fail the c < 0x7f test, so text beyond ASCII takes
    // the slower path, which also replaces invalid UTF-8.
    for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    if (plain) {
        out += '"';
        out += text;
        out += '"';
        return;
    }
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void appendInt(std::string& out, std::int64_t v) {
    // The longest value, the lowest 64-bit integer, takes 20 characters with its sign, so to_chars
    // has room and ec needs no test.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Written straight into the body: it is the most frequent reply.
Reply profileFromRow(const Query& q, int first, std::string outcome, bool withLinkValidation) {
    // The order must match PROFILE_COLUMNS: the name at first, these 17 integers at first + 1 to
    // first + 17, then the address, its validity and connectTo at first + 18 to first + 20. A new
    // column means changing the list, the loop bound and the later offsets together.
    static const char* const ints[] = {
        "nb_races",        "skill_sprint",   "skill_climb", "skill_recov", "skill_avail", "rider_color",
        "skill_endurance", "skill_maxspeed", "lvl",         "xp",          "b_gears",     "b_brakes",
        "b_saddle",        "b_handle",       "b_frame",     "b_wheels",    "b_tires"};
    Reply r;
    r.outcome = std::move(outcome);
    std::string& b = r.body;
    b.reserve(480);
    b += R"({"api":"v1","ReturningUser":"ok","uName":)";
    appendJsonString(b, q.textView(first));
    for (int i = 0; i < 17; ++i) {
        b += ",\"";
        b += ints[i];
        b += "\":";
        appendInt(b, q.integer(first + 1 + i));
    }
    // Stays 0 when there is no address, whatever the validity column holds.
    int valid = 0;
    if (q.isNull(first + 18)) {
        b += R"(,"email":null)";
    } else {
        b += R"(,"email":)";
        appendJsonString(b, q.textView(first + 18));
        valid = q.integer(first + 19) != 0 ? 1 : 0;
    }
    b += R"(,"email_valid":)";
    appendInt(b, valid);
    if (q.isNull(first + 20)) {
        b += R"(,"connectTo":null)";
    } else {
        b += R"(,"connectTo":)";
        appendJsonString(b, q.textView(first + 20));
    }
    if (withLinkValidation) {
        b += R"(,"linkValidation":)";
        appendInt(b, valid);
    }
    b += '}';
    return r;
}

// Reads the row anew, so the reply includes what the calling handler has just written; the
// "corrected" answer of upgradePP relies on that.
Reply profileReply(Db& db, std::int64_t id, std::string outcome, bool withLinkValidation) {
    Query q = db.query("SELECT " PROFILE_COLUMNS " FROM users WHERE id = ?");
    q.bind(1, id);
    if (!q.next()) throw DbError(DbError::Other, "profile vanished");
    return profileFromRow(q, 0, std::move(outcome), withLinkValidation);
}

// The body is that of an ordinary profile, "ReturningUser":"ok" included; only the outcome says
// that the request was refused.
Reply refused(Db& db, std::int64_t id) {
    return profileReply(db, id, "refused");
}

// [SECTION] Keys

bool sameDigest(std::string_view stored, const Digest& d) {
    // The sizes are compared first, so memcmp never reads beyond a shorter stored value; an empty
    // one simply does not match.
    return stored.size() == d.size() && std::memcmp(stored.data(), d.data(), d.size()) == 0;
}

bool keyRetired(Db& db, const Digest& keyHash) {
    Query q = db.query("SELECT 1 FROM retired_keys WHERE key_hash = ?");
    q.bind(1, keyHash);
    return q.next();
}

// An empty result means that the key is current and the handler may go on; otherwise it holds the
// reply to send. A retired key is told that the player signed in elsewhere, an unknown one gets
// 403.
std::optional<Reply> keyStillCurrent(Db& db, const Call& c) {
    {
        // Locks the player's row: every change of one player runs after the other, whichever process.
        Query q = db.query(db.dialect().keyOfPlayer);
        q.bind(1, c.userId);
        // A missing row and a different digest both fall through to the check of retired keys.
        if (q.next() && sameDigest(q.blobView(0), c.keyHash)) return std::nullopt;
    }
    if (keyRetired(db, c.keyHash)) return signedElsewhere();
    return Api::errorReply(403, "unknownKey");
}

// [SECTION] Per-day counters

Digest subjectHash(std::string_view kind, std::string_view subject) {
    // The kind is hashed along with the subject, so equal texts of two kinds do not share a
    // counter.
    return sha256(kind, ":", subject);
}

// Only the row of the current day is read, so counting starts again at zero when the day changes,
// without anything being reset. No row gives an empty count.
DailyCount dailyCount(Db& db, CountKind kind, const Digest& subject, std::int64_t now) {
    Query q = db.query("SELECT count, last_at FROM daily_counts WHERE kind = ? AND subject = ? AND day = ?");
    q.bind(1, int(kind)).bind(2, subject).bind(3, dayOf(now));
    if (!q.next()) return {};
    return {q.integer(0), q.integer(1)};
}

// Inserting and adding are one statement, so two simultaneous calls cannot both write the same
// count: the first makes it 1, the second 2.
void bumpDaily(Db& db, CountKind kind, const Digest& subject, std::int64_t now) {
    Query q = db.query(
        "INSERT INTO daily_counts(kind, subject, day, count, last_at) VALUES(?, ?, ?, 1, ?) "
        "ON CONFLICT(kind, subject, day) DO UPDATE SET count = daily_counts.count + 1, last_at = "
        "excluded.last_at");
    q.bind(1, int(kind)).bind(2, subject).bind(3, dayOf(now)).bind(4, now);
    q.run();
}

// The day is left out of the condition, so the subject's counts of all days go.
void clearDaily(Db& db, CountKind kind, const Digest& subject) {
    Query q = db.query("DELETE FROM daily_counts WHERE kind = ? AND subject = ?");
    q.bind(1, int(kind)).bind(2, subject);
    q.run();
}

}  // namespace gsrv

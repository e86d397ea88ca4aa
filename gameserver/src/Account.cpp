// The e-mail link of a profile and the connection of another device to it: requests, codes and mails.
#include <algorithm>
#include <array>

#include "Handlers.h"

namespace gsrv {
namespace {

// Runs two mail flows over the users table. Linking stores an unvalidated address with the hash of
// a token, mails the token as a link, and marks the address validated when validateLink receives
// it. Connecting mails a short code to a validated address; valConnectTo checks it, gives the
// account a new key and returns that key to the device. Tokens and codes are stored only as
// hashes, mails leave through the Reply, and daily counters limit both mails and wrong codes.
constexpr std::int64_t kLinkTokenLifeS = 24 * 3600;
constexpr std::int64_t kCodeLifeS = 30 * 60;

std::string validationLink(const ApiConfig& cfg, const std::string& token) {
    return cfg.publicUrl + "/kzrapi/v1/validate/" + token;
}

// The 24 hours are written out in both languages, so the text must change together with
// kLinkTokenLifeS.
Mail linkMail(const ApiConfig& cfg, const std::string& to, const std::string& token) {
    std::string link = validationLink(cfg, token);
    Mail m;
    m.to = to;
    m.subject = "Gruppetto: validate your e-mail address / valide ton adresse e-mail";
    m.body =
        "Hello,\n\n"
        "To link your Gruppetto profile to this address, open this link within 24 hours:\n\n" +
        link +
        "\n\n"
        "If you did not ask for this, ignore this mail.\n\n"
        "--\n\n"
        "Bonjour,\n\n"
        "Pour lier ton profil Gruppetto \xC3\xA0 cette adresse, ouvre ce lien dans les 24 heures :\n\n" +
        link +
        "\n\n"
        "Si tu n'as rien demand\xC3\xA9, ignore ce message.\n";
    return m;
}

// The 30 minutes in the text must follow kCodeLifeS.
Mail codeMail(const std::string& to, const std::string& code) {
    Mail m;
    m.to = to;
    m.subject = "Gruppetto: your connection code / ton code de connexion";
    m.body =
        "Hello,\n\n"
        "Enter this code in the game to load your Gruppetto profile on this device:\n\n"
        "    " +
        code +
        "\n\n"
        "It is valid for 30 minutes. If you did not ask for it, ignore this mail: your profile stays where "
        "it is.\n\n"
        "--\n\n"
        "Bonjour,\n\n"
        "Entre ce code dans le jeu pour charger ton profil Gruppetto sur cet appareil :\n\n"
        "    " +
        code +
        "\n\n"
        "Il est valable 30 minutes. Si tu ne l'as pas demand\xC3\xA9, ignore ce message : ton profil ne "
        "bouge pas.\n";
    return m;
}

// Mails are capped per address and per client: one player must not make the server mail many addresses.
bool mailAllowed(Db& db, const Limits& limits, const std::string& normalized, const Call& c) {
    // Only reads the counters; countMail raises them once a mail is really made, so refused
    // requests use up nothing. With a limit of 5, a count of 4 still passes and a count of 5 does
    // not.
    return dailyCount(db, kMailsToAddress, addressHash(normalized), c.now).count <
               limits.mailsPerAddressPerDay &&
           dailyCount(db, kMailsFromClient, clientHash(c.client), c.now).count < limits.mailsPerClientPerDay;
}

// Goes with every mail added to a reply, or the limits in mailAllowed would not see it.
void countMail(Db& db, const std::string& normalized, const Call& c) {
    bumpDaily(db, kMailsToAddress, addressHash(normalized), c.now);
    bumpDaily(db, kMailsFromClient, clientHash(c.client), c.now);
}

// email is the address to write to, and norm is the form used for comparisons. An email with valid
// false is a link still waiting for validation.
struct LinkState {
    std::optional<std::string> email;
    std::string norm;
    bool valid = false;
};

// An unknown id gives the default state, which callers treat like a profile without a link.
LinkState linkState(Db& db, std::int64_t id) {
    Query q = db.query("SELECT email, email_norm, email_valid FROM users WHERE id = ?");
    q.bind(1, id);
    LinkState s;
    if (q.next()) {
        s.email = q.optText(0);
        s.norm = q.text(1);
        s.valid = q.integer(2) != 0;
    }
    return s;
}

// The account that has this address validated, or 0.
std::int64_t validatedOwner(Db& db, const std::string& normalized) {
    // Pending addresses do not count, so several profiles may ask for the same one and the first
    // to validate gets it.
    Query q = db.query("SELECT id FROM users WHERE email_norm = ? AND email_valid = 1");
    q.bind(1, normalized);
    return q.next() ? q.integer(0) : 0;
}

// Overwrites address and token together, so the link in an earlier mail stops working. It also
// sets email_valid to 0, so callers must first make sure that the profile has no validated link,
// that nobody else owns the address and that mailAllowed agrees. The plain token exists only in
// the mail.
Reply storeLinkToken(Db& db, std::int64_t me, const std::string& address, const std::string& norm,
                     const ApiConfig& cfg, const Call& c, Reply reply) {
    std::int64_t now = c.now;
    std::string token = newSecretHex();
    Query u = db.query(
        "UPDATE users SET email = ?, email_norm = ?, email_valid = 0, link_token_hash = ?, "
        "link_token_expires = ? "
        "WHERE id = ?");
    u.bind(1, address).bind(2, norm).bind(3, secretHash(token)).bind(4, now + kLinkTokenLifeS).bind(5, me);
    u.run();
    countMail(db, norm, c);
    reply.mails.push_back(linkMail(cfg, address, token));
    return reply;
}

}  // namespace

std::optional<Reply> checkLinkValidation(Db& db, const Call& c, const ApiConfig&) {
    return profileReply(db, c.userId, "link status", true);
}

Reply linkAccountEmail(Db& db, const Call& c, const ApiConfig& cfg) {
    const std::int64_t me = c.userId;
    const std::string& address = c.text[0];
    Json j = base();
    j["linkAccount"] = "error";
    if (!validEmailAddress(address)) return jsonReply(j, "bad address");
    std::string norm = normalizeEmail(address);
    std::int64_t owner = validatedOwner(db, norm);
    // The caller's own validated address passes this test and is stopped by the next one.
    if (owner != 0 && owner != me) return jsonReply(j, "address taken");
    // A validated link stays: the client offers no way to change it, and a lost link loses the profile.
    if (linkState(db, me).valid) return refused(db, me);
    if (!mailAllowed(db, cfg.limits, norm, c)) return jsonReply(j, "mail limit");
    // The address replaces "error" only once every check has passed.
    j["linkAccount"] = address;
    return storeLinkToken(db, me, address, norm, cfg, c, jsonReply(j, "link mailed"));
}

Reply resendEmail(Db& db, const Call& c, const ApiConfig& cfg) {
    const std::int64_t me = c.userId;
    LinkState s = linkState(db, me);
    // Only a pending link can be mailed again, and the address in the call must match the stored
    // one after normalizing. The mail itself goes to the stored address.
    if (!s.email || s.valid || s.norm != normalizeEmail(c.text[0])) return refused(db, me);
    // The caller's own link is known to be unvalidated here, so any owner found is another
    // profile.
    if (validatedOwner(db, s.norm) != 0) return refused(db, me);
    if (!mailAllowed(db, cfg.limits, s.norm, c)) return Api::errorReply(429, "mailLimit");
    Json j = base();
    j["linkAccount_resendMail"] = "ok";
    return storeLinkToken(db, me, *s.email, s.norm, cfg, c, jsonReply(j, "link mailed again"));
}

Reply cancelEmailLinking(Db& db, const Call& c, const ApiConfig&) {
    const std::int64_t me = c.userId;
    if (linkState(db, me).valid) return refused(db, me);
    // Clearing the token hash also disables the link already mailed: validateLink will no longer
    // find it.
    Query u = db.query(
        "UPDATE users SET email = NULL, email_norm = NULL, email_valid = 0, link_token_hash = NULL, "
        "link_token_expires = NULL WHERE id = ?");
    u.bind(1, me);
    u.run();
    Json j = base();
    j["linking"] = "ok";
    return jsonReply(j, "link dropped");
}

Reply connectTo(Db& db, const Call& c, const ApiConfig& cfg) {
    const std::int64_t me = c.userId;
    const std::string& address = c.text[0];
    Json j = base();
    j["connectAccount"] = "error";
    // Every failed request also clears connect_to, so that the profile does not keep showing an
    // earlier connection as pending.
    auto fail = [&](const char* outcome) {
        Query u = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        u.bind(1, me);
        u.run();
        return jsonReply(j, outcome);
    };
    if (!validEmailAddress(address)) return fail("bad address");
    std::string norm = normalizeEmail(address);
    std::int64_t account = validatedOwner(db, norm);
    if (account == 0) return fail("no such account");
    if (!mailAllowed(db, cfg.limits, norm, c)) return fail("mail limit");
    std::string code = newConnectionCode();
    std::array<std::uint8_t, 16> salt;
    randomBytes(salt.data(), salt.size());
    // valConnectTo must hash salt and code in this same order. The fresh salt makes equal codes
    // give different hashes.
    const Digest codeHash =
        sha256(std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()), code);
    {
        // One live code per address: a new request replaces the previous one.
        Query q = db.query(
            "INSERT INTO connect_codes(address_hash, account_id, requester_id, code_salt, code_hash, "
            "expires_at, wrong_tries, sealed_key) VALUES(?, ?, ?, ?, ?, ?, 0, NULL) "
            "ON CONFLICT(address_hash) DO UPDATE SET account_id = excluded.account_id, "
            "requester_id = excluded.requester_id, code_salt = excluded.code_salt, "
            "code_hash = excluded.code_hash, expires_at = excluded.expires_at, wrong_tries = 0, "
            "sealed_key = NULL");
        // A replaced row loses its sealed_key because that seal was masked with the previous salt
        // and code; with the new ones it would unmask to a wrong key.
        q.bind(1, addressHash(norm)).bind(2, account).bind(3, me).bindBlob(4, salt).bind(5, codeHash);
        q.bind(6, c.now + kCodeLifeS);
        q.run();
    }
    {
        Query u = db.query("UPDATE users SET connect_to = ? WHERE id = ?");
        u.bind(1, address).bind(2, me);
        u.run();
    }
    countMail(db, norm, c);
    j["connectAccount"] = address;
    Reply r = jsonReply(j, "code mailed");
    r.mails.push_back(codeMail(address, code));
    return r;
}

namespace {

// The key handed to a joining device is kept for the code's life, masked by a hash of the code,
// so that a repeated validation (a lost reply) gets the same key.
std::array<std::uint8_t, 16> keyMask(const std::string& salt, const std::string& code) {
    // The prefix keeps this digest apart from code_hash, which covers the same salt and code.
    // Without it the mask would be the first half of the stored hash, and the row alone would
    // reveal the key. Only 16 of the 32 digest bytes are needed, one per key byte.
    Digest d = sha256("sealed key:", salt, code);
    std::array<std::uint8_t, 16> out;
    std::copy_n(d.begin(), 16, out.begin());
    return out;
}

}  // namespace

// Wrong codes cost nothing for the first few (typing errors), then each one doubles the wait before the
// next try from that client, or for that address, up to a quarter of an hour.
std::int64_t wrongCodeBackoffS(std::int64_t wrongSoFar) {
    constexpr std::int64_t kFree = 3, kMaxS = 15 * 60;
    if (wrongSoFar < kFree) return 0;
    const std::int64_t steps = wrongSoFar - kFree + 1;
    // Counts 0 to 2 wait nothing, 3 waits 2 s, 4 waits 4 s and 11 waits 512 s. From 12 on the
    // limit of 900 s is returned directly, as 1 << 10 would already exceed it, and large counts
    // never reach the shift.
    return steps >= 10 ? kMaxS : std::min<std::int64_t>(kMaxS, std::int64_t{1} << steps);
}

namespace {

// Accepts capitals and digits only, so the caller has to convert lower case first.
bool wellFormedCode(const std::string& code) {
    if (code.size() != kCodeLength) return false;
    for (char ch : code)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    return true;
}

// With a count of 4 and the last wrong try at 1000, the wait is 4 s: a try at 1003 is refused and
// one at 1004 is let through.
bool waiting(const DailyCount& wrong, std::int64_t now) {
    return now < wrong.lastAt + wrongCodeBackoffS(wrong.count);
}

}  // namespace

// Checks run from cheap to costly: the form of the input, the daily counters, then the locked code
// row. Only after the code matches does it touch keys. A first success replaces the account's key
// and stores it sealed; a repeat with the same code opens the seal and returns that key without
// changing it.
Reply valConnectTo(Db& db, const Call& c, const ApiConfig& cfg) {
    const Limits& limits = cfg.limits;
    const std::string norm = normalizeEmail(c.text[0]);
    std::string code = c.text[1];
    // Typed codes may come in lower case.
    for (char& ch : code) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    Json j = base();
    j["connected"] = "error";
    // What cannot be a code or an address costs no try: only a guess that could be right counts.
    if (!wellFormedCode(code)) return jsonReply(j, "malformed code");
    if (!validEmailAddress(c.text[0])) return jsonReply(j, "bad address");
    const Digest clientSubject = clientHash(c.client);
    const Digest addrSubject = addressHash(norm);
    const DailyCount fromClient = dailyCount(db, kWrongCodesFromClient, clientSubject, c.now);
    const DailyCount forAddress = dailyCount(db, kWrongCodesForAddress, addrSubject, c.now);
    if (fromClient.count >= limits.wrongCodesPerClientPerDay ||
        forAddress.count >= limits.wrongCodesPerAddressPerDay) {
        return jsonReply(j, "too many wrong codes");
    }
    // A try made during the wait is not counted, so impatient retries do not lengthen it.
    if (waiting(fromClient, c.now) || waiting(forAddress, c.now)) return jsonReply(j, "wrong codes: waiting");
    // Counts the try against both the client and the address. From here on, each failure goes
    // through it.
    auto wrong = [&](const char* outcome) {
        bumpDaily(db, kWrongCodesFromClient, clientSubject, c.now);
        bumpDaily(db, kWrongCodesForAddress, addrSubject, c.now);
        return jsonReply(j, outcome);
    };
    std::int64_t account = 0, requester = 0, expires = 0;
    std::string salt, codeHash, sealed;
    bool haveSealed = false;
    {
        // Locks the code: two tries of one code run one after the other, whichever process.
        Query q = db.query(db.dialect().codeOfAddress);
        q.bind(1, addrSubject);
        // An address without a code costs a try like a wrong guess does.
        if (!q.next()) return wrong("no code");
        account = q.integer(0);
        requester = q.integer(1);
        salt = q.blob(2);
        codeHash = q.blob(3);
        expires = q.integer(4);
        haveSealed = !q.isNull(5);
        sealed = q.blob(5);
    }
    // A code made at 1000 expires at 2800: it still works at 2799 and no longer at 2800.
    if (expires <= c.now) return wrong("code expired");
    // A wrong guess leaves the code as it is: strangers' guesses must not burn the player's code.
    if (!sameDigest(codeHash, sha256(salt, code))) return wrong("code mismatch");
    // Only the address starts afresh. The client's count stays, so one correct code does not buy
    // it new guesses at other addresses.
    clearDaily(db, kWrongCodesForAddress, addrSubject);
    std::string currentKeyHash;
    {
        // The link is checked again because the account may have changed since the code was
        // mailed.
        Query q = db.query("SELECT key_hash FROM users WHERE id = ? AND email_norm = ? AND email_valid = 1");
        q.bind(1, account).bind(2, norm);
        if (!q.next()) return wrong("account unlinked");
        currentKeyHash = q.blob(0);
    }
    std::array<std::uint8_t, 16> mask = keyMask(salt, code);
    std::array<std::uint8_t, 16> raw{};
    if (haveSealed && sealed.size() == raw.size()) {
        // XOR with the same mask undoes the seal: a key byte 0x5A under mask 0x3C is stored as
        // 0x66, and 0x66 ^ 0x3C gives 0x5A again.
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(sealed[i]) ^ mask[i];
        std::string key = toHex(raw.data(), raw.size());
        // If the account has received another key since this one was sealed, the sealed key no
        // longer opens it and is not handed out.
        if (!sameDigest(currentKeyHash, secretHash(key))) return wrong("account moved on");
        j["connected"] = key;
        return jsonReply(j, "connected again");
    }
    // Drawn as bytes, which the seal masks; the device gets them in hex like every key.
    randomBytes(raw.data(), raw.size());
    std::string key = toHex(raw.data(), raw.size());
    std::array<std::uint8_t, 16> seal;
    for (std::size_t i = 0; i < raw.size(); ++i) seal[i] = raw[i] ^ mask[i];
    {
        // Keeps the old key's hash with its account before users.key_hash is overwritten, since
        // that column holds only the current one. The conflict clause lets a hash be retired again
        // without an error.
        Query q = db.query(
            "INSERT INTO retired_keys(key_hash, user_id, retired_at) VALUES(?, ?, ?) "
            "ON CONFLICT(key_hash) DO UPDATE SET user_id = excluded.user_id, "
            "retired_at = excluded.retired_at");
        q.bindBlob(1, std::span(reinterpret_cast<const std::uint8_t*>(currentKeyHash.data()),
                                currentKeyHash.size()));
        q.bind(2, account).bind(3, c.now);
        q.run();
    }
    {
        Query q = db.query("UPDATE users SET key_hash = ? WHERE id = ?");
        q.bind(1, secretHash(key)).bind(2, account);
        q.run();
    }
    {
        // Has to take effect together with the new key_hash. If only the hash were saved and the
        // reply got lost, a repeated validation could not return the key the account now expects.
        Query q = db.query("UPDATE connect_codes SET sealed_key = ? WHERE address_hash = ?");
        q.bindBlob(1, seal).bind(2, addrSubject);
        q.run();
    }
    {
        // Clears the profile that asked for the code, which is normally not the account being
        // joined.
        Query q = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        q.bind(1, requester);
        q.run();
    }
    j["connected"] = key;
    return jsonReply(j, "connected");
}

Reply cancelConnectTo(Db& db, const Call& c, const ApiConfig&) {
    const std::int64_t me = c.userId;
    {
        Query u = db.query("UPDATE users SET connect_to = NULL WHERE id = ?");
        u.bind(1, me);
        u.run();
    }
    {
        // Removes the row itself, so the mailed code stops working, and so does a repeated
        // validation that relied on its sealed key.
        Query d = db.query("DELETE FROM connect_codes WHERE requester_id = ?");
        d.bind(1, me);
        d.run();
    }
    Json j = base();
    j["cancelConnect"] = "ok";
    return jsonReply(j, "connection cancelled");
}

namespace {

// Both texts go into the page unescaped, so callers must pass text that is ready for HTML; the
// ones here use fixed literals.
Reply htmlPage(int status, std::string_view english, std::string_view french, std::string outcome) {
    Reply r;
    r.status = status;
    r.html = true;
    r.outcome = std::move(outcome);
    r.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Gruppetto</title>"
        "<meta name=\"viewport\" content=\"width=device-width\"></head>\n<body>\n<p lang=\"en\">" +
        std::string(english) + "</p>\n<p lang=\"fr\">" + std::string(french) + "</p>\n</body></html>\n";
    return r;
}

}  // namespace

// Answers with a page because the link is opened in a browser. Each outcome past the lookup uses
// up the token, whether it validates, has expired or finds the address taken.
Reply validateLink(Db& db, const std::string& token, std::int64_t now) {
    auto invalid = [] {
        return htmlPage(404, "This validation link is not valid, or it has already been used.",
                        "Ce lien de validation n'est pas valable, ou il a d\xC3\xA9j\xC3\xA0 servi.",
                        "unknown link");
    };
    // Text of the wrong shape is turned away before any hashing or query.
    if (!looksLikeSecretHex(token)) return invalid();
    std::int64_t id = 0, expires = 0;
    std::string norm;
    {
        Query q = db.query(db.dialect().ownerOfLink);
        q.bind(1, secretHash(token));
        if (!q.next()) return invalid();
        id = q.integer(0);
        norm = q.text(1);
        expires = q.integer(2);
    }
    // Leaves the address in place as pending, so after an expired link resendEmail can still mail
    // a new one.
    auto dropToken = [&] {
        Query u = db.query("UPDATE users SET link_token_hash = NULL, link_token_expires = NULL WHERE id = ?");
        u.bind(1, id);
        u.run();
    };
    if (expires <= now) {
        dropToken();
        return htmlPage(410, "This validation link has expired. Ask the game for a new one.",
                        "Ce lien de validation a expir\xC3\xA9. Demande-en un nouveau dans le jeu.",
                        "expired link");
    }
    // Settles the ordinary case of a taken address; the savepoint below covers a profile that
    // validates between this check and the update.
    std::int64_t owner = validatedOwner(db, norm);
    if (owner != 0 && owner != id) {
        dropToken();
        // The literal is split before the e because a hex escape takes in every hex digit that
        // follows, and e is one.
        return htmlPage(409, "This address is already linked to another profile.",
                        "Cette adresse est d\xC3\xA9j\xC3\xA0 li\xC3\xA9"
                        "e \xC3\xA0 un autre profil.",
                        "address taken");
    }
    Query u = db.query(
        "UPDATE users SET email_valid = 1, link_token_hash = NULL, link_token_expires = NULL WHERE id = ?");
    u.bind(1, id);
    // Another profile validating the same address at the same moment, in another process: the unique
    // index decides, in a savepoint so that PostgreSQL keeps the transaction.
    db.query("SAVEPOINT validation").run();
    try {
        u.run();
        db.query("RELEASE validation").run();
    } catch (const DbError& e) {
        // Only a broken constraint means the address was taken; other database errors go on to the
        // caller.
        if (e.kind() != DbError::Constraint) throw;
        // Must come before dropToken: after an error PostgreSQL refuses further statements until
        // the rollback. Rolling back to a savepoint keeps it alive, hence the RELEASE as well.
        db.query("ROLLBACK TO validation").run();
        db.query("RELEASE validation").run();
        dropToken();
        return htmlPage(409, "This address is already linked to another profile.",
                        "Cette adresse est d\xC3\xA9j\xC3\xA0 li\xC3\xA9"
                        "e \xC3\xA0 un autre profil.",
                        "address taken");
    }
    return htmlPage(200,
                    "Your e-mail address is validated: your profile is saved. You can go back to the game.",
                    "Ton adresse e-mail est valid\xC3\xA9"
                    "e : ton profil est sauvegard\xC3\xA9. Tu peux retourner dans le jeu.",
                    "validated");
}

}  // namespace gsrv

// Unit tests of the server's pieces: hashes, secrets, game rules, input syntax, URL splitting, options.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Api.h"
#include "Options.h"
#include "Rules.h"
#include "Secrets.h"

using namespace gsrv;

TEST(Secrets, HashesAreSha256OfThePiecesJoined) {
    // Keys on disk are these digests: they must never change.
    EXPECT_EQ(toHex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The literal for "abc" is the well-known SHA-256 example, so together with the empty input it
    // pins the algorithm as well as the byte order and lower-case digits of toHex.
    EXPECT_EQ(toHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The pieces are hashed as one run of bytes, with no separator or length between them, so the
    // places where the text is cut leave no trace in the digest.
    EXPECT_EQ(sha256("a", "b", "c"), sha256("abc"));
}

TEST(Secrets, KeysAndCodesHaveTheirFormAndDoNotRepeat) {
    std::set<std::string> keys;
    std::map<char, int> codeChars;
    for (int i = 0; i < 2000; ++i) {
        std::string k = newSecretHex();
        EXPECT_TRUE(looksLikeSecretHex(k)) << k;
        keys.insert(k);
        std::string code = newConnectionCode();
        // A wrong length ends the test at once, because the counts after the loop rest on 2000
        // codes of exactly 6 characters.
        ASSERT_EQ(code.size(), 6u);
        for (char c : code) {
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << code;
            ++codeChars[c];
        }
    }
    // The set drops duplicates, so a single repeated key would leave it below 2000. Codes are not
    // held to this; only their characters are counted.
    EXPECT_EQ(keys.size(), 2000u);
    // 12000 draws over 36 symbols: every symbol shows up, none dominates.
    EXPECT_EQ(codeChars.size(), 36u);
    // An even draw gives each symbol about 12000 / 36 = 333, with a standard deviation near 18.
    // The bound of 600 lies so far above that chance will not trip it, while a badly skewed
    // generator will.
    for (auto& [c, n] : codeChars) EXPECT_LT(n, 600) << c;

    // This string has 32 characters but capitals in its first half; the next is all lower case but
    // has only 31.
    EXPECT_FALSE(looksLikeSecretHex("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(looksLikeSecretHex("0123456789abcdef0123456789abcde"));
}

TEST(Rules, LevelThresholds) {
    // From level 0 up the values follow 5n² + 35n + 60: level 2 gives 20 + 70 + 60 = 150, and
    // level 15 gives 1125 + 525 + 60 = 1710. Below zero the formula no longer holds, as -3 would
    // give 0, so negative levels must count as level 0 and yield 60.
    const std::pair<int, int> table[] = {{0, 60},  {-3, 60},  {1, 100},   {2, 150},  {3, 210},
                                         {4, 280}, {5, 360},  {6, 450},   {7, 550},  {8, 660},
                                         {9, 780}, {10, 910}, {12, 1200}, {15, 1710}};
    for (auto [lvl, xp] : table) EXPECT_EQ(levelThreshold(lvl), xp) << lvl;
}

TEST(Rules, SkillCostsAndCaps) {
    struct Case {
        const char* skill;
        int level;
        int cost;
    };
    // The rows sit on the edges of the price steps. Endurance climbs by 2 a level, from 2 at 35 to
    // 10 at 39; maxspeed goes up by 1 at 68, 73 and 78; recov costs 3 at level 2 and still 3 at 9.
    // The top rows, 39 and 81, are one below the caps checked further down.
    const Case cases[] = {
        {"endurance", 35, 2}, {"endurance", 37, 6}, {"endurance", 39, 10}, {"maxspeed", 65, 1},
        {"maxspeed", 67, 1},  {"maxspeed", 68, 2},  {"maxspeed", 72, 2},   {"maxspeed", 73, 3},
        {"maxspeed", 77, 3},  {"maxspeed", 78, 4},  {"maxspeed", 81, 4},   {"sprint", 0, 1},
        {"climb", 1, 2},      {"recov", 2, 3},      {"recov", 9, 3},
    };
    for (const Case& c : cases) {
        const SkillRule* rule = findSkill(c.skill);
        // Stops the test before a null rule is dereferenced on the next line.
        ASSERT_NE(rule, nullptr) << c.skill;
        EXPECT_EQ(rule->cost(c.level), c.cost) << c.skill << " at " << c.level;
    }
    // These lookups are dereferenced unchecked, which works because the loop has already found all
    // three names or ended the test.
    EXPECT_EQ(findSkill("endurance")->cap, 40);
    EXPECT_EQ(findSkill("maxspeed")->cap, 82);
    EXPECT_EQ(findSkill("sprint")->cap, 10);
    // The lookup is exact: a capital or a prefix makes the name unknown, and an unknown name gives
    // null.
    EXPECT_EQ(findSkill("Sprint"), nullptr);
    EXPECT_EQ(findSkill("skill_sprint"), nullptr);
}

TEST(Rules, RaceTimes) {
    // 1936 m at 100 km/h take 69.7 s, written 1:09:69 = 10969.
    EXPECT_FALSE(raceTimeAllowed(10969));
    // The exact limit is 69.696 s, so 69.69 is just too fast and 69.70 just slow enough: the edge
    // falls between two neighbouring values.
    EXPECT_TRUE(raceTimeAllowed(10970));
    // Read in pairs from the right: 12 hundredths, 05 seconds, 2 minutes.
    EXPECT_TRUE(raceTimeAllowed(20512));
    EXPECT_FALSE(raceTimeAllowed(0));
    EXPECT_FALSE(raceTimeAllowed(-20512));
    EXPECT_FALSE(raceTimeAllowed(26000));    // 60 seconds is not a seconds field
    EXPECT_FALSE(raceTimeAllowed(6000000));  // 600 minutes
}

TEST(Rules, PlayerNames) {
    struct Case {
        const char* name;
        NameCheck check;
    };
    // Refused is for readable text that breaks the naming rules: fewer than 3 or more than 20 code
    // points, or a character that is not allowed. Invalid is for empty input, blanks at the ends,
    // control or direction characters and malformed UTF-8. Some literals are cut in two because a
    // \x escape swallows every hex digit after it, so a following "b" or "c" would become part of
    // the byte.
    const Case cases[] = {
        {"abc", NameCheck::Ok},
        {"Jean-Luc", NameCheck::Ok},
        {"a_b.c", NameCheck::Ok},
        {"Le Grimpeur", NameCheck::Ok},
        {"12345678901234567890", NameCheck::Ok},
        {"Ren\xC3\xA9", NameCheck::Ok},                           // René
        {"Zo\xC3\xAB", NameCheck::Ok},                            // Zoë
        {"Zoe\xCC\x88", NameCheck::Ok},                           // Zoë with a combining diaeresis
        {"\xC3\x98yvind", NameCheck::Ok},                         // Øyvind
        {"\xD0\x9C\xD0\xB0\xD1\x88\xD0\xB0", NameCheck::Ok},      // Маша
        {"\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA", NameCheck::Ok},  // three CJK letters
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         NameCheck::Ok},  // 20 code points, 40 bytes
        {"ab", NameCheck::Refused},
        {"123456789012345678901", NameCheck::Refused},
        {"a/b", NameCheck::Refused},
        {"a<b>", NameCheck::Refused},
        {"a%b", NameCheck::Refused},
        {"\xCC\x88"
         "abc",
         NameCheck::Refused},  // a mark with no letter before it
        {"a\xC2\xA0"
         "b",
         NameCheck::Refused},  // no-break space: not the blank
        {"", NameCheck::Invalid},
        {" abc", NameCheck::Invalid},
        {"abc ", NameCheck::Invalid},
        {"a\nb", NameCheck::Invalid},
        {"tab\tname", NameCheck::Invalid},
        {"ab\x7F"
         "c",
         NameCheck::Invalid},
        {"ab\xE2\x80\xAE"
         "cd",
         NameCheck::Invalid},             // right-to-left override
        {"caf\xC3", NameCheck::Invalid},  // cut in a character
        {"ab\xC0\xAF"
         "c",
         NameCheck::Invalid},  // overlong "/"
        {"ab\xED\xA0\x80"
         "c",
         NameCheck::Invalid},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(checkPlayerName(c.name).check, c.check) << c.name;
    // The e and its combining mark (U+0065 U+0308) become the single U+00EB, so the name shrinks
    // from 5 bytes to 4 while its capital stays.
    EXPECT_EQ(checkPlayerName("Zoe\xCC\x88").name, "Zo\xC3\xAB");  // stored composed

    // Names compare without case and across Unicode forms.
    EXPECT_EQ(checkPlayerName("REN\xC3\x89").key, checkPlayerName("rene\xCC\x81").key);
    // Plain lower-casing would leave ß alone; only full case folding turns it into "ss", so a key
    // can have more letters than its name.
    EXPECT_EQ(checkPlayerName("STRASSE").key, checkPlayerName("Stra\xC3\x9F"
                                                              "e")
                                                  .key);
    // Full-width A (U+FF21) matches "a" only under compatibility normalization; canonical
    // composition would keep the two apart.
    EXPECT_EQ(checkPlayerName("\xEF\xBC\xA1nna").key, checkPlayerName("anna").key);  // full-width A
    // Accents still count, so these are two different players.
    EXPECT_NE(checkPlayerName("Rene").key, checkPlayerName("Ren\xC3\xA9").key);
}

TEST(Rules, EmailAddresses) {
    for (const char* ok :
         {"a@example.com", "first.last+tag@sub.example.org", "O'Neil@example.fr", "x_y@a-b.io"}) {
        EXPECT_TRUE(validEmailAddress(ok)) << ok;
    }
    // The line breaks matter most here: an address with CR LF written into a mail header would
    // start a header of its own, as the Bcc case shows. The others cover missing parts, a domain
    // without a dot, and misplaced dots or hyphens.
    for (const char* bad :
         {"", "plain", "@example.com", "a@", "a@localhost", "a@@example.com", "a b@example.com",
          "a@exa mple.com", "a@example.com\r\nBcc: x@y.com", "a@example.com\n", ".a@example.com",
          "a..b@example.com", "a@-example.com", "a@example..com", "<a@example.com>", "a\"b@example.com"}) {
        EXPECT_FALSE(validEmailAddress(bad)) << bad;
    }
    // SMTP allows 64 octets before the @, so 65 is the first length over the limit.
    EXPECT_FALSE(validEmailAddress(std::string(65, 'a') + "@example.com"));
    // The part before the @ is lowered too, so spellings that differ only in case become one
    // address.
    EXPECT_EQ(normalizeEmail("Jean.DUPONT@Example.COM"), "jean.dupont@example.com");
}

TEST(SplitTarget, DecodesEachSegmentAfterSplitting) {
    // Splitting comes first, so %2F yields a slash inside a segment instead of a new segment. A
    // plus stays a plus, unlike in form data, and the final slash leaves an empty last segment.
    auto segs = splitTarget("a/b%2Fc/d+e/%41%42/");
    ASSERT_TRUE(segs);
    EXPECT_EQ(*segs, (std::vector<std::string>{"a", "b/c", "d+e", "AB", ""}));
    // A percent sign needs two hex digits after it; otherwise the whole target is rejected, not
    // just the segment.
    EXPECT_FALSE(splitTarget("a/%4"));
    EXPECT_FALSE(splitTarget("a/%zz"));
    EXPECT_FALSE(splitTarget("%"));
}

TEST(Options, DefaultsFollowTheDataFolder) {
    auto env = [](std::map<std::string, std::string> vars) {
        return [vars = std::move(vars)](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    };
    ParsedOptions p = parseOptions({}, env({{"HOME", "/home/ann"}}));
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.config.dbPath, "/home/ann/.local/share/gruppetto/server.db");
    EXPECT_EQ(p.config.outbox, "/home/ann/.local/share/gruppetto/outbox");
    EXPECT_EQ(p.config.listenHost, "127.0.0.1");
    EXPECT_EQ(p.config.listenPort, 8470);
    EXPECT_EQ(p.config.mailSender, "noreply@gruppetto.localhost");
    EXPECT_FALSE(p.config.adsOff);

    p = parseOptions({}, env({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}));
    EXPECT_EQ(p.config.dbPath, "/data/gruppetto/server.db");
    // A relative XDG_DATA_HOME is to be ignored.
    p = parseOptions({}, env({{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "data"}}));
    EXPECT_EQ(p.config.dbPath, "/home/ann/.local/share/gruppetto/server.db");
    // With neither HOME nor explicit paths there is no folder to derive, which is an error; the
    // next line shows that naming both paths removes the need for any environment.
    EXPECT_NE(parseOptions({}, env({})).error, "");
    EXPECT_EQ(parseOptions({"--db", "/x.db", "--outbox", "/o"}, env({})).error, "");
    // The outbox follows the database, so that two servers never share one.
    p = parseOptions({"--db", "/srv/a/server.db"}, env({{"HOME", "/home/ann"}}));
    EXPECT_EQ(p.config.outbox, "/srv/a/outbox");
}

TEST(Options, ParsesEveryOptionAndRefusesBadValues) {
    // With an empty environment, every value checked below must come from the arguments or a
    // built-in default.
    auto none = [](const char*) -> const char* { return nullptr; };
    ParsedOptions p = parseOptions({"--listen",
                                    "[::1]:9000",
                                    "--db=/tmp/a.db",
                                    "--outbox",
                                    "/tmp/o",
                                    "--public-url",
                                    "https://game.example.org/",
                                    "--smtp",
                                    "smtp://mail.example.org:587",
                                    "--smtp-credentials",
                                    "/etc/creds",
                                    "--mail-sender",
                                    "game@example.org",
                                    "--ads-off",
                                    "--multiplayer-button",
                                    "--threads",
                                    "8",
                                    "--quiet",
                                    "--mails-per-address",
                                    "3",
                                    "--new-users-per-client",
                                    "7"},
                                   none);
    ASSERT_EQ(p.error, "");
    // The brackets separate the colons of an IPv6 address from the one before the port, and are
    // dropped from the stored host.
    EXPECT_EQ(p.config.listenHost, "::1");
    EXPECT_EQ(p.config.listenPort, 9000);
    EXPECT_EQ(p.config.dbPath, "/tmp/a.db");
    EXPECT_EQ(p.config.publicUrl, "https://game.example.org/");
    EXPECT_EQ(p.config.smtpUrl, "smtp://mail.example.org:587");
    EXPECT_EQ(p.config.smtpCredentials, "/etc/creds");
    EXPECT_EQ(p.config.mailSender, "game@example.org");
    EXPECT_TRUE(p.config.adsOff);
    EXPECT_TRUE(p.config.multiplayerButton);
    EXPECT_TRUE(p.config.quiet);
    EXPECT_EQ(p.config.threads, 8);
    EXPECT_EQ(p.config.limits.mailsPerAddressPerDay, 3);
    EXPECT_EQ(p.config.limits.newUsersPerClientPerDay, 7);
    EXPECT_TRUE(parseOptions({"--help"}, none).help);
    EXPECT_TRUE(parseOptions({"--version"}, none).version);

    const std::vector<std::vector<std::string>> bad = {
        {"--listen", "8470"},
        {"--listen", "localhost:8470"},
        {"--listen", "127.0.0.1:70000"},
        {"--threads", "0"},
        {"--threads", "four"},
        {"--threads"},
        {"--public-url", "ftp://x"},
        {"--public-url", "http://a b"},
        {"--smtp", "http://mail"},
        {"--mail-sender", "nobody"},
        {"--mail-sender", "a@b.c\r\nX: y"},
        {"--smtp-credentials", "/c"},
        {"--ads-off=1"},
        {"--bogus"},
    };
    for (const auto& args : bad) {
        std::vector<std::string> full = args;
        // Both paths are added so that a missing data folder cannot be the cause of the error. For
        // the bare "--threads" this also puts "--db" where its number should be.
        full.insert(full.end(), {"--db", "/x.db", "--outbox", "/o"});
        EXPECT_NE(parseOptions(full, none).error, "") << args[0];
    }
    EXPECT_NE(usageText().find("--smtp-credentials"), std::string::npos);
}

TEST(Options, TheDatabaseIsASqliteFileOrAPostgresqlAddress) {
    auto home = [](const char* name) -> const char* {
        return std::string(name) == "HOME" ? "/home/ann" : nullptr;
    };
    ParsedOptions p = parseOptions({"--database", "sqlite:/srv/g/server.db"}, home);
    ASSERT_EQ(p.error, "");
    // A sqlite: address ends up in dbPath without its prefix and leaves database empty; a
    // PostgreSQL address does the reverse.
    EXPECT_EQ(p.config.dbPath, "/srv/g/server.db");
    EXPECT_EQ(p.config.database, "");
    EXPECT_EQ(p.config.outbox, "/srv/g/outbox");
    p = parseOptions({"--database", "postgresql://game@db/gruppetto", "--writers", "8"}, home);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.config.database, "postgresql://game@db/gruppetto");
    EXPECT_EQ(p.config.dbPath, "");
    EXPECT_EQ(p.config.writers, 8);
    // With no database file to sit beside, the outbox falls back to the data folder under HOME.
    EXPECT_EQ(p.config.outbox, "/home/ann/.local/share/gruppetto/outbox");
    p = parseOptions({"--database", "postgres://db/g", "--migrate-from", "sqlite:/old/server.db"}, home);
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.migrateFrom, "/old/server.db");

    // HOME is set for these, so the default paths resolve and the error must come from the
    // arguments. A bare path is refused by --database and --migrate-from alike, and --db cannot be
    // combined with --database.
    const std::vector<std::vector<std::string>> bad = {
        {"--database", "mysql://db/g"},
        {"--database", "sqlite:"},
        {"--database", "/srv/server.db"},
        {"--migrate-from", "sqlite:/old.db"},  // into what?
        {"--migrate-from", "/old.db", "--database", "postgresql://db/g"},
        {"--db", "/a.db", "--database", "postgresql://db/g"},
        {"--database", "postgresql://db/g", "--writers", "0"},
    };
    for (const auto& args : bad) EXPECT_NE(parseOptions(args, home).error, "") << args[0] << " " << args[1];
    // The log names the database without its password.
    auto t = gsrv::parseDbTarget("postgresql://game:s3cret@db:5432/g?sslmode=require");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->describe().find("s3cret"), std::string::npos) << t->describe();
    EXPECT_NE(t->describe().find("db:5432/g"), std::string::npos);
    // The key=value connection string that libpq also understands is not accepted; only the URL
    // form is.
    EXPECT_EQ(gsrv::parseDbTarget("host=db password=s3cret dbname=g"), std::nullopt);
}

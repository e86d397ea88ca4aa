// Linking a profile to an address and connecting another device to it, with the mails read from the outbox.
#include <regex>

#include "Api.h"
#include "Handlers.h"
#include "Harness.h"

using namespace gstest;

namespace {

// Drives a running server over HTTP the way the game does, one helper per route, and reads tokens
// and codes back from the mails it sends. Linking runs in a fixed order: ask for the link, take
// the token from the mail, open it. Connecting a device does the same with a code. Expiry, waits
// and daily caps are tested by moving clock_ forward, so no test has to sleep.
class AccountTest : public ServerFixture {
protected:
    // A profile whose address is linked and validated.
    std::string linkedAccount(const std::string& address) {
        std::string key = newUser();
        // The mail exists only once this request has been answered, so the token is read after it.
        // The checks here do not abort: the key comes back even if linking failed.
        HttpReply r = api("linkAccountEmail/" + encodeSegment(address) + "/" + key);
        EXPECT_EQ(r.json["linkAccount"], address) << r.body;
        std::string token = linkToken(lastMailTo(address));
        EXPECT_EQ(validate(token).status, 200);
        return key;
    }
    // The page that the mailed link opens, outside the JSON routes. The token goes into the path
    // as it is, so a test can pass one that already holds escapes.
    HttpReply validate(const std::string& token) { return httpGet(port_, "/kzrapi/v1/validate/" + token); }
    // The key is that of the device asking to join, not of the account it wants to reach.
    HttpReply connect(const std::string& address, const std::string& key) {
        return api("connectTo/" + encodeSegment(address) + "/" + key);
    }
    // No key is sent: the address and the code alone decide. On success "connected" holds a
    // 32-character key, on failure a text of another length such as "error".
    HttpReply codeFor(const std::string& address, const std::string& code) {
        return api("valConnectTo/" + encodeSegment(address) + "/" + encodeSegment(code));
    }
    // The same from another client address, as a trusted proxy passes it on.
    Json codeFrom(const std::string& ip, const std::string& address, const std::string& code) {
        // Written by hand to carry the X-Forwarded-For header, which stands for the client only
        // when the server runs with trustProxy on.
        std::string raw = rawExchange(
            port_, "GET /kzrapi/v1/JSON/valConnectTo/" + encodeSegment(address) + "/" + encodeSegment(code) +
                       " HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + ip + "\r\nConnection: close\r\n\r\n");
        std::size_t body = raw.find("\r\n\r\n");
        // The body starts four characters past the start of the blank line's "\r\n\r\n". With
        // exceptions turned off, a malformed body gives a discarded value instead of throwing out
        // of parse.
        return body == std::string::npos ? Json() : Json::parse(raw.substr(body + 4), nullptr, false);
    }
};

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char can hold.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST_F(AccountTest, LinkingMailsASingleUseLinkThatValidatesTheAddress) {
    std::string key = newUser();
    HttpReply r = api("linkAccountEmail/" + encodeSegment("Ann.Rider@Example.com") + "/" + key);
    ASSERT_EQ(r.status, 200);
    // The address comes back, and is stored, with the capitals it was typed with, although
    // comparisons elsewhere ignore case.
    EXPECT_EQ(r.json["linkAccount"], "Ann.Rider@Example.com");
    Json p = profile(key);
    EXPECT_EQ(p["email"], "Ann.Rider@Example.com");
    // Storing the address and trusting it are separate steps: it stays at 0 until the mailed link
    // is opened.
    EXPECT_EQ(p["email_valid"], 0);

    ASSERT_EQ(mails().size(), 1u);
    std::string mail = lastMailTo("Ann.Rider@Example.com");
    EXPECT_NE(mail.find("From: Gruppetto <noreply@gruppetto.localhost>\r\n"), std::string::npos);
    EXPECT_NE(mail.find(server_->publicUrl() + "/kzrapi/v1/validate/"), std::string::npos);
    std::string token = linkToken(mail);
    ASSERT_EQ(token.size(), 32u);

    r = api("checkLinkValidation/" + key);
    EXPECT_EQ(r.json["ReturningUser"], "ok");
    // The game asks this to learn whether the link was opened; it turns to 1 below without another
    // request under this key in between.
    EXPECT_EQ(r.json["linkValidation"], 0);

    r = validate(token);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_NE(r.body.find("Your e-mail address is validated"), std::string::npos);
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the final "e" would be read as part of \xA9.
    EXPECT_NE(r.body.find("Ton adresse e-mail est valid\xC3\xA9"
                          "e"),
              std::string::npos);
    r = api("checkLinkValidation/" + key);
    EXPECT_EQ(r.json["linkValidation"], 1);
    EXPECT_EQ(r.json["email_valid"], 1);
    EXPECT_EQ(validate(token).status, 404) << "a link works once";

    // A validated link stays: cancelling or relinking answers the stored profile.
    r = api("cancelEmailLinking/" + key);
    EXPECT_EQ(r.json["email_valid"], 1);
    r = api("linkAccountEmail/" + encodeSegment("other@example.com") + "/" + key);
    EXPECT_EQ(r.json["ReturningUser"], "ok");
    EXPECT_EQ(r.json["email"], "Ann.Rider@Example.com");
    // Still the one mail from the first request: the refused relink sent nothing to the other
    // address.
    EXPECT_EQ(mails().size(), 1u);
}

TEST_F(AccountTest, AValidatedAddressBelongsToOneProfileAndAPendingOneBlocksNobody) {
    linkedAccount("ann@example.com");
    std::string other = newUser();
    // Differs from the linked address only in case and is still refused, so capitals cannot give
    // one mailbox to two profiles.
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("ANN@example.COM") + "/" + other).json["linkAccount"],
              "error");
    EXPECT_TRUE(profile(other)["email"].is_null());

    std::string c = newUser(), d = newUser();
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("x@example.com") + "/" + c).json["linkAccount"],
              "x@example.com");
    // Taken before the second profile's request mails the same mailbox, so this is certainly the
    // first profile's token.
    std::string cToken = linkToken(lastMailTo("x@example.com"));
    // Both profiles may wait for the same address at once. A pending claim reserves nothing; the
    // first link opened wins.
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("X@example.com") + "/" + d).json["linkAccount"],
              "X@example.com");
    EXPECT_EQ(validate(linkToken(lastMailTo("X@example.com"))).status, 200);
    HttpReply late = validate(cToken);
    // The token is known and in time, but the address now belongs to the other profile: 409, as
    // against 404 for an unknown or used link and 410 for an expired one.
    EXPECT_EQ(late.status, 409);
    EXPECT_NE(late.body.find("already linked to another profile"), std::string::npos);
    // The losing profile is left unvalidated and not switched over.
    EXPECT_EQ(profile(c)["email_valid"], 0);
}

TEST_F(AccountTest, ResendReplacesTheLinkAndCancelDropsIt) {
    std::string key = newUser();
    api("linkAccountEmail/" + encodeSegment("bob@example.org") + "/" + key);
    std::string first = linkToken(lastMailTo("bob@example.org"));
    HttpReply r = api("resendEmail/" + encodeSegment("bob@example.org") + "/" + key);
    EXPECT_EQ(r.json["linkAccount_resendMail"], "ok");
    ASSERT_EQ(mails().size(), 2u);
    std::string second = linkToken(lastMailTo("bob@example.org"));
    EXPECT_NE(first, second);
    // Another address than the pending one: the stored profile.
    EXPECT_EQ(api("resendEmail/" + encodeSegment("eve@example.org") + "/" + key).json["email"],
              "bob@example.org");
    // The mismatched resend mailed neither address; the two mails are the first link and its
    // replacement.
    EXPECT_EQ(mails().size(), 2u);

    r = api("cancelEmailLinking/" + key);
    EXPECT_EQ(r.json["linking"], "ok");
    // Cancelling clears the address itself as well as the token, so the profile is back to having
    // none.
    EXPECT_TRUE(profile(key)["email"].is_null());
    EXPECT_EQ(validate(first).status, 404);
    EXPECT_EQ(validate(second).status, 404);
    // With nothing pending, a resend sends nothing.
    EXPECT_EQ(api("resendEmail/" + encodeSegment("bob@example.org") + "/" + key).json["ReturningUser"], "ok");
    EXPECT_EQ(mails().size(), 2u);
}

TEST_F(AccountTest, LinksExpireAfterADay) {
    std::string key = newUser();
    api("linkAccountEmail/" + encodeSegment("late@example.org") + "/" + key);
    std::string token = linkToken(lastMailTo("late@example.org"));
    *clock_ += 24 * 3600;
    // The clock stands exactly 86400 seconds after the request, so the last valid second is
    // already past. The answer is 410, since the server still knows the token.
    EXPECT_EQ(validate(token).status, 410);
    EXPECT_EQ(profile(key)["email_valid"], 0);
    // Well formed but never issued: 404, not 410.
    EXPECT_EQ(validate("0123456789abcdef0123456789abcdef").status, 404);
    // Escaped slashes and dots in place of a token get the same plain 404.
    EXPECT_EQ(validate("..%2F..%2Fetc").status, 404);
}

TEST_F(AccountTest, BadAddressesAreRefusedWithoutAMail) {
    std::string key = newUser();
    // In order: no at sign, a domain without a dot, a line break that would add a mail header, a
    // trailing newline, angle brackets, a space, and a local part of 65 characters, one over the
    // 64 that mail allows.
    for (std::string bad : std::vector<std::string>{
             "nobody", "a@b", "a@example.com\r\nBcc: victim@example.com", "a@example.com\n",
             "<a@example.com>", "a b@example.com", std::string(65, 'a') + "@example.com"}) {
        HttpReply r = api("linkAccountEmail/" + encodeSegment(bad) + "/" + key);
        EXPECT_EQ(r.json["linkAccount"], "error") << bad;
        // Connecting must refuse the same addresses as linking, since it too would send a mail to
        // what it is given.
        r = connect(bad, key);
        EXPECT_EQ(r.json["connectAccount"], "error") << bad;
    }
    EXPECT_TRUE(mails().empty());
    EXPECT_TRUE(profile(key)["email"].is_null());
}

TEST_F(AccountTest, MailsToOneAddressAreCappedPerDay) {
    startServer([](gsrv::ServerConfig& c) { c.limits.mailsPerAddressPerDay = 2; });
    std::string key = newUser();
    // The link mail uses one of the two allowed, and the resend below the other, so both routes
    // draw on the same count.
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("cap@example.org") + "/" + key).json["linkAccount"],
              "cap@example.org");
    EXPECT_EQ(
        api("resendEmail/" + encodeSegment("cap@example.org") + "/" + key).json["linkAccount_resendMail"],
        "ok");
    // The third mail of the day. This route reports the cap as a 429 with a reason, while linking
    // below answers its usual "error".
    HttpReply r = api("resendEmail/" + encodeSegment("cap@example.org") + "/" + key);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.json["error"], "mailLimit");
    // Other capitals do not open a fresh allowance for the same mailbox.
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("CAP@example.org") + "/" + key).json["linkAccount"],
              "error");
    EXPECT_EQ(mails().size(), 2u);
    *clock_ += 86400;
    EXPECT_EQ(
        api("resendEmail/" + encodeSegment("cap@example.org") + "/" + key).json["linkAccount_resendMail"],
        "ok");
}

TEST_F(AccountTest, MailsAskedForByOneClientAreCappedPerDay) {
    startServer([](gsrv::ServerConfig& c) { c.limits.mailsPerClientPerDay = 2; });
    // Three profiles and three addresses, so the client is the one thing the requests share, and
    // only its count can refuse the third.
    std::string a = newUser(), b = newUser(), c = newUser();
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("one@example.org") + "/" + a).json["linkAccount"],
              "one@example.org");
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("two@example.org") + "/" + b).json["linkAccount"],
              "two@example.org");
    EXPECT_EQ(api("linkAccountEmail/" + encodeSegment("three@example.org") + "/" + c).json["linkAccount"],
              "error");
    EXPECT_EQ(mails().size(), 2u);
}

TEST_F(AccountTest, ConnectingAnotherDeviceHandsItANewKeyAndSignsTheOldOneOut) {
    std::string account = linkedAccount("rider@example.net");
    // The name and level mark this profile, so that it can be recognised later under its new key.
    api("UpgradeName/Chrono/" + account);
    api("UpgradePP/50/2/1/" + account);
    std::string device = newUser();

    // Asked for with other capitals than the linked address; the account is still found.
    HttpReply r = connect("Rider@Example.net", device);
    EXPECT_EQ(r.json["connectAccount"], "Rider@Example.net");
    EXPECT_EQ(profile(device)["connectTo"], "Rider@Example.net");
    std::string mail = lastMailTo("Rider@Example.net");
    // The helper needs its class name here: the new variable code hides it from the start of its
    // own initialiser.
    std::string code = AccountTest::code(mail);
    ASSERT_EQ(code.size(), 6u) << mail;

    // Picks a guess that is certain to be wrong, even if the real code happens to be AAAAAA.
    r = codeFor("rider@example.net", code == "AAAAAA" ? "BBBBBB" : "AAAAAA");
    ASSERT_TRUE(r.json["connected"].is_string());
    EXPECT_NE(r.json["connected"].get<std::string>().size(), 32u);

    // A code typed in lower case counts, so the player need not match the mail's capitals.
    r = codeFor("rider@example.net", lower(code));
    std::string joined = r.json["connected"];
    ASSERT_EQ(joined.size(), 32u);
    // The account gets a fresh key for the device rather than sharing the old one; this is what
    // lets the old device be signed out.
    EXPECT_NE(joined, account);
    // A lost reply: the same code gives the same key again.
    EXPECT_EQ(codeFor("rider@example.net", code).json["connected"], joined);

    Json p = profile(joined);
    EXPECT_EQ(p["uName"], "Chrono");
    EXPECT_EQ(p["lvl"], 2);
    EXPECT_EQ(p["email_valid"], 1);
    // The device's own former profile no longer has a connection pending once the code has been
    // used.
    EXPECT_TRUE(profile(device)["connectTo"].is_null());

    r = api("ReturningUser/" + account);
    EXPECT_EQ(r.json["ReturningUser"], "Signed elsewhere");
    EXPECT_FALSE(r.json.contains("uKey"));
    // Every request under the retired key says so, and nothing the game reads before it.
    for (const std::string& path :
         {"UpgradePP/60/2/1/" + account, "getRacesLocalRecord/" + account, "checkLinkValidation/" + account,
          "localraceOverwLvl/" + account + "/1/1/70/20000/1/2/0", "updateBikeColor/" + account + "/9",
          "UpgradeName/Chrono/" + account, "cancelConnectTo/" + account}) {
        r = api(path);
        EXPECT_EQ(r.body, R"({"api":"v1","ReturningUser":"Signed elsewhere"})") << path;
    }

    // A third device: the second key is signed out in turn, the old code is spent.
    std::string third = newUser();
    connect("rider@example.net", third);
    std::string code2 = AccountTest::code(lastMailTo("rider@example.net"));
    // The earlier code could be repeated until now; the new request has ended that, so it no
    // longer yields a key.
    EXPECT_NE(codeFor("rider@example.net", code).json["connected"].get<std::string>().size(), 32u);
    std::string joined2 = codeFor("rider@example.net", code2).json["connected"];
    ASSERT_EQ(joined2.size(), 32u);
    EXPECT_EQ(api("ReturningUser/" + joined).json["ReturningUser"], "Signed elsewhere");
    EXPECT_EQ(profile(joined2)["uName"], "Chrono");
}

TEST_F(AccountTest, ConnectingNeedsAValidatedAddress) {
    std::string pending = newUser();
    api("linkAccountEmail/" + encodeSegment("wait@example.net") + "/" + pending);
    std::string device = newUser();
    // A pending address and an unknown one get the same answer, so the reply does not tell which
    // addresses are waiting.
    for (std::string address : {"wait@example.net", "nobody@example.net"}) {
        HttpReply r = connect(address, device);
        EXPECT_EQ(r.json["connectAccount"], "error") << address;
        EXPECT_TRUE(profile(device)["connectTo"].is_null());
    }
    // The one mail is the link from the start; neither refused request sent a code.
    EXPECT_EQ(mails().size(), 1u);
    EXPECT_NE(codeFor("wait@example.net", "ABC123").json["connected"].get<std::string>().size(), 32u);
}

TEST_F(AccountTest, ACodeDiesAfterThirtyMinutesOrANewRequest) {
    linkedAccount("code@example.net");
    std::string device = newUser();

    connect("code@example.net", device);
    std::string replaced = AccountTest::code(lastMailTo("code@example.net"));
    connect("code@example.net", device);
    std::string current = AccountTest::code(lastMailTo("code@example.net"));
    // Two codes drawn at random can be equal, and then the replaced one would rightly work, so the
    // check is skipped in that case.
    if (replaced != current) {
        EXPECT_EQ(codeFor("code@example.net", replaced).json["connected"], "error");
    }
    *clock_ += 30 * 60;
    // Exactly 1800 seconds old is already too late; the fresh code below, 1740 seconds old, still
    // works.
    EXPECT_EQ(codeFor("code@example.net", current).json["connected"], "error") << "expired";

    connect("code@example.net", device);
    current = AccountTest::code(lastMailTo("code@example.net"));
    *clock_ += 29 * 60;
    EXPECT_EQ(codeFor("code@example.net", current).json["connected"].get<std::string>().size(), 32u);
}

TEST(WrongCodes, EachOneBeyondTheFreeFewDoublesTheWait) {
    // From the third wrong code on, the wait is 2 to the power of (wrong - 2): 3 gives 2, 5 gives
    // 8, 11 gives 512. For 12 it would be 1024, so the ceiling of 900 takes over, and 400 checks
    // that a huge count does not overflow the doubling.
    const std::pair<int, int> schedule[] = {{0, 0}, {1, 0},    {2, 0},    {3, 2},    {4, 4},
                                            {5, 8}, {11, 512}, {12, 900}, {400, 900}};
    for (auto [wrong, seconds] : schedule) EXPECT_EQ(gsrv::wrongCodeBackoffS(wrong), seconds) << wrong;
}

TEST_F(AccountTest, StrangersGuessesNeitherBurnThePlayersCodeNorFindIt) {
    startServer([](gsrv::ServerConfig& c) { c.trustProxy = true; });
    linkedAccount("target@example.net");
    std::string device = newUser();
    connect("target@example.net", device);
    const std::string code = AccountTest::code(lastMailTo("target@example.net"));
    const std::string wrong = code == "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ";

    // What cannot be a code costs nothing, however often.
    for (const char* malformed : {"", "ABC", "ABCDEFG", "AB-CD!",
                                  "\xC3\x84"
                                  "BCDEF",
                                  "A B C "})
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(codeFrom("10.0.0.1", "target@example.net", malformed)["connected"], "error");
    // Eighteen malformed tries have left no counter row: the shape is checked before anything is
    // counted.
    EXPECT_EQ(countRows("daily_counts WHERE kind IN (3, 4)"), 0);

    // Three wrong guesses are free; then each one makes the next try from that client wait, doubling.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(codeFrom("10.0.0.1", "target@example.net", wrong)["connected"], "error");
    EXPECT_EQ(codeFrom("10.0.0.9", "other@example.net", code)["connected"], "error");  // another address...
    EXPECT_EQ(codeFrom("10.0.0.1", "other@example.net", wrong)["connected"], "error");
    EXPECT_EQ(countRows("daily_counts WHERE kind = 4"), 2);  // ...from the waiting client does not count
    *clock_ += 2;
    // The two seconds owed after the third wrong guess are over, so this one is judged and counted
    // as the fourth.
    EXPECT_EQ(codeFrom("10.0.0.1", "target@example.net", wrong)["connected"], "error");
    *clock_ += 3;  // four wrong: four seconds to wait, so this one is turned away uncounted
    EXPECT_EQ(codeFrom("10.0.0.1", "target@example.net", wrong)["connected"], "error");
    EXPECT_EQ(countRows("daily_counts WHERE kind = 3 AND count = 4"), 1);
    *clock_ += 1;
    // Four seconds after the fourth guess, so it counts as the fifth. The try turned away a second
    // ago did not restart the wait.
    EXPECT_EQ(codeFrom("10.0.0.1", "target@example.net", wrong)["connected"], "error");
    EXPECT_EQ(countRows("daily_counts WHERE kind = 3 AND count = 5"), 1);

    // The same holds for the address, whichever clients guess: a stranger moving between addresses of a
    // network gains nothing.
    *clock_ += 4;  // five wrong for this address: eight seconds from the last
    // The code is right and the client has no wrong guesses, so the refusal comes from the
    // address's own wait. The same code works once the full eight seconds are over.
    EXPECT_EQ(codeFrom("10.0.0.2", "target@example.net", code)["connected"], "error");
    *clock_ += 4;
    // The player's code survived five wrong guesses: only the wait was longer.
    std::string joined = codeFrom("10.0.0.3", "target@example.net", code)["connected"];
    EXPECT_EQ(joined.size(), 32u);
}

TEST_F(AccountTest, CancelConnectAlwaysAnswersOkAndKillsThePendingCode) {
    linkedAccount("cancel@example.net");
    std::string device = newUser();
    // With nothing pending the answer is still "ok", so the game can cancel without first asking
    // about the state.
    EXPECT_EQ(api("cancelConnectTo/" + device).json["cancelConnect"], "ok");
    connect("cancel@example.net", device);
    std::string code = AccountTest::code(lastMailTo("cancel@example.net"));
    HttpReply r = api("cancelConnectTo/" + device);
    EXPECT_EQ(r.json["cancelConnect"], "ok");
    EXPECT_TRUE(profile(device)["connectTo"].is_null());
    // The code was right and in time; the cancel alone has ended it.
    EXPECT_EQ(codeFor("cancel@example.net", code).json["connected"], "error");
}

TEST_F(AccountTest, WrongCodesAreCappedPerClientAndPerAddress) {
    // The address cap is out of reach here, and the address tested has no wrong tries of its own,
    // so only the client's count can cause the refusal.
    startServer([](gsrv::ServerConfig& c) {
        c.limits.wrongCodesPerClientPerDay = 3;
        c.limits.wrongCodesPerAddressPerDay = 100;
    });
    linkedAccount("guess@example.net");
    std::string device = newUser();
    connect("guess@example.net", device);
    std::string code = AccountTest::code(lastMailTo("guess@example.net"));
    // Wrong tries spread over other addresses still count for this client.
    for (const char* a : {"a@example.net", "b@example.net", "c@example.net"}) codeFor(a, "AAAAAA");
    EXPECT_EQ(codeFor("guess@example.net", code).json["connected"], "error");
    *clock_ += 86400;
    // A new code is needed because the day that clears the count also outlives the old code's
    // thirty minutes.
    connect("guess@example.net", device);
    code = AccountTest::code(lastMailTo("guess@example.net"));
    EXPECT_EQ(codeFor("guess@example.net", code).json["connected"].get<std::string>().size(), 32u);

    startServer([](gsrv::ServerConfig& c) {
        c.limits.wrongCodesPerClientPerDay = 100;
        c.limits.wrongCodesPerAddressPerDay = 4;
    });
    connect("guess@example.net", device);
    code = AccountTest::code(lastMailTo("guess@example.net"));
    std::string wrong = code == "ZZZZZZ" ? "YYYYYY" : "ZZZZZZ";
    for (int i = 0; i < 4; ++i) codeFor("guess@example.net", wrong);
    connect("guess@example.net", device);  // a fresh code does not reset the address's count
    code = AccountTest::code(lastMailTo("guess@example.net"));
    EXPECT_EQ(codeFor("guess@example.net", code).json["connected"], "error");
}

TEST_F(AccountTest, NewUsersPerClientAreCappedPerDay) {
    startServer([](gsrv::ServerConfig& c) { c.limits.newUsersPerClientPerDay = 3; });
    for (int i = 0; i < 3; ++i) ASSERT_EQ(api("NewUser/").status, 200);
    HttpReply r = api("NewUser/");
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.json["error"], "tooManyNewUsers");
    // Returning with an unknown key meets the same cap as NewUser, so it is no way round it, and
    // no key is handed out.
    r = api("ReturningUser/0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.status, 429);
    EXPECT_FALSE(r.json.contains("uKey"));
    EXPECT_EQ(countRows("users"), 3);
    *clock_ += 86400;
    EXPECT_EQ(api("NewUser/").status, 200);
}

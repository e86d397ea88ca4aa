// Outgoing mail: every message is written to the outbox folder, and also sent by SMTP when configured.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "Log.h"

namespace gsrv {

struct Mail {
    std::string to;       // a checked address
    std::string subject;  // ASCII
    std::string body;     // UTF-8, lines joined by "\n"
    std::int64_t id = 0;  // its row in the mail table, once stored
};

struct MailerConfig {
    std::filesystem::path outbox;
    std::string sender;
    std::string smtpUrl;                    // empty: outbox only
    std::filesystem::path smtpCredentials;  // first line the user name, second line the password
};

class Mailer {
public:
    // Creates the outbox with mode 0700; throws std::runtime_error when it cannot be used.
    Mailer(MailerConfig config, Logger& log);
    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;
    ~Mailer();

    // Writes the .eml file now and queues the SMTP transfer; returns false when the file could not be
    // written.
    bool deliver(const Mail& mail);

    // The RFC 5322 text of a message, lines ended by CRLF.
    std::string compose(const Mail& mail, std::int64_t unixTime) const;

private:
    struct Outgoing {
        std::string to;
        std::string message;
    };
    void smtpLoop();
    bool smtpSend(const Outgoing& out);

    MailerConfig config_;
    Logger& log_;
    std::string smtpUser_;
    std::string smtpPassword_;
    bool smtpToLoopback_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Outgoing> queue_;
    bool stopping_ = false;
    std::thread smtpThread_;
};

}  // namespace gsrv

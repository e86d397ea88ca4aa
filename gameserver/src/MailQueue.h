// The outgoing mail table. A request's mails are rows written in the transaction that made them, so a
// server that dies loses none; the server that committed them sends them at once, and a sender thread in
// every server takes whatever another left behind. A mail is claimed by a lease before it is sent, so that
// of several servers exactly one sends it; it is deleted once it is in the outbox.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Database.h"
#include "Log.h"
#include "Mailer.h"

namespace gsrv {

class MailSender {
public:
    MailSender(Mailer& mailer, std::function<std::int64_t()> clock, Logger& log)
        : mailer_(mailer), clock_(std::move(clock)), log_(log) {}
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;
    ~MailSender() { stop(); }

    // Inside the transaction of the request: stores the mails and gives each its id.
    void store(Db& db, std::vector<Mail>& mails);
    // After the commit, outside any transaction: sends the mails this server just stored, unless another
    // server got to them first.
    void sendNow(Db& db, const std::vector<Mail>& mails);

    // The thread that sends what is left in the table (from a server that died before sending, or after a
    // failed delivery), every few seconds, on its own connection.
    void start(std::unique_ptr<Db> db);
    void stop();

    // A claimed mail stays with its sender this long; then another may send it again.
    static constexpr std::int64_t kLeaseS = 120;

private:
    bool deliverClaimed(Db& db, std::int64_t id, Mail mail);
    void loop();

    Mailer& mailer_;
    std::function<std::int64_t()> clock_;
    Logger& log_;
    std::unique_ptr<Db> db_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace gsrv

// The outgoing mail table: store, claim, send, delete.
#include "MailQueue.h"

#include <chrono>

namespace gsrv {

// The ids go into the caller's own mails, where sendNow() finds them after the commit. A throw
// leaves the rollback to the caller.
void MailSender::store(Db& db, std::vector<Mail>& mails) {
    for (Mail& m : mails) {
        Query q = db.query(
            "INSERT INTO mails(recipient, subject, body, created_at) VALUES(?, ?, ?, ?) RETURNING id");
        q.bind(1, m.to).bind(2, m.subject).bind(3, m.body).bind(4, clock_());
        if (!q.next()) throw DbError(DbError::Other, "mail: no id");
        m.id = q.integer(0);
    }
}

// The row goes only after the delivery succeeded: a server that dies in between leaves it to be
// sent again, rather than losing the mail.
bool MailSender::deliverClaimed(Db& db, std::int64_t id, Mail mail) {
    if (!mailer_.deliver(mail)) return false;  // the lease runs out, then it is tried again
    Query d = db.query("DELETE FROM mails WHERE id = ?");
    d.bind(1, id);
    d.run();
    return true;
}

void MailSender::sendNow(Db& db, const std::vector<Mail>& mails) {
    for (const Mail& m : mails) {
        // Id 0 means that store() never gave this mail a row, so there is nothing to claim.
        if (m.id == 0) continue;
        try {
            const std::int64_t now = clock_();
            bool mine = false;
            {
                // Claim and check are one statement, so two servers cannot both win. Claimed at
                // 1000, the mail is leased until 1120: a try at 1060 updates no row, one at 1120
                // does. No row also means that it is already sent and deleted.
                Query q = db.query(
                    "UPDATE mails SET lease_until = ?, attempts = attempts + 1 WHERE id = ? AND lease_until "
                    "<= ? "
                    "RETURNING id");
                q.bind(1, now + kLeaseS).bind(2, m.id).bind(3, now);
                mine = q.next();
            }
            // The claiming query has gone out of scope by now, so its statement is reset before
            // the mail is written and the row deleted.
            if (mine) deliverClaimed(db, m.id, m);
        } catch (const DbError& e) {
            // Still in the table: the sender thread takes it later.
            db.rollbackQuietly();
            log_.warning(std::string("mail: left for later: ") + e.what());
        }
    }
    if (!mails.empty()) wake_.notify_one();
}

// The connection is in place before the thread that uses it starts. As stopping_ is never cleared,
// a stopped sender cannot be started again.
void MailSender::start(std::unique_ptr<Db> db) {
    db_ = std::move(db);
    thread_ = std::thread([this] { loop(); });
}

void MailSender::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The connection may be closed only once the thread has ended; a second call finds nothing to
    // join and does no harm.
    if (thread_.joinable()) thread_.join();
    db_.reset();
}

void MailSender::loop() {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, 2s, [this] { return stopping_; });
        if (stopping_) break;
        // Database and file work runs without the lock, so stop() can set its flag meanwhile; the
        // flag is seen after the current batch, hence the limit of 100 mails.
        lock.unlock();
        try {
            for (int sent = 0; sent < 100; ++sent) {
                const std::int64_t now = clock_();
                // A look first: on SQLite the claim would take the write lock even when nothing is due.
                {
                    Query due = db_->query("SELECT 1 FROM mails WHERE lease_until <= ? LIMIT 1");
                    due.bind(1, now);
                    if (!due.next()) break;
                }
                std::int64_t id = 0;
                Mail m;
                {
                    Query q = db_->query(db_->dialect().claimNextMail);
                    q.bind(1, now + kLeaseS).bind(2, now).bind(3, now);
                    if (!q.next()) break;
                    id = q.integer(0);
                    m.to = q.text(1);
                    m.subject = q.text(2);
                    m.body = q.text(3);
                }
                // A failed delivery ends the batch, as the next mail would go to the same outbox.
                // The claimed one waits for its lease to run out.
                if (!deliverClaimed(*db_, id, std::move(m))) break;
                log_.info("mail: sent one left in the table");
            }
        } catch (const DbError& e) {
            db_->rollbackQuietly();
            log_.warning(std::string("mail: sender: ") + e.what());
        }
        lock.lock();
    }
}

}  // namespace gsrv

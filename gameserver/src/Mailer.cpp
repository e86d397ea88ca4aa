// Writes mails as .eml files (mode 0600 in a 0700 folder) and hands them to an SMTP server through libcurl.
#include "Mailer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "Secrets.h"

namespace gsrv {
namespace {

// libcurl's global set-up belongs to the process, so it runs once however many Mailers are made.
std::once_flag g_curlInit;

// Gives every line the CR LF ending that mail needs. Existing CRs are dropped first, so "a\nb" and
// "a\r\nb" both become "a\r\nb" and none is doubled.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string utcStamp(std::int64_t unixTime, const char* format) {
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// The host part of an smtp:// or smtps:// URL, for the loopback test.
std::string urlHost(const std::string& url) {
    std::size_t start = url.find("://");
    start = (start == std::string::npos) ? 0 : start + 3;
    std::size_t at = url.find('@', start);
    std::size_t end = url.find_first_of("/?", start);
    // Skips a user name before the host; an "@" after the first "/" or "?" is not part of it.
    if (at != std::string::npos && (end == std::string::npos || at < end)) start = at + 1;
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An IPv6 host stands in brackets because it holds colons itself: "[::1]:25" gives "::1",
    // where the cut at the first colon below would leave nothing.
    if (!host.empty() && host.front() == '[') return host.substr(1, host.find(']') - 1);
    return host.substr(0, host.find(':'));
}

// The names are compared exactly. One spelled otherwise, such as "LOCALHOST", counts as remote,
// which only makes encryption compulsory.
bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// Borrows the message, which must outlive the transfer; pos is how much libcurl has taken so far.
struct Upload {
    const std::string* data;
    std::size_t pos = 0;
};

// libcurl calls this until it returns 0, which ends the mail. With room for 16 bytes, a message of
// 40 goes out as 16, 16, 8 and then 0.
std::size_t readUpload(char* buf, std::size_t size, std::size_t n, void* user) {
    auto* up = static_cast<Upload*>(user);
    std::size_t left = up->data->size() - up->pos;
    std::size_t take = std::min(left, size * n);
    std::memcpy(buf, up->data->data() + up->pos, take);
    up->pos += take;
    return take;
}

}  // namespace

Mailer::Mailer(MailerConfig config, Logger& log) : config_(std::move(config)), log_(log) {
    std::error_code ec;
    // The error is not looked at, because the stat below decides whether a usable folder is there.
    std::filesystem::create_directories(config_.outbox, ec);
    struct stat st {};
    if (::stat(config_.outbox.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error("the outbox " + config_.outbox.string() + " is not a folder");
    }
    // Only the owner can set the mode, and another owner could open the folder again later.
    if (st.st_uid != ::geteuid()) {
        throw std::runtime_error("the outbox " + config_.outbox.string() + " belongs to another user");
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(config_.outbox.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot restrict the outbox to mode 0700");
    }
    // Without an SMTP server the outbox is the only destination, and no thread is started.
    if (config_.smtpUrl.empty()) return;

    if (!config_.smtpCredentials.empty()) {
        struct stat cs {};
        // Any bit for group or others counts: 0640 warns, 0600 does not. The file is still used.
        if (::stat(config_.smtpCredentials.c_str(), &cs) == 0 && (cs.st_mode & 077) != 0) {
            log_.warning("the SMTP credentials file can be read by other users; chmod 600 it");
        }
        std::ifstream in(config_.smtpCredentials);
        if (!in || !std::getline(in, smtpUser_) || !std::getline(in, smtpPassword_)) {
            throw std::runtime_error(
                "the SMTP credentials file needs the user name and the password on two lines");
        }
        // getline removes only the line feed, so a file with CR LF endings would leave a CR at the
        // end of the user name and password.
        if (!smtpUser_.empty() && smtpUser_.back() == '\r') smtpUser_.pop_back();
        if (!smtpPassword_.empty() && smtpPassword_.back() == '\r') smtpPassword_.pop_back();
    }
    smtpToLoopback_ = isLoopbackHost(urlHost(config_.smtpUrl));
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // Started last: the thread reads the members set above, and a throw after this point would
    // destroy a thread still running.
    smtpThread_ = std::thread([this] { smtpLoop(); });
}

// A transfer under way is finished first, so this can take up to the time-out set in smtpSend(); a
// wait between tries is cut short.
Mailer::~Mailer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (smtpThread_.joinable()) smtpThread_.join();
}

std::string Mailer::compose(const Mail& mail, std::int64_t unixTime) const {
    // Without an "@", rfind gives npos, and npos + 1 is 0, so the whole sender serves as the
    // domain.
    std::string domain = config_.sender.substr(config_.sender.rfind('@') + 1);
    std::string text;
    text += "From: Gruppetto <" + config_.sender + ">\n";
    text += "To: <" + mail.to + ">\n";
    text += "Subject: " + mail.subject + "\n";
    text += "Date: " + utcStamp(unixTime, "%a, %d %b %Y %H:%M:%S +0000") + "\n";
    text += "Message-ID: <" + newSecretHex() + "@" + domain + ">\n";
    text += "MIME-Version: 1.0\n";
    text += "Content-Type: text/plain; charset=utf-8\n";
    text += "Content-Transfer-Encoding: 8bit\n";
    text += "Auto-Submitted: auto-generated\n";
    // The empty line ends the headers; it also means that text ends in a line feed even when the
    // body is empty.
    text += "\n";
    text += mail.body;
    if (text.back() != '\n') text += '\n';
    return crlf(text);
}

// The result tells only whether the mail is in the outbox, on which MailSender deletes its row.
// SMTP follows on its own thread, and a failure there is only logged.
bool Mailer::deliver(const Mail& mail) {
    std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    std::int64_t now = micros / 1'000'000;
    std::string message = compose(mail, now);
    // Names sort in the order the mails were written.
    char fraction[8];
    // The zeros in front keep the names in order: 42 microseconds become "000042", which sorts
    // before "000100".
    std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(micros % 1'000'000));
    std::string name =
        utcStamp(now, "%Y%m%dT%H%M%S.") + fraction + "Z-" + newSecretHex().substr(0, 8) + ".eml";
    // Written under a hidden name in the same folder and then renamed, so a reader looking for
    // .eml files never meets half a mail.
    std::filesystem::path tmp = config_.outbox / ("." + name + ".tmp");
    std::filesystem::path final = config_.outbox / name;
    bool written = false;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::size_t off = 0;
        // write() may take only part of the data or be interrupted by a signal, so it goes on from
        // where it stopped.
        while (off < message.size()) {
            ssize_t n = ::write(fd, message.data() + off, message.size() - off);
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            off += static_cast<std::size_t>(n);
        }
        // The data is forced to the disk before the rename, so that after a power cut the final
        // name does not stand for an empty file.
        written = off == message.size() && ::fsync(fd) == 0;
        // close() comes first in the condition so that it runs even after a failed write.
        written = (::close(fd) == 0) && written;
        if (written) written = ::rename(tmp.c_str(), final.c_str()) == 0;
        if (!written) ::unlink(tmp.c_str());
    }
    if (!written) log_.error("mail: could not write to the outbox");

    if (!config_.smtpUrl.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The message can be moved because the file is already written and nothing below reads
            // it.
            queue_.push_back({mail.to, std::move(message)});
        }
        wake_.notify_one();
    }
    return written;
}

// Sends one mail at a time, in the order queued. The lock is released during each transfer, so
// deliver() never waits for the network.
void Mailer::smtpLoop() {
    using namespace std::chrono_literals;
    // Three tries in all: at once, after 5 seconds, and after 60 more. Later mails wait behind the
    // one being retried.
    const std::chrono::seconds retryDelays[] = {5s, 60s};
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            if (!queue_.empty())
                log_.warning("mail: stopping with unsent SMTP mails (they stay in the outbox)");
            return;
        }
        Outgoing out = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        bool sent = smtpSend(out);
        lock.lock();
        for (auto delay : retryDelays) {
            if (sent || stopping_) break;
            // Only stopping ends this wait early; the wake-up for a newly queued mail does not.
            wake_.wait_for(lock, delay, [this] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            sent = smtpSend(out);
            lock.lock();
        }
        if (sent) {
            log_.info("mail: sent by SMTP");
        } else {
            log_.error("mail: SMTP delivery failed (the mail stays in the outbox)");
        }
    }
}

bool Mailer::smtpSend(const Outgoing& out) {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    std::string from = "<" + config_.sender + ">";
    std::string to = "<" + out.to + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, to.c_str());
    // libcurl copies the option strings but keeps only pointers to this struct and to the
    // recipient list, so both must last until the transfer is over.
    Upload up{&out.message};
    curl_easy_setopt(curl, CURLOPT_URL, config_.smtpUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (!smtpUser_.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, smtpUser_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, smtpPassword_.c_str());
    }
    // A password only travels encrypted, except to a relay on this machine.
    bool needTls = !smtpUser_.empty() && !smtpToLoopback_;
    // ALL fails the transfer when the server offers no TLS; TRY goes on unencrypted.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, needTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) log_.warning(std::string("mail: SMTP error: ") + curl_easy_strerror(rc));
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

}  // namespace gsrv

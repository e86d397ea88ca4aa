// Http: libcurl's multi interface, advanced whenever a request is polled; never blocks.
#include "platform/io/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/io/Application.h"

namespace eng {

namespace {
// Requests still held by static objects may be dropped after the core is gone at exit.
bool g_coreGone = false;
}  // namespace

// Drives the transfers on one curl multi handle. Start() queues a request, Advance() moves and
// finishes them, and Abort() drops one early. A request is in inFlight_ exactly while its easy_ is
// set, outside the steps that change both. Nothing is locked, so calls must come from one thread.
class HttpCore {
public:
    static HttpCore& I() {
        static HttpCore core;
        return core;
    }

    // Easy handles leave the multi handle before it is cleaned up, and curl's global state goes
    // last. The flag then keeps surviving requests from reaching this object.
    ~HttpCore() {
        for (HttpRequest* r : inFlight_) Release(r);
        inFlight_.clear();
        if (multi_) curl_multi_cleanup(multi_);
        multi_ = nullptr;
        curl_global_cleanup();
        g_coreGone = true;
    }

    // A failure to start is recorded in the request itself, so the caller meets it at the next
    // isDone() like any other network error.
    void Start(HttpRequest* r) {
        CURL* easy = multi_ ? curl_easy_init() : nullptr;
        if (!easy) {
            Fail(r, "the HTTP client could not start a transfer");
            return;
        }
        // The floor of 1 ms matters because curl reads 0 as no time-out; 15.0 seconds become
        // 15000.
        const long timeoutMs = std::lround(std::max(0.001, Settings::Get().httpTimeoutSeconds) * 1000.0);
        curl_easy_setopt(easy, CURLOPT_URL, r->url_.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // curl copies string options, so the temporary may end with this statement.
        curl_easy_setopt(easy, CURLOPT_USERAGENT,
                         (std::string("gruppetto/") + Application::version()).c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpCore::OnBody);
        // curl keeps this raw pointer, so the request must stay at its address until Release().
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, r);
        // curl writes its detailed message there; the request outlives its transfer.
        r->errorBuffer_.assign(CURL_ERROR_SIZE + 1, '\0');
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r->errorBuffer_.data());
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            Fail(r, "the HTTP client could not queue a transfer");
            return;
        }
        r->easy_ = easy;
        inFlight_.push_back(r);
    }

    // One non-blocking step of every transfer; completed ones are finished and released.
    void Advance() {
        if (!multi_ || inFlight_.empty()) return;
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        // One poll can finish several requests, not just the one being polled.
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;  // msg is invalid once the handle is removed
            HttpRequest* r = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
            if (!r) continue;
            // An HTTP error status such as 404 also arrives here, as curl is not told to fail on
            // it.
            if (result == CURLE_OK) {
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &r->status_);
                curl_off_t retryAfter = 0;
                // Waits are capped at a day: 200000 becomes 86400.
                if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter) == CURLE_OK && retryAfter > 0)
                    r->retryAfter_ = static_cast<long>(std::min<curl_off_t>(retryAfter, 86400));
            } else {
                r->networkError_ = true;
                r->error_ = ErrorText(result, r);
            }
            r->done_ = true;
            Release(r);
            std::erase(inFlight_, r);
        }
    }

    // A null easy_ covers requests that have finished or never started.
    void Abort(HttpRequest* r) {
        if (!r->easy_) return;
        Release(r);
        std::erase(inFlight_, r);
    }

    int Active() const { return static_cast<int>(inFlight_.size()); }

private:
    // If either step fails, multi_ stays null and Start() fails every request.
    HttpCore() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) multi_ = curl_multi_init();
    }

    // Called once per chunk. The size is tested before appending, so a body of exactly
    // kMaxBodyBytes still passes.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* r = static_cast<HttpRequest*>(user);
        size_t n = size * count;
        if (r->body_.size() + n > HttpRequest::kMaxBodyBytes) {
            r->body_.clear();
            r->error_ = "reply larger than " + std::to_string(HttpRequest::kMaxBodyBytes) + " bytes";
            return 0;  // aborts the transfer with a write error
        }
        r->body_.append(data, n);
        return n;
    }

    // The size-cap message wins over curl's own, which would only report a write error; the
    // generic text for the code comes last.
    static std::string ErrorText(CURLcode result, HttpRequest* r) {
        if (result == CURLE_WRITE_ERROR && !r->error_.empty()) return r->error_;
        if (!r->errorBuffer_.empty() && r->errorBuffer_[0] != '\0')
            return std::string(r->errorBuffer_.c_str());
        return curl_easy_strerror(result);
    }

    static void Fail(HttpRequest* r, const std::string& why) {
        r->done_ = true;
        r->networkError_ = true;
        r->error_ = why;
    }

    // Leaves inFlight_ to the callers, because the destructor calls this while looping over it.
    void Release(HttpRequest* r) {
        CURL* easy = static_cast<CURL*>(r->easy_);
        if (!easy) return;
        curl_multi_remove_handle(multi_, easy);
        curl_easy_cleanup(easy);
        r->easy_ = nullptr;
    }

    CURLM* multi_ = nullptr;
    std::vector<HttpRequest*> inFlight_;
};

// The core holds only a raw pointer, so dropping the last shared_ptr aborts the transfer.
std::shared_ptr<HttpRequest> HttpRequest::Get(const std::string& url) {
    std::shared_ptr<HttpRequest> r(new HttpRequest());
    r->url_ = url;
    HttpCore::I().Start(r.get());
    return r;
}

HttpRequest::~HttpRequest() {
    // The core released every transfer when it went; it must not be reached again.
    if (!g_coreGone) HttpCore::I().Abort(this);
}

// A finished request answers without moving the others; once the core is gone, an unfinished one
// stays false.
bool HttpRequest::isDone() {
    if (!done_ && !g_coreGone) HttpCore::I().Advance();
    return done_;
}

int HttpRequest::ActiveTransfers() {
    return HttpCore::I().Active();
}

}  // namespace eng

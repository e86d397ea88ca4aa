// Http: GET requests that run in the background and are polled from the main loop.
#pragma once

#include <memory>
#include <string>

namespace eng {

// One HTTP GET. Get() starts the transfer; isDone(), polled once a frame, advances every transfer
// without blocking and reports completion. A reply with any HTTP status is a completed request with
// a body; a failure to get a reply (refused, reset, time-out, a body over the size cap) is a network
// error with an error text. Destroying the request aborts its transfer and frees its resources.
//
//   auto req = HttpRequest::Get(url);
//   ... each frame: if (req->isDone()) { use req->isNetworkError(), req->text(); req.reset(); }
class HttpRequest {
public:
    // Bodies beyond this fail as a network error rather than grow without bound.
    static constexpr size_t kMaxBodyBytes = 1 << 20;

    // Starts a GET of `url`; the time-out is Settings::httpTimeoutSeconds for the whole transfer.
    static std::shared_ptr<HttpRequest> Get(const std::string& url);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Advances the transfers in flight, then tells whether this one has completed.
    bool isDone();
    bool isNetworkError() const { return networkError_; }
    const std::string& error() const { return error_; }
    long responseCode() const { return status_; }
    // The reply's Retry-After in seconds (a delay or a date), 0 when it has none.
    long retryAfterSeconds() const { return retryAfter_; }
    const std::string& text() const { return body_; }
    const std::string& url() const { return url_; }

    // Transfers in flight (tests check that completed and aborted ones are released).
    static int ActiveTransfers();

private:
    friend class HttpCore;
    HttpRequest() = default;

    std::string url_;
    std::string body_;
    std::string error_;
    std::string errorBuffer_;
    long status_ = 0;
    long retryAfter_ = 0;
    bool done_ = false;
    bool networkError_ = false;
    void* easy_ = nullptr;  // the transfer while in flight
};

}  // namespace eng

// KZRAPI: the link to the game server: the request queue, its pump (one request in flight at a
// time, identification first) and the handling of the JSON replies.
#pragma once

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/core/Object.h"
#include "server/Backoff.h"

namespace eng {
class HttpRequest;
class Json;
}  // namespace eng

// The pump runs in Update, every rendered frame:
//   first frame: queue "JSON/scode/" with the key of that moment;
//   nothing until GameRoot is initialised, nor while a request is in flight;
//   unidentified: start the identification (NewUser without a key, ReturningUser with it); a failure
//     (no reply, a 5xx, a 429, a reply that does not identify) is tried again after a back-off of 1 s
//     doubling to 5 minutes, with jitter and the server's Retry-After; queued requests wait;
//   identified: start the oldest queued request.
// A request resumes once a frame until its transfer completes; a network error is logged and the
// request dropped (the menu shows its banner), never retried: several requests are not idempotent. Any
// reply, whatever its HTTP status, goes to HandleReply; a 5xx also shows the banner and is logged.
// Replies are not matched to requests: HandleReply dispatches on the keys they hold.
class KZRAPI : public eng::Component {
public:
    std::string srvurl;             // base address, ends in "kzrapi/v1/"
    std::deque<std::string> wReqs;  // waiting request URLs, first in first out
    bool identified_on_server = false;
    bool WaitingRequest = false;  // a request is in flight

    // Appends a complete URL (srvurl + "JSON/" + name + "/" + arguments); sent later, in order.
    void AddRequest(const std::string& reqUrl);

    // A text argument as one path segment: every byte outside the unreserved set is
    // percent-encoded, and "." and ".." too, which HTTP clients would otherwise drop.
    static std::string Segment(const std::string& text);
    // srvurl + "JSON/" + name + "/" + the arguments joined by "/", each encoded as one segment.
    std::string Url(const std::string& name, std::initializer_list<std::string> args) const;

    // Forgets who the player is: the queued requests (they carry the old key and belong to the old
    // account; a settings request not yet sent stays), the key, and the identification, so that the pump
    // itself asks for one new user. Requests
    // queued while that new user is on its way get its key before they leave. The reply of a request in
    // flight meanwhile is dropped: it answers for the old account. Called again before the new user has
    // arrived, it does nothing.
    void ResetIdentity();

    // Acts on one reply of the server: "api" always, then the first known key found in the fixed
    // order. A value that should be an integer and is not ends the handling at that point.
    void HandleReply(const eng::Json& reply);

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    void GetRequest(const std::string& uri);
    void FinishRequest();
    void GiveQueuedRequestsTheKey(const std::string& key);

    bool queueStarted_ = false;
    bool identifying_ = false;  // the request in flight is the identification
    Backoff identifyBackoff_;
    bool newUserAwaited_ = false;  // reset, and the new user's key not here yet
    unsigned identity_ = 0;        // bumped by every reset; a reply to an older one is dropped
    unsigned inFlightIdentity_ = 0;
    std::shared_ptr<eng::HttpRequest> inFlight_;
};

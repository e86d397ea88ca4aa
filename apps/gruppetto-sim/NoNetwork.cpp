// gruppetto-sim's HTTP client: none. The runner cuts the server link before the first request, so
// this program never talks to a server; standing in for the libcurl client here lets it link
// without libcurl and the thirty-odd libraries that come with it, whose loading and relocation
// cost a run more than all its frames outside the simulation step. A request made all the same
// fails at once as a network error, as it would with no network.
#include "platform/io/Http.h"

namespace eng {

class HttpCore {
public:
    static std::shared_ptr<HttpRequest> Refused(const std::string& url) {
        std::shared_ptr<HttpRequest> r(new HttpRequest());
        r->url_ = url;
        r->done_ = true;
        r->networkError_ = true;
        r->error_ = "gruppetto-sim sends no requests";
        return r;
    }
};

std::shared_ptr<HttpRequest> HttpRequest::Get(const std::string& url) { return HttpCore::Refused(url); }

HttpRequest::~HttpRequest() = default;

bool HttpRequest::isDone() { return done_; }

int HttpRequest::ActiveTransfers() { return 0; }

}  // namespace eng

#pragma once
// A node that gives every request the same answer, served on a free loopback port.
#include <httplib.h>

#include <optional>
#include <string>

#include "support/serving_thread.h"

namespace ostrova::test {

class FixedAnswerNode {
public:
    FixedAnswerNode(int status, std::string body) : status_(status), body_(std::move(body)) {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& r) { answer(r); });
        serving_.emplace(server_);
    }
    std::string url() const { return serving_->url(); }

private:
    void answer(httplib::Response& response) const {
        response.status = status_;
        response.set_content(body_, "text/html");
    }
    httplib::Server server_;
    int status_ = 200;
    std::string body_;
    std::optional<ServingThread> serving_;  // last: stops first
};

// The node's success envelope around `data`, a JSON text.
inline std::string envelope(const std::string& data) {
    return R"({"success":true,"data":)" + data + "}";
}

}  // namespace ostrova::test

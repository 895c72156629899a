// The server field as typed reaches the node: the client requests the URL the URL rule reads from it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <clocale>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api_client/api_client.h"
#include "support/wallets.h"

namespace ostrova {
namespace {

using namespace std::chrono_literals;

TEST(ServerUrl, TheFieldAsTypedReachesTheNodeOrNamesTheUrlItRead) {
    httplib::Server server;
    std::mutex mutex;
    std::vector<std::string> paths;
    std::vector<std::string> hosts;
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            paths.push_back(request.path);
            hosts.push_back(request.get_header_value("Host"));
        }
        response.set_content(R"({"data":{}})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
    const std::string host_port = "127.0.0.1:" + std::to_string(port);

    // Each client goes before the server stops: an idle connection would hold the server for its keep-alive.
    {
        // Pasted with spaces and a line break around it, and a slash before them.
        const ApiClient spaced("  http://" + host_port + "/ \n", testing::test_wallet(), 10s);
        const auto status = spaced.get_auth<models::StatusResponse>("/api/v1/status");
        EXPECT_TRUE(status.has_value()) << status.error();

        // Without a scheme the host and port read as a scheme and a path.
        const ApiClient scheme_less("localhost:" + std::to_string(port), testing::test_wallet(), 10s);
        const auto refused = scheme_less.get_public<models::StatusResponse>("/api/v1/status");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(),
                  "Request failed: builder error for url (localhost:" + std::to_string(port) + "/api/v1/status)");
    }

    // Full-width digits and dots, and dot segments and backslashes in the path, are read as a browser reads
    // them, whatever the process's locale: the window runs in the user's, ostrova-cli often in "C".
    const std::string wide_host = "\uFF11\uFF12\uFF17\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11:" + std::to_string(port);
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        if (std::setlocale(LC_ALL, locale) == nullptr) continue;
        for (const std::string& base : {"http://" + wide_host + "/foo/%2e", "http://" + wide_host + "/foo\\x\\.."}) {
            const ApiClient wide(base, testing::test_wallet(), 10s);
            const auto answer = wide.get_public<models::StatusResponse>("/api/v1/status");
            EXPECT_TRUE(answer.has_value()) << base << ": " << answer.error();
        }
    }
    std::setlocale(LC_ALL, before.c_str());

    server.stop();
    listener.join();
    const std::string foo_status = "/foo/api/v1/status";
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/v1/status", foo_status, foo_status, foo_status, foo_status}));
    EXPECT_EQ(hosts, std::vector<std::string>(paths.size(), host_port));
}

}  // namespace
}  // namespace ostrova

// Which node the wallet talks to, the base URL the client keeps of it, and the URL a request goes to. The input's lines are the
// server field followed by the command line (program name first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api_client/api_client.h"
#include "api_client/url_rule.h"
#include "main/core/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = input.find('\n', start);
        lines.emplace_back(input.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string field = lines.front();
    const std::vector<std::string> command_line(lines.begin() + 1, lines.end());

    const std::string chosen = ostrova::core::choose_server_url(field, command_line);
    const std::string expected = !field.empty()            ? field
                                 : command_line.size() > 1 ? command_line[1]
                                                           : std::string(ostrova::public_node_url);
    if (chosen != expected) std::abort();

    const ostrova::ApiClient client(chosen, nullptr);
    const std::string& base = client.base_url();
    if (!base.empty() && base.back() == '/') std::abort();
    if (chosen.compare(0, base.size(), base) != 0) std::abort();
    if (chosen.find_first_not_of('/', base.size()) != std::string::npos) std::abort();

    // What goes to libcurl is an http(s) URL with nothing in it that could end or split a request line.
    const auto url = ostrova::checked_request_url(ostrova::request_url(base, "/api/v1/status"));
    if (url) {
        if (!url->starts_with("http://") && !url->starts_with("https://")) std::abort();
        for (const unsigned char c : *url) {
            if (c <= 0x20 || c == 0x7f) std::abort();
        }
    } else if (!url.error().starts_with("builder error")) {
        std::abort();
    }

    return 0;
}

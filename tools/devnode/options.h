#pragma once
// The command line of ostrova-devnode.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devnode/node.h"

namespace ostrova::devnode {

struct Options {
    NodeConfig node;
    std::string bind = "127.0.0.1";
    std::uint16_t port = 8080;  // 0: any free port
    // Faults for reliability tests.
    std::uint32_t delay_ms = 0;
    std::uint64_t fail_every = 0;
    std::vector<std::string> hang_paths;
    bool withhold_sends = false;  // accepted transactions get no answer
    // The first transaction on a kept-alive connection is taken and its connection closed with no byte of answer:
    // what makes an HTTP library that reuses connections send the request again on a new one.
    bool drop_kept_send = false;
    bool help = false;
};

extern const std::string_view usage_text;

// The arguments after the program name; "--name value" and "--name=value" are both accepted.
[[nodiscard]] std::expected<Options, std::string> parse_options(std::span<const std::string_view> args);

}  // namespace ostrova::devnode

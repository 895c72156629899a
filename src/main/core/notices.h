#pragma once
// What the desktop is told while the window is in the background: a block the miner found, a balance that rose.
// Numbers only: never an address, a memo or anything of the phrase, since notifications are shown on the lock
// screen and kept by the notification service.
#include <optional>
#include <string>
#include <string_view>

namespace ostrova::core {

struct Notice {
    std::string summary;
    std::string body;
};

// From the balance text shown before to the one shown now ("12.5000"); an empty `before` is the first balance of
// a wallet, which is no change. Only a rise is told.
std::optional<Notice> balance_notice(std::string_view before, std::string_view now);

// From the blocks-found count shown before to the one shown now: only a count that grew is told.
std::optional<Notice> block_notice(std::string_view before, std::string_view now);

}  // namespace ostrova::core

// A node's text as it goes into an error line: whatever the bytes, the result is valid UTF-8 on one line,
// without control characters, and at most the limit of characters plus the ellipsis.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api_client/api_client.h"

namespace {

// Code points of valid UTF-8, or -1 when the text is not valid UTF-8 or holds a character a line must not.
long shown_characters(std::string_view text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                  ? 4
                                                                             : 0;
        if (length == 0 || i + length > text.size()) return -1;
        std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            point = point << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return -1;
        if (point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029) return -1;
        i += length;
        ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses whether the caller already dropped part of the text.
    const bool more_follows = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string line = ostrova::bounded_node_text(bytes, more_follows);
    const long characters = shown_characters(line);
    if (characters < 0) std::abort();
    const std::string_view ellipsis = "\xE2\x80\xA6";
    const bool cut = line.ends_with(ellipsis);
    if (more_follows && !cut) std::abort();
    if (static_cast<std::size_t>(characters) > ostrova::max_node_text_chars + (cut ? 1 : 0)) std::abort();
    // Short single-line printable ASCII comes through unchanged.
    if (!more_follows && bytes.size() <= ostrova::max_node_text_chars &&
        bytes.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                "abcdefghijklmnopqrstuvwxyz{|}~") == std::string_view::npos &&
        line != bytes) {
        std::abort();
    }
    return 0;
}

#pragma once
// The address as a QR picture: modules only (the screen draws the quiet zone), black on white, RGBA.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrova::core {

inline constexpr int qr_target_width = 240;

struct RgbaImage {
    int width = 0;                     // square: width × width pixels
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel (R, G, B, A)
};

// Level M, smallest version, the encoder's own segmentation and mask; each module is
// max(1, floor(240 / modules)) pixels square. Empty when the text does not fit any QR version.
std::optional<RgbaImage> generate_qr_image(std::string_view text);

// The same symbol for a terminal, two module rows a line with half blocks, inside a quiet zone of 4 modules.
// Light modules are drawn and dark ones left blank, as suits light text on a dark terminal. Empty when the text
// does not fit any QR version.
std::string qr_terminal_text(std::string_view text);

}  // namespace ostrova::core

/*
 * Encodes a text as one QR symbol through libqrencode and draws it either as RGBA pixels or as
 * lines of half-block characters. Both functions share the same encoding step, and a null symbol
 * from it becomes their empty result.
 */
#include "main/core/qr.h"

#include <algorithm>
#include <memory>
#include <string>

#include <qrencode.h>

namespace ostrova::core {

namespace {

using Symbol = std::unique_ptr<QRcode, decltype(&QRcode_free)>;

// Empty (a null symbol) when the text does not fit.
Symbol encode(std::string_view text) {
    const std::string data(text);  // the encoder wants a terminated string
    // Version 0 lets the library pick the size, and the final 1 keeps upper and lower case apart.
    // The unique_ptr frees the symbol on every path.
    Symbol code(QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (code && code->width <= 0) code.reset();
    return code;
}

}  // namespace

std::optional<RgbaImage> generate_qr_image(std::string_view text) {
    const Symbol code = encode(text);
    if (!code) return std::nullopt;

    const int modules = code->width;
    // A symbol of 33 modules gets 240 / 33 = 7 pixels each, so the picture is 231 wide, not 240;
    // whole pixels keep the modules equal.
    const int scale = std::max(1, qr_target_width / modules);
    RgbaImage image{modules * scale, {}};
    image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.width) * 4);
    for (int y = 0; y < image.width; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Only the lowest bit of a module's byte says dark; the others are the library's own
            // marks.
            const bool dark = code->data[(y / scale) * modules + (x / scale)] & 1;
            const std::uint8_t level = dark ? 0 : 255;
            std::uint8_t* px = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            px[0] = px[1] = px[2] = level;
            px[3] = 255;
        }
    }
    return image;
}

std::string qr_terminal_text(std::string_view text) {
    const Symbol code = encode(text);
    if (!code) return {};
    constexpr int quiet = 4;
    const int modules = code->width;
    // Takes coordinates that include the quiet zone; everything outside the symbol counts as
    // light.
    const auto light = [&](int x, int y) {
        x -= quiet, y -= quiet;
        return x < 0 || y < 0 || x >= modules || y >= modules || !(code->data[y * modules + x] & 1);
    };
    const int side = modules + 2 * quiet;
    std::string out;
    for (int y = 0; y < side; y += 2) {
        for (int x = 0; x < side; ++x) {
            // QR sides are odd, so the last line has no second row: 21 modules give a side of 29,
            // and row 28 is drawn alone as upper halves.
            const bool top = light(x, y), bottom = y + 1 < side ? light(x, y + 1) : false;
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        out += '\n';
    }
    return out;
}

}  // namespace ostrova::core

#include <gtest/gtest.h>

#include "main/core/qr.h"

using ostrova::core::generate_qr_image;

namespace {

TEST(QrImage, AddressGivesASquareBlackAndWhitePictureWithoutMargin) {
    const std::string address = "osv" + std::string(64, 'a').replace(10, 6, "0123ff");
    const auto image = generate_qr_image(address);
    ASSERT_TRUE(image);

    // M modules, each S × S pixels with S = max(1, floor(240 / M)).
    int modules = 0;
    for (int m = 21; m <= 177; m += 4) {
        if (image->width % m == 0 && image->width / m == std::max(1, 240 / m)) modules = m;
    }
    ASSERT_NE(modules, 0) << "width " << image->width;
    const int scale = image->width / modules;
    EXPECT_LE(image->width, 240);
    ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width * image->width * 4));

    const auto pixel = [&](int x, int y) { return &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4]; };
    for (int y = 0; y < image->width; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const std::uint8_t* p = pixel(x, y);
            ASSERT_TRUE((p[0] == 0 || p[0] == 255) && p[1] == p[0] && p[2] == p[0] && p[3] == 255) << x << "," << y;
            // Every pixel of a module has the module's colour.
            ASSERT_EQ(p[0], pixel(x / scale * scale, y / scale * scale)[0]);
        }
    }
    // No quiet zone: the finder pattern starts at the very first pixel (dark ring, light ring, dark centre).
    const auto module_dark = [&](int mx, int my) { return pixel(mx * scale, my * scale)[0] == 0; };
    EXPECT_TRUE(module_dark(0, 0));
    EXPECT_TRUE(module_dark(6, 6));
    EXPECT_FALSE(module_dark(1, 1));
    EXPECT_TRUE(module_dark(3, 3));
    EXPECT_TRUE(module_dark(modules - 1, 0));  // top-right finder
    EXPECT_FALSE(module_dark(7, 7));           // separator
}

TEST(QrImage, TooLongForAnyVersionIsEmpty) {
    EXPECT_FALSE(generate_qr_image(std::string(8000, 'x')));
}

}  // namespace

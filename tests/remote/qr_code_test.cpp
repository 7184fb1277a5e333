// The page's address as a QR code: what a phone reads from the terminal's half blocks.

#include <gtest/gtest.h>

#include <string>

#include "remote/qr_code.h"
#include "tests/support/qr_decode.h"
#include "tests/support/temp_dir.h"

namespace ostinel {
namespace {

// Addresses as the page gives them: a LAN address, an IPv6 one, the longest host field there is.
TEST(QrCode, HalfBlocksDecodeBackToTheAddressWithItsToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  for (const std::string& url :
       {"http://192.168.1.20:8000/?token=" + token, "http://[fd12:3456:789a:1::20]:8000/?token=" + token,
        "http://" + std::string(253, 'h') + ":65535/?token=" + token}) {
    const std::optional<QrCode> code = encodeQr(url);
    ASSERT_TRUE(code) << url;
    const std::string text = qrHalfBlocks(*code);
    const std::optional<test::QrModules> modules = test::modulesFromHalfBlocks(text);
    ASSERT_TRUE(modules) << text;
    // The margin all round, light; an odd size gets one light row more at the bottom.
    const std::size_t side = code->size + 2 * qrTextMarginModules;
    ASSERT_EQ(modules->front().size(), side);
    ASSERT_EQ(modules->size(), side + side % 2);
    for (std::size_t y = 0; y < modules->size(); ++y)
      for (std::size_t x = 0; x < side; ++x)
        EXPECT_EQ((*modules)[y][x],
                  code->isDark(static_cast<int>(x) - qrTextMarginModules, static_cast<int>(y) - qrTextMarginModules));
    const test::TempDir dir;
    EXPECT_EQ(test::decodeQr(*modules, dir.path().string()), url);
  }
}

TEST(QrCode, TextTooLongForAnyCodeIsNone) {
  EXPECT_FALSE(encodeQr(std::string(4000, 'x')));  // a version 40 code at M holds 2331 bytes
  EXPECT_TRUE(encodeQr(std::string(2331, 'x')));
}

}  // namespace
}  // namespace ostinel

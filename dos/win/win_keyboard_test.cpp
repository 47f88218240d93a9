/*
 * Feeds made-up console key events to bios_key_of and compares the resulting BIOS key, so no
 * console is needed. Code page 437 is set around each case because the low byte of a key is the
 * character's byte in that page.
 */
#include "dos/win/win_keyboard.h"

#include <gtest/gtest.h>

#include "dos/test_names.h"
#include "dos/win/win_codepage.h"

namespace {

struct KeyCase {
  // Also makes the test's name, which must be unique within the suite.
  const char* description;
  BOOL down;
  WORD key_code;
  WORD scan_code;
  wchar_t character;
  // Empty when the event counts as no key typed.
  std::optional<uint16_t> key;
};

class ConsoleKey : public testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { set_dos_code_page(437); }
  void TearDown() override { set_dos_code_page(0); }
};

TEST_P(ConsoleKey, ReadsAsTheBiosKey) {
  const KeyCase& c = GetParam();
  KEY_EVENT_RECORD event{};
  event.bKeyDown = c.down;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = c.key_code;
  event.wVirtualScanCode = c.scan_code;
  event.uChar.UnicodeChar = c.character;
  EXPECT_EQ(bios_key_of(event), c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleKey,
    testing::Values(KeyCase{"letter y", TRUE, 'Y', 0x15, L'y', uint16_t{0x1579}},
                    KeyCase{"capital Q", TRUE, 'Q', 0x10, L'Q', uint16_t{0x1051}},
                    KeyCase{"Enter", TRUE, VK_RETURN, 0x1C, L'\r', uint16_t{0x1C0D}},
                    KeyCase{"Esc by its key code, whatever character comes", TRUE, VK_ESCAPE, 0x01, 0, uint16_t{0x011B}},
                    KeyCase{"arrow key types no character", TRUE, VK_DOWN, 0x50, 0, uint16_t{0x5000}},
                    KeyCase{"character of the code page", TRUE, 0xDE, 0x28, L'\u00e9', uint16_t{0x2882}},
                    KeyCase{"character the code page lacks", TRUE, 'E', 0x12, L'\u20ac', uint16_t{0x1200}},
                    KeyCase{"key released", FALSE, 'Y', 0x15, L'y', std::nullopt},
                    KeyCase{"Shift alone", TRUE, VK_SHIFT, 0x2A, 0, std::nullopt},
                    KeyCase{"Ctrl alone", TRUE, VK_CONTROL, 0x1D, 0, std::nullopt}),
    [](const testing::TestParamInfo<KeyCase>& case_info) { return dos_test::test_name(case_info.param.description); });

}  // namespace

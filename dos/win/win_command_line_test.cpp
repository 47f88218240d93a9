#include "dos/win/win_command_line.h"

#include <gtest/gtest.h>

#include "dos/test_names.h"
#include "dos/win/win_text.h"

namespace {

struct TailCase {
  const char* description;
  const wchar_t* command_line;
  const wchar_t* tail;
};

class CommandLineTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandLineTail, IsWhatFollowsTheProgramName) {
  EXPECT_EQ(command_line_tail(GetParam().command_line), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTail,
    testing::Values(
        TailCase{"plain name", L"redat.exe *.txt /D", L"*.txt /D"},
        TailCase{"quoted name with a blank", L"\"C:\\My Tools\\redat.exe\" *.* /S", L"*.* /S"},
        TailCase{"quoted name right against the text", L"\"C:\\t\\redat.exe\"/D", L"/D"},
        TailCase{"blanks and tabs before the text go", L"redat \t  a.txt  ", L"a.txt  "},
        TailCase{"quotes in the text stand as typed", L"redat \"a b.txt\" /T", L"\"a b.txt\" /T"},
        TailCase{"no arguments", L"redat.exe", L""},
        TailCase{"only blanks after the name", L"redat.exe   ", L""},
        TailCase{"an unclosed quote takes the whole line as the name", L"\"redat a.txt", L""}),
    [](const testing::TestParamInfo<TailCase>& case_info) { return dos_test::test_name(case_info.param.description); });

class CommandText : public testing::Test {
 protected:
  void SetUp() override { set_dos_code_page(437); }
  void TearDown() override { set_dos_code_page(0); }
};

TEST_F(CommandText, EndsWithCarriageReturnAndConvertsToTheCodePage) {
  EXPECT_EQ(command_text_from_tail(L"*.txt /D"), "*.txt /D\r");
  EXPECT_EQ(command_text_from_tail(L""), "\r");
  // e acute is 82h in code page 437.
  EXPECT_EQ(command_text_from_tail(L"caf\u00e9.txt"), "caf\x82.txt\r");
}

TEST_F(CommandText, CharactersTheCodePageLacksMatchNothing) {
  // The euro sign and a character beyond the basic plane have no byte in 437.
  EXPECT_EQ(command_text_from_tail(L"a\u20ac.txt"), "a\x7F.txt\r");
  EXPECT_EQ(command_text_from_tail(L"\U0001F600.txt"), "\x7F.txt\r");
}

TEST_F(CommandText, EndsAtACarriageReturnInTheText) {
  EXPECT_EQ(command_text_from_tail(L"a.txt\r/D"), "a.txt\r");
}

TEST_F(CommandText, FollowsTheCodePageChosen) {
  set_dos_code_page(850);
  // y acute exists in 850 (ECh) but not in 437.
  EXPECT_EQ(command_text_from_tail(L"\u00fd"), "\xEC\r");
  set_dos_code_page(437);
  EXPECT_EQ(command_text_from_tail(L"\u00fd"), "\x7F\r");
}

}  // namespace

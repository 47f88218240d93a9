#include "dos/command_text.h"

#include <gtest/gtest.h>

#include "dos/test_names.h"

namespace {

struct TailCase {
  const char* what;
  std::vector<std::string_view> arguments;
  std::string tail;
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsBuiltAsDosWouldPassIt) {
  EXPECT_EQ(build_command_tail(GetParam().arguments), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandTail,
    testing::Values(
        TailCase{"none", {}, "\r"},
        TailCase{"one", {"*.txt"}, "*.txt\r"},
        TailCase{"several joined by one blank", {"*.txt", "/d:6-1-98", "/s"}, "*.txt /d:6-1-98 /s\r"},
        TailCase{"blank inside is quoted", {"my file.txt", "/p"}, "\"my file.txt\" /p\r"},
        TailCase{"tab inside is quoted", {"a\tb"}, "\"a\tb\"\r"},
        TailCase{"empty is quoted", {"", "x"}, "\"\" x\r"},
        TailCase{"only blanks", {"  "}, "\"  \"\r"},
        TailCase{"quotes and switch characters pass unchanged", {"say\"hi\"", "-a+r"},
                 "say\"hi\" -a+r\r"}),
    [](const testing::TestParamInfo<TailCase>& case_info) { return dos_test::test_name(case_info.param.what); });

TEST(CommandTail, HasNoLengthLimit) {
  std::string long_name(300, 'n');
  std::string tail = build_command_tail({long_name, long_name});
  EXPECT_EQ(tail, long_name + " " + long_name + "\r");
}

}  // namespace

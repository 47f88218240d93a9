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
                 "say\"hi\" -a+r\r"},
        // A user who quoted the name for DOS gets what a DOS command line gives.
        TailCase{"an argument with quotes stands as given", {"\"a b.txt\""}, "\"a b.txt\"\r"},
        TailCase{"a quote anywhere keeps blanks unquoted", {"x \"a b\" y"}, "x \"a b\" y\r"}),
    [](const testing::TestParamInfo<TailCase>& case_info) { return dos_test::test_name(case_info.param.what); });

struct HostPathCase {
  const char* argument;
  const char* text;
};

TEST(CommandTail, HostPathsEnterAsDriveC) {
  // The root of this fake host holds tmp, home, my dir and the two-letter
  // name "dd"; no one-letter name is ever asked.
  RootEntryTest root_holds = [](std::string_view name) {
    EXPECT_GE(name.size(), 2u);
    return name == "tmp" || name == "home" || name == "my dir" || name == "dd";
  };
  const HostPathCase cases[] = {
      {"/tmp/x.txt", "C:\\tmp\\x.txt"},
      {"/home/ann/*.txt", "C:\\home\\ann\\*.txt"},
      {"/tmp", "C:\\tmp"},
      {"/tmp/", "C:\\tmp\\"},
      {"/dd", "C:\\dd"},
      {"/my dir/a b.txt", "\"C:\\my dir\\a b.txt\""},
      // Switches: one letter, or a first component that the root lacks.
      {"/d", "/d"},
      {"/s", "/s"},
      {"/D:6-1-98", "/D:6-1-98"},
      {"/A:+R", "/A:+R"},
      {"/usr/x", "/usr/x"},
      {"/cd=t.txt", "/cd=t.txt"},
      {"//tmp", "//tmp"},
      {"-tmp/x", "-tmp/x"},
      {"tmp/x", "tmp/x"},
      {"/", "/"},
  };
  for (const HostPathCase& c : cases) {
    EXPECT_EQ(build_command_tail({c.argument}, root_holds), std::string(c.text) + "\r") << c.argument;
  }
  // Without a root to ask, every argument stands as given.
  EXPECT_EQ(build_command_tail({"/tmp/x.txt"}), "/tmp/x.txt\r");
}

TEST(CommandTail, HasNoLengthLimit) {
  std::string long_name(300, 'n');
  std::string tail = build_command_tail({long_name, long_name});
  EXPECT_EQ(tail, long_name + " " + long_name + "\r");
}

}  // namespace

#include "dos/win/win_command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/test_names.h"
#include "dos/win/win_codepage.h"

namespace {

struct SplitCase {
  const char* description;
  const wchar_t* command_line;
  std::vector<std::wstring> arguments;
  // CommandLineToArgvW reads "" inside quotes by an older rule of its own.
  bool as_shell_splits = true;
};

class CommandLineArguments : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineArguments, AreSplitAsWindowsProgramsSplitThem) {
  EXPECT_EQ(command_line_arguments(GetParam().command_line), GetParam().arguments);
}

// Windows' own splitter agrees, so that redat reads its command line as
// every other program started the same way does.
TEST_P(CommandLineArguments, AgreeWithCommandLineToArgvW) {
  if (!GetParam().as_shell_splits) GTEST_SKIP() << "a case where the shell's splitter differs";
  // Looked up at run time, so that only this test needs shell32.
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  ASSERT_NE(shell, nullptr);
  using Splitter = LPWSTR* (WINAPI*)(LPCWSTR, int*);
  auto command_line_to_argv = reinterpret_cast<Splitter>(
      reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
  ASSERT_NE(command_line_to_argv, nullptr);
  int count = 0;
  LPWSTR* split = command_line_to_argv(GetParam().command_line, &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::wstring> after_name;
  for (int i = 1; i < count; ++i) after_name.emplace_back(split[i]);
  LocalFree(split);
  EXPECT_EQ(after_name, GetParam().arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineArguments,
    testing::Values(
        SplitCase{"plain name", L"redat.exe *.txt /D", {L"*.txt", L"/D"}},
        SplitCase{"quoted name with a blank", L"\"C:\\My Tools\\redat.exe\" *.* /S", {L"*.*", L"/S"}},
        SplitCase{"quoted name right against the text", L"\"C:\\t\\redat.exe\"/D", {L"/D"}},
        SplitCase{"backslashes in the name stand", L"C:\\t\\ \\\"a", {L"\"a"}},
        SplitCase{"an unclosed quote takes the whole line as the name", L"\"redat a.txt", {}},
        SplitCase{"blanks and tabs part arguments", L"redat \t  a.txt  \t b.txt ", {L"a.txt", L"b.txt"}},
        SplitCase{"no arguments", L"redat.exe", {}},
        SplitCase{"only blanks after the name", L"redat.exe   ", {}},
        SplitCase{"quotes group and go", L"redat \"a b.txt\" /D:1-1-99", {L"a b.txt", L"/D:1-1-99"}},
        SplitCase{"a quoted part inside an argument", L"redat a\" \"b.txt", {L"a b.txt"}},
        SplitCase{"an empty argument", L"redat \"\" x", {L"", L"x"}},
        SplitCase{"a switch against a name", L"redat *.txt/d:1-1-99", {L"*.txt/d:1-1-99"}},
        // How Wine and PowerShell pass an argument that holds quotes.
        SplitCase{"an escaped quote is a character", L"redat.exe \"\\\"a b.txt\\\"\"", {L"\"a b.txt\""}},
        SplitCase{"and so outside quotes", L"redat \\\"a", {L"\"a"}},
        SplitCase{"two backslashes before a quote give one, and the quote groups", L"redat a\\\\\"b c\"",
                  {L"a\\b c"}},
        SplitCase{"three give one and a quote", L"redat a\\\\\\\"b", {L"a\\\"b"}},
        SplitCase{"backslashes before anything else stand", L"redat C:\\work\\ \\\\server\\x\\\\",
                  {L"C:\\work\\", L"\\\\server\\x\\\\"}},
        SplitCase{"an unclosed quote runs to the end", L"redat \"a b /D", {L"a b /D"}},
        SplitCase{"two quotes inside quotes are one", L"redat \"a\"\"b c\"", {L"a\"b c"}, false}),
    [](const testing::TestParamInfo<SplitCase>& case_info) { return dos_test::test_name(case_info.param.description); });

class CommandText : public testing::Test {
 protected:
  void SetUp() override { set_dos_code_page(437); }
  void TearDown() override { set_dos_code_page(0); }
};

// The text is the one DOS would get for what the user typed, from cmd.exe
// (which passes its line as typed) or from Wine and PowerShell (which
// escape the quotes of an argument): never a backslash that DOS would read
// as the root directory.
TEST_F(CommandText, IsTheTextDosGetsForWhatWasTyped) {
  struct Case {
    const wchar_t* command_line;
    const char* text;
  };
  const Case cases[] = {
      {L"redat.exe", "\r"},
      {L"redat \"a b.txt\" /D:1-1-99", "\"a b.txt\" /D:1-1-99\r"},
      {L"redat *.txt/d:1-1-99", "*.txt/d:1-1-99\r"},
      {L"redat.exe \"\\\"a b.txt\\\"\"", "\"a b.txt\"\r"},
      {L"redat.exe \"\\\"a b.txt\\\"\" /A:+H", "\"a b.txt\" /A:+H\r"},
      {L"redat \"\" /D", "\"\" /D\r"},
      {L"redat \"tab\there\"", "\"tab\there\"\r"},
      {L"redat a.txt \"x\ry\" /D", "a.txt x\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_text_from_arguments(command_line_arguments(c.command_line)), c.text)
        << to_utf8(c.command_line);
  }
}

TEST_F(CommandText, CharactersTheCodePageLacksMatchNothing) {
  // e acute is 82h in code page 437; the euro sign and a character beyond
  // the basic plane have no byte there.
  EXPECT_EQ(command_text_from_arguments({L"caf\u00e9.txt"}), "caf\x82.txt\r");
  EXPECT_EQ(command_text_from_arguments({L"a\u20ac.txt"}), "a\x7F.txt\r");
  EXPECT_EQ(command_text_from_arguments({L"\U0001F600.txt"}), "\x7F.txt\r");
}

TEST_F(CommandText, FollowsTheCodePageChosen) {
  set_dos_code_page(850);
  // y acute exists in 850 (ECh) but not in 437.
  EXPECT_EQ(command_text_from_arguments({L"\u00fd"}), "\xEC\r");
  set_dos_code_page(437);
  EXPECT_EQ(command_text_from_arguments({L"\u00fd"}), "\x7F\r");
}

}  // namespace

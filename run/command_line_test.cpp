// The command-line scan and the filespec token parser on the scripted DOS
// machine: where switches and tokens begin and end, quotes and '@', the token
// limits and their messages, and what the run then searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/scripted/scripted_machine.h"
#include "run/command_line.h"
#include "run/run_state.h"
#include "run/test_support.h"

namespace {

using test_support::scan_completed;
using test_support::scan_only;

const std::string filespec_error = "\r\nError in filespec!\r\n";
const std::string filespec_too_long = "\r\nError:  Filespec too long!\r\n";
const std::string too_many_filespecs = "\r\nError:  More than 31 filespecs on command line!\r\n";

ScriptedMachine machine_with(const std::string& command_text) {
  ScriptedMachine machine;
  machine.add_directory("C:\\");
  // The scan loop returns only at a carriage return, so the text must end with one.
  machine.command_tail = command_text + "\r";
  return machine;
}


struct Token {
  std::string text;
  bool file_list;
  bool operator==(const Token&) const = default;
};

void PrintTo(const Token& token, std::ostream* os) {
  *os << (token.file_list ? "list " : "file ") << '"' << token.text << '"';
}

// The tokens the scan recorded, each parsed again from where it starts.
std::vector<Token> recorded_tokens() {
  std::vector<Token> tokens;
  // spec_index is the token count only between the scan and prepare_run, which sets it back to 0;
  // after a whole run this loop would not see the tokens.
  for (int i = 0; i < run_state.spec_index; ++i) {
    parse_filespec(run_state.spec_table[i]);
    // Each parse overwrites working_buffer and list_mode, so both are copied out before the next
    // one.
    tokens.push_back({run_state.working_buffer, run_state.list_mode});
  }
  return tokens;
}

struct ScanCase {
  std::string command_text;
  std::vector<Token> tokens;
  bool recurse = false;
  bool prompt = false;
  bool set_date = false;
};

TEST(CommandLineScan, SplitsSwitchesAndTokens) {
  // A '/' starts a switch only where a token could begin; inside a token it becomes a backslash,
  // so FOO/S is one name while /SP is the switch /S and then the token P. A closing quote ends the
  // token at once, so /D directly behind it is a switch and C a second token. In @@X the first '@'
  // sets list_mode and the second is stored; in "@X" the open quote keeps the '@' in the name.
  const ScanCase cases[] = {
      {"/S/P", {}, true, true},
      {"/SP", {{"P", false}}, true},
      {"FOO/S", {{"FOO\\S", false}}},
      {"\"A B.TXT\"/D", {{"A B.TXT", false}}, false, false, true},
      {"\"A B.TXT\" /D", {{"A B.TXT", false}}, false, false, true},
      {"-s", {}, true},
      {"A-B.TXT", {{"A-B.TXT", false}}},
      {"\"@X\"", {{"@X", false}}},
      {"@\"MY LIST\"", {{"MY LIST", true}}},
      {"@@X", {{"@X", true}}},
      {"A\"B", {{"A\"B", false}}},
      {"\"A B", {{"A B", false}}},
      {"\"A  B /S", {{"A  B \\S", false}}},  // an open quote takes the switch along
      {"\"A B\"C", {{"A B", false}, {"C", false}}},
      {"X@Y", {{"X@Y", false}}},
      {"foo.txt \t bar/x", {{"FOO.TXT", false}, {"BAR\\X", false}}},
      {"\t /p  a.b\t", {{"A.B", false}}, false, true},
      {"\"/X\"", {{"\\X", false}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.command_text);
    ScriptedMachine machine = machine_with(c.command_text);
    ASSERT_EQ(scan_only(machine), scan_completed) << machine.err;
    EXPECT_EQ(recorded_tokens(), c.tokens);
    EXPECT_EQ(run_state.recurse, c.recurse);
    EXPECT_EQ(run_state.prompt, c.prompt);
    EXPECT_EQ(run_state.set_date, c.set_date);
  }
}

// The same tokens seen from outside: what the run then searches or opens.
TEST(CommandLineScan, RunSearchesTheTokensAsParsed) {
  struct Case {
    std::string command_text;
    std::string call;  // the start of a line that machine.calls must hold
  };
  // 06 is attr_hidden | attr_system, as scan_directory passes it. Here a name without a dot is
  // searched with .* added, while a list's name is opened without an added extension.
  const Case cases[] = {
      {"FOO/S", "find_first C:\\FOO\\S.* 06"},
      {"/SP", "find_first C:\\P.* 06"},
      {"\"A B.TXT\"/D", "find_first C:\\A B.TXT 06"},
      {"A-B.TXT", "find_first C:\\A-B.TXT 06"},
      {"\"@X\"", "find_first C:\\@X.* 06"},
      {"A\"B", "find_first C:\\A\"B.* 06"},
      {"\"A B", "find_first C:\\A B.* 06"},
      {"@\"MY LIST\"", "open_file C:\\MY LIST 20"},
      {"@@X", "open_file C:\\@X 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_text);
    ScriptedMachine machine = machine_with(c.command_text);
    EXPECT_EQ(run_scripted_program(machine), 0) << machine.err;
    bool seen = false;
    // rfind at position 0 tests for a prefix, since a recorded line can go on with a result such
    // as -> error 3.
    for (const std::string& line : machine.calls) seen = seen || line.rfind(c.call, 0) == 0;
    EXPECT_TRUE(seen) << ::testing::PrintToString(machine.calls);
  }
}

struct FailureCase {
  const char* name;
  std::string command_text;
  int exit_code;  // scan_completed: the scan passes
  std::string err;
};

class CommandLineFailure : public ::testing::TestWithParam<FailureCase> {};

// fail_with switches to the error stream before it prints, so standard output stays empty; cases
// that pass the scan expect an empty error stream too.
TEST_P(CommandLineFailure, EndsTheRunDuringTheScan) {
  const FailureCase& c = GetParam();
  ScriptedMachine machine = machine_with(c.command_text);
  EXPECT_EQ(scan_only(machine), c.exit_code);
  EXPECT_EQ(machine.err, c.err);
  EXPECT_EQ(machine.out, "");
}

// tokens(2) gives "F0 F1 ". The trailing blank matters: without it an appended /S would join the
// last token as a backslash and S.
std::string tokens(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += 'F';
    text += std::to_string(i);
    text += ' ';
  }
  return text;
}

// parse_token tests for the end of the token before it tests the length, so 79 characters fill the
// buffer up to its NUL and pass; the 80th finds stored at 79 and fails.
const std::string chars79(79, 'N');
const std::string chars80(80, 'N');

// The scan goes left to right and the first error ends it, so the help switches behind a bad token
// are never reached. In "@ X" the blank comes while nothing is stored yet, which is an error. The
// token count is tested before the next token is parsed, so Token32IsEmptyQuotes gets the count
// message, not the filespec one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineFailure,
    ::testing::Values(
        FailureCase{"Token79", chars79, scan_completed, ""},
        FailureCase{"Token80", chars80, 16, filespec_too_long},
        FailureCase{"Token80BeforeSwitch", chars80 + " /?", 16, filespec_too_long},
        // Dropped quotes and '@' are not counted.
        FailureCase{"Quoted79", "\"" + chars79 + "\"", scan_completed, ""},
        FailureCase{"Quoted80", "\"" + chars80 + "\"", 16, filespec_too_long},
        FailureCase{"List79", "@" + chars79, scan_completed, ""},
        FailureCase{"List80", "@" + chars80, 16, filespec_too_long},
        FailureCase{"EmptyQuotes", "\"\"", 16, filespec_error},
        FailureCase{"EmptyQuotesThenHelp", "\"\" /D?", 16, filespec_error},
        FailureCase{"LoneAt", "@", 16, filespec_error},
        FailureCase{"LoneAtThenName", "@ X", 16, filespec_error},
        FailureCase{"AtEmptyQuotes", "@\"\"", 16, filespec_error},
        FailureCase{"LoneQuoteAtEnd", "X \"", 16, filespec_error},
        FailureCase{"Tokens31", tokens(31), scan_completed, ""},
        FailureCase{"Tokens32", tokens(32), 16, too_many_filespecs},
        FailureCase{"Tokens32ThenHelp", tokens(32) + "/D?", 16, too_many_filespecs},
        FailureCase{"Token32IsEmptyQuotes", tokens(31) + "\"\"", 16, too_many_filespecs}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.name); });

TEST(CommandLineScan, ThirtyOneTokensAreRecordedInOrder) {
  // The count is tested only when another token starts, so a switch is still accepted behind the
  // 31st.
  ScriptedMachine machine = machine_with(tokens(31) + "/S");
  ASSERT_EQ(scan_only(machine), scan_completed);
  std::vector<Token> tokens_seen = recorded_tokens();
  ASSERT_EQ(tokens_seen.size(), 31u);
  EXPECT_EQ(tokens_seen.front(), (Token{"F0", false}));
  EXPECT_EQ(tokens_seen.back(), (Token{"F30", false}));
  EXPECT_TRUE(run_state.recurse);
}

// A run with 31 tokens searches each of them, in the order given.
TEST(CommandLineRun, RunsEveryTokenInOrder) {
  ScriptedMachine machine = machine_with(tokens(31));
  ASSERT_EQ(run_scripted_program(machine), 0);
  std::vector<std::string> searched;
  for (const std::string& line : machine.calls) {
    // The tokens give the patterns F0.* to F30.*, so searches for *.* are not theirs and are left
    // out; the cut at " 06" drops the attributes and any result.
    if (line.rfind("find_first", 0) == 0 && line.find("\\*.*") == std::string::npos) {
      searched.push_back(line.substr(0, line.find(" 06")));
    }
  }
  ASSERT_EQ(searched.size(), 31u) << ::testing::PrintToString(machine.calls);
  EXPECT_EQ(searched.front(), "find_first C:\\F0.*");
  EXPECT_EQ(searched.back(), "find_first C:\\F30.*");
}

TEST(CommandLineRun, EmptyCommandLineListsEveryFileOfTheCurrentDirectory) {
  ScriptedMachine machine;
  machine.add("C:\\WORK\\NOTES.TXT", attr_archive, 0x2475, 0x48A0, 1234);
  machine.add("C:\\WORK\\README", attr_archive | attr_read_only, 0x22A2, 0x73FD, 512);
  machine.add("C:\\OTHER.TXT");
  // prepare_run supplies *.* when no token was recorded, and the search takes place in this
  // directory, given without drive or leading backslash.
  machine.current_directories['C'] = "WORK";
  machine.command_tail = "\r";
  EXPECT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(machine.err, "");
  EXPECT_NE(std::find(machine.calls.begin(), machine.calls.end(), "find_first C:\\WORK\\*.* 06"),
            machine.calls.end())
      << ::testing::PrintToString(machine.calls);
  EXPECT_NE(machine.out.find("\r\nC:\\WORK\\\r\n  notes.txt     "), std::string::npos)
      << machine.out;
  EXPECT_NE(machine.out.find("\r\n  readme        "), std::string::npos) << machine.out;
  EXPECT_EQ(machine.out.find("other"), std::string::npos) << machine.out;
  EXPECT_NE(machine.out.find("Total found: 2; redated: 0"), std::string::npos) << machine.out;
}

// scan_directory returns when the first find fails, before it calls show_dir_header, and the run
// still ends with code 0.
TEST(CommandLineRun, MissingDirectoryPrintsNoHeaderAndNoSummary) {
  ScriptedMachine machine = machine_with("NODIR\\*.TXT");
  machine.add("C:\\A.TXT");
  EXPECT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(machine.err, "");
  EXPECT_EQ(machine.out,
            "\r\nTotal found: 0; redated: 0   (Type REDAT /? if you need syntax info)\r\n");
}

// A token of 79 characters that needs nothing added reaches the search.
TEST(CommandLineRun, TokenOfSeventyNineCharactersIsSearched) {
  // 3 + 70 + 6 characters. Drive, root and extension are all given, so nothing lengthens the path;
  // error 3 below shows that the search itself was made.
  std::string path = "C:\\" + std::string(70, 'D') + "\\X.TXT";
  ASSERT_EQ(path.size(), 79u);
  ScriptedMachine machine = machine_with(path);
  EXPECT_EQ(run_scripted_program(machine), 0) << machine.err;
  EXPECT_NE(std::find(machine.calls.begin(), machine.calls.end(),
                      "find_first " + path + " 06 -> error 3"),
            machine.calls.end())
      << ::testing::PrintToString(machine.calls);

  // One D more makes 80 characters, which parse_token refuses during the scan.
  ScriptedMachine longer = machine_with("C:\\" + std::string(71, 'D') + "\\X.TXT");
  EXPECT_EQ(run_scripted_program(longer), 16);
  EXPECT_EQ(longer.err, filespec_too_long);
}

// run_specs calls queue_subdirs even when scan_directory found nothing, so the walk still goes
// down two levels to DEEP.
TEST(CommandLineRun, SubdirectoriesAreWalkedWhenTheStartMatchesNothing) {
  ScriptedMachine machine = machine_with("/S *.TXT");
  machine.add("C:\\README");
  machine.add("C:\\SUB\\DEEP\\X.TXT");
  EXPECT_EQ(run_scripted_program(machine), 0) << machine.err;
  EXPECT_NE(machine.out.find("\r\nC:\\SUB\\DEEP\\\r\n  x.txt "), std::string::npos)
      << machine.out;
  EXPECT_NE(machine.out.find("Total found: 1; redated: 0"), std::string::npos) << machine.out;
}

// A false return from next_list_spec leaves only the loop over this token's list; run_specs then
// takes the next token from spec_table.
TEST(CommandLineRun, UnopenableFileListIsSkippedAndTheRestRuns) {
  ScriptedMachine machine = machine_with("@NOLIST A.TXT");
  machine.add("C:\\A.TXT");
  EXPECT_EQ(run_scripted_program(machine), 0);
  EXPECT_NE(std::find(machine.calls.begin(), machine.calls.end(),
                      "open_file C:\\NOLIST 20 -> error 2"),
            machine.calls.end())
      << ::testing::PrintToString(machine.calls);
  EXPECT_NE(machine.out.find("  a.txt "), std::string::npos) << machine.out;
  EXPECT_NE(machine.out.find("Total found: 1; redated: 0"), std::string::npos) << machine.out;
}

}  // namespace

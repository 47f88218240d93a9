// Console output and paging on the scripted DOS machine: numbers, line ends
// with the MORE prompt and its keys, Esc during output, the routing to the
// error stream, and how the prompt mode and the output device are settled.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "console/console.h"
#include "dos/scripted/scripted_machine.h"
#include "run/run_state.h"

namespace {

// Written out again rather than taken from more_prompt_text, so that a change to the console's own
// text makes these tests fail.
const std::string more_prompt =
    " -- MORE --  <space> page, <enter> line, </> half page, <C> continuous ";
const std::string erased = "\r" + std::string(79, ' ') + "\r";

// Runs the console functions against a scripted machine that records output and supplies keys.
// run_state is global, so it is reset before each test; the tests then set the fields they need,
// call one function and compare the machine's record and run_state with what is expected.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    install_scripted_machine(&machine);
    reset_run_state();
    run_state.country = ScriptedMachine::us_country();
  }

  size_t prompts_shown() const {
    size_t count = 0;
    for (size_t at = machine.out.find(more_prompt); at != std::string::npos;
         at = machine.out.find(more_prompt, at + 1)) {
      ++count;
    }
    return count;
  }

  ScriptedMachine machine;
};

// The length matters to erase_line, which blanks 79 positions: a prompt longer than that would
// leave its end on the screen.
TEST(ConsoleTexts, MorePromptIsSeventyOneCharacters) { EXPECT_EQ(more_prompt.size(), 71u); }

TEST_F(Console, PrintCountGroupsThousandsAndAlignsInItsField) {
  struct Case {
    uint32_t value;
    uint8_t width;
    char separator;
    std::string printed;
  };
  // The width counts the separators too: 1,234 is five characters, so a width of 12 puts seven
  // blanks before it. 1,000,000,000 is 13 characters and already overflows that width, so it is
  // printed whole without blanks.
  const Case cases[] = {
      {0, 0, ',', "0"},
      {999, 0, ',', "999"},
      {1000, 0, ',', "1,000"},
      {100000, 0, ',', "100,000"},
      {1234567, 0, ',', "1,234,567"},
      {1234567, 0, '.', "1.234.567"},
      {1234, 12, ',', "       1,234"},
      {0, 12, ',', "           0"},
      {999999999, 12, ',', " 999,999,999"},
      {1000000000, 12, ',', "1,000,000,000"},
      {4294967295u, 12, ',', "4,294,967,295"},
      {4294967295u, 0, ',', "4,294,967,295"},
      {1234567, 5, ',', "1,234,567"},  // a field smaller than the text: no blanks
      {1234, 5, ',', "1,234"},
      {1234, 6, ',', " 1,234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SCOPED_TRACE(static_cast<int>(c.width));
    machine.out.clear();
    run_state.country.thousands_separator[0] = c.separator;
    // Set again for each case because print_count puts it back to 0, which the last check in the
    // loop confirms.
    run_state.count_width = c.width;
    print_count(c.value);
    EXPECT_EQ(machine.out, c.printed);
    EXPECT_EQ(run_state.count_width, 0);
  }
}

// The width serves one number: 512 is filled up to 12 with nine blanks, and the 3 printed next
// follows it directly.
TEST_F(Console, NumberAfterAWidenedOneGetsNoBlanks) {
  run_state.count_width = 12;
  print_count(512);
  print_count(3);
  EXPECT_EQ(machine.out, "         5123");
}

TEST_F(Console, PrintDecimalHasNoSeparatorsAndNoBlanks) {
  struct Case {
    uint16_t value;
    std::string printed;
  };
  // 0 must still give one digit, and 65535 fills the five places put_decimal has for its digits.
  const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1998, "1998"}, {65535, "65535"}};
  run_state.count_width = 12;  // belongs to print_count alone
  for (const Case& c : cases) {
    machine.out.clear();
    print_decimal(c.value);
    EXPECT_EQ(machine.out, c.printed);
  }
}

TEST_F(Console, PrintLineEndsTheTextWithALineBreak) {
  print_line("C:\\WORK\\");
  EXPECT_EQ(machine.out, "C:\\WORK\\\r\n");
}

TEST_F(Console, EraseLineBlanksSeventyNinePositions) {
  erase_line();
  EXPECT_EQ(machine.out, erased);
}

// A page length alone does not pause output. lines_left is what new_line counts, and while it is 0
// neither the prompt nor the keyboard flush is reached, so both keys typed ahead stay where they
// are.
TEST_F(Console, NewLineWithoutPausingReadsNoKey) {
  machine.typed_ahead = {key_escape, key_of('x')};
  run_state.page_lines = 23;
  new_line();
  new_line();
  EXPECT_EQ(machine.out, "\r\n\r\n");
  EXPECT_EQ(machine.keys_read, 0);
  EXPECT_EQ(machine.typed_ahead.size(), 2u);
  EXPECT_EQ(run_state.lines_left, 0);
}

TEST_F(Console, MorePromptKeySetsTheNextCount) {
  struct Case {
    const char* key_name;
    uint16_t key;
    uint8_t page_lines;
    uint8_t lines_left;
  };
  // The slash gives page_lines / 2 + 1 in whole numbers: 23 gives 12, 1 gives 1 and 255 gives 128.
  // C works in either case and, like Esc, ends pausing with 0. A key with no meaning of its own,
  // the up arrow among them, acts as the space bar and gives a full page.
  const Case cases[] = {
      {"Enter", key_enter, 23, 1},
      {"slash", key_of('/'), 23, 12},
      {"slash page 1", key_of('/'), 1, 1},
      {"slash page 255", key_of('/'), 255, 128},
      {"C", key_of('C'), 23, 0},
      {"c", key_of('c'), 23, 0},
      {"Esc", key_escape, 23, 0},
      {"space", key_of(' '), 23, 23},
      {"x", key_of('x'), 23, 23},
      {"q", key_of('q'), 41, 41},
      {"up arrow", key_up_arrow, 23, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_name);
    machine.out.clear();
    machine.answers = {c.key};
    run_state.page_lines = c.page_lines;
    // With one line left the very next line break reaches zero and shows the prompt.
    run_state.lines_left = 1;
    new_line();
    EXPECT_EQ(machine.out, "\r\n" + more_prompt + erased);
    EXPECT_EQ(run_state.lines_left, c.lines_left);
    // The answer changes the running count alone; the page length has to survive for the next
    // space bar.
    EXPECT_EQ(run_state.page_lines, c.page_lines);
    EXPECT_TRUE(machine.answers.empty());
  }
}

TEST_F(Console, KeysTypedAheadAreDiscardedBeforeThePromptReadsItsKey) {
  machine.typed_ahead = {key_of('C'), key_escape, key_enter};
  machine.answers = {key_of(' ')};
  run_state.page_lines = 23;
  run_state.lines_left = 1;
  new_line();
  EXPECT_EQ(run_state.lines_left, 23);  // the space bar, not C
  EXPECT_TRUE(machine.typed_ahead.empty());
  EXPECT_TRUE(machine.answers.empty());
  // Three keys are read by the flush and one by the prompt itself. Without the flush the C typed
  // ahead would have been taken as the answer and ended pausing.
  EXPECT_EQ(machine.keys_read, 4);
}

// Line breaks between prompts, for a page of 23, as the keys are answered.
TEST_F(Console, PromptComesAtTheLineBreakThatEndsTheCount) {
  machine.answers = {key_of('/'), key_enter, key_of(' '), key_of('C')};
  run_state.page_lines = 23;
  run_state.lines_left = 23;
  // The first gap is the starting count; the others follow from the answers before them: the slash
  // gives 12, Enter 1 and the space bar 23. The fourth answer, C, leaves no gap to measure.
  const int expected_gaps[] = {23, 12, 1, 23};
  for (int expected : expected_gaps) {
    size_t before = prompts_shown();
    int breaks = 0;
    // The limit of 300 ends the loop if no prompt comes, so a failure shows as a wrong count
    // instead of a test that hangs. It lies above 255, the largest count an 8-bit lines_left can
    // hold.
    while (prompts_shown() == before && breaks < 300) {
      new_line();
      ++breaks;
    }
    EXPECT_EQ(breaks, expected);
  }
  // C: no further prompt.
  for (int i = 0; i < 300; ++i) new_line();
  EXPECT_EQ(prompts_shown(), 4u);
  EXPECT_EQ(machine.keys_read, 4);
}

TEST_F(Console, CheckEscapeStartsPausingOnlyForEsc) {
  struct Case {
    const char* name;
    bool output_redirected;
    uint8_t lines_left;
    uint8_t page_lines;
    std::deque<uint16_t> typed;
    uint8_t expected_lines_left;
    uint8_t expected_page_lines;
    size_t keys_left;
    int keys_read;
  };
  // Redirected output and paging already under way return before the keyboard is looked at, so the
  // Esc stays waiting. Otherwise one key is taken whatever it is: of x and y, x is lost and y
  // remains. After Esc the rest is flushed too, which makes three reads in the last case.
  // default_page is used where page_lines is 0; a length of 7 is kept.
  const Case cases[] = {
      {"redirected", true, 0, 0, {key_escape}, 0, 0, 1, 0},
      {"already paging", false, 5, 9, {key_escape}, 5, 9, 1, 0},
      {"no key", false, 0, 0, {}, 0, 0, 0, 0},
      {"other key is lost", false, 0, 0, {key_of('x'), key_of('y')}, 0, 0, 1, 1},
      {"key without character", false, 0, 0, {key_up_arrow}, 0, 0, 0, 1},
      {"Esc takes the default page", false, 0, 0, {key_escape}, 1, 41, 0, 1},
      {"Esc keeps a page length", false, 0, 7, {key_escape}, 1, 7, 0, 1},
      {"Esc flushes the keys behind it", false, 0, 0,
       {key_escape, key_of('a'), key_enter}, 1, 41, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine.typed_ahead = c.typed;
    machine.answers = {key_of('z')};  // check_escape never waits for a key
    machine.keys_read = 0;
    run_state.default_page = 41;
    run_state.output_redirected = c.output_redirected;
    run_state.lines_left = c.lines_left;
    run_state.page_lines = c.page_lines;
    check_escape();
    EXPECT_EQ(run_state.lines_left, c.expected_lines_left);
    EXPECT_EQ(run_state.page_lines, c.expected_page_lines);
    EXPECT_EQ(machine.typed_ahead.size(), c.keys_left);
    EXPECT_EQ(machine.keys_read, c.keys_read);
    EXPECT_EQ(machine.answers.size(), 1u);
    // Esc prints nothing by itself; it sets lines_left to 1 and leaves the prompt to the next
    // new_line.
    EXPECT_EQ(machine.out, "");
  }
}

TEST_F(Console, ToErrorStreamRoutesOutputAndStopsPausing) {
  run_state.output_redirected = true;
  run_state.page_lines = 5;
  run_state.lines_left = 3;
  to_error_stream();
  EXPECT_EQ(machine.count_calls(DosCall::force_duplicate), 1);
  EXPECT_TRUE(machine.stdout_duplicated_to_stderr);
  EXPECT_EQ(run_state.lines_left, 0);
  EXPECT_FALSE(run_state.output_redirected);
  // The print functions are called as before; it is the standard output handle that now leads to
  // the error stream.
  print_text("Error");
  print_char('!');
  EXPECT_EQ(machine.err, "Error!");
  EXPECT_EQ(machine.out, "");
}

TEST_F(Console, PromptModeAndOutputDeviceAreSettledTogether) {
  struct Case {
    const char* situation;
    bool prompt, set_date, set_time;
    uint8_t attr_mask;
    uint8_t page_lines;  // from /M
    bool stdout_is_console, stderr_is_console;
    bool expected_prompt, routed;
    uint8_t expected_page_lines;
    bool redirected;
  };
  // What counts is the device written to after routing. With /P and a change, output to a file
  // moves to the error stream, and if that is a console the /M length stays. In the /P /A case
  // standard output is a console but the error stream is not, so paging goes off although the run
  // started on a console. /P without a change is dropped and nothing is routed.
  const Case cases[] = {
      {"console, no /M", false, false, false, 0, 0, true, true, false, false, 0, false},
      {"console, /M", false, false, false, 0, 5, true, true, false, false, 5, false},
      {"file, /M", false, false, false, 0, 5, false, true, false, false, 0, true},
      {"file, change, /M", false, true, false, 0, 5, false, true, false, false, 0, true},
      {"/P /D to console, /M", true, true, false, 0, 5, false, true, true, true, 5, false},
      {"/P /T to console, no /M", true, false, true, 0, 0, false, true, true, true, 0, false},
      {"/P /A to a file, /M", true, false, false, 0x01, 5, true, false, true, true, 0, true},
      {"/P without change, file", true, false, false, 0, 5, false, true, false, false, 0, true},
      {"/P without change, console", true, false, false, 0, 5, true, true, false, false, 5,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.situation);
    // The record of an earlier routing must not carry over to the next case. Assigning in place
    // keeps the object at the address SetUp installed.
    machine = ScriptedMachine{};
    machine.stdout_is_console = c.stdout_is_console;
    machine.stderr_is_console = c.stderr_is_console;
    reset_run_state();
    run_state.prompt = c.prompt;
    run_state.set_date = c.set_date;
    run_state.set_time = c.set_time;
    run_state.attr_mask = c.attr_mask;
    run_state.page_lines = c.page_lines;
    // The order is part of what is tested: to_error_stream sets lines_left to 0, and
    // check_output_device has to come afterwards to load it from page_lines.
    decide_prompt_mode();
    check_output_device();
    EXPECT_EQ(run_state.prompt, c.expected_prompt);
    EXPECT_EQ(machine.stdout_duplicated_to_stderr, c.routed);
    EXPECT_EQ(run_state.page_lines, c.expected_page_lines);
    EXPECT_EQ(run_state.lines_left, c.expected_page_lines);
    EXPECT_EQ(run_state.output_redirected, c.redirected);
  }
}

// Whole runs: where the paging decisions show in the report.

ScriptedMachine three_files(const std::string& command_text) {
  ScriptedMachine machine;
  machine.add("C:\\A.TXT", attr_archive, 0x2475, 0x48A0, 10);
  machine.add("C:\\B.TXT", attr_archive, 0x2475, 0x48A0, 20);
  machine.add("C:\\C.TXT", attr_archive, 0x2475, 0x48A0, 30);
  // The command tail ends with a carriage return, as DOS passes it to a program.
  machine.command_tail = command_text + "\r";
  return machine;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ConsoleRun, PagesEveryPageLinesLineBreaks) {
  // Nine line breaks: the empty line and the header, three files, the empty
  // line and the summary, the empty line and the totals.
  ScriptedMachine machine = three_files("/M:2");
  // With a page of 2, the prompt comes at line breaks 2, 4, 6 and 8, and each space bar sets the
  // count to 2 again. The ninth break leaves one line, so there is no fifth prompt.
  machine.answers = {key_of(' '), key_of(' '), key_of(' '), key_of(' ')};
  ASSERT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(count_of(machine.out, more_prompt + erased), 4u);
  EXPECT_EQ(machine.keys_read, 4);
}

TEST(ConsoleRun, EscDuringOutputBringsThePromptAtTheNextLineBreak) {
  ScriptedMachine machine = three_files("");
  machine.typed_ahead = {key_escape};
  // C ends pausing at this prompt, so the rest of the report needs no further key and exactly one
  // prompt is expected.
  machine.answers = {key_of('C')};
  ASSERT_EQ(run_scripted_program(machine), 0);
  ASSERT_EQ(count_of(machine.out, more_prompt), 1u) << machine.out;
  size_t prompt_at = machine.out.find(more_prompt);
  size_t b_line_end = machine.out.find("\r\n", machine.out.find("  b.txt"));
  // The 2 steps over the line break itself: the prompt stands directly after the one that ends the
  // b.txt line.
  EXPECT_EQ(prompt_at, b_line_end + 2) << machine.out;
  EXPECT_LT(prompt_at, machine.out.find("  c.txt"));
  // No page length was given, so Esc took the default page of this run.
  EXPECT_EQ(run_state.page_lines, 23);
}

TEST(ConsoleRun, RedirectedOutputNeitherPausesNorTakesEsc) {
  // A page of 1 would prompt at the first line break if the output were a console. Here
  // check_output_device sets the page length to 0, and the waiting Esc is not read.
  ScriptedMachine machine = three_files("/M:1");
  machine.stdout_is_console = false;
  machine.typed_ahead = {key_escape};
  ASSERT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(count_of(machine.out, more_prompt), 0u);
  EXPECT_EQ(machine.keys_read, 0);
  EXPECT_TRUE(run_state.output_redirected);
  EXPECT_EQ(run_state.page_lines, 0);
}

TEST(ConsoleRun, PromptingRunWithAChangeReportsOnTheErrorStream) {
  struct Case {
    std::string command_text;
    uint8_t page_lines;
  };
  // NONE.X matches none of the three files, so no file is changed and the totals show 0. Standard
  // output is a file, yet /M keeps its value because the output is judged after it has moved to
  // the error stream.
  const Case cases[] = {
      {"NONE.X /P /D /M:5", 5},
      {"NONE.X /Q /D", 0},
      // A copied date counts as a change.
      {"NONE.X /P /CD=C:\\A.TXT /M:7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_text);
    ScriptedMachine machine = three_files(c.command_text);
    machine.stdout_is_console = false;
    ASSERT_EQ(run_scripted_program(machine), 0) << machine.err;
    EXPECT_EQ(machine.out, "");
    EXPECT_NE(machine.err.find("Total found: 0; redated: 0\r\n"), std::string::npos)
        << machine.err;
    EXPECT_EQ(run_state.page_lines, c.page_lines);
    EXPECT_FALSE(run_state.output_redirected);
  }
}

// Nothing is to be changed, so decide_prompt_mode clears prompt and returns before any routing:
// the report stays on standard output, although that is a file, and no key is asked for.
TEST(ConsoleRun, PromptWithoutAChangeIsDropped) {
  ScriptedMachine machine = three_files("/P");
  machine.stdout_is_console = false;
  ASSERT_EQ(run_scripted_program(machine), 0);
  EXPECT_EQ(machine.err, "");
  EXPECT_NE(machine.out.find("  c.txt"), std::string::npos) << machine.out;
  EXPECT_FALSE(run_state.prompt);
  EXPECT_EQ(machine.keys_read, 0);
}

}  // namespace

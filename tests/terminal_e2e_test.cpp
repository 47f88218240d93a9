// End-to-end runs of redat on a pseudo-terminal: answers come from the
// controlling terminal and never from standard input, and the terminal's
// settings come back after every way out, signals included.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::crlf;

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;

const std::string prompt = " [Yes No All Quit] ";
const std::string erase = std::string(19, '\b') + std::string(19, ' ') + std::string(19, '\b');

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void make_two_files(TempTree& tree) {
  tree.file("a.txt", "a", "1998-03-15 09:05:00", 0644);
  tree.file("b.txt", "b", "1998-03-15 09:05:00", 0444);
}

RunOptions prompted_run(const TempTree& tree) {
  RunOptions options;
  options.cwd = tree.root();
  options.args = {"*.txt", "/P", "/D:6-1-98"};
  options.with_terminal = true;
  options.timeout_ms = 10000;
  return options;
}

TEST(TerminalE2E, AnswersComeFromTheTerminalNotFromStandardInput) {
  struct Case {
    const char* standard_input;
    const char* answer;
    bool changed;
  };
  const Case cases[] = {
      {"yyyy\n", "n", false},
      {"nnnn\n", "y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("terminal answers ") + c.answer);
    TempTree tree("rdXXXXXX");
    make_two_files(tree);
    std::string header = e2e::dos_path(tree.root()) + "\\";
    RunOptions options = prompted_run(tree);
    options.stdin_text = c.standard_input;
    options.keys = {{prompt, c.answer, 1}, {prompt, c.answer, 2}};

    RunResult run = e2e::run_redat(options);

    ASSERT_FALSE(run.timed_out) << run.err;
    EXPECT_EQ(run.exit_code, 0);
    // With /P the whole report goes to standard error, the console.
    EXPECT_EQ(run.out, "");
    std::string tail = c.changed ? "  -->  Mon  6-01-1998   9:05:00 am" : "";
    std::string count = c.changed ? "2" : "0";
    EXPECT_EQ(run.err, crlf({
                           "",
                           header,
                           "  a.txt         Sun  3-15-1998   9:05:00 am" + prompt + erase + tail,
                           "  b.txt         Sun  3-15-1998   9:05:00 am" + prompt + erase + tail,
                           "",
                           "Files found: 2; redated: " + count + " in " + header,
                           "",
                           "Total found: 2; redated: " + count,
                       }));
    const char* expected = c.changed ? "1998-06-01 09:05:00" : "1998-03-15 09:05:00";
    EXPECT_EQ(tree.mtime_utc("a.txt"), expected);
    EXPECT_EQ(tree.mtime_utc("b.txt"), expected);
    EXPECT_EQ(tree.mode("a.txt"), 0644u);
    EXPECT_EQ(tree.mode("b.txt"), 0444u);
    ASSERT_FALSE(run.termios_before.empty());
    EXPECT_EQ(run.termios_after, run.termios_before);
  }
}

// The usual interactive case, everything on the terminal: All answers this
// prompt and every later one.
TEST(TerminalE2E, AllOnTheTerminalChangesEveryFileAfterOnePrompt) {
  TempTree tree("rdXXXXXX");
  make_two_files(tree);
  tree.file("c.txt", "c", "1998-03-15 09:05:00", 0644);
  RunOptions options = prompted_run(tree);
  options.stdout_to = e2e::Stream::terminal;
  options.stderr_to = e2e::Stream::terminal;
  options.keys = {{prompt, "a", 1}};

  RunResult run = e2e::run_redat(options);

  ASSERT_FALSE(run.timed_out) << run.screen;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(count_of(run.screen, prompt), 1u) << run.screen;
  EXPECT_NE(run.screen.find("Total found: 3; redated: 3"), std::string::npos) << run.screen;
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    EXPECT_EQ(tree.mtime_utc(file), "1998-06-01 09:05:00") << file;
  }
  EXPECT_EQ(run.termios_after, run.termios_before);
}

// A signal while the prompt waits for its key ends the run by that signal;
// the terminal is back in the state it was in, and no file was changed.
TEST(TerminalE2E, SignalAtThePromptRestoresTheTerminal) {
  struct Case {
    const char* what;
    int signal_number;  // sent to redat
    const char* typed;  // or typed on the terminal
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, nullptr},
      {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr},
      {"Ctrl-C typed", 0, "\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree("rdXXXXXX");
    make_two_files(tree);
    RunOptions options = prompted_run(tree);
    options.stderr_to = e2e::Stream::terminal;
    if (c.typed != nullptr) {
      options.keys = {{prompt, c.typed, 1}};
    } else {
      options.signal_after = prompt;
      options.signal_number = c.signal_number;
      options.signal_when_raw = true;
    }

    RunResult run = e2e::run_redat(options);

    ASSERT_FALSE(run.timed_out) << run.screen;
    EXPECT_EQ(run.signal, c.typed != nullptr ? SIGINT : c.signal_number) << "exit code " << run.exit_code;
    if (c.typed == nullptr) {
      // The signal came while redat had the terminal in its own mode.
      EXPECT_NE(run.termios_at_signal, run.termios_before);
    }
    ASSERT_FALSE(run.termios_before.empty());
    EXPECT_EQ(run.termios_after, run.termios_before);
    EXPECT_EQ(tree.mtime_utc("a.txt"), "1998-03-15 09:05:00");
    EXPECT_EQ(tree.mode("a.txt"), 0644u);
    EXPECT_EQ(tree.mode("b.txt"), 0444u);
  }
}

// Without a controlling terminal there is no keyboard: the run neither
// waits for ever nor takes standard input as the answer.
TEST(TerminalE2E, WithoutTerminalNothingIsChanged) {
  TempTree tree("rdXXXXXX");
  make_two_files(tree);
  RunOptions options = prompted_run(tree);
  options.with_terminal = false;
  options.stdin_text = "yyyy\n";

  RunResult run = e2e::run_redat(options);

  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.err, "");
  EXPECT_EQ(tree.mtime_utc("a.txt"), "1998-03-15 09:05:00");
  EXPECT_EQ(tree.mtime_utc("b.txt"), "1998-03-15 09:05:00");
  EXPECT_EQ(tree.mode("b.txt"), 0444u);
}

}  // namespace

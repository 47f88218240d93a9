/*
 * Checks the key decoder with a table of byte strings, and the terminal side by running the
 * keyboard calls in a child process, usually on a pseudo-terminal. Typically the parent waits
 * until the child has switched the terminal to raw, types or sends a signal, then judges the exit
 * status, the text reported through a pipe or the settings left behind. The child matters because
 * the keyboard keeps its descriptor, pending bytes and raw mode in process-wide variables, and
 * because some runs end by a signal. Within a test each failing step of the child returns its own
 * code from 90 up, so the printed status tells which one failed.
 */
#include "dos/host/host_keyboard.h"

#include "dos/codepage.h"
#include "dos/host/host_codepage.h"

#include <gtest/gtest.h>

#include <csignal>

#include "dos/dos.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_system_test_support.h"

namespace {

using host_test::PseudoTerminal;

// One row: the bytes as the terminal sends them, whether the wait for more has run out, and the
// key and byte count expected. The text in `what` also becomes the test's name, so it must differ
// from row to row.
struct DecodeCase {
  const char* what;
  std::string bytes;
  bool settled;
  uint16_t key;
  size_t length;
};

class DecodeKey : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKey, ReadsTheFirstKey) {
  const DecodeCase& c = GetParam();
  std::optional<DecodedKey> decoded = decode_key(c.bytes, c.settled);
  // Stops here when there is no key, since the lines below dereference the optional.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->key, c.key) << std::hex << decoded->key;
  EXPECT_EQ(decoded->length, c.length);
}

// The expected key is the scan code times 100h plus the character. For "y" the row starting at 10h
// holds it at index 5, giving 15h and 79h; for F10 the number 21 gives 40h + (21 - 17) = 44h with
// character 0. The length matters as much, as the caller drops that many bytes: a sequence broken
// by Enter takes 3 and leaves the CR as the next key, and the overlong one is cut at 16 of its 22
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKey,
    testing::Values(
        DecodeCase{"enter", "\r", false, 0x1C0D, 1},
        DecodeCase{"lower y", "y", false, 0x1579, 1},
        DecodeCase{"upper Q", "Q", false, 0x1051, 1},
        DecodeCase{"slash", "/", false, 0x352F, 1},
        DecodeCase{"space", " ", false, 0x3920, 1},
        DecodeCase{"backspace sent as DEL", "\x7f", false, 0x0E08, 1},
        DecodeCase{"ctrl-c as a byte", "\x03", false, 0x2E03, 1},
        DecodeCase{"byte above 7Fh", "\xc3\xa4", false, 0x00C3, 1},
        DecodeCase{"only the first key", "ab", false, 0x1E61, 1},
        DecodeCase{"lone esc once settled", "\x1b", true, 0x011B, 1},
        DecodeCase{"esc before esc", "\x1b\x1b", false, 0x011B, 1},
        DecodeCase{"esc before enter", "\x1b\r", false, 0x011B, 1},
        DecodeCase{"alt-x", "\x1bx", false, 0x2D00, 2},
        DecodeCase{"alt-[ once settled", "\x1b[", true, 0x1A00, 2},
        DecodeCase{"csi up", "\x1b[A", false, 0x4800, 3},
        DecodeCase{"ss3 up", "\x1bOA", false, 0x4800, 3},
        DecodeCase{"csi left", "\x1b[D", false, 0x4B00, 3},
        DecodeCase{"ctrl-right with modifiers", "\x1b[1;5C", false, 0x4D00, 6},
        DecodeCase{"ss3 f1", "\x1bOP", false, 0x3B00, 3},
        DecodeCase{"csi f4 with modifier", "\x1b[1;2S", false, 0x3E00, 6},
        DecodeCase{"linux console f1", "\x1b[[A", false, 0x3B00, 4},
        DecodeCase{"linux console f5", "\x1b[[E", false, 0x3F00, 4},
        DecodeCase{"page up", "\x1b[5~", false, 0x4900, 4},
        DecodeCase{"delete", "\x1b[3~", false, 0x5300, 4},
        DecodeCase{"f5", "\x1b[15~", false, 0x3F00, 5},
        DecodeCase{"f10", "\x1b[21~", false, 0x4400, 5},
        DecodeCase{"f12", "\x1b[24~", false, 0x8600, 5},
        DecodeCase{"unknown sequence is still one key", "\x1b[200~", false, 0x0000, 6},
        DecodeCase{"first of two sequences", "\x1b[A\x1b[B", false, 0x4800, 3},
        DecodeCase{"cut sequence once settled", "\x1b[1;", true, 0x0000, 4},
        DecodeCase{"sequence broken by enter", "\x1b[1\r", false, 0x0000, 3},
        DecodeCase{"overlong sequence", "\x1b[" + std::string(20, '1'), false, 0x0000, 16}),
    [](const testing::TestParamInfo<DecodeCase>& case_info) { return host_test::test_name(case_info.param.what); });

// Each start is a prefix of a longer sequence, so with unsettled input the decoder must ask for
// more instead of guessing. The failure message leaves out the leading ESC, which would upset the
// output.
TEST(DecodeKey, WaitsForTheRestOfASequence) {
  for (std::string start : {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[["}) {
    EXPECT_FALSE(decode_key(start, false).has_value()) << start.substr(1);
  }
}

// --- On a real terminal ------------------------------------------------------

class Terminal : public testing::Test {
 protected:
  // Where no pseudo-terminal can be had, the tests on this fixture are skipped, not failed.
  void SetUp() override {
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  }
  PseudoTerminal pty;
};

TEST_F(Terminal, ReadsKeysAsTyped) {
  // The child reports each key as four hex digits on its standard error,
  // which is not the terminal.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int status = host_test::run_in_child(
      [&] {
        close(report[0]);
        if (!pty.make_controlling()) return 90;
        dup2(report[1], 2);
        for (int i = 0; i < 5; ++i) {
          char text[8];
          // Four digits, a space and the closing zero take 6 of the 8 bytes; the write sends the
          // first 5.
          snprintf(text, sizeof text, "%04X ", bios_read_key());
          if (write(2, text, 5) != 5) return 91;
        }
        return 0;
      },
      [&](pid_t) {
        // The parent must give up its own write end, or reading the report to its end would never
        // finish.
        close(report[1]);
        // Typing has to wait for raw mode: the terminal translates input as it arrives, so an
        // earlier CR could become LF and read as 1C0A instead of 1C0D.
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        // Three keys in one piece: the first read may take all five bytes, and the later calls
        // must find the rest still pending.
        pty.type("\x1b[Ay\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.type("\x1b");  // lone: the timeout tells it from a sequence
        // Four times the timeout, so the lone ESC is settled by the wait running out. If the next
        // ESC came sooner, the pair would decode as Esc without the timeout being tried.
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * escape_sequence_timeout_ms));
        pty.type("\x1bOQ");
      });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
  EXPECT_EQ(host_test::read_until_closed(report[0]), "4800 1579 1C0D 011B 3C00 ");
  close(report[0]);
}

TEST_F(Terminal, CharactersOfTheLocaleReadAsCodePageKeys) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int status = host_test::run_in_child(
      [&] {
        close(report[0]);
        if (!pty.make_controlling()) return 90;
        dup2(report[1], 2);
        // The code page is set in the child alone, so the parent process keeps its own.
        if (!host_use_code_page(*find_code_page(850), "UTF-8")) return 92;
        for (int i = 0; i < 4; ++i) {
          char text[8];
          snprintf(text, sizeof text, "%04X ", bios_read_key());
          if (write(2, text, 5) != 5) return 91;
        }
        return 0;
      },
      [&](pid_t) {
        close(report[1]);
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        pty.type("\xC3\xBC");  // ü: 81h in 850
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // é in two pieces, slower than a terminal sends one character
        pty.type("\xC3");
        // A quarter of the timeout, 25 ms, so the second byte arrives while the reader still waits
        // for the rest of the character.
        std::this_thread::sleep_for(std::chrono::milliseconds(escape_sequence_timeout_ms / 4));
        pty.type("\xA9");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pty.type("\xE6\x97\xA5y");  // a character 850 lacks, then y
      });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
  // The three bytes of the character missing from 850 must give a single 0000, not one for each
  // byte; otherwise the fourth key would not be y.
  EXPECT_EQ(host_test::read_until_closed(report[0]), "0081 0082 0000 1579 ");
  close(report[0]);
}

TEST_F(Terminal, KeyWaitingLeavesTheKeyInPlace) {
  int status = host_test::run_in_child(
      [&] {
        if (!pty.make_controlling()) return 90;
        // This call also switches the terminal to raw, which the parent waits for before it types.
        if (bios_key_waiting()) return 91;  // nothing typed yet
        // Looks for up to about 5 seconds, since the check itself never waits for input.
        for (int i = 0; i < 500 && !bios_key_waiting(); ++i) usleep(10'000);
        if (!bios_key_waiting()) return 93;
        if (!bios_key_waiting()) return 94;
        // The earlier checks left the byte pending, and only this read takes it. 2Ch is the row
        // start 2Bh plus index 1, and 7Ah is the character.
        if (bios_read_key() != 0x2C7A) return 95;  // 'z'
        if (bios_key_waiting()) return 96;
        return 0;
      },
      [&](pid_t) {
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        pty.type("z");
      });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

TEST_F(Terminal, SettingsComeBackAtTheEnd) {
  int status = host_test::run_in_child(
      [&] {
        if (!pty.make_controlling()) return 90;
        bios_read_key();
        // Reading a key leaves raw mode on, so the settings must come back on the way out through
        // this call.
        dos_terminate(3);
      },
      [&](pid_t) {
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        pty.type("n");
      });
  EXPECT_TRUE(host_test::exited_with(status, 3)) << status;
  EXPECT_TRUE(host_test::is_cooked(pty.settings()));
}

// Only the parameter interface is added, because TestWithParam would bring in testing::Test a
// second time.
class TerminalSignal : public Terminal, public testing::WithParamInterface<int> {};

TEST_P(TerminalSignal, SettingsComeBackWhenASignalEndsTheRun) {
  int signal_number = GetParam();
  int status = host_test::run_in_child(
      [&] {
        if (!pty.make_controlling()) return 90;
        host_install_signal_handlers();
        bios_read_key();
        return 91;
      },
      [&](pid_t child) {
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        kill(child, signal_number);
      });
  // The run must die by the signal itself, not exit with a code, so that whoever started it sees
  // the real cause.
  EXPECT_TRUE(host_test::killed_by(status, signal_number)) << status;
  EXPECT_TRUE(host_test::is_cooked(pty.settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& case_info) {
                           // The name comes without its prefix, as in "INT". An unknown signal
                           // number gives a null pointer, which must not reach std::string.
                           return std::string(sigabbrev_np(case_info.param));
                         });

TEST_F(Terminal, CtrlCReachesTheProgramAsASignal) {
  int status = host_test::run_in_child(
      [&] {
        if (!pty.make_controlling()) return 90;
        host_install_signal_handlers();
        bios_read_key();
        return 91;
      },
      [&](pid_t) {
        ASSERT_TRUE(pty.wait_for_settings(host_test::is_raw));
        // Raw mode leaves signal keys on, so the terminal turns this byte into SIGINT and the
        // reader never sees it as key 2E03.
        pty.type("\x03");
      });
  EXPECT_TRUE(host_test::killed_by(status, SIGINT)) << status;
  EXPECT_TRUE(host_test::is_cooked(pty.settings()));
}

// Ctrl-Z: while the program is stopped the shell has the terminal as it gave
// it; once continued, the keyboard reads key by key again.  The program runs
// as a job of a session leader, as under a shell, since a stop signal does
// not stop a process group that has no such parent.
TEST_F(Terminal, StoppedRunGivesTheTerminalBackUntilContinued) {
  int status = host_test::run_in_child([&] {
    if (!pty.make_controlling()) return 90;
    pid_t job = fork();
    if (job == 0) {
      // Parent and job both set the group, so it exists whichever runs first. The job then waits
      // to be in the foreground, as changing the settings from the background would stop it.
      setpgid(0, 0);
      while (tcgetpgrp(0) != getpgrp()) usleep(1000);
      host_install_signal_handlers();
      bios_read_key();
      _exit(0);
    }
    setpgid(job, job);
    if (tcsetpgrp(0, job) != 0) return 91;
    // Polls for about 5 seconds at most. Reading the settings is allowed from the background,
    // where this process now is.
    auto wait_until = [](bool (*done)(const termios&)) {
      for (int i = 0; i < 1000; ++i) {
        termios now{};
        tcgetattr(0, &now);
        if (done(now)) return true;
        usleep(5000);
      }
      return false;
    };
    // Raw settings also show that the signal handlers are in place, as the job installs them
    // before it reads a key.
    if (!wait_until(host_test::is_raw)) return 92;
    kill(job, SIGTSTP);
    int job_status = 0;
    // WUNTRACED makes the wait return for a stopped job as well as for an ended one.
    if (waitpid(job, &job_status, WUNTRACED) != job || !WIFSTOPPED(job_status)) return 93;
    if (!wait_until(host_test::is_cooked)) return 94;
    // The job's group still owns the terminal, so the keyboard finds itself in the foreground and
    // sets raw mode again.
    kill(job, SIGCONT);
    if (!wait_until(host_test::is_raw)) return 95;
    kill(job, SIGTERM);
    if (waitpid(job, &job_status, 0) != job || !host_test::killed_by(job_status, SIGTERM)) return 96;
    if (!wait_until(host_test::is_cooked)) return 97;
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

TEST_F(Terminal, ScreenRowsComeFromTheWindowSize) {
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 132;
  // The size belongs to the terminal, not to a process, so the child sees what is set here before
  // it starts.
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
  int status = host_test::run_in_child([&] {
    if (!pty.make_controlling()) return 90;
    uint8_t state[64] = {};
    if (bios_video_state(state) != 0x1B) return 91;
    // The row count travels back as the exit status, which holds only 0 to 255; 50 fits.
    return static_cast<int>(state[0x22]);
  });
  EXPECT_TRUE(host_test::exited_with(status, 50)) << status;
}

// --- Without a terminal ------------------------------------------------------

TEST(NoTerminal, NoKeyWaitsAndEveryWaitIsAnsweredWithQuitOnce) {
  int out[2];
  int err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  int status = host_test::run_in_child(
      [&] {
        close(out[0]);
        close(err[0]);
        if (setsid() < 0) return 90;  // a new session has no controlling terminal
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Goes out without a line end, so it can show that text still held back is flushed by the
        // time the key is read.
        dos_display_string("prompt");
        if (bios_key_waiting()) return 91;
        if (bios_read_key() != no_keyboard_key) return 92;
        if (bios_read_key() != no_keyboard_key) return 93;
        uint8_t state[64] = {};
        // Standard output is a pipe here, so neither candidate has a window size and the service
        // reports itself unsupported.
        if (bios_video_state(state) == 0x1B) return 94;
        return 0;
      },
      [&](pid_t) {
        close(out[1]);
        close(err[1]);
      });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
  EXPECT_EQ(static_cast<char>(no_keyboard_key & 0xFF), 'Q');
  // The prompt was shown before the wait for its answer.
  EXPECT_EQ(host_test::read_until_closed(out[0]), "prompt");
  // Two waits were answered, yet the message stands here once, as it is given only the first time.
  EXPECT_EQ(host_test::read_until_closed(err[0]),
            "\r\nError:  No keyboard to answer from; taken as Quit.\r\n");
  close(out[0]);
  close(err[0]);
}

}  // namespace

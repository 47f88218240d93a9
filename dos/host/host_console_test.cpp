/*
 * Tests the output buffer on a temporary file, and handle 1 in child processes, where it can be
 * redirected or closed and the run ended without harm to the test program. Text is put into a
 * buffer, and what has reached the descriptor is compared with what was put, often together with
 * the number of system calls. The children return separate codes from 90 up for steps that fail,
 * while output is read back through pipes whose write ends the parent closes first.
 */
#include "dos/host/host_console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "dos/codepage.h"
#include "dos/dos.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_signals.h"
#include "dos/host/host_system_test_support.h"

namespace {

// A temporary file that an OutputBuffer writes to, read back by the test.
class OutputFile {
 public:
  // mkstemp writes the real name over the X's, so the name has to be a writable array. Unlinking
  // at once leaves no file behind even after a crash; the data lasts until the descriptor is
  // closed.
  OutputFile() {
    char name[] = "/tmp/redat-console-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ >= 0) unlink(name);
  }
  ~OutputFile() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // pread takes its own offset and leaves the file position alone. A test can therefore look at
  // the content between two writes without moving the place where the next one lands.
  std::string content() const {
    std::string data;
    char chunk[8192];
    for (off_t at = 0;;) {
      ssize_t got = pread(fd_, chunk, sizeof chunk, at);
      if (got <= 0) break;
      data.append(chunk, static_cast<size_t>(got));
      at += got;
    }
    return data;
  }

 private:
  int fd_ = -1;
};

TEST(OutputBuffer, KeepsTheProgramsOrderAcrossCharactersAndTexts) {
  OutputFile file;
  auto output = std::make_unique<HostOutputBuffer>(file.fd());
  output->put("  notes.txt");
  for (char c : std::string("C:\\WORK\\")) output->put(c);
  output->put("\r\n");
  output->put('x');
  // The explicit length carries the zero byte through; made from the literal alone, the view would
  // end before it. The total is 11 + 8 + 2 + 1 + 2 = 24 bytes.
  output->put(std::string_view("\0y", 2));  // texts are written as given
  output->flush();
  EXPECT_EQ(file.content(), std::string("  notes.txtC:\\WORK\\\r\nx\0y", 24));
}

TEST(OutputBuffer, CharactersOneAtATimeCostNoWriteEach) {
  OutputFile file;
  auto output = std::make_unique<HostOutputBuffer>(file.fd());
  std::string name(1000, 'n');
  for (int line = 0; line < 10; ++line) {
    for (char c : name) output->put(c);
    output->put("\r\n");
  }
  // The ten lines come to 10,020 bytes, which must fit into the buffer for this count to be zero.
  EXPECT_EQ(output->write_calls(), 0u);
  output->flush();
  EXPECT_EQ(output->write_calls(), 1u);
  EXPECT_EQ(file.content().size(), 10u * 1002u);
}

TEST(OutputBuffer, AFullBufferIsWrittenAndTheOrderKept) {
  OutputFile file;
  auto output = std::make_unique<HostOutputBuffer>(file.fd());
  std::string expected;
  for (size_t i = 0; i < OutputBuffer::capacity + 100; ++i) {
    char c = static_cast<char>('a' + i % 26);
    expected += c;
    // Single characters and texts of one byte take turns, so both forms of put() meet the end of
    // the buffer region in the same stream.
    if (i % 3 == 0) output->put(c);
    else output->put(std::string_view(&c, 1));
  }
  std::string long_text(OutputBuffer::capacity * 2 + 7, 'L');
  output->put(long_text);
  expected += long_text;
  output->flush();
  EXPECT_EQ(file.content(), expected);
  // The total is three times the capacity and 107 bytes, which is three full buffers and a
  // remainder, hence four writes at most.
  EXPECT_LE(output->write_calls(), 4u);
}

TEST(OutputBuffer, OnATerminalEachLineGoesOutWhenItEnds) {
  OutputFile file;
  auto output = std::make_unique<HostOutputBuffer>(file.fd());
  output->set_flush_at_line_end(true);
  output->put("first");
  output->put(' ');
  EXPECT_EQ(file.content(), "");
  output->put("line\r\nsecond line\r\nthird");
  EXPECT_EQ(file.content(), "first line\r\nsecond line\r\n");
  // Two line ends, two writes; "third" stays in the buffer until its own line end, which arrives
  // below as two single characters.
  EXPECT_EQ(output->write_calls(), 2u);
  output->put('\r');
  output->put('\n');
  EXPECT_EQ(file.content(), "first line\r\nsecond line\r\nthird\r\n");
}

// --- Handle 1 of the process -------------------------------------------------

TEST(StandardOutput, RedirectionToStandardErrorKeepsWhatWasPrintedBefore) {
  int out[2];
  int err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  int status = host_test::run_in_child(
      [&] {
        close(out[0]);
        close(err[0]);
        dup2(out[1], 1);
        dup2(err[1], 2);
        host_console_start();
        dos_display_string("  notes.txt");
        dos_display_output('!');
        // The text so far must be flushed before handle 1 is replaced, or it would come out on
        // standard error with the rest.
        if (dos_force_duplicate(stderr_handle, stdout_handle) != 0) return 90;
        dos_display_string("  DOS error 5\r\n$ not shown");
        // Nothing flushes the last text explicitly, so its arrival in the pipe shows that ending
        // the run writes out the buffer.
        dos_terminate(0);
      },
      [&](pid_t) {
        close(out[1]);
        close(err[1]);
      });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
  EXPECT_EQ(host_test::read_until_closed(out[0]), "  notes.txt!");
  EXPECT_EQ(host_test::read_until_closed(err[0]), "  DOS error 5\r\n");
  close(out[0]);
  close(err[0]);
}

// The program's text is in the code page; what reaches a file, a pipe or a
// terminal is in the locale's character set, also when a signal flushes it.
TEST(StandardOutput, CodePageTextComesOutInTheHostCharacterSet) {
  for (bool from_signal : {false, true}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    int status = host_test::run_in_child(
        [&] {
          close(out[0]);
          dup2(out[1], 1);
          if (!host_use_code_page(*find_code_page(437), "UTF-8")) return 90;
          host_console_start();
          dos_display_string("  gr\x94\xE1" "e.txt\r\n");
          dos_display_output('\x81');
          dos_display_output('x');
          if (from_signal) {
            host_console_flush_from_signal();
            // _exit runs no exit handlers and flushes nothing, so the text read by the parent can
            // only come from the signal flush above.
            _exit(0);
          }
          dos_terminate(0);
        },
        [&](pid_t) { close(out[1]); });
    EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
    EXPECT_EQ(host_test::read_until_closed(out[0]), "  gr\xC3\xB6\xC3\x9F" "e.txt\r\n\xC3\xBCx") << from_signal;
    close(out[0]);
  }
}

TEST(OutputBuffer, ConvertedTextIsWrittenInBlocks) {
  OutputFile file;
  // These conversions are prepared in the test process itself, so they have to be dropped again
  // for the tests that follow.
  ASSERT_TRUE(host_use_code_page(*find_code_page(866), "UTF-8"));
  auto output = std::make_unique<HostOutputBuffer>(file.fd());
  std::string expected;
  for (size_t i = 0; i < OutputBuffer::capacity; ++i) {
    output->put('\xAF');  // п: two bytes in UTF-8
    expected += "\xD0\xBF";
  }
  output->flush();
  // Must come after the flush: the buffer holds code page bytes, and they are converted only on
  // their way to the descriptor.
  host_drop_code_page_conversions();
  EXPECT_EQ(file.content(), expected);
  // Each character doubles in size and goes out through a block of 16 KiB. With a capacity of 32
  // KiB, for example, the limit would be 65,536 / 16,384 + 1 = 5 calls.
  EXPECT_LE(output->write_calls(), 2 * OutputBuffer::capacity / (16 * 1024) + 1);
}

TEST(StandardOutput, DeviceInformationTellsTheConsoleFromTheRest) {
  host_test::PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  int status = host_test::run_in_child([&] {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the child.
    int terminal = open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY);
    int null_device = open("/dev/null", O_WRONLY);
    int fds[2];
    if (terminal < 0 || null_device < 0 || pipe(fds) != 0) return 90;
    // Filled with ones beforehand, so that a call which succeeds without storing a word fails the
    // first check.
    uint16_t word = 0xFFFF;
    dup2(fds[1], 1);
    if (dos_get_device_info(stdout_handle, &word) != 0 || (word & device_console_output) != 0)
      return 91;
    dup2(null_device, 1);
    if (dos_get_device_info(stdout_handle, &word) != 0 || word != device_character) return 92;
    dup2(terminal, 2);
    if (dos_force_duplicate(stderr_handle, stdout_handle) != 0) return 93;
    if (dos_get_device_info(stdout_handle, &word) != 0 ||
        word != (device_character | device_console_output))
      return 94;
    close(1);
    if (dos_get_device_info(stdout_handle, &word) != dos_error::invalid_handle) return 95;
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

// A reader that has gone away ends the run as SIGPIPE would, also when the
// run was started with SIGPIPE ignored (the failed write is then the only
// sign of it).
class BrokenPipe : public testing::TestWithParam<bool> {};

TEST_P(BrokenPipe, EndsTheRunAsTheSignalWould) {
  bool ignored_at_start = GetParam();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Closed before the child starts, so that no process holds a read end; otherwise the write would
  // simply succeed into the pipe's buffer.
  close(out[0]);
  int status = host_test::run_in_child([&] {
    dup2(out[1], 1);
    // Set before the handlers are installed, to stand for what a run inherits from whoever started
    // it.
    signal(SIGPIPE, ignored_at_start ? SIG_IGN : SIG_DFL);
    host_console_start();
    host_install_signal_handlers();
    dos_display_string("lost\r\n");
    host_console_flush();
    // Reached only if the run outlives the failed write. The text waits in the buffer until the
    // flush, because a pipe is not flushed at line ends.
    return 90;
  });
  close(out[1]);
  EXPECT_TRUE(host_test::killed_by(status, SIGPIPE)) << status;
}

INSTANTIATE_TEST_SUITE_P(SigPipe, BrokenPipe, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& case_info) {
                           return case_info.param ? std::string("Ignored") : std::string("Default");
                         });

}  // namespace

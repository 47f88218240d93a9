#include "dos/host/host_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "dos/dos.h"
#include "dos/host/host_console.h"
#include "dos/host/host_system_test_support.h"

namespace {

class EndingSignal : public testing::TestWithParam<int> {};

// The run dies of the signal, so that the shell sees it; what the program had
// printed still reaches its file.
TEST_P(EndingSignal, EndsTheRunWithTheSignalAfterWritingTheOutput) {
  int signal_number = GetParam();
  char name[] = "/tmp/redat-signal-XXXXXX";
  int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  int status = host_test::run_in_child([&] {
    dup2(file, 1);
    host_console_start();
    host_install_signal_handlers();
    dos_display_string("  notes.txt     Sun  3-15-1998");
    dos_display_output(' ');
    raise(signal_number);
    return 90;
  });
  EXPECT_TRUE(host_test::killed_by(status, signal_number)) << status;
  char content[64] = {};
  ssize_t got = pread(file, content, sizeof content - 1, 0);
  close(file);
  EXPECT_EQ(std::string(content, got > 0 ? static_cast<size_t>(got) : 0),
            "  notes.txt     Sun  3-15-1998 ");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& case_info) {
                           return std::string(sigabbrev_np(case_info.param));
                         });

TEST(IgnoredSignal, StaysIgnored) {
  // As under nohup: the run goes on after a hang-up.
  int status = host_test::run_in_child([] {
    signal(SIGHUP, SIG_IGN);
    host_install_signal_handlers();
    raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

TEST(DeferredSignal, NothingNotedNothingHappens) {
  int status = host_test::run_in_child([] {
    host_install_signal_handlers();
    host_deliver_deferred_signal();
    host_end_run_if_signalled();
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

}  // namespace

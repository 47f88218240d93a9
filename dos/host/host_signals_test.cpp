#include "dos/host/host_signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>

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
    deliver_deferred_signal();
    host_end_run_if_signalled();
    return 0;
  });
  EXPECT_TRUE(host_test::exited_with(status, 0)) << status;
}

}  // namespace

// --- A signal during a change of attributes ----------------------------------

// A read-only file in a directory of its own, named by its DOS path.
class ChangedFile : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/rdXXXXXX";  // eight characters: its own DOS name
    ASSERT_NE(mkdtemp(name), nullptr);
    directory_ = name;
    host_path_ = directory_ + "/file.txt";
    int fd = open(host_path_.c_str(), O_CREAT | O_WRONLY, 0444);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(host_path_.c_str(), 0444), 0);
    dos_path_ = "C:" + directory_ + "\\FILE.TXT";
    for (char& c : dos_path_) {
      if (c == '/') c = '\\';
      else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  void TearDown() override {
    unlink(host_path_.c_str());
    rmdir(directory_.c_str());
  }
  mode_t mode() const {
    struct stat status {};
    stat(host_path_.c_str(), &status);
    return status.st_mode & 07777;
  }

  std::string directory_;
  std::string host_path_;
  std::string dos_path_;
};

TEST_F(ChangedFile, SignalWaitsForTheChangeToComplete) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int status = host_test::run_in_child([&] {
    close(report[0]);
    host_install_signal_handlers();
    if (dos_set_attributes(dos_path_.c_str(), 0) != 0) return 90;  // "clear"
    raise(SIGTERM);
    // Still running, with the file as "clear" left it.
    if (mode() != 0644u || write(report[1], "on", 2) != 2) return 91;
    if (dos_set_attributes(dos_path_.c_str(), attr_read_only) != 0) return 92;
    // What the file services do at the end of the change's last step.
    deliver_deferred_signal();
    return 93;
  });
  close(report[1]);
  EXPECT_TRUE(host_test::killed_by(status, SIGTERM)) << status;
  EXPECT_EQ(host_test::read_until_closed(report[0]), "on");
  close(report[0]);
  EXPECT_EQ(mode(), 0444u);
}

TEST_F(ChangedFile, WaitForAKeyEndsTheRunAndPutsTheFileBack) {
  host_test::PseudoTerminal pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminals here";
  int status = host_test::run_in_child([&] {
    if (!pty.make_controlling()) return 90;
    host_install_signal_handlers();
    if (dos_set_attributes(dos_path_.c_str(), 0) != 0) return 91;
    raise(SIGINT);
    bios_read_key();
    return 92;
  });
  EXPECT_TRUE(host_test::killed_by(status, SIGINT)) << status;
  EXPECT_EQ(mode(), 0444u);
}

#include "dos/win/win_signals.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dos/change_sequence.h"
#include "dos/win/win_attribute_change.h"
#include "dos/win/win_directory_drive.h"

namespace {

// Each case runs in a child process that the run's end ends; the parent
// looks at the file afterwards.  Both find the scratch directory through the
// environment, since the child starts the case afresh.
class ControlEvents : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wchar_t shared[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"REDAT_CONTROL_TEST_DIR", shared, MAX_PATH) == 0) {
      wchar_t temp[MAX_PATH];
      GetTempPathW(MAX_PATH, temp);
      directory_ = std::wstring(L"\\\\?\\") + temp + L"redat-control-" + std::to_wstring(GetCurrentProcessId());
      SetEnvironmentVariableW(L"REDAT_CONTROL_TEST_DIR", directory_.c_str());
      CreateDirectoryW(directory_.c_str(), nullptr);
      HANDLE file = CreateFileW(file_path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      CloseHandle(file);
      SetFileAttributesW(file_path().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
      parent_ = true;
    } else {
      directory_ = shared;
    }
  }

  void TearDown() override {
    if (!parent_) return;
    SetFileAttributesW(file_path().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file_path().c_str());
    RemoveDirectoryW(directory_.c_str());
    SetEnvironmentVariableW(L"REDAT_CONTROL_TEST_DIR", nullptr);
  }

  std::wstring file_path() const { return directory_ + L"\\a.txt"; }
  bool read_only() const { return (GetFileAttributesW(file_path().c_str()) & FILE_ATTRIBUTE_READONLY) != 0; }

  // "clear" on the file: it is writable until the change ends.
  void begin_change(WinDirectoryDrive& drive) {
    FindRecord record{};
    drive.find_first("\\A.TXT", 0, &record);
    sequence_set_attributes(drive, "\\A.TXT", 0);
  }

  std::wstring directory_;
  bool parent_ = false;
};

constexpr int interrupted = static_cast<int>(control_c_exit_code);

[[noreturn]] void end_process(DWORD exit_code) { ExitProcess(exit_code); }

TEST_F(ControlEvents, TheHandlerWaitsUntilAChangeUnderWayIsPutBack) {
  EXPECT_EXIT(
      {
        WinDirectoryDrive drive('T', directory_);
        begin_change(drive);
        std::thread handler([] { win_handle_control_event(CTRL_C_EVENT, 0, end_process); });
        // Had the handler not waited, the process would end here with the
        // file still writable.
        Sleep(300);
        put_back_left_change();  // the program leaves the change
        handler.join();
      },
      testing::ExitedWithCode(interrupted), "");
  EXPECT_TRUE(read_only());
}

TEST_F(ControlEvents, AClosedWindowWaitsForTheChangeToFinish) {
  EXPECT_EXIT(
      {
        WinDirectoryDrive drive('T', directory_);
        begin_change(drive);
        std::thread handler([] { win_handle_control_event(CTRL_CLOSE_EVENT, 0, end_process); });
        Sleep(300);
        sequence_set_attributes(drive, "\\A.TXT", 0x20);  // the change completes: read-only cleared
        handler.join();
      },
      testing::ExitedWithCode(interrupted), "");
  EXPECT_FALSE(read_only());
}

TEST_F(ControlEvents, TheProgramsThreadEndsTheRunOnceTheChangeIsDone) {
  EXPECT_EXIT(
      {
        WinDirectoryDrive drive('T', directory_);
        begin_change(drive);
        win_request_end(control_c_exit_code);
        deliver_deferred_signal();  // returns: the change goes on
        sequence_set_attributes(drive, "\\A.TXT", 0x23);
        deliver_deferred_signal();
        ExitProcess(0);  // not reached
      },
      testing::ExitedWithCode(interrupted), "");
  EXPECT_EQ(GetFileAttributesW(file_path().c_str()) & FILE_ATTRIBUTE_HIDDEN, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(ControlEvents, OtherEventsAreLeftToWindows) {
  EXPECT_FALSE(win_handle_control_event(0x1234, 0, end_process));
}

}  // namespace

// A scratch directory for the tests of the Windows layer, served as a drive
// of its own, and what the tests ask Windows directly about its files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dos/change_sequence.h"
#include "dos/win/win_attribute_change.h"
#include "dos/win/win_directory_drive.h"

namespace win_test {

// Wine keeps the Archive bit of every file set, whatever is asked.
inline bool under_wine() {
  // Wine exports wine_get_version from its ntdll; Windows' own ntdll has no such function.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The attributes a file ends with when `attributes` are set on it.
inline DWORD as_kept(DWORD attributes) { return under_wine() ? attributes | FILE_ATTRIBUTE_ARCHIVE : attributes; }

// Gives each test a fresh directory, served as drive T. The helpers take names relative to it and,
// except for search, ask Windows directly, so that a test can check the drive against something
// other than itself.
class ScratchDrive : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The serial number separates the tests of one process, and the process id separates processes
    // running side by side.
    static unsigned serial = 0;
    path_ = std::wstring(L"\\\\?\\") + temp + L"redat-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++serial);
    // A failure here leaves drive_ null. The test body is then skipped but TearDown still runs,
    // and its reset accepts null.
    ASSERT_TRUE(CreateDirectoryW(path_.c_str(), nullptr));
    drive_ = std::make_unique<WinDirectoryDrive>('T', path_);
  }

  // The order matters: a change that a test left open is put back while its file and drive still
  // exist, and the files go last.
  void TearDown() override {
    put_back_left_change();
    drive_.reset();
    remove_tree(path_);
  }

  // Works from the bottom up, because RemoveDirectoryW removes only an empty directory.
  static void remove_tree(const std::wstring& directory) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        // Following "." would search the same directory again without end, and ".." would leave
        // the scratch directory.
        if (name == L"." || name == L"..") continue;
        std::wstring path = directory + L"\\" + name;
        // DeleteFileW refuses a read-only file. `data` still holds the attributes from the search,
        // so the directory test below is not affected.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &data));
      // Closed before the directory is removed, since an open search would hold on to it.
      FindClose(search);
    }
    RemoveDirectoryW(directory.c_str());
  }

  std::wstring host(const std::wstring& name) const { return path_ + L"\\" + name; }

  void make_file(const std::wstring& name, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE, const char* content = "x") {
    // CREATE_NEW fails when the name exists, so a test cannot overwrite its own file unnoticed.
    // The wanted attributes are set last, after the content is written.
    HANDLE file = CreateFileW(host(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written;
    WriteFile(file, content, static_cast<DWORD>(strlen(content)), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesW(host(name).c_str(), attributes));
  }

  void make_directory(const std::wstring& name) { ASSERT_TRUE(CreateDirectoryW(host(name).c_str(), nullptr)); }

  // Masked to the four DOS bits, so that others which Windows may set do not disturb a comparison.
  // A missing file reads as all four set.
  DWORD attributes(const std::wstring& name) const {
    return GetFileAttributesW(host(name).c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  }

  // `data` starts zeroed, so a failed query gives a time of 0.
  FILETIME write_time(const std::wstring& name) const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(host(name).c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
  }

  void set_write_time(const std::wstring& name, FILETIME time) {
    // The attributes are remembered here and set again at the end, so that only the time differs
    // afterwards.
    DWORD found = GetFileAttributesW(host(name).c_str());
    SetFileAttributesW(host(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    // The backup flag lets the call open a directory as well as a file.
    HANDLE file = CreateFileW(host(name).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The two null pointers leave the creation and last-access times as they are.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
    SetFileAttributesW(host(name).c_str(), found);
  }

  // What a search reports: "NAME attribute" per entry, in order.
  std::vector<std::string> search(const std::string& pattern, uint16_t search_attributes) {
    std::vector<std::string> found;
    FindRecord record{};
    // Ends at the first error of whatever kind, so a failed search looks like one that found
    // nothing more. The same record goes back to find_next to continue the search.
    for (DosError error = drive_->find_first(pattern, search_attributes, &record); error == 0;
         error = drive_->find_next(&record)) {
      char attribute[8];
      // An attribute of 21h on A.TXT gives "A.TXT 21".
      snprintf(attribute, sizeof attribute, " %02X", record.attribute);
      found.push_back(std::string(record.name) + attribute);
    }
    return found;
  }

  std::wstring path_;
  // Held by pointer so that SetUp can create it once the directory exists and TearDown can end it
  // before the directory goes.
  std::unique_ptr<WinDirectoryDrive> drive_;
};

// One signed number, so that tests can compare and subtract times.
inline int64_t ticks(FILETIME time) {
  return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

}  // namespace win_test

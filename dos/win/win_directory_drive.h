// A Windows drive (C:, D:, ...) through the DOS view: 8.3 names, no links.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "dos/win/win_attribute_change.h"
#include "dos/win/win_directory.h"

class WinDirectoryDrive final : public Drive {
 public:
  // `root` is the drive's root as Windows names it, "\\?\C:\" for C:.
  WinDirectoryDrive(char letter, std::wstring root);
  ~WinDirectoryDrive() override;

  DosError current_directory(std::string* dos_path) override;
  DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) override;
  DosError find_next(FindRecord* record) override;
  DosError open_file(std::string_view path, uint8_t mode, int* file) override;
  DosError close_file(int file) override;
  DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) override;
  DosError set_file_date_time(int file, DosStamp stamp) override;
  DosError begin_change(std::string_view path, bool clear) override;
  DosError open_change_file(std::string_view path, uint8_t mode, int* file) override;
  DosError finish_change(std::string_view path, uint8_t attributes) override;
  void put_back_change() override;

  // What the current directory reads as when Windows' one has no DOS view
  // here (a network path, or a directory under a link): a path that names
  // nothing, too deep for any run of dots within 79 characters to leave.
  static const char* const unknown_directory;

 private:
  struct Search {
    uint32_t serial = 0;
    std::shared_ptr<WinDirectory> directory;
    std::vector<const WinEntry*> matches;
    size_t next = 0;
  };
  struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    FILETIME last_write{};  // the file's own, so that what is not asked for stays
  };

  DosError windows_directory_of(std::string_view directory_part, std::shared_ptr<WinDirectory>* directory);
  DosError find_entry(std::string_view path, std::shared_ptr<WinDirectory>* directory, const WinEntry** entry);
  DosError windows_current_directory(std::wstring* host_path);

  char letter_;
  std::wstring root_;
  WinDirectoryCache cache_;
  Search search_;
  uint32_t last_serial_ = 0;
  std::vector<OpenFile> files_;
  std::wstring found_path_;  // the host path of the entry find_entry found last
};

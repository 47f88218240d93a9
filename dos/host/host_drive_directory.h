// A drive whose files are a host directory tree, seen through the DOS view:
// 8.3 names, no links, FIFOs, sockets or devices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/host/host_drive.h"
#include "dos/host/host_names_view.h"

class HostDirectoryDrive final : public Drive {
 public:
  // `root` is the host directory that is the drive's root.  With
  // `follows_working_directory` the drive's current directory is the
  // process's working directory (which must lie below the root), else the root.
  explicit HostDirectoryDrive(std::string root, bool follows_working_directory = true);
  ~HostDirectoryDrive() override;

  DosError current_directory(std::string* dos_path) override;
  DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) override;
  DosError find_next(FindRecord* record) override;
  DosError open_file(std::string_view path, uint8_t mode, int* file) override;
  DosError close_file(int file) override;
  DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) override;
  DosError set_file_date_time(int file, DosStamp stamp) override;
  DosError set_attributes(std::string_view path, uint8_t attributes) override;
  bool holds_change_for(std::string_view path) override;

  // What the current directory reads as when the working directory has no
  // DOS view (removed, or below a directory that cannot be read): a path
  // that names nothing, deep enough that no run of dots within the program's
  // 79 characters climbs out of it to the root.
  static const char* const unknown_directory;

 private:
  struct Search {
    uint32_t serial = 0;
    std::shared_ptr<ViewDirectory> directory;
    int fd = -1;
    std::string pattern;
    uint16_t attributes = 0;
    bool root = false;
    long next = 0;  // -2 and -1: the entries "." and ".."; then `entries`
  };

  DosError resolve_directory(std::string_view directory_part, std::shared_ptr<ViewDirectory>* directory);
  DosError find_entry(std::string_view path, std::shared_ptr<ViewDirectory>* directory, ViewEntry** entry);
  DosError next_match(FindRecord* record);
  void end_search();
  int working_directory(std::string* host_path) const;

  std::string root_;
  bool follows_working_directory_;
  ViewCache cache_;
  Search search_;
  uint32_t last_serial_ = 0;
  // The directory part resolved last, so that the calls on one file after
  // another in the same directory look up nothing but the name.
  std::string last_directory_part_;
  std::shared_ptr<ViewDirectory> last_directory_;
  uint64_t last_generation_ = 0;
  // The working directory's DOS view, for as long as the host path stays.
  std::string working_host_path_;
  std::string working_dos_path_;
};

// A DOS drive served by a FAT volume on a disk image.
//
// Searches report the entries in their stored order.  A change writes
// nothing but the attribute byte and the write stamp of the entry it is
// for, in place, and only after reading the entry's sector again and
// finding the entry there as it was found: no FAT, no other entry, no boot
// sector.  "clear" (Set Attributes with 0) is only recorded: it lets the
// open for writing pass on a read-only entry, and the byte written by the
// Set Attributes that completes the change is judged against the found
// byte.  A change that fails half way, or a run that ends in the middle of
// one, leaves the found byte on disk.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/fat/fat_dir.h"
#include "dos/fat/fat_image.h"
#include "dos/fat/fat_volume.h"

class FatDrive final : public Drive {
 public:
  static constexpr size_t max_open_files = 20;

  explicit FatDrive(std::unique_ptr<FatImage> image);
  ~FatDrive() override;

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

  // True once anything was written to the image.
  bool written() const { return written_; }

 private:
  // An entry found by name or by a search, with what identifies it.
  struct FoundEntry {
    FatDirEntry entry;
    FatDirectory directory;
  };

  struct OpenFile {
    bool open = false;
    FoundEntry found;
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t cluster = 0;        // holds the byte at `position` (0: not reached yet)
    uint32_t cluster_steps = 0;  // bounds the walk of a looping chain
    bool stamp_set = false;
    DosStamp stamp{};
  };

  // The change begun by "clear": the entry it is for and the byte that the
  // completing Set Attributes starts from.
  struct PendingChange {
    bool active = false;
    FoundEntry found;
    uint8_t byte = 0;
  };

  // One search goes on at a time, as on the host's drives: the record
  // carries its serial, and a record of an older search reads as ended.
  struct Search {
    FatDirCursor cursor;
    std::string pattern;
    uint16_t attributes = 0;
    uint32_t serial = 0;
    bool active = false;
  };

  DosError resolve_directory(std::string_view directory_part, FatDirectory* directory);
  DosError lookup(std::string_view path, FoundEntry* found);
  DosError next_match(FindRecord* record);
  DosError find_in_directory(FatDirectory directory, std::string_view name, FoundEntry* found);
  // Keeps every copy of an entry's bytes equal to what was just written.
  void note_written(const FatEntryPlace& place, uint32_t offset, const uint8_t* bytes, uint32_t count);
  DosError open_entry(std::string_view path, uint8_t mode, bool of_change, int* file);
  DosError check_writable();
  // Reads the entry's sector again and checks that the entry is still the
  // one found (name, attribute and first cluster); error 2 when it is not.
  DosError verify(const FoundEntry& found);
  DosError write_entry_bytes(FoundEntry& found, uint32_t offset, const uint8_t* bytes, uint32_t count);
  bool same_entry(const FoundEntry& a, const FoundEntry& b) const;

  std::unique_ptr<FatImage> image_;
  FatVolume volume_;
  Search search_;
  uint32_t last_serial_ = 0;
  std::array<OpenFile, max_open_files> files_;
  PendingChange pending_;
  bool refusal_known_ = false;
  DosError refusal_ = dos_error::none;
  bool written_ = false;
  // The entry the last search reported, for the calls on that file that follow.
  bool last_found_valid_ = false;
  FoundEntry last_found_;
  // The directory part resolved last, so that the files of one directory do
  // not walk the path again each.
  std::string last_directory_part_;
  FatDirectory last_directory_;
  bool last_directory_valid_ = false;
};

// A DOS drive served by a FAT volume on a disk image.
//
// Searches report the entries in their stored order.  A name without
// wildcards finds what Windows finds for it: the entry whose 8.3 name it is,
// else the entries whose long name it is, else what DOS matching finds.
//
// A change writes nothing but the attribute byte and the write stamp of the
// entry it is for, in place, in one write, and only after finding the entry
// on the image as it was found: no FAT, no other entry, no boot sector.
// "clear" (Set Attributes with 0) is only recorded: it lets the open for
// writing pass on a read-only entry.  The close of a file within the change
// records its new stamp and the archive bit, and the Set Attributes that
// completes the change writes them with the new attribute byte, judged
// against the found byte.  A change that fails half way, or a run that ends
// in the middle of one, leaves the entry as it was found.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "dos/fat/fat_chain.h"
#include "dos/fat/fat_dir.h"
#include "dos/fat/fat_image.h"
#include "dos/fat/fat_volume.h"
#include "dos/wildcard.h"

class FatDrive final : public Drive {
 public:
  static constexpr size_t max_open_files = 20;

  explicit FatDrive(std::unique_ptr<FatImage> image);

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

 private:
  // An entry found by name or by a search, with what identifies it.
  struct FoundEntry {
    FatDirEntry entry;
    FatDirectory directory;
  };

  struct OpenFile {
    bool open = false;
    bool of_change = false;  // opened as the middle of the change under way
    FoundEntry found;
    uint32_t size = 0;
    uint32_t position = 0;
    bool reading = false;  // `chain` stands at the cluster that holds `position`
    FatChainWalk chain;
    bool stamp_set = false;
    DosStamp stamp{};
  };

  // The change begun by "clear": the entry it is for, the byte that the
  // completing Set Attributes starts from, and the stamp its close left.
  struct PendingChange {
    bool active = false;
    FoundEntry found;
    uint8_t byte = 0;
    bool stamp_set = false;
    DosStamp stamp{};
  };

  // How a search finds its entries: by a pattern with wildcards, or, for a
  // name without them, by the first of the three ways that finds any.
  enum class NameStep { pattern, short_name, long_name, dos_match };

  // One search goes on at a time, as on the host's drives: the record
  // carries its serial, and a record of an older search reads as ended.
  struct Search {
    FatDirCursor cursor;
    std::string prefix;  // the search's path up to its last backslash
    std::string name;
    DosPattern pattern;
    NameStep step = NameStep::pattern;
    uint16_t attributes = 0;
    uint32_t serial = 0;
    bool active = false;
  };

  // fat_drive_names.cpp: how names find entries.
  DosError resolve_directory(std::string_view directory_part, FatDirectory* directory);
  DosError lookup(std::string_view path, FoundEntry* found);
  // The entry `name` (no wildcards) stands for in `directory`: the one whose
  // 8.3 name it is (stored so before upper-cased so); else the first, in
  // 8.3 name order, whose long name it is; else the first DOS matching finds.
  DosError find_named(FatDirectory directory, std::string_view name, bool directories_only, FoundEntry* found);
  // Which way finds the entries of the search being begun in `directory`.
  NameStep decide_step(FatDirectory directory);
  // `upper_name` is the entry's name upper-cased (fat_entry_upper_name).
  bool step_finds(NameStep step, const FatDirEntry& entry, const char* upper_name, const FatLongName& long_name) const;
  bool search_reports(const FatDirEntry& entry, const char* upper_name) const;

  DosError next_match(FindRecord* record);
  // Keeps every copy of an entry's bytes equal to what was just written.
  void note_written(const FatEntryPlace& place, uint32_t offset, const uint8_t* bytes, uint32_t count);
  DosError open_entry(std::string_view path, uint8_t mode, bool of_change, int* file);
  DosError check_writable();
  // Reads the entry from the image and checks that it is still the one
  // found (name, attribute and first cluster); error 2 when it is not.
  // `now` gets its bytes as they are.
  DosError verify(const FoundEntry& found, uint8_t now[fat_entry_size]);
  // Writes the attribute byte and, when `stamp` is given, the write stamp,
  // in one write; nothing when neither changes.
  DosError write_change(FoundEntry& found, uint8_t attribute, const DosStamp* stamp);

  std::unique_ptr<FatImage> image_;
  FatVolume volume_;
  Search search_;
  uint32_t last_serial_ = 0;
  std::array<OpenFile, max_open_files> files_;
  PendingChange pending_;
  bool refusal_known_ = false;
  DosError refusal_ = dos_error::none;
  // The entry the last search reported, for the calls on that file that
  // follow, and the path that names it as the search reported it, until a
  // search reports another: a change checks the entry's bytes on the image
  // before it writes (verify), so a copy gone stale can fail a change, never
  // misdirect it.
  bool last_found_valid_ = false;
  FoundEntry last_found_;
  std::string last_found_path_;
  // The directory part resolved last, so that the files of one directory do
  // not walk the path again each.  It holds for the run: the drive writes
  // only attribute and stamp bytes, so no directory of the image moves, and
  // the image is locked (flock) against other runs that would write it.
  std::string last_directory_part_;
  FatDirectory last_directory_;
  bool last_directory_valid_ = false;
};

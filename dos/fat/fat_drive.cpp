/*
 * Serves searches, file reads and attribute or date changes on one FAT image. A search is a single
 * shared state: find_first sets it up, and find_next goes on only while the serial in the caller's
 * record matches. An open file keeps a copy of its directory entry, and reads follow the cluster
 * chain from that copy. A change is held in pending_ from begin_change, through any open, stamp
 * and close in between, until finish_change. Entries are written by write_change alone, which
 * first compares the image with the copy and afterwards brings the copies in memory up to date.
 */
#include "dos/fat/fat_drive.h"

#include <cstring>

#include "dos/codepage.h"
#include "dos/wildcard.h"

namespace {

constexpr uint8_t access_code_mask = 0x07;
constexpr size_t search_serial_byte = 1;

// Leaves the record's reserved bytes alone, because they carry the search serial from call to
// call. Clearing the name field first removes the tail of a longer name reported before.
void fill_record(FindRecord* record, const uint8_t* entry, const char* name) {
  record->attribute = entry[fat_entry::attribute];
  record->time = fat_le16(entry + fat_entry::time);
  record->date = fat_le16(entry + fat_entry::date);
  record->size = fat_le32(entry + fat_entry::size);
  std::memset(record->name, 0, sizeof record->name);
  std::memcpy(record->name, name, std::strlen(name));
}

}  // namespace

// The volume is built on the image that image_ owns, so `image` must not be null, and image_ has
// to be declared before volume_: members are initialised in declaration order.
FatDrive::FatDrive(std::unique_ptr<FatImage> image) : image_(std::move(image)), volume_(*image_) {}

DosError FatDrive::current_directory(std::string* dos_path) {
  if (volume_.error() != dos_error::none) return volume_.error();
  dos_path->clear();
  return dos_error::none;
}

DosError FatDrive::find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) {
  // Cleared before anything can fail, so a find_first that returns an error also ends the search
  // before it.
  search_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  DrivePathParts split = split_drive_path(path);
  FatDirectory directory;
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty()) return dos_error::path_not_found;
  search_.cursor = FatDirCursor(volume_, directory);
  // The prefix is the path without its last component, separator included: for SUB\*.TXT, 9 - 5 =
  // 4 characters, SUB\. next_match puts it before each name it finds.
  search_.prefix.assign(path.substr(0, path.size() - split.name.size()));
  search_.name = std::string(split.name);
  search_.pattern = DosPattern(split.name);
  search_.attributes = search_attributes;
  bool is_pattern = has_wildcard(split.name) || split.name == "." || split.name == "..";
  // The way names are matched is settled once for the whole search; next_match applies the same
  // step to every entry.
  search_.step = is_pattern ? NameStep::pattern : decide_step(directory);
  search_.serial = ++last_serial_;
  search_.active = true;
  // Copied bytewise because the serial starts at an odd offset in the reserved bytes; find_next
  // reads it back the same way.
  std::memcpy(record->reserved + search_serial_byte, &search_.serial, sizeof search_.serial);
  return next_match(record);
}

DosError FatDrive::find_next(FindRecord* record) {
  uint32_t serial;
  std::memcpy(&serial, record->reserved + search_serial_byte, sizeof serial);
  // A newer find_first has replaced the cursor and the serial, so a record from an older search
  // gets "no more files" instead of entries from the wrong directory.
  if (!search_.active || serial != search_.serial) return dos_error::no_more_files;
  return next_match(record);
}

DosError FatDrive::next_match(FindRecord* record) {
  for (;;) {
    FatDirEntry entry;
    bool end = false;
    if (DosError error = search_.cursor.next(volume_, &entry, &end)) {
      // Ending the search here makes later find_next calls report no more files rather than run
      // the cursor over the damage again.
      search_.active = false;
      return error;
    }
    if (end) {
      search_.active = false;
      return dos_error::no_more_files;
    }
    char name[13];
    fat_entry_name(entry.bytes, name);
    char upper_name[13];
    const CodePage& code_page = active_code_page();
    size_t length = 0;
    for (; name[length] != '\0'; ++length) upper_name[length] = code_page.upper(name[length]);
    upper_name[length] = '\0';
    // Matching uses the upper-cased name, while the record gets the name as stored. The long name
    // belongs to this entry only until the cursor moves on.
    if (!search_reports(entry, upper_name) || !step_finds(search_.step, entry, upper_name, search_.cursor.long_name())) {
      continue;
    }
    fill_record(record, entry.bytes, name);
    // The entry is kept together with the path that names it, the prefix and the upper-cased name;
    // note_written keeps its bytes current after a write.
    last_found_ = {entry, search_.cursor.directory()};
    last_found_path_.assign(search_.prefix).append(upper_name, length);
    last_found_valid_ = true;
    return dos_error::none;
  }
}

DosError FatDrive::open_file(std::string_view path, uint8_t mode, int* file) {
  return open_entry(path, mode, false, file);
}

DosError FatDrive::open_change_file(std::string_view path, uint8_t mode, int* file) {
  return open_entry(path, mode, true, file);
}

DosError FatDrive::open_entry(std::string_view path, uint8_t mode, bool of_change, int* file) {
  if (volume_.error() != dos_error::none) return volume_.error();
  uint8_t access = mode & access_code_mask;
  // Only the low three bits count: mode 42h gives access 2 and passes, while 43h gives 3 and is
  // refused.
  if (access > 2) return dos_error::invalid_access_code;
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  uint8_t attribute = found.entry.bytes[fat_entry::attribute];
  if ((attribute & attr_directory) != 0 || fat_entry_is_volume_label(found.entry.bytes)) {
    return dos_error::access_denied;
  }
  // Writing to a read-only file is refused, unless the change under way
  // cleared its attributes first.
  bool change_under_way = of_change && pending_.active;
  if (access != 0 && (attribute & attr_read_only) != 0 && !change_under_way) return dos_error::access_denied;
  // The lowest closed slot is taken and its index becomes the handle. Assigning a new OpenFile
  // first clears the position, chain and stamp of the slot's previous file.
  for (size_t slot = 0; slot < files_.size(); ++slot) {
    if (files_[slot].open) continue;
    files_[slot] = OpenFile();
    files_[slot].open = true;
    files_[slot].found = found;
    files_[slot].of_change = change_under_way;
    files_[slot].size = fat_le32(found.entry.bytes + fat_entry::size);
    *file = static_cast<int>(slot);
    return dos_error::none;
  }
  return dos_error::too_many_open_files;
}

DosError FatDrive::close_file(int file) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].open) return dos_error::invalid_handle;
  OpenFile& opened = files_[file];
  // The slot is free from here on, even when writing the stamp below fails, so the handle cannot
  // be used for a second try. Without a stamp the close writes nothing.
  opened.open = false;
  if (!opened.stamp_set) return dos_error::none;
  if (DosError error = check_writable()) return error;
  // Closing a file that was written marks it for backup.  Within a change
  // the stamp and the mark go into the one write that its last step makes,
  // so that a change that ends early leaves the entry as found.
  if (opened.of_change && pending_.active) {
    pending_.stamp = opened.stamp;
    pending_.stamp_set = true;
    pending_.byte |= attr_archive;
    return dos_error::none;
  }
  auto attribute = static_cast<uint8_t>(opened.found.entry.bytes[fat_entry::attribute] | attr_archive);
  return write_change(opened.found, attribute, &opened.stamp);
}

DosError FatDrive::read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].open) return dos_error::invalid_handle;
  OpenFile& opened = files_[file];
  const uint32_t cluster_bytes = volume_.cluster_bytes();
  const uint32_t sector_bytes = volume_.geometry().bytes_per_sector;
  // The position never passes the size, as no piece is longer than what is wanted, so the
  // subtraction cannot wrap. At the end of the file `wanted` is 0 and the read succeeds with no
  // bytes.
  uint32_t wanted = opened.size - opened.position < count ? opened.size - opened.position : count;
  uint32_t done = 0;
  while (done < wanted) {
    // The chain is started by the first read that wants data, so an empty file's first cluster is
    // never examined.
    if (!opened.reading) {
      uint32_t first = fat_entry_first_cluster(opened.found.entry.bytes, volume_.geometry().type);
      if (!volume_.is_cluster(first)) return dos_error::general_failure;
      opened.chain = FatChainWalk(first);
      opened.reading = true;
    } else if (opened.position % cluster_bytes == 0) {
      bool ended = false;
      if (DosError error = opened.chain.step(volume_, &ended)) return error;
      if (ended) return dos_error::general_failure;  // a chain shorter than the size
    }
    uint32_t in_cluster = opened.position % cluster_bytes;
    uint32_t sector = volume_.cluster_sector(opened.chain.cluster()) + in_cluster / sector_bytes;
    // With 1024-byte clusters and 512-byte sectors, position 1500 is 476 into its cluster: sector
    // 0 of it, offset 476, and at most 512 - 476 = 36 bytes in this round.
    uint32_t in_sector = in_cluster % sector_bytes;
    const uint8_t* data;
    if (DosError error = volume_.read_sector(sector, &data)) return error;
    uint32_t length = sector_bytes - in_sector;
    if (length > wanted - done) length = wanted - done;
    std::memcpy(buffer + done, data + in_sector, length);
    done += length;
    opened.position += length;
  }
  *bytes_read = static_cast<uint16_t>(done);
  return dos_error::none;
}

DosError FatDrive::set_file_date_time(int file, DosStamp stamp) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].open) return dos_error::invalid_handle;
  // Kept as given, unchecked, as DOS keeps it: the close writes it.
  files_[file].stamp = stamp;
  files_[file].stamp_set = true;
  return dos_error::none;
}

// "clear" is recorded only, as is the stamp of the close that follows: the
// change's last step writes both at once, so that a change that ends early
// leaves the entry as found.
DosError FatDrive::begin_change(std::string_view path, bool /*clear*/) {
  // A begin_change that fails leaves no change pending, not even an earlier one.
  pending_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  if (fat_entry_is_volume_label(found.entry.bytes)) return dos_error::access_denied;
  if (DosError refusal = check_writable()) return refusal;
  pending_ = PendingChange();
  pending_.found = found;
  // Starts as the attribute found; a close within the change adds the archive bit to it.
  pending_.byte = found.entry.bytes[fat_entry::attribute];
  pending_.active = true;
  return dos_error::none;
}

DosError FatDrive::finish_change(std::string_view path, uint8_t attributes) {
  if (!pending_.active) return dos_error::invalid_handle;
  // The change is copied and ended first, so it is over whichever return is taken below.
  PendingChange change = pending_;
  pending_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  if ((attributes & ~attr_changeable) != 0) return dos_error::access_denied;
  // Bits outside attr_changeable come from the pending byte, those inside it from the caller
  // alone.
  auto byte = static_cast<uint8_t>((change.byte & ~attr_changeable) | attributes);
  return write_change(found, byte, change.stamp_set ? &change.stamp : nullptr);
}

// Plain data only: safe in a signal handler.
void FatDrive::put_back_change() { pending_.active = false; }

DosError FatDrive::check_writable() {
  if (!refusal_known_) {
    // The image is asked once; its answer, refusal or not, then holds for the life of the drive.
    refusal_ = image_->write_refusal();
    refusal_known_ = true;
  }
  return refusal_;
}

DosError FatDrive::verify(const FoundEntry& found, uint8_t now[fat_entry_size]) {
  const FatEntryPlace& place = found.entry.place;
  if (DosError error = volume_.read_current(place.sector, place.offset, now, fat_entry_size)) return error;
  const uint8_t* then = found.entry.bytes;
  FatType type = volume_.geometry().type;
  // Name, attribute and first cluster identify the entry. Size, time and date may differ, and
  // write_change keeps their current values where it sets none.
  if (std::memcmp(now, then, 11) != 0 || now[fat_entry::attribute] != then[fat_entry::attribute] ||
      fat_entry_first_cluster(now, type) != fat_entry_first_cluster(then, type)) {
    return dos_error::file_not_found;
  }
  return dos_error::none;
}

DosError FatDrive::write_change(FoundEntry& found, uint8_t attribute, const DosStamp* stamp) {
  bool attribute_changes = attribute != found.entry.bytes[fat_entry::attribute];
  // With nothing to change the image is neither read nor written.
  if (!attribute_changes && stamp == nullptr) return dos_error::none;
  uint8_t now[fat_entry_size];
  if (DosError error = verify(found, now)) return error;
  now[fat_entry::attribute] = attribute;
  if (stamp != nullptr) {
    now[fat_entry::time] = static_cast<uint8_t>(stamp->time);
    now[fat_entry::time + 1] = static_cast<uint8_t>(stamp->time >> 8);
    now[fat_entry::date] = static_cast<uint8_t>(stamp->date);
    now[fat_entry::date + 1] = static_cast<uint8_t>(stamp->date >> 8);
  }
  // One write: the attribute byte, the stamp, or both with the bytes
  // between them as the image holds them now.
  uint32_t first = attribute_changes ? fat_entry::attribute : fat_entry::time;
  uint32_t end = stamp != nullptr ? fat_entry::date + 2 : fat_entry::attribute + 1;
  const FatEntryPlace place = found.entry.place;
  if (DosError error = volume_.write_in_sector(place.sector, place.offset + first, now + first, end - first)) {
    return error;
  }
  // The caller's copy is updated only once the write has succeeded. It may be a local or belong to
  // a file just closed, which note_written does not reach.
  std::memcpy(found.entry.bytes + first, now + first, end - first);
  note_written(place, first, now + first, end - first);
  return dos_error::none;
}

// Other copies of the same entry, recognised by sector and offset, must follow each write: verify
// compares attributes, so a file still open with the old one would fail with "file not found" when
// its stamp is written.
void FatDrive::note_written(const FatEntryPlace& place, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  auto patch = [&](FoundEntry& copy) {
    if (copy.entry.place.sector == place.sector && copy.entry.place.offset == place.offset) {
      std::memcpy(copy.entry.bytes + offset, bytes, count);
    }
  };
  patch(last_found_);
  patch(pending_.found);
  for (OpenFile& opened : files_) {
    if (opened.open) patch(opened.found);
  }
}

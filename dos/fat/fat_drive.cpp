#include "dos/fat/fat_drive.h"

#include <cstring>

#include "dos/wildcard.h"

namespace {

constexpr uint8_t access_code_mask = 0x07;
constexpr size_t search_serial_byte = 1;


bool matches_pattern(std::string_view pattern, const uint8_t* entry) {
  char stored[13];
  fat_entry_name(entry, stored);
  return dos_name_matches(pattern, stored);
}

void fill_record(FindRecord* record, const uint8_t* entry) {
  record->attribute = entry[fat_entry::attribute];
  record->time = fat_le16(entry + fat_entry::time);
  record->date = fat_le16(entry + fat_entry::date);
  record->size = fat_le32(entry + fat_entry::size);
  std::memset(record->name, 0, sizeof record->name);
  fat_entry_name(entry, record->name);
}

}  // namespace

FatDrive::FatDrive(std::unique_ptr<FatImage> image) : image_(std::move(image)), volume_(*image_) {}

FatDrive::~FatDrive() = default;

DosError FatDrive::current_directory(std::string* dos_path) {
  if (volume_.error() != dos_error::none) return volume_.error();
  dos_path->clear();
  return dos_error::none;
}

DosError FatDrive::find_in_directory(FatDirectory directory, std::string_view name, FoundEntry* found) {
  FatDirCursor cursor(volume_, directory);
  for (;;) {
    bool end = false;
    if (DosError error = cursor.next(volume_, &found->entry, &end)) return error;
    if (end) return dos_error::file_not_found;
    if (fat_name_names_entry(name, found->entry.bytes)) {
      found->directory = directory;
      return dos_error::none;
    }
  }
}

DosError FatDrive::resolve_directory(std::string_view directory_part, FatDirectory* directory) {
  if (last_directory_valid_ && directory_part == last_directory_part_) {
    *directory = last_directory_;
    return dos_error::none;
  }
  // The current directory is the root, so a relative path starts there too.
  std::string_view rest = directory_part;
  if (!rest.empty() && rest[0] == '\\') rest.remove_prefix(1);
  FatDirectory current;
  while (!rest.empty()) {
    std::string_view component = next_path_component(&rest);
    if (!is_path_component(component)) return dos_error::path_not_found;
    if (component == "." && current.cluster == 0) continue;
    if (component == ".." && current.cluster == 0) return dos_error::path_not_found;
    FoundEntry found;
    DosError error = find_in_directory(current, component, &found);
    if (error == dos_error::file_not_found) return dos_error::path_not_found;
    if (error != dos_error::none) return error;
    const uint8_t* bytes = found.entry.bytes;
    if ((bytes[fat_entry::attribute] & attr_directory) == 0 || fat_entry_is_volume_label(bytes)) {
      return dos_error::path_not_found;
    }
    uint32_t cluster = fat_entry_first_cluster(bytes, volume_.geometry().type);
    // ".." of a directory below the root names cluster 0, the root.
    if (cluster == 0 && fat_entry_is_dot(bytes)) {
      current = FatDirectory();
      continue;
    }
    if (!volume_.is_cluster(cluster)) return dos_error::general_failure;
    current.cluster = cluster;
  }
  last_directory_part_ = std::string(directory_part);
  last_directory_ = current;
  last_directory_valid_ = true;
  *directory = current;
  return dos_error::none;
}

DosError FatDrive::lookup(std::string_view path, FoundEntry* found) {
  DrivePathParts split = split_drive_path(path);
  FatDirectory directory;
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty() || split.name == "." || split.name == ".." || has_wildcard(split.name)) {
    return dos_error::file_not_found;
  }
  if (last_found_valid_ && last_found_.directory.cluster == directory.cluster &&
      fat_name_names_entry(split.name, last_found_.entry.bytes)) {
    *found = last_found_;
    return dos_error::none;
  }
  return find_in_directory(directory, split.name, found);
}

DosError FatDrive::find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) {
  search_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  DrivePathParts split = split_drive_path(path);
  FatDirectory directory;
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty()) return dos_error::path_not_found;
  search_.cursor = FatDirCursor(volume_, directory);
  search_.pattern = std::string(split.name);
  search_.attributes = search_attributes;
  search_.serial = ++last_serial_;
  search_.active = true;
  std::memcpy(record->reserved + search_serial_byte, &search_.serial, sizeof search_.serial);
  return next_match(record);
}

DosError FatDrive::find_next(FindRecord* record) {
  uint32_t serial;
  std::memcpy(&serial, record->reserved + search_serial_byte, sizeof serial);
  if (!search_.active || serial != search_.serial) return dos_error::no_more_files;
  return next_match(record);
}

DosError FatDrive::next_match(FindRecord* record) {
  for (;;) {
    FatDirEntry entry;
    bool end = false;
    if (DosError error = search_.cursor.next(volume_, &entry, &end)) {
      search_.active = false;
      return error;
    }
    if (end) {
      search_.active = false;
      return dos_error::no_more_files;
    }
    if (!fat_entry_qualifies(entry.bytes[fat_entry::attribute], search_.attributes)) continue;
    if (!fat_entry_name_is_reachable(entry.bytes) || !matches_pattern(search_.pattern, entry.bytes)) continue;
    fill_record(record, entry.bytes);
    last_found_ = {entry, search_.cursor.directory()};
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
  if (access > 2) return dos_error::invalid_access_code;
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  uint8_t attribute = found.entry.bytes[fat_entry::attribute];
  if ((attribute & attr_directory) != 0 || fat_entry_is_volume_label(found.entry.bytes)) {
    return dos_error::access_denied;
  }
  // Writing to a read-only file is refused, unless the change under way
  // cleared its attributes first.
  if (access != 0 && (attribute & attr_read_only) != 0 && !(of_change && pending_.active)) {
    return dos_error::access_denied;
  }
  for (size_t slot = 0; slot < files_.size(); ++slot) {
    if (files_[slot].open) continue;
    files_[slot] = OpenFile();
    files_[slot].open = true;
    files_[slot].found = found;
    files_[slot].size = fat_le32(found.entry.bytes + fat_entry::size);
    *file = static_cast<int>(slot);
    return dos_error::none;
  }
  return dos_error::too_many_open_files;
}

DosError FatDrive::close_file(int file) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].open) return dos_error::invalid_handle;
  OpenFile& opened = files_[file];
  opened.open = false;
  if (!opened.stamp_set) return dos_error::none;
  if (DosError error = check_writable()) return error;
  if (DosError error = verify(opened.found)) return error;
  const uint8_t stamp[4] = {static_cast<uint8_t>(opened.stamp.time), static_cast<uint8_t>(opened.stamp.time >> 8),
                            static_cast<uint8_t>(opened.stamp.date), static_cast<uint8_t>(opened.stamp.date >> 8)};
  if (DosError error = write_entry_bytes(opened.found, fat_entry::time, stamp, sizeof stamp)) return error;
  // Closing a file that was written marks it for backup.  Within a change
  // the mark goes into the byte that its last step writes, so that a change
  // that ends early leaves the found byte.
  if (pending_.active && same_entry(pending_.found, opened.found)) {
    pending_.byte |= attr_archive;
    return dos_error::none;
  }
  uint8_t attribute = opened.found.entry.bytes[fat_entry::attribute];
  if ((attribute & attr_archive) != 0) return dos_error::none;
  attribute |= attr_archive;
  return write_entry_bytes(opened.found, fat_entry::attribute, &attribute, 1);
}

DosError FatDrive::read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) {
  if (file < 0 || static_cast<size_t>(file) >= files_.size() || !files_[file].open) return dos_error::invalid_handle;
  OpenFile& opened = files_[file];
  const uint32_t cluster_bytes = volume_.cluster_bytes();
  const uint32_t sector_bytes = volume_.geometry().bytes_per_sector;
  uint32_t wanted = opened.size - opened.position < count ? opened.size - opened.position : count;
  uint32_t done = 0;
  while (done < wanted) {
    if (opened.cluster == 0) {
      opened.cluster = fat_entry_first_cluster(opened.found.entry.bytes, volume_.geometry().type);
      if (!volume_.is_cluster(opened.cluster)) {
        opened.cluster = 0;
        return dos_error::general_failure;
      }
    } else if (opened.position % cluster_bytes == 0) {
      uint32_t next;
      if (DosError error = volume_.next_cluster(opened.cluster, &next)) return error;
      // A chain shorter than the size, or longer than the volume (a loop).
      if (next == 0 || ++opened.cluster_steps >= volume_.geometry().cluster_count) return dos_error::general_failure;
      opened.cluster = next;
    }
    uint32_t in_cluster = opened.position % cluster_bytes;
    uint32_t sector = volume_.cluster_sector(opened.cluster) + in_cluster / sector_bytes;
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

// "clear" is recorded only: until the change's last step nothing of it but
// the stamps is on the image, and the entry keeps the byte it was found with.
DosError FatDrive::begin_change(std::string_view path, bool /*clear*/) {
  pending_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  if (fat_entry_is_volume_label(found.entry.bytes)) return dos_error::access_denied;
  if (DosError refusal = check_writable()) return refusal;
  pending_ = {true, found, found.entry.bytes[fat_entry::attribute]};
  return dos_error::none;
}

DosError FatDrive::finish_change(std::string_view path, uint8_t attributes) {
  if (!pending_.active) return dos_error::invalid_handle;
  PendingChange change = pending_;
  pending_.active = false;
  if (volume_.error() != dos_error::none) return volume_.error();
  FoundEntry found;
  if (DosError error = lookup(path, &found)) return error;
  if ((attributes & ~attr_changeable) != 0) return dos_error::access_denied;
  auto byte = static_cast<uint8_t>((change.byte & ~attr_changeable) | attributes);
  if (byte == found.entry.bytes[fat_entry::attribute]) return dos_error::none;
  if (DosError verify_error = verify(found)) return verify_error;
  return write_entry_bytes(found, fat_entry::attribute, &byte, 1);
}

// Plain data only: safe in a signal handler.
void FatDrive::put_back_change() { pending_.active = false; }

DosError FatDrive::check_writable() {
  if (!refusal_known_) {
    refusal_ = image_->write_refusal();
    refusal_known_ = true;
  }
  return refusal_;
}

DosError FatDrive::verify(const FoundEntry& found) {
  const uint8_t* data;
  if (DosError error = volume_.reread_sector(found.entry.place.sector, &data)) return error;
  const uint8_t* now = data + found.entry.place.offset;
  const uint8_t* then = found.entry.bytes;
  FatType type = volume_.geometry().type;
  if (std::memcmp(now, then, 11) != 0 || now[fat_entry::attribute] != then[fat_entry::attribute] ||
      fat_entry_first_cluster(now, type) != fat_entry_first_cluster(then, type)) {
    return dos_error::file_not_found;
  }
  return dos_error::none;
}

DosError FatDrive::write_entry_bytes(FoundEntry& found, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  const FatEntryPlace place = found.entry.place;
  if (DosError error = volume_.write_in_sector(place.sector, place.offset + offset, bytes, count)) return error;
  written_ = true;
  std::memcpy(found.entry.bytes + offset, bytes, count);
  note_written(place, offset, bytes, count);
  return dos_error::none;
}

void FatDrive::note_written(const FatEntryPlace& place, uint32_t offset, const uint8_t* bytes, uint32_t count) {
  auto patch = [&](FoundEntry& copy) {
    if (copy.entry.place.sector == place.sector && copy.entry.place.offset == place.offset) {
      std::memcpy(copy.entry.bytes + offset, bytes, count);
    }
  };
  patch(last_found_);
  patch(pending_.found);
  for (OpenFile& opened : files_) patch(opened.found);
}

bool FatDrive::same_entry(const FoundEntry& a, const FoundEntry& b) const {
  return a.entry.place.sector == b.entry.place.sector && a.entry.place.offset == b.entry.place.offset;
}

// How the names of a path find the entries of a FAT volume: path
// components, the names that files are opened and changed by, and the
// names that searches without wildcards are made for.
#include <cstring>

#include "dos/codepage.h"
#include "dos/fat/fat_drive.h"
#include "dos/wildcard.h"

namespace {

bool is_directory_entry(const uint8_t* entry) {
  return (entry[fat_entry::attribute] & attr_directory) != 0 && !fat_entry_is_volume_label(entry);
}

// A candidate of the second or third way, kept when it comes first in 8.3
// name order.
struct Candidate {
  bool found = false;
  char name[13] = {};
  void offer(const char* upper_name, bool* take) {
    *take = !found || std::strcmp(upper_name, name) < 0;
    if (*take) {
      found = true;
      std::strcpy(name, upper_name);
    }
  }
};

}  // namespace

DosError FatDrive::find_named(FatDirectory directory, std::string_view name, bool directories_only,
                              FoundEntry* found) {
  const CodePage& code_page = active_code_page();
  FatDirCursor cursor(volume_, directory);
  bool upper_found = false;
  FoundEntry upper;
  Candidate long_named;
  FoundEntry long_entry;
  Candidate matched;
  FoundEntry matched_entry;
  for (;;) {
    FatDirEntry entry;
    bool end = false;
    // A fault before the name's own entry: what lies beyond it is not known.
    if (DosError error = cursor.next(volume_, &entry, &end)) return error;
    if (end) break;
    if (directories_only && !is_directory_entry(entry.bytes)) continue;
    FatNameMatch match = fat_name_match(name, entry.bytes);
    if (match == FatNameMatch::exact) {
      *found = {entry, directory};
      return dos_error::none;
    }
    if (match == FatNameMatch::upper_cased) {
      if (!upper_found) upper = {entry, directory};
      upper_found = true;
      continue;
    }
    if (upper_found) continue;
    char upper_name[13];
    fat_entry_upper_name(entry.bytes, upper_name);
    bool take = false;
    if (fat_long_name_is(cursor.long_name(), name, code_page)) {
      long_named.offer(upper_name, &take);
      if (take) long_entry = {entry, directory};
    } else if (!long_named.found && dos_name_matches(name, upper_name)) {
      matched.offer(upper_name, &take);
      if (take) matched_entry = {entry, directory};
    }
  }
  if (upper_found) {
    *found = upper;
  } else if (long_named.found) {
    *found = long_entry;
  } else if (matched.found) {
    *found = matched_entry;
  } else {
    return dos_error::file_not_found;
  }
  return dos_error::none;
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
    DosError error = find_named(current, component, /*directories_only=*/true, &found);
    if (error == dos_error::file_not_found) return dos_error::path_not_found;
    if (error != dos_error::none) return error;
    const uint8_t* bytes = found.entry.bytes;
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
  // The file a search just reported, named as the search reported it: the
  // program's calls on it follow, and it is the one they mean, even beside
  // an entry that the same name would name by its stored bytes.
  if (last_found_valid_ && path == last_found_path_) {
    *found = last_found_;
    return dos_error::none;
  }
  DrivePathParts split = split_drive_path(path);
  FatDirectory directory;
  if (DosError error = resolve_directory(split.directory_part, &directory)) return error;
  if (split.name.empty() || split.name == "." || split.name == ".." || has_wildcard(split.name)) {
    return dos_error::file_not_found;
  }
  if (last_found_valid_ && last_found_.directory == directory &&
      fat_name_match(split.name, last_found_.entry.bytes) != FatNameMatch::none) {
    *found = last_found_;
    return dos_error::none;
  }
  return find_named(directory, split.name, /*directories_only=*/false, found);
}

bool FatDrive::search_reports(const FatDirEntry& entry, const char* upper_name) const {
  return fat_entry_qualifies(entry.bytes[fat_entry::attribute], search_.attributes) &&
         fat_entry_name_is_reachable(entry.bytes, upper_name);
}

bool FatDrive::step_finds(NameStep step, const FatDirEntry& entry, const char* upper_name,
                          const FatLongName& long_name) const {
  switch (step) {
    case NameStep::pattern:
    case NameStep::dos_match:
      return search_.pattern.matches(upper_name);
    case NameStep::short_name:
      return fat_name_match(search_.name, entry.bytes) != FatNameMatch::none;
    case NameStep::long_name:
      return fat_long_name_is(long_name, search_.name, active_code_page());
  }
  return false;
}

FatDrive::NameStep FatDrive::decide_step(FatDirectory directory) {
  bool long_found = false;
  FatDirCursor cursor(volume_, directory);
  for (;;) {
    FatDirEntry entry;
    bool end = false;
    // Up to a fault, what comes before it decides: the search meets the
    // fault itself afterwards.
    if (cursor.next(volume_, &entry, &end) != dos_error::none || end) break;
    char upper_name[13];
    fat_entry_upper_name(entry.bytes, upper_name);
    if (!search_reports(entry, upper_name)) continue;
    if (step_finds(NameStep::short_name, entry, upper_name, cursor.long_name())) return NameStep::short_name;
    if (!long_found && step_finds(NameStep::long_name, entry, upper_name, cursor.long_name())) long_found = true;
  }
  return long_found ? NameStep::long_name : NameStep::dos_match;
}

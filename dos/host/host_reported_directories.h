// The directories that searches reported, kept for the run by the
// directory they were found in and their DOS name: a path that the program
// built from a reported name reaches that directory again, or nothing.
//
// The program keeps the directories it is to walk as DOS paths (the /S
// queue).  When such a path is resolved again the listing it was found in
// may have been let go and read anew, and its name may stand for something
// else by then: a link, or another directory.  A reported name is
// therefore opened by the host name it had, without following a link, and
// the directory reached must have the device and inode it was reported
// with; whatever the caches still remember.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/host/host_flat_table.h"
#include "dos/host/host_names_view.h"

class ReportedDirectories {
 public:
  struct Reported {
    DirectoryIdentity identity;
    uint32_t name_at = 0;  // the host name, in names_
    uint16_t name_length = 0;
  };

  // `entry` of `in` was reported as the directory `identity`; a later
  // report of the same name takes its place.
  void note(const ViewDirectory& in, const ViewEntry& entry, DirectoryIdentity identity);
  // The directory reported as `dos_name` of `in`, or null: the name was
  // never reported there (the user typed it).  Valid until the next note().
  const Reported* find(const ViewDirectory& in, std::string_view dos_name) const;
  std::string_view host_name(const Reported& reported) const {
    return std::string_view(names_).substr(reported.name_at, reported.name_length);
  }
  size_t size() const { return reported_.size(); }

 private:
  struct Key {
    DirectoryIdentity in;
    char dos[12] = {};
    bool operator==(const Key&) const = default;
  };
  static size_t hash_of(const Key& key);
  static bool make_key(const ViewDirectory& in, std::string_view dos_name, Key* key);
  struct Entry {
    Key key;
    Reported reported;
    size_t hash = 0;
    bool used = false;
  };
  struct EntryTraits {
    static bool empty(const Entry& entry) { return !entry.used; }
    static size_t hash(const Entry& entry) { return entry.hash; }
  };
  Entry* find_entry(const Key& key, size_t hash) const;

  mutable FlatTable<Entry, EntryTraits> reported_;
  std::string names_;
};

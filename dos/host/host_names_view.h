// The DOS view of host directories: each directory's entries with their DOS
// names, read once through an open handle on the directory and kept for the
// run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/host/host_attributes.h"
#include "dos/host/host_flat_table.h"
#include "dos/host/host_lru_list.h"

// What the last search saw of an entry, so that a change made right after it
// need not ask the host again for what is known.  The identity tells whether
// the entry a change reaches is still the one found.
struct FoundState {
  bool known = false;            // all of the state below
  bool identity_known = false;   // the device and inode only (a search repeated)
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool mode_unlocked = false;  // known to be neither immutable nor append-only
  bool locked = false;         // known to be immutable or append-only
  timespec change_time{};
  timespec modification_time{};
  off_t size = 0;
  uint8_t byte = 0;  // the attribute byte the search reported
  bool byte_shown = false;  // `byte` holds it though nothing else is known
  DosAttribValue value;
  uint32_t staleness = 0;  // host_staleness() when the search asked
};

// What tells one directory from another, whatever its name.
struct DirectoryIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

// A regular file or directory of the view.  Small and without allocations
// of its own: a directory of a million entries is held in tens of
// megabytes.  Its host name lies in the directory's `names`.
struct ViewEntry {
  uint32_t host_at = 0;  // offset in ViewDirectory::names, NUL-terminated there
  uint16_t host_length = 0;
  uint8_t dos_length = 0;
  bool is_directory = false;
  char dos[12] = {};  // the DOS name, NUL-padded: ordered by memcmp

  std::string_view dos_name() const { return {dos, dos_length}; }
};
static_assert(sizeof(ViewEntry) == 20);

// A symbolic link: it has no DOS name, but a path may name it by its
// upper-cased host name.
struct ViewLink {
  std::string upper_name;
  std::string host_name;
};

class ViewCache;

struct ViewDirectory {
  // "/" or "/a/b", never ending in '/' but the root, for a directory the
  // cache was given by its path (the root, the working directory); a
  // directory found below one is known by its parent and its name there.
  std::string host_path;
  std::vector<ViewEntry> entries;   // ascending DOS names
  std::string names;                // the entries' host names, each ended by a NUL
  std::vector<ViewLink> links;      // ascending upper names, one per name
  bool extended_attributes_unsupported = false;
  // Whether the directory's file system is mounted read-only, learnt when
  // first needed: -1 while not known.
  int8_t read_only_mount = -1;
  uint64_t read_number = 0;  // the how-manieth directory read of the cache this was

  // How the directory is reached: from its parent by its host name, without
  // following a link unless it was found as one; its identity is checked
  // whenever it is opened again.
  std::shared_ptr<ViewDirectory> parent;
  std::string name_in_parent;
  bool reached_through_link = false;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t mount = 0;   // the mount's id that no other mount takes, 0 if not known
  time_t modified = 0;  // the directory's own, when it was read: the stamp of its "."
  // Its modification and change times when it was read, whole.
  timespec read_modification_time{};
  timespec read_change_time{};
  int fd = -1;          // open handle, or -1 while closed
  bool pinned = false;    // never closed: the root, the working directory
  bool searched = false;  // a search goes on in it: not closed either
  // Its places in the lists of the cache that keeps it: its listing, while
  // the cache holds that, and its open handle.
  LruLinks<ViewDirectory> listing_links;
  LruLinks<ViewDirectory> handle_links;
  ViewCache* cache = nullptr;  // while either list holds it

  ViewDirectory() = default;
  ViewDirectory(const ViewDirectory&) = delete;
  ViewDirectory& operator=(const ViewDirectory&) = delete;
  ~ViewDirectory();

  ViewEntry* find(std::string_view dos_name);
  ViewEntry* find_host_name(std::string_view host_name);
  const char* host_name(const ViewEntry& entry) const { return names.data() + entry.host_at; }
  std::string_view host_name_view(const ViewEntry& entry) const { return {host_name(entry), entry.host_length}; }
  const ViewLink* find_link(std::string_view upper_name) const;
};

// Reads the entries of the directory open at `fd` into `directory`, from the
// start (`just_opened`: the handle was never read).  Returns 0, or the errno
// of the failure.
int read_view_entries(int fd, ViewDirectory* directory, bool just_opened = false);

// How much a view cache keeps at most.  A cache may make a lookup faster,
// never different: the tests run with these set small, so that listings and
// handles are let go all the time.
struct ViewCacheLimits {
  size_t listings = 4096;  // directory listings
  size_t entries = 262144;  // entries of all listings together
  size_t handles = 256;     // handles kept open on directories
};
// The limits that caches made from now on take: the defaults, unless the
// environment sets others as REDAT_VIEW_CACHE=listings,entries,handles
// (read once; each at least 1).
ViewCacheLimits& view_cache_limits();
ViewCacheLimits parse_view_cache_limits(const char* text, ViewCacheLimits defaults);

// Every directory read during the run, by host path.  A listing handed out
// stays valid while it is held, even when the directory is read again.
// Handles on directories are kept open while there is room, and opened again
// from the parent's handle when needed.
class ViewCache {
 public:
  ViewCache() : limits_(view_cache_limits()) {}
  ~ViewCache();
  ViewCache(const ViewCache&) = delete;
  ViewCache& operator=(const ViewCache&) = delete;

  // The drive's root: `root_fd` is the drive's own handle on it.
  int root(int root_fd, const std::string& host_path, std::shared_ptr<ViewDirectory>* directory);
  // A directory that was opened by other means (the working directory):
  // the cache takes the handle over.
  int adopt(int fd, const std::string& host_path, std::shared_ptr<ViewDirectory> parent,
            std::string name_in_parent, std::shared_ptr<ViewDirectory>* directory);
  // The subdirectory `host_name` of `parent`; `through_link`: it is a link
  // that the path names, to be followed.  With `expected`, the directory
  // there must be that one (ENOENT otherwise).
  int child(const std::shared_ptr<ViewDirectory>& parent, std::string_view host_name, bool through_link,
            std::shared_ptr<ViewDirectory>* directory, const DirectoryIdentity* expected = nullptr);
  // Reads `directory` again; `*directory` is then the new listing.
  int reread(std::shared_ptr<ViewDirectory>* directory);
  // An open handle on the directory (opened again if it was closed), or -1
  // with errno: ENOENT when what is there now is not the directory read.
  int handle(ViewDirectory& directory);
  // Goes up by one whenever a directory is read again, so that anything
  // remembered about a path's names can tell that it may be out of date.
  uint64_t generation() const { return generation_; }
  // How many directories were read so far.
  uint64_t reads() const { return reads_; }
  // What the cache holds now: listings, their entries, open handles.
  size_t listings_held() const { return listings_.size(); }
  size_t entries_held() const { return entries_held_; }
  size_t handles_open() const { return handles_.size(); }

  // A directory that goes away leaves the lists (its destructor).
  void forget(ViewDirectory& directory);

 private:
  int read_into(int fd, std::shared_ptr<ViewDirectory> directory, bool just_opened = false,
                const DirectoryIdentity* expected = nullptr);
  // Opens `directory`, closed, again: from its parent's handle, or where
  // that is closed too, from the nearest one open.  The caller checks it.
  int open_again(ViewDirectory& directory);
  // `directory` was used: newest in both lists that hold it.
  void touch(ViewDirectory& directory);
  void note_handle(ViewDirectory& directory, int fd);
  void close_handle(ViewDirectory& directory);
  // The one used longest ago of `list` that may be let go, or null.
  template <typename List>
  ViewDirectory* oldest_to_let_go(const List& list, const ViewDirectory* keep) const;
  // Closes the handles used longest ago while more are open than the limit,
  // never that of `keep`; lets go of listings likewise.
  void make_room(const ViewDirectory* keep);
  void forget_listings(const ViewDirectory* keep);

  // A listing is found by its parent (which it holds, so that no other
  // takes the parent's address while it is kept) and its name there; one
  // without a parent by its host path.
  struct KeyView {
    const ViewDirectory* parent = nullptr;
    std::string_view name;
  };
  static KeyView key_of(const ViewDirectory& directory) {
    return {directory.parent.get(), directory.parent != nullptr ? directory.name_in_parent : directory.host_path};
  }
  static size_t hash_of(const KeyView& key);
  struct Held {
    std::shared_ptr<ViewDirectory> listing;  // null: an empty slot
    size_t hash = 0;
  };
  struct HeldTraits {
    static bool empty(const Held& held) { return held.listing == nullptr; }
    static size_t hash(const Held& held) { return held.hash; }
  };
  Held* find_held(const KeyView& key, size_t hash);

  ViewCacheLimits limits_;
  FlatTable<Held, HeldTraits> directories_;
  LruList<ViewDirectory, &ViewDirectory::listing_links> listings_;  // those of directories_
  LruList<ViewDirectory, &ViewDirectory::handle_links> handles_;    // every open one
  uint64_t generation_ = 0;
  uint64_t reads_ = 0;
  size_t entries_held_ = 0;  // of the listings in directories_
};


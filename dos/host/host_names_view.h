// The DOS view of host directories: each directory's entries with their DOS
// names, read once and kept for the run.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/host/host_attributes.h"

// What the last search saw of an entry, so that a change made right after it
// need not ask the host again for what is known.  The identity and change
// time tell whether it still holds.
struct FoundState {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  timespec change_time{};
  uint8_t byte = 0;  // the attribute byte the search reported
  DosAttribValue value;
  uint32_t waits = 0;  // host_waits() when the search asked
};

// A regular file or directory of the view.
struct ViewEntry {
  std::string dos_name;
  std::string host_name;
  bool is_directory = false;
};

// A symbolic link: it has no DOS name, but a path may name it by its
// upper-cased host name.
struct ViewLink {
  std::string upper_name;
  std::string host_name;
};

struct ViewDirectory {
  std::string host_path;            // "/" or "/a/b", never ending in '/' but the root
  std::vector<ViewEntry> entries;   // ascending DOS names
  std::vector<uint32_t> by_host_name;  // indices of `entries`, ascending host names
  std::vector<ViewLink> links;      // ascending upper names, one per name
  bool extended_attributes_unsupported = false;
  uint64_t read_number = 0;  // the how-manieth directory read of the cache this was

  ViewEntry* find(std::string_view dos_name);
  ViewEntry* find_host_name(std::string_view host_name);
  const ViewLink* find_link(std::string_view upper_name) const;
  std::string host_path_of(std::string_view host_name) const;
};

// Reads the host directory at `host_path`.  Returns 0, or the errno of the
// failure.
int read_view_directory(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory);

// Every directory read during the run, by host path.  A listing handed out
// stays valid while it is held, even when the directory is read again.
class ViewCache {
 public:
  int get(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory);
  int reread(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory);
  // Goes up by one whenever a directory is read again, so that anything
  // remembered about a path's names can tell that it may be out of date.
  uint64_t generation() const { return generation_; }
  // How many directories were read so far.
  uint64_t reads() const { return reads_; }
  void clear();

 private:
  std::unordered_map<std::string, std::shared_ptr<ViewDirectory>> directories_;
  uint64_t generation_ = 0;
  uint64_t reads_ = 0;
};

std::string join_host_path(std::string_view directory, std::string_view name);

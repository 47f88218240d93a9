#include "dos/host/host_names_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_dos_names.h"
#include "dos/host/host_handles.h"

std::string join_host_path(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

namespace {

// A DOS name as the entries hold it: NUL-padded to 12 bytes.
struct PaddedName {
  char bytes[12] = {};
  bool fits = false;
};

PaddedName padded(std::string_view name) {
  PaddedName result;
  if (name.size() > sizeof result.bytes) return result;
  std::memcpy(result.bytes, name.data(), name.size());
  result.fits = true;
  return result;
}

// The order of memcmp over the 12 padded bytes, as two unsigned numbers read
// most significant byte first: a directory of a million names is sorted with
// twenty million of these.
struct NameKey {
  uint64_t high;
  uint32_t low;
  bool operator<(const NameKey& other) const { return high != other.high ? high < other.high : low < other.low; }
};

NameKey key_of(const char (&dos)[12]) {
  uint64_t high;
  uint32_t low;
  std::memcpy(&high, dos, sizeof high);
  std::memcpy(&low, dos + sizeof high, sizeof low);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap64(high);
    low = __builtin_bswap32(low);
  }
  return {high, low};
}

// An object rather than a function, so that the sort's compares are inlined.
constexpr auto dos_name_less = [](const ViewEntry& a, const ViewEntry& b) { return key_of(a.dos) < key_of(b.dos); };

}  // namespace

ViewEntry* ViewDirectory::find(std::string_view dos_name) {
  PaddedName key = padded(dos_name);
  if (!key.fits) return nullptr;
  NameKey wanted = key_of(key.bytes);
  auto it = std::lower_bound(entries.begin(), entries.end(), wanted,
                             [](const ViewEntry& e, const NameKey& k) { return key_of(e.dos) < k; });
  return it != entries.end() && std::memcmp(it->dos, key.bytes, sizeof key.bytes) == 0 ? &*it : nullptr;
}

ViewEntry* ViewDirectory::find_host_name(std::string_view host_name) {
  for (ViewEntry& entry : entries) {
    if (host_name_view(entry) == host_name) return &entry;
  }
  return nullptr;
}

const ViewLink* ViewDirectory::find_link(std::string_view upper_name) const {
  auto it = std::lower_bound(links.begin(), links.end(), upper_name,
                             [](const ViewLink& l, std::string_view n) { return l.upper_name < n; });
  return it != links.end() && it->upper_name == upper_name ? &*it : nullptr;
}

namespace {

enum class HostKind { file, directory, link, other };

HostKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return HostKind::file;
  if (S_ISDIR(mode)) return HostKind::directory;
  if (S_ISLNK(mode)) return HostKind::link;
  return HostKind::other;
}

bool kind_of_entry(int fd, const char* name, unsigned char type, HostKind* kind) {
  switch (type) {
    case DT_REG:
      *kind = HostKind::file;
      return true;
    case DT_DIR:
      *kind = HostKind::directory;
      return true;
    case DT_LNK:
      *kind = HostKind::link;
      return true;
    case DT_UNKNOWN: {
      // Some file systems do not say; only then does reading cost a status call.
      struct stat status;
      if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
      *kind = kind_of_mode(status.st_mode);
      return true;
    }
    default:
      *kind = HostKind::other;
      return true;
  }
}

// An entry as read, before it has its DOS name.
struct HostEntry {
  uint32_t at;
  uint16_t length;
  bool is_directory;
};

void set_dos_name(ViewEntry& entry, std::string_view dos_name) {
  entry.dos_length = static_cast<uint8_t>(dos_name.size());
  std::memcpy(entry.dos, dos_name.data(), dos_name.size());
}

// Names that are all ASCII, all valid 8.3 names once upper-cased and all
// different then are their own DOS names: the common directory costs one
// sort, no conversion and no alias round.  False, with `entries`
// unspecified, when some name needs more.
bool name_by_upper_case(const std::string& names, const std::vector<HostEntry>& found,
                        std::vector<ViewEntry>& entries) {
  entries.resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    std::string_view name(names.data() + found[i].at, found[i].length);
    if (name.size() > sizeof entries[i].dos) return false;
    for (char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    ViewEntry& entry = entries[i];
    entry = ViewEntry();
    entry.host_at = found[i].at;
    entry.host_length = found[i].length;
    entry.is_directory = found[i].is_directory;
    for (size_t c = 0; c < name.size(); ++c) entry.dos[c] = dos_upper(name[c]);
    entry.dos_length = static_cast<uint8_t>(name.size());
    if (!is_valid_dos_name(entry.dos_name())) return false;
  }
  std::sort(entries.begin(), entries.end(), dos_name_less);
  for (size_t i = 1; i < entries.size(); ++i) {
    if (std::memcmp(entries[i - 1].dos, entries[i].dos, sizeof entries[i].dos) == 0) return false;
  }
  return true;
}

// Every other directory: names are converted to the code page and given
// out in the two rounds of the alias rule, in ascending byte order of the
// host names.
void name_with_aliases(const std::string& names, std::vector<HostEntry>& found, std::vector<ViewEntry>& entries) {
  std::sort(found.begin(), found.end(), [&](const HostEntry& a, const HostEntry& b) {
    return std::string_view(names.data() + a.at, a.length) < std::string_view(names.data() + b.at, b.length);
  });
  std::vector<std::string_view> host_names;
  host_names.reserve(found.size());
  for (const HostEntry& e : found) host_names.emplace_back(names.data() + e.at, e.length);
  std::vector<std::string> dos_names = host_dos_names(host_names);
  entries.clear();
  entries.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    if (dos_names[i].empty()) continue;  // no alias left for it
    ViewEntry entry;
    entry.host_at = found[i].at;
    entry.host_length = found[i].length;
    entry.is_directory = found[i].is_directory;
    set_dos_name(entry, dos_names[i]);
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), dos_name_less);
}

}  // namespace

int read_view_entries(int fd, ViewDirectory* directory, bool just_opened) {
  // Read straight from the handle that stays for the *at calls: a stream of
  // its own (dup, fdopendir) would cost five more calls a directory.  Only
  // the *at calls use the handle otherwise, so its offset is free to move.
  if (!just_opened && lseek(fd, 0, SEEK_SET) < 0) return errno;
  std::string names;
  std::vector<HostEntry> found;
  std::vector<ViewLink> links;
  alignas(dirent64) char block[32768];
  for (;;) {
    ssize_t length = getdents64(fd, block, sizeof block);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0) return errno;
    if (length == 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      HostKind kind;
      if (!kind_of_entry(fd, entry->d_name, entry->d_type, &kind)) continue;
      if (kind == HostKind::file || kind == HostKind::directory) {
        found.push_back({static_cast<uint32_t>(names.size()), static_cast<uint16_t>(name.size()),
                         kind == HostKind::directory});
        names.append(name);
        names.push_back('\0');
      } else if (kind == HostKind::link) {
        // Found by its upper-cased name, as a path names it.
        links.push_back({active_code_page().upper(host_text_to_code_page(name, lacking_character)), std::string(name)});
      }
    }
  }

  std::vector<ViewEntry> entries;
  if (!name_by_upper_case(names, found, entries)) name_with_aliases(names, found, entries);
  names.shrink_to_fit();
  directory->names = std::move(names);
  directory->entries = std::move(entries);

  std::sort(links.begin(), links.end(), [](const ViewLink& a, const ViewLink& b) {
    return a.upper_name != b.upper_name ? a.upper_name < b.upper_name : a.host_name < b.host_name;
  });
  links.erase(std::unique(links.begin(), links.end(),
                          [](const ViewLink& a, const ViewLink& b) { return a.upper_name == b.upper_name; }),
              links.end());
  directory->links = std::move(links);
  return 0;
}

ViewDirectory::~ViewDirectory() {
  if (fd >= 0) close(fd);
}

// Handles kept open on directories: far below any descriptor limit, and more
// than a walk of the tree needs at once.  Listings: a walk of /S needs a
// directory's listing while it searches it and its parents' while it finds
// its way there; one kept for longer only costs memory.  A listing let go is
// read again should a path name it once more.
ViewCacheLimits parse_view_cache_limits(const char* text, ViewCacheLimits defaults) {
  if (text == nullptr) return defaults;
  size_t values[3] = {defaults.listings, defaults.entries, defaults.handles};
  const char* at = text;
  for (size_t& value : values) {
    char* end = nullptr;
    errno = 0;
    unsigned long long number = std::strtoull(at, &end, 10);
    if (end == at || errno != 0 || number == 0 || number > SIZE_MAX || (*end != ',' && *end != '\0')) {
      return defaults;
    }
    value = static_cast<size_t>(number);
    at = *end == ',' ? end + 1 : end;
  }
  if (*at != '\0') return defaults;
  return {values[0], values[1], values[2]};
}

ViewCacheLimits& view_cache_limits() {
#ifdef REDAT_SMALL_CACHES
  // A build for the tests that must see every cache evicting.
  static constexpr ViewCacheLimits defaults{4, 64, 2};
#else
  static constexpr ViewCacheLimits defaults{};
#endif
  static ViewCacheLimits limits = parse_view_cache_limits(std::getenv("REDAT_VIEW_CACHE"), defaults);
  return limits;
}

int ViewCache::read_into(int fd, std::shared_ptr<ViewDirectory> directory, bool just_opened,
                         const DirectoryIdentity* expected) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  if (expected != nullptr && (status.st_dev != expected->device || status.st_ino != expected->inode)) {
    close(fd);
    return ENOENT;  // another directory took the name
  }
  directory->fd = fd;
  directory->device = status.st_dev;
  directory->inode = status.st_ino;
  directory->modified = status.st_mtim.tv_sec;
  directory->last_used = ++uses_;
  ++open_handles_;
  if (int error = read_view_entries(fd, directory.get(), just_opened)) return error;
  directory->read_number = ++reads_;
  entries_held_ += directory->entries.size();
  const ViewDirectory* read = directory.get();
  directories_[directory->host_path] = std::move(directory);
  make_room(read);
  forget_listings();
  return 0;
}

int ViewCache::root(int root_fd, const std::string& host_path, std::shared_ptr<ViewDirectory>* directory) {
  auto it = directories_.find(host_path);
  if (it != directories_.end()) {
    *directory = it->second;
    return 0;
  }
  int fd = dup(root_fd);
  if (fd < 0) return errno;
  auto view = std::make_shared<ViewDirectory>();
  view->host_path = host_path;
  view->pinned = true;
  *directory = view;
  return read_into(fd, std::move(view));
}

int ViewCache::adopt(int fd, const std::string& host_path, std::shared_ptr<ViewDirectory> parent,
                     std::string name_in_parent, std::shared_ptr<ViewDirectory>* directory) {
  auto view = std::make_shared<ViewDirectory>();
  view->host_path = host_path;
  view->parent = std::move(parent);
  view->name_in_parent = std::move(name_in_parent);
  view->pinned = true;
  *directory = view;
  return read_into(fd, std::move(view));
}

int ViewCache::child(const std::shared_ptr<ViewDirectory>& parent, std::string_view host_name, bool through_link,
                     std::shared_ptr<ViewDirectory>* directory, const DirectoryIdentity* expected) {
  std::string host_path = join_host_path(parent->host_path, host_name);
  auto it = directories_.find(host_path);
  if (it != directories_.end() && it->second->parent == parent) {
    if (expected != nullptr && (it->second->device != expected->device || it->second->inode != expected->inode)) {
      return ENOENT;
    }
    it->second->last_used = ++uses_;
    *directory = it->second;
    return 0;
  }
  int parent_fd = handle(*parent);
  if (parent_fd < 0) return errno;
  std::string name(host_name);
  int fd = open_directory_at(parent_fd, name.c_str(), through_link);
  if (fd < 0) return errno;
  auto view = std::make_shared<ViewDirectory>();
  view->host_path = std::move(host_path);
  view->parent = parent;
  view->name_in_parent = std::move(name);
  view->reached_through_link = through_link;
  *directory = view;
  return read_into(fd, std::move(view), true, expected);
}

int ViewCache::reread(std::shared_ptr<ViewDirectory>* directory) {
  ++generation_;
  std::shared_ptr<ViewDirectory> old = *directory;
  int fd = handle(*old);
  if (fd < 0) return errno;
  int copy = dup(fd);
  if (copy < 0) return errno;
  auto view = std::make_shared<ViewDirectory>();
  view->host_path = old->host_path;
  view->parent = old->parent;
  view->name_in_parent = old->name_in_parent;
  view->reached_through_link = old->reached_through_link;
  view->pinned = old->pinned;
  *directory = view;
  return read_into(copy, std::move(view));
}

int ViewCache::handle(ViewDirectory& directory) {
  directory.last_used = ++uses_;
  if (directory.fd >= 0) return directory.fd;
  if (directory.parent == nullptr) {
    errno = ENOENT;
    return -1;
  }
  int parent_fd = handle(*directory.parent);
  if (parent_fd < 0) return -1;
  int fd = open_directory_at(parent_fd, directory.name_in_parent.c_str(), directory.reached_through_link);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_dev != directory.device || status.st_ino != directory.inode) {
    // Another directory took the name since it was read.
    close(fd);
    errno = ENOENT;
    return -1;
  }
  directory.fd = fd;
  ++open_handles_;
  make_room(&directory);
  return fd;
}

void ViewCache::forget_listings() {
  if (directories_.size() <= limits_.listings && entries_held_ <= limits_.entries) return;
  std::vector<std::pair<uint64_t, std::string>> candidates;
  entries_held_ = 0;
  for (auto& [path, view] : directories_) {
    entries_held_ += view->entries.size();
    if (!view->pinned && !view->searched) candidates.emplace_back(view->last_used, path);
  }
  if (directories_.size() <= limits_.listings && entries_held_ <= limits_.entries) return;
  std::sort(candidates.begin(), candidates.end());
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (directories_.size() <= limits_.listings * 3 / 4 && entries_held_ <= limits_.entries * 3 / 4) break;
    auto it = directories_.find(candidates[i].second);
    entries_held_ -= it->second->entries.size();
    // Whoever still holds the listing opens it again through its parent.
    if (it->second->fd >= 0) {
      close(it->second->fd);
      it->second->fd = -1;
      --open_handles_;
    }
    directories_.erase(it);
  }
}

void ViewCache::make_room(const ViewDirectory* keep) {
  if (open_handles_ <= limits_.handles) return;
  std::vector<ViewDirectory*> open;
  for (auto& [path, view] : directories_) {
    if (view->fd >= 0) open.push_back(view.get());
  }
  open_handles_ = open.size();
  if (open.size() <= limits_.handles) return;
  std::sort(open.begin(), open.end(),
            [](const ViewDirectory* a, const ViewDirectory* b) { return a->last_used < b->last_used; });
  for (ViewDirectory* view : open) {
    if (open_handles_ <= limits_.handles / 2) break;
    // The handle just asked for is the caller's to use.
    if (view->pinned || view->searched || view == keep) continue;
    close(view->fd);
    view->fd = -1;
    --open_handles_;
  }
}

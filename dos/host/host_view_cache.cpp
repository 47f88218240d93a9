// The cache of directory listings and of the handles open on them: what is
// kept, what is let go first, and how a directory let go is reached again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/host/host_handles.h"
#include "dos/host/host_mode_rights.h"
#include "dos/host/host_names_view.h"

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

size_t ViewCache::hash_of(const KeyView& key) {
  auto parent = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.parent));
  uint64_t hash = std::hash<std::string_view>()(key.name) ^ (parent * 0x9E3779B97F4A7C15u);
  return static_cast<size_t>(hash ^ (hash >> 31));
}

ViewCache::Held* ViewCache::find_held(const KeyView& key, size_t hash) {
  return directories_.find(hash, [&](const Held& held) {
    if (held.hash != hash) return false;
    KeyView own = key_of(*held.listing);
    return own.parent == key.parent && own.name == key.name;
  });
}

ViewCache::~ViewCache() {
  // Listings held elsewhere outlive the cache: they leave its lists now.
  while (ViewDirectory* oldest = handles_.oldest()) forget(*oldest);
  while (ViewDirectory* oldest = listings_.oldest()) forget(*oldest);
}

void ViewCache::forget(ViewDirectory& directory) {
  if (listings_.holds(directory)) {
    entries_held_ -= directory.entries.size();
    listings_.remove(directory);
  }
  handles_.remove(directory);
  directory.cache = nullptr;
}

void ViewCache::touch(ViewDirectory& directory) {
  listings_.touch(directory);
  handles_.touch(directory);
}

void ViewCache::note_handle(ViewDirectory& directory, int fd) {
  directory.fd = fd;
  directory.cache = this;
  handles_.add_newest(directory);
}

void ViewCache::close_handle(ViewDirectory& directory) {
  if (directory.fd >= 0) close(directory.fd);
  directory.fd = -1;
  handles_.remove(directory);
  if (!listings_.holds(directory)) directory.cache = nullptr;
}

template <typename List>
ViewDirectory* ViewCache::oldest_to_let_go(const List& list, const ViewDirectory* keep) const {
  // What must stay (the root, the working directory, the one searched and
  // the one just asked for) is a handful at most: the walk stops soon.
  for (ViewDirectory* candidate = list.oldest(); candidate != nullptr; candidate = List::newer_than(*candidate)) {
    if (!candidate->pinned && !candidate->searched && candidate != keep) return candidate;
  }
  return nullptr;
}

int ViewCache::read_into(int fd, std::shared_ptr<ViewDirectory> directory, bool just_opened,
                         const DirectoryIdentity* expected) {
  struct stat status;
  if (directory_status(fd, &status, &directory->mount) != 0) {
    int error = errno;
    close(fd);
    return error;
  }
  if (expected != nullptr && (status.st_dev != expected->device || status.st_ino != expected->inode)) {
    close(fd);
    return ENOENT;  // another directory took the name
  }
  directory->device = status.st_dev;
  directory->inode = status.st_ino;
  directory->modified = status.st_mtim.tv_sec;
  directory->read_modification_time = status.st_mtim;
  directory->read_change_time = status.st_ctim;
  note_handle(*directory, fd);
  if (int error = read_view_entries(fd, directory.get(), just_opened)) return error;
  directory->read_number = ++reads_;
  ViewDirectory* read = directory.get();
  KeyView key = key_of(*read);
  size_t hash = hash_of(key);
  if (Held* old = find_held(key, hash)) {
    // Read again: the new listing takes the old one's place.
    if (listings_.holds(*old->listing)) {
      entries_held_ -= old->listing->entries.size();
      listings_.remove(*old->listing);
      if (!handles_.holds(*old->listing)) old->listing->cache = nullptr;
    }
    old->listing = std::move(directory);
  } else {
    directories_.insert(Held{std::move(directory), hash});
  }
  listings_.add_newest(*read);
  entries_held_ += read->entries.size();
  make_room(read);
  forget_listings(read);
  return 0;
}

int ViewCache::root(int root_fd, const std::string& host_path, std::shared_ptr<ViewDirectory>* directory) {
  KeyView key{nullptr, host_path};
  if (Held* held = find_held(key, hash_of(key))) {
    *directory = held->listing;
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
  // Read from its start: a handle held since before a fork shares its
  // offset with the other process's.
  return read_into(fd, std::move(view));
}

namespace {

// The path from the nearest ancestor of `closed` that is open to `closed`,
// and on to `name` below it where one is given; false where a directory on
// the way was reached through a link (only its own lookup follows it).
bool path_from_open_ancestor(const ViewDirectory& closed, std::string_view name, int* ancestor_fd,
                             std::string* path) {
  constexpr int deepest = 256;
  const ViewDirectory* names[deepest];
  int count = 0;
  const ViewDirectory* at = &closed;
  for (; at != nullptr && at->fd < 0; at = at->parent.get()) {
    if (at->reached_through_link || at->parent == nullptr || count == deepest) return false;
    names[count++] = at;
  }
  if (at == nullptr) return false;
  *ancestor_fd = at->fd;
  path->clear();
  while (count > 0) {
    path->append(names[--count]->name_in_parent);
    path->push_back('/');
  }
  path->append(name);
  if (!path->empty() && path->back() == '/') path->pop_back();
  return true;
}

}  // namespace

int ViewCache::open_again(ViewDirectory& directory) {
  if (directory.parent->fd < 0) {
    // In one call from the nearest directory still open, where no link lies
    // on the way: the caller checks that it is the directory read.
    int ancestor_fd;
    std::string path;
    if (path_from_open_ancestor(directory, {}, &ancestor_fd, &path)) {
      int fd = open_directory_below(ancestor_fd, path.c_str());
      if (fd >= 0) return fd;
    }
  }
  int parent_fd = handle(*directory.parent);
  if (parent_fd < 0) return -1;
  return open_directory_at(parent_fd, directory.name_in_parent.c_str(), directory.reached_through_link);
}

int ViewCache::child(const std::shared_ptr<ViewDirectory>& parent, std::string_view host_name, bool through_link,
                     std::shared_ptr<ViewDirectory>* directory, const DirectoryIdentity* expected) {
  KeyView key{parent.get(), host_name};
  if (Held* held = find_held(key, hash_of(key))) {
    ViewDirectory& listing = *held->listing;
    if (expected != nullptr && (listing.device != expected->device || listing.inode != expected->inode)) {
      return ENOENT;
    }
    touch(listing);
    *directory = held->listing;
    return 0;
  }
  std::string name(host_name);
  int fd = -1;
  if (parent->fd < 0 && expected != nullptr && !through_link) {
    // A directory whose identity is known is checked once read: it may be
    // opened from the nearest directory still open, in one call.
    int ancestor_fd;
    std::string path;
    if (path_from_open_ancestor(*parent, name, &ancestor_fd, &path)) fd = open_directory_below(ancestor_fd, path.c_str());
  }
  if (fd < 0) {
    int parent_fd = handle(*parent);
    if (parent_fd < 0) return errno;
    fd = open_directory_at(parent_fd, name.c_str(), through_link);
    if (fd < 0) return errno;
  }
  auto view = std::make_shared<ViewDirectory>();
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
  if (directory.fd >= 0) {
    touch(directory);
    return directory.fd;
  }
  listings_.touch(directory);
  if (directory.parent == nullptr) {
    errno = ENOENT;
    return -1;
  }
  int fd = open_again(directory);
  if (fd < 0) return -1;
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_dev != directory.device || status.st_ino != directory.inode) {
    // Another directory took the name since it was read.
    close(fd);
    errno = ENOENT;
    return -1;
  }
  note_handle(directory, fd);
  make_room(&directory);
  return fd;
}

void ViewCache::forget_listings(const ViewDirectory* keep) {
  while (listings_.size() > limits_.listings || entries_held_ > limits_.entries) {
    ViewDirectory* oldest = oldest_to_let_go(listings_, keep);
    if (oldest == nullptr) return;
    // Whoever still holds the listing opens it again through its parent.
    close_handle(*oldest);
    forget(*oldest);
    KeyView key = key_of(*oldest);
    Held* held = find_held(key, hash_of(key));
    if (held != nullptr && held->listing.get() == oldest) {
      std::shared_ptr<ViewDirectory> last = std::move(held->listing);
      directories_.erase(held);
      last.reset();  // may be the last reference
    }
  }
}

void ViewCache::make_room(const ViewDirectory* keep) {
  while (handles_.size() > limits_.handles) {
    ViewDirectory* oldest = oldest_to_let_go(handles_, keep);
    if (oldest == nullptr) return;
    close_handle(*oldest);
  }
}

#include "dos/host/host_names_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/dos_names.h"
#include "dos/host/host_dos_names.h"

std::string join_host_path(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path.append(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

ViewEntry* ViewDirectory::find(std::string_view dos_name) {
  auto it = std::lower_bound(entries.begin(), entries.end(), dos_name,
                             [](const ViewEntry& e, std::string_view n) { return e.dos_name < n; });
  return it != entries.end() && it->dos_name == dos_name ? &*it : nullptr;
}

ViewEntry* ViewDirectory::find_host_name(std::string_view host_name) {
  auto it = std::lower_bound(by_host_name.begin(), by_host_name.end(), host_name,
                             [this](uint32_t i, std::string_view n) { return entries[i].host_name < n; });
  return it != by_host_name.end() && entries[*it].host_name == host_name ? &entries[*it] : nullptr;
}

const ViewLink* ViewDirectory::find_link(std::string_view upper_name) const {
  auto it = std::lower_bound(links.begin(), links.end(), upper_name,
                             [](const ViewLink& l, std::string_view n) { return l.upper_name < n; });
  return it != links.end() && it->upper_name == upper_name ? &*it : nullptr;
}

std::string ViewDirectory::host_path_of(std::string_view host_name) const {
  return join_host_path(host_path, host_name);
}

namespace {

enum class HostKind { file, directory, link, other };

HostKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return HostKind::file;
  if (S_ISDIR(mode)) return HostKind::directory;
  if (S_ISLNK(mode)) return HostKind::link;
  return HostKind::other;
}

bool kind_of_entry(DIR* dir, const dirent* entry, HostKind* kind) {
  switch (entry->d_type) {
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
      if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
      *kind = kind_of_mode(status.st_mode);
      return true;
    }
    default:
      *kind = HostKind::other;
      return true;
  }
}

struct HostEntry {
  std::string name;
  bool is_directory;
};

}  // namespace

int read_view_directory(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory) {
  DIR* dir = opendir(host_path.c_str());
  if (dir == nullptr) return errno;
  std::vector<HostEntry> found;
  std::vector<ViewLink> links;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    HostKind kind;
    if (!kind_of_entry(dir, entry, &kind)) continue;
    if (kind == HostKind::file || kind == HostKind::directory) {
      found.push_back({std::string(name), kind == HostKind::directory});
    } else if (kind == HostKind::link) {
      links.push_back({dos_upper(name), std::string(name)});
    }
  }
  int read_error = errno;
  closedir(dir);
  if (read_error != 0) return read_error;

  std::sort(found.begin(), found.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  std::vector<std::string_view> host_names;
  host_names.reserve(found.size());
  for (const HostEntry& e : found) host_names.push_back(e.name);
  std::vector<std::string> dos_names = host_dos_names(host_names);

  // Order by DOS name, remembering where each host name went.
  std::vector<uint32_t> by_dos_name;
  by_dos_name.reserve(found.size());
  for (uint32_t i = 0; i < found.size(); ++i) {
    if (!dos_names[i].empty()) by_dos_name.push_back(i);
  }
  std::sort(by_dos_name.begin(), by_dos_name.end(),
            [&](uint32_t a, uint32_t b) { return dos_names[a] < dos_names[b]; });
  auto view = std::make_shared<ViewDirectory>();
  view->host_path = host_path;
  view->entries.resize(by_dos_name.size());
  std::vector<uint32_t> position_of_host(found.size(), UINT32_MAX);
  for (uint32_t position = 0; position < by_dos_name.size(); ++position) {
    uint32_t i = by_dos_name[position];
    ViewEntry& entry = view->entries[position];
    entry.dos_name = std::move(dos_names[i]);
    entry.host_name = std::move(found[i].name);
    entry.is_directory = found[i].is_directory;
    position_of_host[i] = position;
  }
  view->by_host_name.reserve(by_dos_name.size());
  for (uint32_t position : position_of_host) {
    if (position != UINT32_MAX) view->by_host_name.push_back(position);
  }

  std::sort(links.begin(), links.end(), [](const ViewLink& a, const ViewLink& b) {
    return a.upper_name != b.upper_name ? a.upper_name < b.upper_name : a.host_name < b.host_name;
  });
  links.erase(std::unique(links.begin(), links.end(),
                          [](const ViewLink& a, const ViewLink& b) { return a.upper_name == b.upper_name; }),
              links.end());
  view->links = std::move(links);
  *directory = std::move(view);
  return 0;
}

int ViewCache::get(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory) {
  auto it = directories_.find(host_path);
  if (it != directories_.end()) {
    *directory = it->second;
    return 0;
  }
  int error = read_view_directory(host_path, directory);
  if (error == 0) {
    (*directory)->read_number = ++reads_;
    directories_.emplace(host_path, *directory);
  }
  return error;
}

int ViewCache::reread(const std::string& host_path, std::shared_ptr<ViewDirectory>* directory) {
  ++generation_;
  directories_.erase(host_path);
  return get(host_path, directory);
}

void ViewCache::clear() {
  directories_.clear();
  ++generation_;
}

#include "dos/host/host_names_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host/host_codepage.h"
#include "dos/host/host_dos_names.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_mode_rights.h"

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
// The name upper-cased into `dos` where that is a valid 8.3 name of ASCII
// characters (upper-casing a to z changes no name's validity): one pass.
bool own_dos_name(std::string_view name, char (&dos)[12]) {
  if (name.empty() || name.size() > sizeof dos) return false;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '.') {
      if (dot != std::string_view::npos) return false;
      dot = i;
    } else if (!is_dos_name_char(c)) {
      return false;
    }
    dos[i] = dos_upper(c);
  }
  if (dot == std::string_view::npos) return name.size() <= 8;
  size_t extension = name.size() - dot - 1;
  return dot >= 1 && dot <= 8 && extension >= 1 && extension <= 3;
}

bool name_by_upper_case(const std::string& names, const std::vector<HostEntry>& found,
                        std::vector<ViewEntry>& entries) {
  entries.resize(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    std::string_view name(names.data() + found[i].at, found[i].length);
    ViewEntry& entry = entries[i];
    entry = ViewEntry();
    entry.host_at = found[i].at;
    entry.host_length = found[i].length;
    entry.is_directory = found[i].is_directory;
    if (!own_dos_name(name, entry.dos)) return false;
    entry.dos_length = static_cast<uint8_t>(name.size());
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
    // Room for what this block can hold, growing as a vector would: a
    // directory of ten names costs two allocations, one of a million no
    // more copying than growth by doubling.
    auto grow = [](auto& container, size_t more) {
      if (container.capacity() - container.size() < more) {
        container.reserve(std::max(container.capacity() * 2, container.size() + more));
      }
    };
    grow(names, static_cast<size_t>(length));
    grow(found, static_cast<size_t>(length) / (offsetof(dirent64, d_name) + 2) + 1);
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
  // What a large directory reserved beyond its names goes back.
  if (names.capacity() > names.size() + sizeof block) names.shrink_to_fit();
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
  if (cache != nullptr) cache->forget(*this);
  if (fd >= 0) close(fd);
}

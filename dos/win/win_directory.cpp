#include "dos/win/win_directory.h"

#include <algorithm>

#include "dos/dos_names.h"
#include "dos/win/win_text.h"
#include "dos/wildcard.h"

uint8_t WinEntry::dos_attributes() const {
  constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  // Windows gives these bits the values DOS gave them.
  return static_cast<uint8_t>(attributes & kept);
}

bool search_admits(uint16_t search, uint8_t attribute) {
  constexpr uint8_t selective = attr_hidden | attr_system | attr_directory;
  return (attribute & selective & ~search) == 0;
}

std::vector<std::string> dos_names_for(const std::vector<NameSource>& sources) {
  std::vector<std::string> candidates;
  candidates.reserve(sources.size());
  for (const NameSource& source : sources) {
    const std::wstring& name = source.short_name.empty() ? source.host_name : source.short_name;
    bool exact = false;
    std::string converted = to_code_page(upper_wide(name), '_', &exact);
    // A character the code page lacks reads as '_' in an alias, yet the name
    // is no valid 8.3 name: a leading dot makes it invalid, and an alias is
    // made without leading dots, so it comes out as if the dot were not there.
    if (!exact) converted.insert(converted.begin(), '.');
    candidates.push_back(std::move(converted));
  }
  std::vector<std::string_view> views(candidates.begin(), candidates.end());
  return assign_dos_names(views);
}

std::wstring join_win_path(std::wstring_view directory, std::wstring_view name) {
  std::wstring path(directory);
  if (path.empty() || path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

std::wstring WinDirectory::path_of(const WinEntry& entry) const { return join_win_path(host_path, entry.host_name); }

std::vector<const WinEntry*> WinDirectory::find(std::string_view name, uint16_t admitted) const {
  std::vector<const WinEntry*> found;
  auto admits = [admitted](const WinEntry& entry) { return search_admits(admitted, entry.dos_attributes()); };
  auto exact = std::lower_bound(entries.begin(), entries.end(), name,
                                [](const WinEntry& e, std::string_view n) { return e.dos_name < n; });
  if (exact != entries.end() && exact->dos_name == name && admits(*exact)) {
    found.push_back(&*exact);
    return found;
  }
  std::string upper_page = upper_code_page(name);
  // A file list holds bytes as they stand: UTF-8 ones find the name too.
  std::string upper_bytes = upper_utf8(name);
  for (const WinEntry& entry : entries) {
    if (admits(entry) && (entry.upper_code_page_name == upper_page ||
                          (!upper_bytes.empty() && entry.upper_utf8_name == upper_bytes))) {
      found.push_back(&entry);
    }
  }
  if (!found.empty()) return found;
  for (const WinEntry& entry : entries) {
    if (admits(entry) && dos_name_matches(name, entry.dos_name)) found.push_back(&entry);
  }
  return found;
}

const WinEntry* WinDirectory::find_first_of(std::string_view name, uint16_t admitted) const {
  std::vector<const WinEntry*> found = find(name, admitted);
  return found.empty() ? nullptr : found.front();
}

const WinEntry* WinDirectory::find_host_name(std::wstring_view host_name) const {
  for (const WinEntry& entry : entries) {
    if (CompareStringOrdinal(entry.host_name.data(), static_cast<int>(entry.host_name.size()), host_name.data(),
                             static_cast<int>(host_name.size()), TRUE) == CSTR_EQUAL) {
      return &entry;
    }
  }
  return nullptr;
}

namespace {

bool is_link(const WIN32_FIND_DATAW& data) {
  // Name surrogates (symbolic links, junctions, mount points) stand for
  // another entry; other reparse points (deduplicated or cloud files) are
  // the file itself.
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(data.dwReserved0);
}

WinEntry entry_of(const WIN32_FIND_DATAW& data) {
  WinEntry entry;
  entry.host_name = data.cFileName;
  entry.attributes = data.dwFileAttributes;
  entry.creation_time = data.ftCreationTime;
  entry.last_write_time = data.ftLastWriteTime;
  entry.size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  std::wstring upper = upper_wide(entry.host_name);
  entry.upper_code_page_name = to_code_page(upper, '\x7F');
  entry.upper_utf8_name = to_utf8(upper);
  return entry;
}

}  // namespace

DWORD read_win_directory(const std::wstring& host_path, bool is_root, std::shared_ptr<WinDirectory>* directory) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW(join_win_path(host_path, L"*").c_str(), FindExInfoStandard, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // An empty root has nothing at all to enumerate, not even dots.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) return error;
  }
  auto view = std::make_shared<WinDirectory>();
  view->host_path = host_path;
  view->is_root = is_root;
  std::vector<WinEntry> found;
  std::vector<NameSource> sources;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = data.cFileName;
      if (name == L"." || name == L"..") {
        if (!view->is_root) {
          view->dot_entries.push_back(entry_of(data));
          view->dot_entries.back().dos_name = to_code_page(name, '\x7F');
        }
        continue;
      }
      if (is_link(data)) continue;
      found.push_back(entry_of(data));
      sources.push_back({found.back().host_name, data.cAlternateFileName});
    } while (FindNextFileW(search, &data));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return error;
  }
  std::sort(view->dot_entries.begin(), view->dot_entries.end(),
            [](const WinEntry& a, const WinEntry& b) { return a.host_name.size() < b.host_name.size(); });

  // Names are given out in ascending order of the host names, so that the
  // same directory always gives the same aliases.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return found[a].host_name < found[b].host_name; });
  std::vector<NameSource> ordered_sources;
  ordered_sources.reserve(order.size());
  for (size_t i : order) ordered_sources.push_back(std::move(sources[i]));
  std::vector<std::string> names = dos_names_for(ordered_sources);
  for (size_t k = 0; k < order.size(); ++k) {
    if (names[k].empty()) continue;
    WinEntry& entry = found[order[k]];
    entry.dos_name = std::move(names[k]);
    view->entries.push_back(std::move(entry));
  }
  std::sort(view->entries.begin(), view->entries.end(),
            [](const WinEntry& a, const WinEntry& b) { return a.dos_name < b.dos_name; });
  *directory = std::move(view);
  return ERROR_SUCCESS;
}

DWORD WinDirectoryCache::get(const std::wstring& host_path, std::shared_ptr<WinDirectory>* directory) {
  auto it = directories_.find(host_path);
  if (it != directories_.end()) {
    *directory = it->second;
    return ERROR_SUCCESS;
  }
  return reread(host_path, directory);
}

DWORD WinDirectoryCache::reread(const std::wstring& host_path, std::shared_ptr<WinDirectory>* directory) {
  DWORD error = read_win_directory(host_path, host_path == root_, directory);
  if (error == ERROR_SUCCESS) {
    directories_[host_path] = *directory;
  } else {
    directories_.erase(host_path);
  }
  return error;
}

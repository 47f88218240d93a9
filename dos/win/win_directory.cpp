/*
 * Reads a Windows directory into a snapshot that can be searched by DOS name, and keeps such
 * snapshots by host path. An enumeration collects the raw records, drops links, gives out the DOS
 * names in one go and sorts the entries by them, an order the binary search in find() relies on.
 * The cache hands out shared snapshots: get() may return an old one, while reread() replaces it.
 * Entry pointers from a lookup point into the snapshot, so a caller must hold its shared_ptr for
 * as long as it uses them.
 */
#include "dos/win/win_directory.h"

#include <algorithm>

#include "dos/dos_names.h"
#include "dos/win/win_codepage.h"
#include "dos/wildcard.h"

uint8_t WinEntry::dos_attributes() const {
  constexpr DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;
  // Windows gives these bits the values DOS gave them.
  return static_cast<uint8_t>(attributes & kept);
}

// Only the hidden, system and directory bits can keep an entry out; read-only and archive never
// do. Attribute 0x22 (archive, hidden) with search 0 leaves 0x02 and is refused; with search 0x02
// nothing is left and it is admitted.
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
    candidates.push_back(to_code_page(upper_wide(name), lacking_character, &exact));
  }
  // The views point into candidates, which must stay unchanged until the names are assigned.
  std::vector<std::string_view> views(candidates.begin(), candidates.end());
  dos_code_page();  // chooses the page, and the tables with it
  return assign_dos_names(views, active_code_page());
}

std::wstring join_win_path(std::wstring_view directory, std::wstring_view name) {
  std::wstring path(directory);
  // A drive root already ends in a backslash and other directories do not: "\\?\C:\" and "DIR"
  // give "\\?\C:\DIR", and that with "A" gives "\\?\C:\DIR\A".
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
  // An exact name that the search does not admit does not end the lookup; the wider passes below
  // still run.
  if (exact != entries.end() && exact->dos_name == name && admits(*exact)) {
    found.push_back(&*exact);
    return found;
  }
  std::string upper_page = upper_code_page(name);
  // A file list holds bytes as they stand: UTF-8 ones find the name too.
  std::string upper_bytes = upper_utf8(name);
  // The entries are sorted by DOS name, so host names need a full scan. It comes before DOS
  // matching so that ALL.HTML reaches the file of that long name rather than ALL.HTM. The empty
  // check keeps an empty upper_bytes from equalling an entry whose own UTF-8 name is empty.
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
    // The lengths are passed because a string_view need not end in a null; TRUE asks for a
    // comparison that ignores case.
    if (CompareStringOrdinal(entry.host_name.data(), static_cast<int>(entry.host_name.size()), host_name.data(),
                             static_cast<int>(host_name.size()), TRUE) == CSTR_EQUAL) {
      return &entry;
    }
  }
  return nullptr;
}

namespace {

uint64_t ticks_of(const LARGE_INTEGER& time) { return static_cast<uint64_t>(time.QuadPart); }

FILETIME filetime_of(const LARGE_INTEGER& time) {
  return {static_cast<DWORD>(ticks_of(time) & 0xFFFFFFFFu), static_cast<DWORD>(ticks_of(time) >> 32)};
}

// Name surrogates (symbolic links, junctions, mount points) stand for
// another entry; other reparse points (deduplicated or cloud files) are the
// file itself.  For a reparse point the record's EA size is its tag.
bool is_link(const FILE_ID_BOTH_DIR_INFO& record) {
  return (record.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(record.EaSize);
}

WinEntry entry_of(const FILE_ID_BOTH_DIR_INFO& record, DWORD volume) {
  WinEntry entry;
  // FileNameLength counts bytes and the name has no terminating null: 24 bytes are 12 characters.
  entry.host_name.assign(record.FileName, record.FileNameLength / sizeof(wchar_t));
  entry.attributes = record.FileAttributes;
  entry.last_write_time = filetime_of(record.LastWriteTime);
  entry.size = static_cast<uint64_t>(record.EndOfFile.QuadPart);
  entry.volume = volume;
  entry.file_id = static_cast<uint64_t>(record.FileId.QuadPart);
  // The upper-cased forms are made once here, so that find() can compare them with plain equality.
  std::wstring upper = upper_wide(entry.host_name);
  entry.upper_code_page_name = to_code_page(upper, '\x7F');
  entry.upper_utf8_name = to_utf8(upper);
  return entry;
}

// Closes a handle on every way out.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() { CloseHandle(handle); }
};

}  // namespace

// *directory is assigned only at the very end, so a failed read leaves the caller's pointer as it
// was.
DWORD read_win_directory(const std::wstring& host_path, bool is_root, std::shared_ptr<WinDirectory>* directory) {
  // One enumeration through a handle on the directory gives every entry's
  // short name and file ID with its attributes and stamps: a change can then
  // tell the entry it reaches from one put in its place since.
  HANDLE handle = CreateFileW(host_path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  HandleCloser closer{handle};
  BY_HANDLE_FILE_INFORMATION info;
  // The return value is taken before closer's destructor runs, so CloseHandle cannot change the
  // error reported.
  if (!GetFileInformationByHandle(handle, &info)) return GetLastError();
  // With FILE_FLAG_BACKUP_SEMANTICS the open succeeds on a plain file too, so the kind has to be
  // checked here.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  auto view = std::make_shared<WinDirectory>();
  view->host_path = host_path;
  view->is_root = is_root;
  std::vector<WinEntry> found;
  std::vector<NameSource> sources;
  // The records hold 64-bit fields and need the 8-byte alignment. Being static, the buffer stays
  // off the stack but is shared between calls, so one enumeration must end before another begins.
  alignas(8) static unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS query = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(handle, query, buffer, sizeof buffer)) {
      DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return error;
    }
    // The first query restarts the enumeration and the later ones continue it; without this switch
    // the loop would get the first batch again and again.
    query = FileIdBothDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto& record = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      std::wstring_view name(record.FileName, record.FileNameLength / sizeof(wchar_t));
      if (name == L"." || name == L"..") {
        if (!is_root) {
          view->dot_entries.push_back(entry_of(record, info.dwVolumeSerialNumber));
          // The dot entries bypass dos_names_for, so their DOS names are set by hand.
          view->dot_entries.back().dos_name = name == L"." ? "." : "..";
        }
      } else if (!is_link(record)) {
        // found and sources grow together: the same index means the same file in both.
        found.push_back(entry_of(record, info.dwVolumeSerialNumber));
        sources.push_back({found.back().host_name,
                           std::wstring(record.ShortName, static_cast<size_t>(record.ShortNameLength) / sizeof(wchar_t))});
      }
      // NextEntryOffset counts from the current record, and 0 marks the last one in this batch.
      if (record.NextEntryOffset == 0) break;
      offset += record.NextEntryOffset;
    }
  }
  // Sorting by length puts "." before "..".
  std::sort(view->dot_entries.begin(), view->dot_entries.end(),
            [](const WinEntry& a, const WinEntry& b) { return a.host_name.size() < b.host_name.size(); });

  // Names are given out in ascending order of the host names, so that the
  // same directory always gives the same aliases.
  std::vector<size_t> order(found.size());
  // Indices are sorted instead of the entries. If found holds zeta, alpha, then order is 1, 0, and
  // names[0] belongs to found[1].
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return found[a].host_name < found[b].host_name; });
  std::vector<NameSource> ordered_sources;
  ordered_sources.reserve(order.size());
  for (size_t i : order) ordered_sources.push_back(std::move(sources[i]));
  std::vector<std::string> names = dos_names_for(ordered_sources);
  for (size_t k = 0; k < order.size(); ++k) {
    // An entry that got no DOS name is left out of the view, so no lookup can reach it.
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

// Gives the remembered view without asking Windows whether the directory has changed since; a
// caller that needs the present state uses reread().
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
    // The old view is replaced, not altered, so a search that still holds it keeps valid entries.
    directories_[host_path] = *directory;
  } else {
    // After a failure the old view is dropped too, so that the next get() reads the directory
    // afresh.
    directories_.erase(host_path);
  }
  return error;
}

// The DOS view of a Windows directory: its entries with their DOS names, as
// one enumeration of the directory gives them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"

// A file or directory, as the enumeration found it.
struct WinEntry {
  std::string dos_name;
  std::wstring host_name;
  std::string upper_code_page_name;  // the host name upper-cased, in the code page
  std::string upper_utf8_name;       // the host name upper-cased, in UTF-8
  DWORD attributes = 0;              // Windows' own
  FILETIME last_write_time{};
  uint64_t size = 0;
  DWORD volume = 0;      // the serial number of its volume
  uint64_t file_id = 0;  // its file index there

  bool is_directory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // The attribute byte a search reports: A, S, H, R and the directory bit.
  uint8_t dos_attributes() const;
};

// Where a name may come from: the host name in the code page when every
// character has its byte there, else marked so that it can only be an alias.
struct NameSource {
  std::wstring host_name;
  std::wstring short_name;  // empty where the volume keeps none
};

// The DOS names of one directory's entries, in the order given (ascending
// host names): the short name where there is one, else the host name when it
// is a valid 8.3 name in the code page, else an alias that no other entry
// holds.
std::vector<std::string> dos_names_for(const std::vector<NameSource>& sources);

struct WinDirectory {
  std::wstring host_path;        // "\\?\C:\" or "\\?\C:\DIR", no backslash at the end but the root's
  bool is_root = false;
  std::vector<WinEntry> entries;  // ascending DOS names
  // "." and ".." as the enumeration gave them (not in the root).
  std::vector<WinEntry> dot_entries;

  // The entries that a name without wildcards finds among those that
  // `admitted` lets through, in DOS-name order: the one whose DOS name it
  // is; else those whose host name it is (both upper-cased, the host name
  // in the code page or as its UTF-8 bytes); else those that DOS matching
  // finds.
  std::vector<const WinEntry*> find(std::string_view name, uint16_t admitted) const;
  // The first that find() gives, or null.
  const WinEntry* find_first_of(std::string_view name, uint16_t admitted) const;
  // The entry named `host_name`, compared as Windows compares file names.
  const WinEntry* find_host_name(std::wstring_view host_name) const;
  std::wstring path_of(const WinEntry& entry) const;
};

// True when a search with attributes `search` reports an entry with the
// attribute byte `byte`: hidden, system and directory entries only when asked.
bool search_admits(uint16_t search, uint8_t attribute);

// Enumerates the directory at `host_path`, the root of its drive when
// `is_root`.  Returns ERROR_SUCCESS or the Windows error of the failure.
// Links (symbolic links, junctions, mount points) are left out: they are
// never followed.
DWORD read_win_directory(const std::wstring& host_path, bool is_root, std::shared_ptr<WinDirectory>* directory);

// Every directory of one drive read during the run, by host path.
class WinDirectoryCache {
 public:
  explicit WinDirectoryCache(std::wstring root) : root_(std::move(root)) {}
  DWORD get(const std::wstring& host_path, std::shared_ptr<WinDirectory>* directory);
  DWORD reread(const std::wstring& host_path, std::shared_ptr<WinDirectory>* directory);

 private:
  std::wstring root_;
  std::unordered_map<std::wstring, std::shared_ptr<WinDirectory>> directories_;
};

std::wstring join_win_path(std::wstring_view directory, std::wstring_view name);

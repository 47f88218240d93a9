// How the DOS names of a path find the entries of the view: what the host
// directory drive's path resolution and its searches share.
#pragma once

#include <cerrno>
#include <string_view>

#include "dos/dos.h"
#include "dos/host/host_dos_names.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_names_view.h"
#include "dos/wildcard.h"

namespace host_view_lookup {

// A directory that is missing, is no directory, or is a link where a
// directory was read, is a path not found.
inline DosError directory_error(int host_errno) {
  if (host_errno == ENOENT || host_errno == ENOTDIR || host_errno == ELOOP) {
    return dos_error::path_not_found;
  }
  return dos_error_from_errno(host_errno);
}

// By a loop: find_first_of makes a call for every character of the name.
inline bool has_wildcard(std::string_view name) {
  for (char c : name) {
    if (c == '?' || c == '*') return true;
  }
  return false;
}

// A name typed as Windows finds it: the host name, both sides upper-cased
// by the code page, the host name converted or as its bytes stand.
inline bool is_host_name_of(const ViewDirectory& directory, const ViewEntry& entry, std::string_view name) {
  return host_is_long_name(directory.host_name_view(entry), name);
}

// The entry a name without wildcards stands for, among those `admits`
// takes: the one whose DOS name it is; else the first, in DOS-name order,
// whose host name it is; else the first it matches as DOS matches a name.
template <typename Admits>
ViewEntry* look_up_name(ViewDirectory& directory, std::string_view name, Admits admits) {
  ViewEntry* exact = directory.find(name);
  if (exact != nullptr && admits(*exact)) return exact;
  for (ViewEntry& entry : directory.entries) {
    if (is_host_name_of(directory, entry, name) && admits(entry)) return &entry;
  }
  for (ViewEntry& entry : directory.entries) {
    if (dos_name_matches(name, entry.dos_name()) && admits(entry)) return &entry;
  }
  return nullptr;
}

}  // namespace host_view_lookup

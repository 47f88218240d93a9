// DOS names of host entries: host names converted to the code page, then
// named by the shared rules of dos/dos_names.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The DOS names of one directory's entries, `host_names` in ascending byte
// order; result[i] is the DOS name of host_names[i] (empty when none is left).
std::vector<std::string> host_dos_names(const std::vector<std::string_view>& host_names);

// True when `wanted` (a name as the program gives it, in the code page, with
// no wildcards) is the long name of the entry whose host name is `host_name`:
// both upper-cased by the active code page, the host name taken converted to
// the code page or as its bytes stand.
bool host_is_long_name(std::string_view host_name, std::string_view wanted);

#include "dos/host/host_reported_directories.h"

#include <cstring>
#include <functional>

size_t ReportedDirectories::KeyHash::operator()(const Key& key) const {
  uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the fields
  auto mix = [&hash](const void* bytes, size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ at[i]) * 1099511628211ULL;
  };
  mix(&key.in.device, sizeof key.in.device);
  mix(&key.in.inode, sizeof key.in.inode);
  mix(key.dos, sizeof key.dos);
  return static_cast<size_t>(hash);
}

bool ReportedDirectories::make_key(const ViewDirectory& in, std::string_view dos_name, Key* key) {
  if (dos_name.empty() || dos_name.size() > sizeof key->dos) return false;
  key->in = {in.device, in.inode};
  std::memset(key->dos, 0, sizeof key->dos);
  std::memcpy(key->dos, dos_name.data(), dos_name.size());
  return true;
}

void ReportedDirectories::note(const ViewDirectory& in, const ViewEntry& entry, DirectoryIdentity identity) {
  Key key;
  if (!make_key(in, entry.dos_name(), &key)) return;
  std::string_view name = in.host_name_view(entry);
  Reported& reported = reported_[key];
  if (reported.name_length != name.size() || host_name(reported) != name) {
    reported.name_at = static_cast<uint32_t>(names_.size());
    reported.name_length = static_cast<uint16_t>(name.size());
    names_.append(name);
  }
  reported.identity = identity;
}

const ReportedDirectories::Reported* ReportedDirectories::find(const ViewDirectory& in,
                                                               std::string_view dos_name) const {
  if (reported_.empty()) return nullptr;
  Key key;
  if (!make_key(in, dos_name, &key)) return nullptr;
  auto it = reported_.find(key);
  return it != reported_.end() ? &it->second : nullptr;
}

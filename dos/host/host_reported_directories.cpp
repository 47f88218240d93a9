/*
 * Turns a parent directory's device and inode plus a DOS name into a fixed-size key, under which
 * note() stores an identity and find() looks it up. Host names are appended to one shared string;
 * records hold offsets into it, which stay good when the string moves.
 */
#include "dos/host/host_reported_directories.h"

#include <cstring>
#include <cstdint>

size_t ReportedDirectories::hash_of(const Key& key) {
  // A word at a time: every directory of a walk is looked up here.
  auto mix = [](uint64_t hash, uint64_t word) {
    hash ^= word + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
    return hash * 0xFF51AFD7ED558CCDu;
  };
  uint64_t name_high;
  uint32_t name_low;
  std::memcpy(&name_high, key.dos, sizeof name_high);
  std::memcpy(&name_low, key.dos + sizeof name_high, sizeof name_low);
  uint64_t hash = mix(static_cast<uint64_t>(key.in.device), static_cast<uint64_t>(key.in.inode));
  hash = mix(hash, name_high);
  hash = mix(hash, name_low);
  return static_cast<size_t>(hash ^ (hash >> 29));
}

// Zero padding makes equal names equal in all twelve bytes, as both the hash and the comparison
// read them whole. An empty or longer name gets no key: note() then drops it and find() returns
// null.
bool ReportedDirectories::make_key(const ViewDirectory& in, std::string_view dos_name, Key* key) {
  if (dos_name.empty() || dos_name.size() > sizeof key->dos) return false;
  key->in = {in.device, in.inode};
  std::memset(key->dos, 0, sizeof key->dos);
  std::memcpy(key->dos, dos_name.data(), dos_name.size());
  return true;
}

ReportedDirectories::Entry* ReportedDirectories::find_entry(const Key& key, size_t hash) const {
  return reported_.find(hash, [&](const Entry& entry) { return entry.hash == hash && entry.key == key; });
}

void ReportedDirectories::note(const ViewDirectory& in, const ViewEntry& entry, DirectoryIdentity identity) {
  Key key;
  if (!make_key(in, entry.dos_name(), &key)) return;
  std::string_view name = in.host_name_view(entry);
  size_t hash = hash_of(key);
  Entry* held = find_entry(key, hash);
  if (held == nullptr) held = &reported_.insert(Entry{key, Reported(), hash, true});
  Reported& reported = held->reported;
  // A new record has length 0, so its name is appended; the same name reported again adds nothing.
  // The offset must be taken before the append.
  if (reported.name_length != name.size() || host_name(reported) != name) {
    reported.name_at = static_cast<uint32_t>(names_.size());
    reported.name_length = static_cast<uint16_t>(name.size());
    names_.append(name);
  }
  reported.identity = identity;
}

const ReportedDirectories::Reported* ReportedDirectories::find(const ViewDirectory& in,
                                                               std::string_view dos_name) const {
  if (reported_.size() == 0) return nullptr;
  Key key;
  if (!make_key(in, dos_name, &key)) return nullptr;
  Entry* held = find_entry(key, hash_of(key));
  return held != nullptr ? &held->reported : nullptr;
}

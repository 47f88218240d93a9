// A drive whose files are a host directory tree, seen through the DOS view:
// 8.3 names, no links, FIFOs, sockets or devices.
//
// Every directory is reached through handles: from the drive's root handle
// (or the handle on the working directory) one name at a time, without
// following a link (on the host's root drive a link that a path names by
// its upper-cased host name is followed, once, when the path is resolved).
// A file's steps work from its directory's handle and check that the entry
// they reach is the one the search found before anything is written.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/drive.h"
#include "dos/host/host_handles.h"
#include "dos/host/host_names_view.h"
#include "dos/host/host_reported_directories.h"
#include "dos/wildcard.h"

class HostDirectoryDrive final : public Drive {
 public:
  // `root` is the host directory that is the drive's root.  With
  // `follows_working_directory` (the host's root drive) the drive's current
  // directory is the process's working directory, and links that a path
  // names are followed; otherwise the current directory is the root and no
  // link is ever followed, so that nothing outside the root is reached.
  explicit HostDirectoryDrive(std::string root, bool follows_working_directory = true);
  ~HostDirectoryDrive() override;

  DosError current_directory(std::string* dos_path) override;
  DosError find_first(std::string_view path, uint16_t search_attributes, FindRecord* record) override;
  DosError find_next(FindRecord* record) override;
  DosError open_file(std::string_view path, uint8_t mode, int* file) override;
  DosError close_file(int file) override;
  DosError read_file(int file, uint8_t* buffer, uint16_t count, uint16_t* bytes_read) override;
  DosError set_file_date_time(int file, DosStamp stamp) override;
  DosError begin_change(std::string_view path, bool clear) override;
  DosError open_change_file(std::string_view path, uint8_t mode, int* file) override;
  DosError finish_change(std::string_view path, uint8_t attributes) override;
  void put_back_change() override;

  // What the current directory reads as when the working directory has no
  // DOS view (removed, or below a directory that cannot be read): a path
  // that names nothing, deep enough that no run of dots within the program's
  // 79 characters climbs out of it to the root.
  static const char* const unknown_directory;

 private:
  struct Search {
    uint32_t serial = 0;
    std::shared_ptr<ViewDirectory> directory;
    int fd = -1;
    std::string pattern;
    DosPattern matcher;
    uint16_t attributes = 0;
    bool root = false;
    long next = 0;  // -2 and -1: the entries "." and ".."; then `entries`
    // A name without wildcards that a step before DOS matching found: the
    // entries it stands for, in DOS-name order.
    bool restricted = false;
    std::vector<uint32_t> only;
    size_t only_next = 0;
    // What the lookup of that name read of the first entry it admitted, so
    // that the search reports it without asking the host again.
    uint32_t read_index = UINT32_MAX;
    FoundState read_state;
    EntryHandle read_handle;
  };

  // What the searches of one directory reported of its files, by entry: a
  // search of the same directory again (the walk of /S looks for the
  // subdirectories right after the files) reports them without asking the
  // host, while the run has not stood still since (see host_staleness.h), the
  // directory's modification and change times are the ones it had (a file
  // put in another's place, made or removed, changes them), and nothing of
  // ours has changed them but as noted here.  It pays on /S: 8.26 system
  // calls a file without it, 5.27 with it (bench/RESULTS.md).
  // The entry is reported with the inode it was found as (its device is
  // the directory's), so that a change can tell it is still that file.
  struct SeenFile {
    uint32_t size = 0;
    DosStamp stamp{};
    uint32_t inode_low = 0;  // in two halves: twenty bytes an entry
    uint32_t inode_high = 0;
    uint16_t staleness = 0;  // the low bits of host_staleness()
    uint8_t byte = 0;
    bool known = false;
    ino_t inode() const { return static_cast<ino_t>(static_cast<uint64_t>(inode_high) << 32 | inode_low); }
  };
  static_assert(sizeof(SeenFile) == 20);
  SeenFile* seen_file(const std::shared_ptr<ViewDirectory>& directory, const ViewEntry* entry);
  // The files open through this drive: the entry each was opened as, and
  // its modification time then, which the stamps keep where asked to.
  struct OpenedFile {
    int fd = -1;
    std::shared_ptr<ViewDirectory> directory;
    const ViewEntry* entry = nullptr;
    timespec modification_time{};
    EntryHandle handle;  // for the step "open" of a change: the change's handle
  };
  OpenedFile* opened_file(int fd);

  // The found state of `entry` when it is the one the last search returned,
  // else a state that knows nothing.
  const FoundState& found_state_for(const ViewDirectory* directory, const ViewEntry* entry);

  DosError resolve_directory(std::string_view directory_part, std::shared_ptr<ViewDirectory>* directory);
  // For an absolute directory part: the directory it shares with the one
  // resolved last (an ancestor of it, or that one) and the part below it.
  bool start_from_last_directory(std::string_view part, std::shared_ptr<ViewDirectory>* start,
                                 std::string_view* rest);
  DosError find_entry(std::string_view path, std::shared_ptr<ViewDirectory>* directory, ViewEntry** entry);
  DosError open_entry(std::string_view path, uint8_t mode, bool of_change, int* file);
  DosError next_match(FindRecord* record);
  bool admitted_by_search(const ViewEntry& entry);
  void restrict_to_name();
  void end_search();
  // The view of the working directory, read again when the process has
  // moved to another one; null when it has no view.
  std::shared_ptr<ViewDirectory> working_directory();
  // Learns the working directory's DOS path; returns its view only where no
  // listing of its own is needed (the root, a drive that does not follow it).
  std::shared_ptr<ViewDirectory> refresh_working_directory();
  std::shared_ptr<ViewDirectory> working_view();

  // Whether `directory` lies on a read-only mount: asked of the host once
  // a mount where its id is known, else once a directory.
  bool on_read_only_mount_of(ViewDirectory& directory, int directory_fd);

  std::string root_path_;
  int root_fd_ = -1;
  int root_error_ = 0;
  bool follows_working_directory_;
  ViewCache cache_;
  std::unordered_map<uint64_t, bool> read_only_mounts_;
  ReportedDirectories reported_;
  Search search_;
  // What the search saw of the entry it returned last.  Only that one is
  // kept: a change follows the search of its file, and a hundred thousand
  // states kept for entries long passed would cost memory and save nothing.
  struct LastFound {
    std::shared_ptr<ViewDirectory> directory;
    ViewEntry* entry = nullptr;
    FoundState state;
    // The handle the search read the entry through, for the change that
    // follows; closed when the search goes on without one.
    EntryHandle handle;
  };
  LastFound last_found_;
  // A change followed a search: from then on the search reads each file
  // through a handle on it, which the change takes over (a listing opens
  // nothing).
  bool changes_follow_ = false;
  // The status and value of `entry` of the search, read through a handle
  // where changes follow; false where it is to be passed over (gone, or
  // something else holds its name).
  bool read_found_entry(ViewDirectory& directory, const ViewEntry& entry, FoundState* found, EntryHandle* handle);
  void drop_search_handle();
  std::shared_ptr<ViewDirectory> seen_directory_;
  std::vector<SeenFile> seen_;
  // The directory's times when seen_ was begun; seen_ is begun again when
  // they are not the directory's times at a search's start.
  timespec seen_directory_modified_{};
  timespec seen_directory_changed_{};
  std::vector<OpenedFile> opened_;
  FoundState unknown_found_;
  uint32_t last_serial_ = 0;
  // The entry that a path from the root named last: the steps on one file
  // name it four to six times.  It holds while the view cache's generation
  // is the one it was found in (a listing read again or let go moves it on).
  // With the last drive path (drive_calls.cpp) it took processor time for
  // stamping 100,000 files from 1.47-1.65 s to 1.29-1.33 s (bench/RESULTS.md).
  struct LastNamedEntry {
    std::string path;
    std::shared_ptr<ViewDirectory> directory;
    ViewEntry* entry = nullptr;
    uint64_t generation = 0;
  };
  LastNamedEntry last_named_;
  // The directory part resolved last, so that the calls on one file after
  // another in the same directory look up nothing but the name; a path in
  // another directory is resolved from the part it shares with it.  It holds
  // as the last entry does, by the cache's generation.
  struct LastResolvedDirectory {
    std::string part;
    std::shared_ptr<ViewDirectory> directory;
    uint64_t generation = 0;
    bool plain = false;  // its part named no "." or ".."
  };
  LastResolvedDirectory last_resolved_;
  // The working directory: its identity, its view (held through a handle
  // opened on it, whatever is renamed above it) and its DOS path.
  bool working_known_ = false;
  dev_t working_device_ = 0;
  ino_t working_inode_ = 0;
  std::shared_ptr<ViewDirectory> working_view_;  // made when first needed
  int working_fd_ = -1;
  std::shared_ptr<ViewDirectory> working_parent_;
  std::string working_name_;
  std::string working_host_path_;
  std::string working_dos_path_;
};

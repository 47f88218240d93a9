/*
 * Changes one file's attributes in two steps through a single open handle, so that a half-done
 * change can be put back. begin_attribute_change opens the entry, checks that it is the one the
 * search found and records its attributes in `pending`; finish_attribute_change writes the wanted
 * bits, or win_settle_pending_change restores the found ones. A successful begin returns with
 * change_lock still held, and end_change releases it, so both steps must run on the same thread.
 */
#include "dos/win/win_attribute_change.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "dos/win/win_errors.h"

namespace {

constexpr DWORD changeable_bits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Held by the thread that makes a change from "clear" to its end; the
// control handler takes it to wait until no file is half changed.
std::recursive_mutex change_lock;

// Apart from `active`, which is atomic so that it can be read without waiting, the fields belong
// to whoever holds change_lock. `handle` is owned from a successful begin until end_change closes
// it.
struct PendingChange {
  std::atomic<bool> active{false};
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring host_path;
  FileIdentity identity;
  DWORD found_attributes = 0;
  DWORD current_attributes = 0;
  uint8_t reported = 0;
};
PendingChange pending;

// The bits that a change may carry over; the others (directory, reparse
// point, compression, ...) are the file system's to keep.
constexpr DWORD settable_bits = changeable_bits | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Only the attributes are set: zero times in the record leave every stamp.
bool set_attributes_by_handle(HANDLE handle, DWORD attributes) {
  // Windows takes zero attributes to mean "leave them alone", so an empty set has to be written as
  // FILE_ATTRIBUTE_NORMAL. A plain directory (10h), for example, masks down to 0 and is sent as
  // 80h.
  FILE_BASIC_INFO basic{};
  attributes &= settable_bits;
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Restores nothing itself. The unlock pairs with the lock() in begin_attribute_change, not with a
// caller's lock_guard, which still holds its own level.
void end_change() {
  CloseHandle(pending.handle);
  pending.handle = INVALID_HANDLE_VALUE;
  pending.host_path.clear();
  pending.active.store(false);
  change_lock.unlock();
}

}  // namespace

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 100000002h.
  return {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

DosError open_found_entry(const std::wstring& host_path, const FoundEntry& found, DWORD access, DWORD share,
                          HANDLE* handle, BY_HANDLE_FILE_INFORMATION* info) {
  // Without backup semantics a directory could not be opened.
  HANDLE opened = CreateFileW(host_path.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return last_dos_error();
  if (!GetFileInformationByHandle(opened, info)) {
    // The error is read before CloseHandle, which may overwrite it.
    DosError error = last_dos_error();
    CloseHandle(opened);
    return error;
  }
  constexpr DWORD kind_bits = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  bool same_entry;
  if (found.identity.index != 0) {
    same_entry = identity_of(*info) == found.identity;
  } else {
    // Some file systems list no file IDs: what the search saw must still hold.
    uint64_t size = static_cast<uint64_t>(info->nFileSizeHigh) << 32 | info->nFileSizeLow;
    same_entry = info->ftLastWriteTime.dwLowDateTime == found.last_write_time.dwLowDateTime &&
                 info->ftLastWriteTime.dwHighDateTime == found.last_write_time.dwHighDateTime && size == found.size;
  }
  // The XOR leaves a bit where the two sides differ, so a file that has become a directory or a
  // link is refused even when its identity or its time and size agree.
  if (!same_entry || ((info->dwFileAttributes ^ found.attributes) & kind_bits) != 0 ||
      GetFileType(opened) != FILE_TYPE_DISK) {
    CloseHandle(opened);
    return dos_error::file_not_found;
  }
  *handle = opened;
  return dos_error::none;
}

bool win_change_in_progress() { return pending.active.load(); }

// The lock is recursive because the thread that began the change already holds it when it comes
// here, as finish_attribute_change does on failure.
void win_settle_pending_change() {
  std::lock_guard<std::recursive_mutex> hold(change_lock);
  if (!pending.active.load()) return;
  if (pending.current_attributes != pending.found_attributes) {
    set_attributes_by_handle(pending.handle, pending.found_attributes);
  }
  end_change();
}

DosError begin_attribute_change(const std::wstring& host_path, const FoundEntry& found, bool make_writable) {
  win_settle_pending_change();  // one change at a time
  change_lock.lock();
  HANDLE handle;
  BY_HANDLE_FILE_INFORMATION info;
  DosError error = open_found_entry(host_path, found, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle, &info);
  if (error != dos_error::none) {
    change_lock.unlock();
    return error;
  }
  pending.handle = handle;
  pending.host_path = host_path;
  pending.identity = identity_of(info);
  pending.found_attributes = info.dwFileAttributes;
  pending.current_attributes = info.dwFileAttributes;
  pending.reported = found.byte;
  pending.active.store(true);
  // If clearing fails nothing was changed, so end_change is enough and no restore is needed.
  if (make_writable && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    DWORD writable = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (!set_attributes_by_handle(handle, writable)) {
      error = last_dos_error();
      end_change();
      return error;
    }
    pending.current_attributes = writable;
  }
  return dos_error::none;
}

DosError finish_attribute_change(uint8_t wanted) {
  std::lock_guard<std::recursive_mutex> hold(change_lock);
  if (!pending.active.load()) return dos_error::invalid_handle;
  // Comparing with the reported byte keeps bits the caller never touched. Found 2021h, reported
  // 21h and wanted 22h give changed 03h and target 2022h. Had 20h been wanted, the target 2020h
  // would be what "clear" already left, and no write would follow.
  DWORD changed = (wanted ^ pending.reported) & changeable_bits;
  DWORD target = (pending.found_attributes & ~changed) | (wanted & changed);
  if (target != pending.current_attributes) {
    if (!set_attributes_by_handle(pending.handle, target)) {
      DosError error = last_dos_error();
      // current_attributes still holds the state before the failed write, so the settle restores
      // the read-only bit if "clear" had removed it.
      win_settle_pending_change();
      return error;
    }
    pending.current_attributes = target;
  }
  end_change();
  return dos_error::none;
}



void hold_off_attribute_changes() {
  change_lock.lock();  // never given back: the process is about to end
  // The settle takes and drops a level of its own, so the one taken above remains.
  win_settle_pending_change();
}

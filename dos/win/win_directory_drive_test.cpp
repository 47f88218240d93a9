/*
 * Runs the drive against real files in a scratch root: searching, changing attributes, reading and
 * stamping files, short names, file identity and links. The fixtures create files with given
 * attributes, act through the DOS calls, then check the result with Windows' own calls. Search
 * results are compared as strings of the DOS name and the attribute byte in hex, in the order
 * reported. Tests of changes search first, as a program would, so that the cached view holds the
 * entry as it was found. Cases that depend on the volume or on privileges skip themselves where
 * these are lacking.
 */
#include "dos/win/win_directory_drive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dos/change_sequence.h"
#include "dos/win/win_attribute_change.h"
#include "dos/win/win_test_support.h"

namespace {

using Strings = std::vector<std::string>;
constexpr DWORD A = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD R = FILE_ATTRIBUTE_READONLY;
constexpr DWORD H = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD S = FILE_ATTRIBUTE_SYSTEM;

class WinDriveSearch : public win_test::ScratchDrive {};

TEST_F(WinDriveSearch, ListsDosNamesInOrderWithTheirAttributes) {
  make_file(L"zeta.txt");
  make_file(L"alpha.txt", A | R);
  make_file(L"hidden.txt", A | H);
  make_file(L"system.txt", S);
  make_directory(L"sub");
  // In 21, 20 is the archive bit and 01 read-only. The hidden, system and directory entries stay
  // out because the search asks for none of them.
  EXPECT_EQ(search("\\*.*", 0), (Strings{"ALPHA.TXT 21", "ZETA.TXT 20"}));
  // A volume may not keep the system bit alone, so the expected byte is either 04 or 24, with the
  // archive bit added.
  std::string system = win_test::as_kept(S) == S ? "SYSTEM.TXT 04" : "SYSTEM.TXT 24";
  EXPECT_EQ(search("\\*.*", attr_hidden | attr_system), (Strings{"ALPHA.TXT 21", "HIDDEN.TXT 22", system, "ZETA.TXT 20"}));
  // Asking for directories adds SUB but still leaves out the hidden and system files: each of
  // these bits admits only its own kind.
  EXPECT_EQ(search("\\*.*", attr_directory), (Strings{"ALPHA.TXT 21", "SUB 10", "ZETA.TXT 20"}));
}

TEST_F(WinDriveSearch, ASubdirectoryGivesItsDotsFirstWhenDirectoriesAreAsked) {
  make_directory(L"sub");
  make_file(L"sub\\a.txt");
  // The dots come ahead of the sorted entries and show the directory bit alone, whatever else
  // Windows has set on them.
  EXPECT_EQ(search("\\SUB\\*.*", attr_directory), (Strings{". 10", ".. 10", "A.TXT 20"}));
  EXPECT_EQ(search("\\SUB\\*.*", 0), (Strings{"A.TXT 20"}));
  // The root has none.
  EXPECT_EQ(search("\\*.*", attr_directory), (Strings{"SUB 10"}));
}

TEST_F(WinDriveSearch, NoMatchIsNoMoreFilesAndAWrongPathIsPathNotFound) {
  make_directory(L"empty");
  make_file(L"file.txt");
  FindRecord record{};
  EXPECT_EQ(drive_->find_first("\\EMPTY\\*.*", 0, &record), dos_error::no_more_files);
  // A missing last name is an empty search, not a wrong path. The two calls below fail earlier, in
  // the directory part: one names nothing, the other a file.
  EXPECT_EQ(drive_->find_first("\\NOPE.TXT", 0, &record), dos_error::no_more_files);
  EXPECT_EQ(drive_->find_first("\\MISSING\\*.*", 0, &record), dos_error::path_not_found);
  EXPECT_EQ(drive_->find_first("\\FILE.TXT\\*.*", 0, &record), dos_error::path_not_found);
}

TEST_F(WinDriveSearch, LongNamesAreFoundButReportedUnderTheirDosName) {
  make_file(L"all.html");
  make_file(L"all.htm");
  // What all.html is called depends on whether the volume keeps short names, so the test checks
  // only that one entry is found and that it is not the other file.
  Strings found = search("\\ALL.HTML", 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0], "ALL.HTM 20");  // the other file, by DOS's rule, is not the one named
  EXPECT_EQ(search("\\ALL.HTM", 0), (Strings{"ALL.HTM 20"}));
}

TEST_F(WinDriveSearch, StampsAndSizesAreTheFilesOwn) {
  make_file(L"a.txt", A, "12345");
  // The fields are year, month, weekday, day, hour, minute, second and milliseconds: 15 March
  // 1998, 09:05:00. The weekday is ignored in the conversion and stays 0.
  SYSTEMTIME local{1998, 3, 0, 15, 9, 5, 0, 0};
  SYSTEMTIME universal;
  FILETIME time;
  TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal);
  SystemTimeToFileTime(&universal, &time);
  set_write_time(L"a.txt", time);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  // A DOS date packs the years since 1980 above four bits of month and five of day: 18, 3 and 15
  // give 0x246F.
  EXPECT_EQ(record.date, (1998 - 1980) << 9 | 3 << 5 | 15);
  // The time has the hour from bit 11, the minute from bit 5 and two-second units below: 09:05:00
  // gives 0x48A0.
  EXPECT_EQ(record.time, 9 << 11 | 5 << 5);
  EXPECT_EQ(uint32_t{record.size}, 5u);  // a copy: the field is unaligned
}

class WinDriveChange : public win_test::ScratchDrive {
 protected:
  // The steps of the program for one file: "clear", then the new byte.
  DosError change(const std::string& name, uint8_t new_byte) {
    FindRecord record{};
    // The search rereads the directory, so the change starts from the file's present attributes.
    // Hidden and system are asked for because some cases begin with those bits set.
    if (DosError error = drive_->find_first(name, attr_hidden | attr_system, &record)) return error;
    if (DosError error = sequence_set_attributes(*drive_, name, 0)) return error;
    return sequence_set_attributes(*drive_, name, new_byte);
  }
};

// Each case goes through a clear with 0 first. The expected result must therefore come from the
// byte found before the clear, not from the state the clear leaves behind.
TEST_F(WinDriveChange, OnlyTheBitsThatDifferFromTheFoundByteChange) {
  struct Case {
    const char* what;
    DWORD found;
    uint8_t new_byte;
    DWORD expected;
  };
  // For example, a file found with archive, system and hidden reads as 0x26; the new byte 0x20
  // differs in 0x06, so those two bits go and archive stays.
  const Case cases[] = {
      {"read-only set", A, 0x21, A | R},
      {"read-only cleared", A | R, 0x20, A},
      {"hidden set keeps read-only", A | R, 0x23, A | R | H},
      {"system and hidden cleared", A | S | H, 0x20, A},
      {"archive cleared", A | R, 0x01, R},
      {"the found byte again changes nothing", A | R | S, 0x25, A | R | S},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a file of its own, f1.txt and onwards, so that no case starts from what
    // another left.
    std::wstring name = L"f" + std::to_wstring(++n) + L".txt";
    make_file(name, c.found);
    std::string dos = "\\F" + std::to_string(n) + ".TXT";
    EXPECT_EQ(change(dos, c.new_byte), 0) << c.what;
    EXPECT_EQ(attributes(name), win_test::as_kept(c.expected)) << c.what;
  }
}

TEST_F(WinDriveChange, ClearOnlyMakesTheFileWritableAndALeftChangeIsPutBack) {
  make_file(L"a.txt", A | R | H);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", attr_hidden, &record), 0);
  ASSERT_EQ(sequence_set_attributes(*drive_, "\\A.TXT", 0), 0);
  // The clear passes 0, yet only read-only has gone: hidden and archive remain until the next call
  // gives the real byte.
  EXPECT_EQ(attributes(L"a.txt"), A | H);
  EXPECT_TRUE(win_change_in_progress());
  EXPECT_TRUE(change_under_way());
  // This stands for a program that stops between its two calls; the file must get back the
  // read-only bit it had.
  put_back_left_change();
  EXPECT_FALSE(win_change_in_progress());
  EXPECT_EQ(attributes(L"a.txt"), A | R | H);
}

TEST_F(WinDriveChange, AClearOnAnotherFilePutsTheFirstBack) {
  make_file(L"a.txt", A | R);
  make_file(L"b.txt", A | R);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\*.TXT", 0, &record), 0);
  ASSERT_EQ(sequence_set_attributes(*drive_, "\\A.TXT", 0), 0);
  // One change can be pending at a time, so starting one on b.txt has to settle the one on a.txt
  // first.
  ASSERT_EQ(sequence_set_attributes(*drive_, "\\B.TXT", 0), 0);
  EXPECT_EQ(attributes(L"a.txt"), A | R);
  EXPECT_EQ(attributes(L"b.txt"), A);
  put_back_left_change();
  EXPECT_EQ(attributes(L"b.txt"), A | R);
}

TEST_F(WinDriveChange, AnEntryReplacedSinceTheSearchIsGoneAndLeftAlone) {
  make_file(L"a.txt", A);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  // Made before the found one goes, so that no file system can give it the
  // same index again.
  make_file(L"other.txt", A);
  ASSERT_TRUE(DeleteFileW(host(L"a.txt").c_str()));
  // A different file now has the name a.txt. The cached view still holds the file ID of the
  // deleted one, so a check by name alone would change the wrong file.
  ASSERT_TRUE(MoveFileW(host(L"other.txt").c_str(), host(L"a.txt").c_str()));
  EXPECT_EQ(sequence_set_attributes(*drive_, "\\A.TXT", 0x21), dos_error::file_not_found);
  // The newcomer keeps its attributes, and the refused change leaves nothing pending.
  EXPECT_EQ(attributes(L"a.txt"), A);
  EXPECT_FALSE(win_change_in_progress());
}

TEST_F(WinDriveChange, AFileReplacedBetweenClearAndOpenIsNotOpened) {
  make_file(L"a.txt", A | R);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  ASSERT_EQ(sequence_set_attributes(*drive_, "\\A.TXT", 0), 0);
  // The file being changed moves away under another name while its change is pending, and a new
  // file takes its old name.
  ASSERT_TRUE(MoveFileW(host(L"a.txt").c_str(), host(L"moved.txt").c_str()));
  make_file(L"a.txt", A);
  int file = -1;
  // The path still resolves in the cached view, but the file ID recorded there belongs to what is
  // now moved.txt, so the open is refused.
  EXPECT_EQ(sequence_open_file(*drive_, "\\A.TXT", open_read_write_deny_write, &file), dos_error::file_not_found);
  put_back_left_change();
  EXPECT_EQ(attributes(L"moved.txt"), A | R);  // put back through its own handle
  EXPECT_EQ(attributes(L"a.txt"), A);
}

class WinDriveFiles : public win_test::ScratchDrive {};

TEST_F(WinDriveFiles, ReadsWhatTheFileHolds) {
  make_file(L"list.txt", A, "a.txt\r\nb.txt\r\n");
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\LIST.TXT", 0, &record), 0);
  int file = -1;
  ASSERT_EQ(drive_->open_file("\\LIST.TXT", open_read_deny_write, &file), 0);
  uint8_t buffer[64];
  uint16_t read = 0;
  // The buffer has room for 64 bytes and the file holds 14, so the first read returns them all and
  // the second returns 0 with success, which is how the end of the file shows.
  ASSERT_EQ(drive_->read_file(file, buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "a.txt\r\nb.txt\r\n");
  ASSERT_EQ(drive_->read_file(file, buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(drive_->close_file(file), 0);
  // The first close freed the slot, so the same number is no longer valid.
  EXPECT_EQ(drive_->close_file(file), dos_error::invalid_handle);
}

TEST_F(WinDriveFiles, DenyWriteKeepsOthersFromWriting) {
  make_file(L"a.txt");
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  int file = -1;
  ASSERT_EQ(drive_->open_file("\\A.TXT", open_read_write_deny_write, &file), 0);
  // This handle is willing to share, but it asks for write access, which the first open denies to
  // others.
  HANDLE other = CreateFileW(host(L"a.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  int second = -1;
  // The drive's own second open meets the same rule: it asks to write while the first handle
  // shares reading only.
  EXPECT_EQ(drive_->open_file("\\A.TXT", open_read_write_deny_write, &second), dos_error::sharing_violation);
  EXPECT_EQ(drive_->close_file(file), 0);
}

TEST_F(WinDriveFiles, DirectoriesAndMissingFilesDoNotOpen) {
  make_directory(L"sub");
  int file = -1;
  EXPECT_EQ(drive_->open_file("\\SUB", open_read_deny_write, &file), dos_error::access_denied);
  EXPECT_EQ(drive_->open_file("\\NONE.TXT", open_read_deny_write, &file), dos_error::file_not_found);
  // A missing directory and a missing file give different errors: here the directory part fails
  // before the file name is looked at.
  EXPECT_EQ(drive_->open_file("\\NONE\\A.TXT", open_read_deny_write, &file), dos_error::path_not_found);
  // \SUB gives access_denied with a valid mode; with access code 7 the mode is refused before the
  // path is resolved.
  EXPECT_EQ(drive_->open_file("\\SUB", 0x07, &file), dos_error::invalid_access_code);
}

TEST_F(WinDriveFiles, AStampWrittenKeepsWhatWasNotAskedFor) {
  make_file(L"a.txt");
  // 2001-02-03 04:05:07.1234567 local time: an odd second and a fraction.
  SYSTEMTIME local{2001, 2, 0, 3, 4, 5, 7, 123};
  SYSTEMTIME universal;
  FILETIME time;
  TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal);
  SystemTimeToFileTime(&universal, &time);
  // SYSTEMTIME stops at milliseconds. FILETIME counts 100 ns ticks, so 4567 more ticks extend .123
  // to .1234567 seconds.
  int64_t found_ticks = win_test::ticks(time) + 4567;
  time = {static_cast<DWORD>(found_ticks & 0xFFFFFFFF), static_cast<DWORD>(found_ticks >> 32)};
  set_write_time(L"a.txt", time);
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  int file = -1;
  ASSERT_EQ(drive_->open_file("\\A.TXT", open_read_write_deny_write, &file), 0);
  DosDate new_date = (1998 - 1980) << 9 | 6 << 5 | 1;
  // The date is new, but the time is handed back as the search reported it. A DOS time counts in
  // two-second units and cannot hold second 7 or the fraction, so these have to come from the
  // write time kept at opening.
  ASSERT_EQ(drive_->set_file_date_time(file, {new_date, record.time}), 0);
  ASSERT_EQ(drive_->close_file(file), 0);
  // The new date, and the local time of day as found, to the tick.
  FILETIME written = write_time(L"a.txt");
  SYSTEMTIME written_universal;
  SYSTEMTIME written_local;
  FileTimeToSystemTime(&written, &written_universal);
  // The time is compared as local time: the date moves from February to June, so where daylight
  // saving applies the offset from UTC changes while the clock time must not.
  SystemTimeToTzSpecificLocalTime(nullptr, &written_universal, &written_local);
  EXPECT_EQ(written_local.wYear, 1998);
  EXPECT_EQ(written_local.wMonth, 6);
  EXPECT_EQ(written_local.wDay, 1);
  EXPECT_EQ(written_local.wHour, 4);
  EXPECT_EQ(written_local.wMinute, 5);
  EXPECT_EQ(written_local.wSecond, 7);
  EXPECT_EQ(written_local.wMilliseconds, 123);
  // A millisecond is 10,000 ticks, so the remainder is the part that SYSTEMTIME cannot show.
  EXPECT_EQ(win_test::ticks(written) % 10'000, 4567);
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  EXPECT_EQ(record.date, new_date);
}

TEST_F(WinDriveFiles, AnInvalidStampWritesNothing) {
  make_file(L"a.txt");
  FILETIME before = write_time(L"a.txt");
  FindRecord record{};
  ASSERT_EQ(drive_->find_first("\\A.TXT", 0, &record), 0);
  int file = -1;
  ASSERT_EQ(drive_->open_file("\\A.TXT", open_read_write_deny_write, &file), 0);
  // The date packs year 18 (1998), month 13 and day 1. The fields fit their bits, but there is no
  // such month.
  EXPECT_EQ(drive_->set_file_date_time(file, {static_cast<DosDate>(18 << 9 | 13 << 5 | 1), 0}), dos_error::invalid_data);
  ASSERT_EQ(drive_->close_file(file), 0);
  // The times are compared after the close, so a write that took effect only then would show as
  // well.
  EXPECT_EQ(win_test::ticks(write_time(L"a.txt")), win_test::ticks(before));
}

}  // namespace

namespace {

class WinDriveShortNames : public win_test::ScratchDrive {
 protected:
  // Asks Windows for the short name and upper-cases its ASCII letters. On a volume without short
  // names the call returns the long name, which the tests use to recognise such a volume.
  std::string short_name_of(const std::wstring& name) {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetShortPathNameW(host(name).c_str(), buffer, MAX_PATH);
    std::wstring path(buffer, length);
    std::wstring last = path.substr(path.rfind(L'\\') + 1);
    std::string narrow;
    for (wchar_t c : last) narrow += static_cast<char>(c >= L'a' && c <= L'z' ? c - 32 : c);
    return narrow;
  }
};

TEST_F(WinDriveShortNames, ALongNameReadsAsTheShortNameTheVolumeGaveIt) {
  make_file(L"longfilename.txt");
  make_file(L"Another Long Name.text");
  std::string first = short_name_of(L"longfilename.txt");
  std::string second = short_name_of(L"Another Long Name.text");
  if (first == "LONGFILENAME.TXT") GTEST_SKIP() << "this volume keeps no short names";
  Strings expected{first + " 20", second + " 20"};
  // Which short name sorts first depends on the volume, so the expected list is put into the
  // DOS-name order in which the search reports.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(search("\\*.*", 0), expected);
}

// What Windows itself gives on a volume with 8.3 names (NTFS, FAT); Wine
// makes hashed names instead, so these run on a real Windows machine only.
TEST_F(WinDriveShortNames, RealShortNamesAreNumberedAsWindowsNumbersThem) {
  if (win_test::under_wine()) {
    GTEST_SKIP() << "Wine hashes short names (LONG~ABC.TXT); real 8.3 names need a Windows volume that keeps them";
  }
  make_file(L"longfilename.txt");
  make_file(L"longfilename2.txt");
  make_file(L"x.tar.gz");
  make_file(L"notes.txt");
  if (short_name_of(L"longfilename.txt") == "LONGFILENAME.TXT") GTEST_SKIP() << "this volume keeps no short names";
  // notes.txt is a valid 8.3 name already and gets no number. x.tar.gz has one dot too many, so it
  // loses the first and is numbered although it is short.
  EXPECT_EQ(search("\\*.*", 0), (Strings{"LONGFI~1.TXT 20", "LONGFI~2.TXT 20", "NOTES.TXT 20", "XTAR~1.GZ 20"}));
  // The long name finds the entry, but the search reports it under its short name.
  EXPECT_EQ(search("\\LONGFILENAME2.TXT", 0), (Strings{"LONGFI~2.TXT 20"}));
}

}  // namespace

namespace {

class WinFoundEntry : public win_test::ScratchDrive {
 protected:
  // Opens a.txt on the condition that it is still the entry described, and closes the handle again
  // at once, since the tests need only the error.
  DosError open(const FoundEntry& found) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    BY_HANDLE_FILE_INFORMATION info;
    DosError error = open_found_entry(host(L"a.txt"), found, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle, &info);
    if (error == dos_error::none) CloseHandle(handle);
    return error;
  }

  // The entry as a listing without file IDs (FAT, some network file
  // systems) reports it.
  FoundEntry listed_without_index() {
    // The volume and file ID are not filled in, which leaves the stamp, size and kind to identify
    // the file.
    FoundEntry found;
    found.byte = attr_archive;
    found.attributes = GetFileAttributesW(host(L"a.txt").c_str());
    found.last_write_time = write_time(L"a.txt");
    // This matches the five bytes "12345" that the test writes.
    found.size = 5;
    return found;
  }
};

TEST_F(WinFoundEntry, WithoutAFileIndexTheStampAndSizeMustStillHold) {
  make_file(L"a.txt", A, "12345");
  FoundEntry found = listed_without_index();
  EXPECT_EQ(open(found), dos_error::none);
  FoundEntry other_size = found;
  other_size.size = 6;
  EXPECT_EQ(open(other_size), dos_error::file_not_found);
  FoundEntry other_time = found;
  // Flipping the lowest bit moves the time by one 100 ns tick, far less than a DOS stamp can show,
  // and the file must still count as another one.
  other_time.last_write_time.dwLowDateTime ^= 1;
  EXPECT_EQ(open(other_time), dos_error::file_not_found);
  FoundEntry a_directory = found;
  a_directory.attributes |= FILE_ATTRIBUTE_DIRECTORY;
  EXPECT_EQ(open(a_directory), dos_error::file_not_found);
}

}  // namespace

namespace {

class WinDriveLinks : public win_test::ScratchDrive {};

// Symbolic links need a privilege (or developer mode) on Windows, and Wine
// makes none that Windows calls would see: the case runs where one can be made.
TEST_F(WinDriveLinks, LinksAreNeitherListedNorFollowed) {
  make_directory(L"real");
  make_file(L"real\\f.txt");
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The second link is tried only if the first was made. The attributes are then read back to
  // confirm that Windows sees linkdir as a reparse point.
  bool made = CreateSymbolicLinkW(host(L"linkdir").c_str(), host(L"real").c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) &&
              CreateSymbolicLinkW(host(L"link.txt").c_str(), host(L"real\\f.txt").c_str(), unprivileged);
  DWORD attributes = GetFileAttributesW(host(L"linkdir").c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine, or no privilege to make one)";
  }
  // The search asks for hidden, system and directory entries too, so the links are missing because
  // they are links and not because of their attributes.
  EXPECT_EQ(search("\\*.*", attr_directory | attr_hidden | attr_system), (Strings{"REAL 10"}));
  FindRecord record{};
  // The view does not hold the link, so its name in a path fails like a missing directory;
  // link.txt below fails like a missing file.
  EXPECT_EQ(drive_->find_first("\\LINKDIR\\*.*", 0, &record), dos_error::path_not_found);
  EXPECT_EQ(sequence_set_attributes(*drive_, "\\LINK.TXT", 0x21), dos_error::file_not_found);
  // Both calls remove the link itself and leave its target in place.
  RemoveDirectoryW(host(L"linkdir").c_str());
  DeleteFileW(host(L"link.txt").c_str());
}

}  // namespace

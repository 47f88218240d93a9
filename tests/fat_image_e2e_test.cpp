// End-to-end runs of redat on FAT disk images made by mkfs.fat and mtools:
// what it lists agrees with mdir and mattrib, what it changes mtools reads
// back, fsck.fat finds nothing wrong, and no byte but those of the changed
// entries' attributes and write stamps differs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using fat_e2e::changed_entries;
using fat_e2e::Fixture;
using fat_e2e::Kind;
using fat_e2e::Listed;
using fat_e2e::fsck_status;
using fat_e2e::kind_name;
using fat_e2e::make_fixture;
using fat_e2e::run_on;
using fat_e2e::Listing;
using fat_e2e::sh_quoted;
using fat_e2e::shell;

// Both tests that loop over this array build a fresh tree and image for each kind, so nothing one
// kind changes reaches the next.
const Kind all_kinds[] = {Kind::fat12, Kind::fat16, Kind::fat32, Kind::sd_card};

// Both sides are parsed into the same Listing type and compared whole, so a file missing on either
// side fails as surely as a wrong stamp or attribute. The run has no switch that changes anything,
// hence the last check that the image is still the same byte for byte.
TEST(FatImageE2E, ListingAgreesWithMdirAndMattrib) {
  SKIP_WITHOUT_TOOLS();
  for (Kind kind : all_kinds) {
    SCOPED_TRACE(kind_name(kind));
    TempTree tree;
    Fixture fixture = make_fixture(tree, kind);
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    RunResult result = run_on(fixture, {"A:\\*.*", "/S"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    Listing expected = fat_e2e::mtools_listing(fixture.mtools);
    EXPECT_EQ(expected.size(), 5u);  // the deleted file and the label are no files
    EXPECT_EQ(fat_e2e::redat_listing(result.out), expected) << result.out;
    // Stored order, not sorted: mcopy put S.SYS after B.TXT, low.dat before Mixed.Dat.
    EXPECT_LT(result.out.find("b.txt"), result.out.find("s.sys"));
    EXPECT_LT(result.out.find("low.dat"), result.out.find("mixed.dat"));
    EXPECT_EQ(fat_e2e::file_bytes(fixture.image), before);
  }
}

// The expected result is the listing mtools gave before the change, edited in place: names and
// whatever else a Listing holds must come back as they were.
TEST(FatImageE2E, ChangesAreWhatMtoolsReadsBackAndNothingElse) {
  SKIP_WITHOUT_TOOLS();
  for (Kind kind : all_kinds) {
    SCOPED_TRACE(kind_name(kind));
    TempTree tree;
    Fixture fixture = make_fixture(tree, kind);
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    Listing expected = fat_e2e::mtools_listing(fixture.mtools);
    RunResult result = run_on(fixture, {"A:\\*.*", "/S", "/D:6-1-99", "/T:10:20:30", "/A:+S-H"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Total found: 5; redated: 5"), std::string::npos) << result.out << result.err;
    for (auto& [path, listed] : expected) {
      // Hours and minutes are all that is compared here; the 30 seconds of the /T switch do not
      // show in this listing.
      listed.date = "1999-06-01";
      listed.time = "10:20";
      std::string attributes;
      // +S-H worked out in the fixed order ASHR: S is put in whether or not it was there, H is
      // dropped, A and R stay only where they were. So "AH" becomes "AS", and "R" becomes "SR".
      for (char bit : std::string("ASHR")) {
        if (bit == 'S' || (bit != 'H' && listed.attributes.find(bit) != std::string::npos)) attributes += bit;
      }
      listed.attributes = attributes;
    }
    EXPECT_EQ(fat_e2e::mtools_listing(fixture.mtools), expected);
    EXPECT_EQ(fsck_status(tree, fixture), 0);
    std::vector<uint8_t> after = fat_e2e::file_bytes(fixture.image);
    // One entry for each of the five files: the directories that /S walks through must not be
    // stamped themselves.
    EXPECT_EQ(changed_entries(before, after, fixture.volume_offset).size(), 5u);
    // Read back by redat itself, too.
    RunResult listing = run_on(fixture, {"A:\\*.*", "/S"});
    EXPECT_EQ(fat_e2e::redat_listing(listing.out), expected);
  }
}

// The date and time are no real ones, but each part fits its bit field: hour 31, minute 63 and 62
// seconds, halved to 31, are the largest their fields hold, while month 13 and day 0 fit in four
// and five bits.
TEST(FatImageE2E, WValuesAreStoredAsGiven) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat12);
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  RunResult result = run_on(fixture, {"A:\\SUB\\B.TXT", "/W", "/D:13-0-99", "/T:31:63:62"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("redated: 1"), std::string::npos) << result.out << result.err;
  // mdir prints the raw fields but no seconds, so the stored words are checked below as well.
  EXPECT_NE(shell("mdir -i " + sh_quoted(fixture.mtools) + " ::SUB").find("B        TXT         5 1999-13-00  31:63"),
            std::string::npos);
  std::vector<uint8_t> after = fat_e2e::file_bytes(fixture.image);
  std::set<uint64_t> entries = changed_entries(before, after, 0);
  ASSERT_EQ(entries.size(), 1u);
  uint64_t entry = *entries.begin();
  // Words are stored low byte first. Hour 31, minute 63 and 31 two-second units fill all sixteen
  // bits: FFFFh.
  EXPECT_EQ(after[entry + 0x16] | after[entry + 0x17] << 8, 31 << 11 | 63 << 5 | 31);
  // Years count from 1980, so 1999 is 19: 9728 + 416 + 0 = 27A0h, stored as A0h, 27h.
  EXPECT_EQ(after[entry + 0x18] | after[entry + 0x19] << 8, 19 << 9 | 13 << 5 | 0);
  EXPECT_EQ(fsck_status(tree, fixture), 0);
}

// A drive that may not be written: write-protected, locked by another
// program (flock as another REDAT takes it, or an open file description
// lock as QEMU takes it).  Every change stops at "clear"; the image stays.
TEST(FatImageE2E, ImagesThatMayNotBeWrittenStayAsTheyAre) {
  SKIP_WITHOUT_TOOLS();
  struct Case {
    const char* what;
    // The value 3 takes no lock: it has the image file made read-only and, under root, the run
    // made as another user.
    int lock;  // 0 none, 1 flock, 2 OFD lock
    bool write_protected;
    // DOS error 19 is a write-protected disk, 32 a sharing violation.
    const char* error;
  };
  const Case cases[] = {
      {"REDAT_WRITE_PROTECT", 0, true, "DOS error 19 dec on \"clear\""},
      {"flock", 1, false, "DOS error 32 dec on \"clear\""},
      {"OFD lock", 2, false, "DOS error 32 dec on \"clear\""},
      {"image file not writable", 3, false, "DOS error 19 dec on \"clear\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    Fixture fixture = make_fixture(tree, Kind::fat16);
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    // Both kinds of lock belong to this open file description, so it stays open until the run has
    // ended. It is opened before the chmod below, which would refuse a later open for writing to a
    // plain user.
    int fd = ::open(fixture.image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.lock == 1) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }
    if (c.lock == 2) {
      // The braces matter: F_OFD_SETLK fails with EINVAL unless l_pid is zero. The word struct is
      // needed too, as the function flock hides the type's name.
      struct flock lock {};
      // A shared lock on a single byte is enough to keep the image from being written.
      lock.l_type = F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 100;
      lock.l_len = 1;
      ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    }
    RunOptions options;
    options.cwd = "/";
    options.args = {"A:\\*.*", "/S", "/D:6-1-99"};
    options.env = {"LC_ALL=C", "TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
    if (c.write_protected) options.env.push_back("REDAT_WRITE_PROTECT=BA");
    if (c.lock == 3) {
      // Root writes any file: the run is made as nobody then.
      ASSERT_EQ(::chmod(fixture.image.c_str(), 0444), 0);
      if (e2e::running_as_root()) {
        // The other user must be able to pass through the tree's root to reach the image.
        ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
        options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
    }
    RunResult result = e2e::run_redat(options);
    ::close(fd);
    // Refused changes do not alter the exit code; only the report tells of them.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE((result.out + result.err).find(c.error), std::string::npos) << result.out << result.err;
    EXPECT_NE(result.err.find("Total found: 5; redated: 0"), std::string::npos) << result.err;
    EXPECT_EQ(fat_e2e::file_bytes(fixture.image), before);
  }
}

// No lock is taken here: the loop device alone has to bring the same error 32 as a lock does.
TEST(FatImageE2E, AnImageALoopDeviceServesIsNotWritten) {
  SKIP_WITHOUT_TOOLS();
  if (!e2e::running_as_root()) GTEST_SKIP() << "needs root for losetup";
  TempTree tree;
  Fixture fixture = make_fixture(tree, Kind::fat12);
  int status = 0;
  std::string device = shell("losetup -f --show " + sh_quoted(fixture.image) + " 2>/dev/null", &status);
  if (status != 0 || device.empty()) GTEST_SKIP() << "no loop device can be set up here";
  // The newline losetup prints would otherwise end up inside the quoted device name given to
  // losetup -d.
  device.erase(device.find_last_not_of('\n') + 1);
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  RunResult result = run_on(fixture, {"A:\\A.TXT", "/D:6-1-99"});
  // Detached before the checks, so a failed one leaves no device behind.
  shell("losetup -d " + sh_quoted(device));
  EXPECT_NE((result.out + result.err).find("DOS error 32 dec on \"clear\""), std::string::npos) << result.out;
  EXPECT_EQ(fat_e2e::file_bytes(fixture.image), before);
}

}  // namespace

// End-to-end runs on the awkward images that real disks and emulators hold,
// each made by mkfs.fat and mtools and then patched as the table of its test
// says: a name stored with a leading 05h, a directory whose chain loops,
// names written by a DOS of another country, long names, and a file list
// whose chain loops.
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"
#include "tests/locale_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;
using fat_e2e::entry_offset;
using fat_e2e::first_cluster;
using fat_e2e::changed_entries;
using fat_e2e::Fixture;
using fat_e2e::listed_names;
using fat_e2e::run_with;
using fat_e2e::sh_quoted;
using fat_e2e::shell;

// A change to the bytes of an image made by the tools: at an offset in the
// entry with these stored bytes, or, with `at` = chain_link, the FAT12 link
// of the entry's last cluster.
constexpr uint32_t chain_link = 0x100;
constexpr uint32_t to_first_cluster = 0x1000;  // a link value: back to the entry's first cluster
struct Patch {
  std::string entry;
  uint32_t at;
  std::vector<uint8_t> bytes;  // for chain_link: one value, or to_first_cluster as {0x00, 0x10}
};

// The last cluster of an entry's chain.
uint32_t last_cluster(const std::vector<uint8_t>& image, uint32_t cluster) {
  for (int steps = 0; steps < 65536; ++steps) {
    uint32_t next = fat_e2e::fat_link(image, cluster);
    if (next < 2 || next >= fat_e2e::fat_chain_end(image)) return cluster;
    cluster = next;
  }
  throw std::runtime_error("no chain end");
}

void apply(const std::string& path, const std::vector<Patch>& patches) {
  std::vector<uint8_t> image = fat_e2e::file_bytes(path);
  for (const Patch& patch : patches) {
    uint64_t entry = entry_offset(image, patch.entry);
    if (patch.at == chain_link) {
      uint32_t first = first_cluster(image, entry);
      uint32_t value = patch.bytes[0] | patch.bytes[1] << 8;
      fat_e2e::set_fat_link(image, last_cluster(image, first), value == to_first_cluster ? first : value);
    } else {
      std::copy(patch.bytes.begin(), patch.bytes.end(), image.begin() + static_cast<long>(entry + patch.at));
    }
  }
  fat_e2e::put_file(path, image);
}

// An image made by `mkfs.fat -C <mkfs> disk.img <size>`, with these directories
// made and these files put on it by mtools (target name, its text), all
// written 1998-03-15 09:05:58.
Fixture made(const TempTree& tree, const std::string& mkfs, const std::vector<std::string>& directories,
             const std::vector<std::pair<std::string, std::string>>& files) {
  Fixture fixture;
  fixture.image = tree.path("disk.img");
  fixture.mtools = fixture.image;
  std::string m = "-i " + sh_quoted(fixture.image);
  std::string commands = "cd " + sh_quoted(tree.root()) + " && mkfs.fat -C " + mkfs + " >/dev/null";
  for (const std::string& directory : directories) commands += " && mmd " + m + " " + sh_quoted("::" + directory);
  for (size_t i = 0; i < files.size(); ++i) {
    std::string source = "f" + std::to_string(i);
    commands += " && printf %s " + sh_quoted(files[i].second) + " > " + source + " && touch -d '1998-03-15 09:05:58' " +
                source + " && mcopy -m " + m + " " + source + " " + sh_quoted("::" + files[i].first);
  }
  int status = 0;
  std::string out = shell("export LC_ALL=C.UTF-8; " + commands + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("making the image failed: " + out);
  return fixture;
}

// A 1440 KiB floppy.
Fixture floppy(const TempTree& tree, const std::vector<std::string>& directories,
               const std::vector<std::pair<std::string, std::string>>& files) {
  return made(tree, "-i 1234ABCD disk.img 1440", directories, files);
}

// The line of `text` that holds `needle` ("" when none does).
std::string line_with(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  size_t start = text.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, text.find('\n', at) - start);
}

std::string fsck_report(const std::string& image) { return shell("fsck.fat -n " + sh_quoted(image) + " 2>&1"); }

TEST(FatImageFaultsE2E, ANameStoredWithA05hLeadIsE5hInEveryStep) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  Fixture fixture = floppy(tree, {"SUB", "QDIR"}, {{"QDATA.TXT", "q"}, {"B.TXT", "b"}, {"SUB/Q.TXT", "t"},
                                                  {"QDIR/IN.TXT", "i"}, {"LIST.LST", "A:\\\xE5" "DATA.TXT\r\n"}});
  apply(fixture.image, {{"QDATA   TXT", 0, {0x05}}, {"QDIR       ", 0, {0x05}}});
  // A directory of that name in a path.
  RunResult inside = run_with(fixture, {"A:\\\xCF\x83" "dir\\*.*"});
  EXPECT_EQ(listed_names(inside.out), std::vector<std::string>{"in.txt"}) << inside.out << inside.err;
  // Its name on the command line (UTF-8, E5h in 437), as the template, and
  // in a file list (in the code page, as a DOS program writes one).
  RunResult stamped = run_with(fixture, {"A:\\SUB\\Q.TXT", "/D:6-1-99"});
  ASSERT_EQ(stamped.exit_code, 0) << stamped.err;
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  RunResult all = run_with(fixture, {"A:\\*.*", "/A+H"});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.err.find("DOS error"), std::string::npos) << all.err;
  EXPECT_EQ(listed_names(all.out), (std::vector<std::string>{"\xCF\x83" "data.txt", "b.txt", "list.lst"})) << all.out;
  EXPECT_NE(all.out.find("Files found: 3; redated: 3"), std::string::npos) << all.out;
  RunResult by_name = run_with(fixture, {"A:\\\xCF\x83" "data.txt", "/D:1-1-99"});
  EXPECT_NE(by_name.out.find("Files found: 1; redated: 1"), std::string::npos) << by_name.out << by_name.err;
  RunResult template_run = run_with(fixture, {"A:\\B.TXT", "/C=A:\\\xCF\x83" "DATA.TXT"});
  EXPECT_NE(template_run.out.find("redated: 1"), std::string::npos) << template_run.out << template_run.err;
  RunResult listed = run_with(fixture, {"@A:\\LIST.LST", "/A-A"});
  EXPECT_NE(listed.out.find("Files found: 1; redated: 1"), std::string::npos) << listed.out << listed.err;
  fat_e2e::Listing tools = fat_e2e::mtools_listing(fixture.mtools);
  // mtools shows the E5h lead as '_'.
  EXPECT_EQ(tools["_DATA.TXT"].attributes, "H");
  EXPECT_EQ(tools["_DATA.TXT"].date, "1999-01-01");
  EXPECT_EQ(tools["B.TXT"].date, "1999-01-01");
  EXPECT_EQ(tools["B.TXT"].attributes, "AH");
  EXPECT_EQ(changed_entries(before, fat_e2e::file_bytes(fixture.image)).size(), 3u);
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
}

TEST(FatImageFaultsE2E, ALoopingDirectoryIsWalkedOnceAndItsSearchEnds) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  std::vector<std::pair<std::string, std::string>> files = {{"TOP.TXT", "t"}};
  // 14 files and the two dot entries fill SUB's one cluster of 16 entries.
  for (int i = 10; i < 24; ++i) files.push_back({"SUB/F" + std::to_string(i) + ".TXT", "x"});
  Fixture fixture = floppy(tree, {"SUB"}, files);
  apply(fixture.image, {{"SUB        ", chain_link, {0x00, 0x10}}});
  std::string damage = fsck_report(fixture.image);
  ASSERT_NE(damage.find("ircular"), std::string::npos) << damage;
  RunResult listing = run_with(fixture, {"A:\\*.*", "/S"}, {}, 20000);
  ASSERT_FALSE(listing.timed_out);
  EXPECT_EQ(listing.exit_code, 0) << listing.err;
  std::vector<std::string> names = listed_names(listing.out);
  EXPECT_EQ(names.size(), 15u) << listing.out.substr(0, 2000);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_NE(listing.out.find("Files found: 14; redated: 0 in A:\\SUB\\"), std::string::npos) << listing.out;
  // A change rewrites each entry once; a path through the directory finds
  // what lies before the loop.
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  RunResult changed = run_with(fixture, {"A:\\*.*", "/S", "/A+R"}, {}, 20000);
  EXPECT_NE(changed.out.find("Total found: 15; redated: 15"), std::string::npos) << changed.out;
  RunResult one = run_with(fixture, {"A:\\SUB\\F23.TXT", "/D:1-1-99"});
  EXPECT_NE(one.out.find("Files found: 1; redated: 1"), std::string::npos) << one.out;
  EXPECT_EQ(changed_entries(before, fat_e2e::file_bytes(fixture.image)).size(), 15u);
  EXPECT_EQ(fat_e2e::mtools_listing(fixture.mtools)["TOP.TXT"].attributes, "AR");
  // The run found the damage and left it as it was, and no more.
  EXPECT_EQ(fsck_report(fixture.image), damage);
}

TEST(FatImageFaultsE2E, NamesWrittenInAnotherCodePageAreFoundInEveryCodePage) {
  SKIP_WITHOUT_TOOLS();
  std::string locales = test_locales::directory();
  // "ФАЙЛ" as a Russian DOS (code page 866) writes it.
  struct Case {
    std::vector<std::string> env;
    const char* shown;  // the name in the report, in UTF-8
  };
  std::vector<Case> cases = {
      {{"LC_ALL=C"}, "\xC3\xB6\xC3\x87\xC3\xAB\xC3\xAF.txt"},  // öÇëï in 437
      {{"LC_ALL=C", "REDAT_CODEPAGE=866"}, "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.txt"},
  };
  if (!locales.empty()) {
    cases.push_back({{"LC_ALL=de_DE.UTF-8", "LOCPATH=" + locales}, "\xC3\xB6\xC3\x87\xC3\xAB\xC3\xAF.txt"});
    cases.push_back({{"LC_ALL=ru_RU.UTF-8", "LOCPATH=" + locales}, "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B.txt"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front());
    TempTree tree;
    Fixture fixture = floppy(tree, {"SUB"}, {{"FILE.TXT", "f"}, {"OTHER.TXT", "o"}, {"SUB/FILE.TXT", "s"}});
    apply(fixture.image, {{"FILE    TXT", 0, {0x94, 0x80, 0x89, 0x8B}}});
    RunResult listing = run_with(fixture, {"A:\\*.*"}, c.env);
    EXPECT_EQ(listed_names(listing.out), (std::vector<std::string>{c.shown, "other.txt"})) << listing.out;
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    RunResult changed = run_with(fixture, {"A:\\*.*", "/S", "/D:1-1-99", "/A+R"}, c.env);
    EXPECT_NE(changed.out.find("Total found: 3; redated: 3"), std::string::npos) << changed.out << changed.err;
    fat_e2e::Listing tools = fat_e2e::mtools_listing(fixture.mtools);
    EXPECT_EQ(tools.size(), 3u);
    for (const auto& [name, listed] : tools) {
      EXPECT_EQ(listed.date, "1999-01-01") << name;
      EXPECT_EQ(listed.attributes, "AR") << name;
    }
    EXPECT_EQ(changed_entries(before, fat_e2e::file_bytes(fixture.image)).size(), 3u);
    EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
  }
}

TEST(FatImageFaultsE2E, LongNamesFindTheirEntries) {
  SKIP_WITHOUT_TOOLS();
  TempTree tree;
  // mtools gives each of these a long name beside an 8.3 name of its own.
  Fixture fixture = floppy(tree, {"My Docs"}, {{"sp ace.txt", "1"},
                                               {"a+b.txt", "22"},
                                               {"\xC3\xA9t\xC3\xA9.a.b", "333"},  // été.a.b
                                               {"My Docs/x.tar.gz", "4444"},
                                               {"LIST.LST", "A:\\\xC3\xA9t\xC3\xA9.a.b\r\nA:\\a+b.txt\r\n"}});
  std::string mdir = shell("mdir -i " + sh_quoted(fixture.image) + " ::");
  ASSERT_NE(mdir.find("SPACE~1  TXT"), std::string::npos) << mdir;
  std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> names;  // reported under their 8.3 names
  };
  const Case cases[] = {
      {{"A:\\sp ace.txt", "/D:1-1-99"}, {"space~1.txt"}},
      {{"A:\\SP ACE.TXT", "/D:1-1-99"}, {"space~1.txt"}},
      {{"A:\\\xC3\xA9t\xC3\xA9.a.b", "/D:1-1-99"}, {"\xC3\x89t\xC3\x89" "a~1.b"}},
      {{"A:\\my docs\\x.tar.gz", "/D:1-1-99"}, {"xtar~1.gz"}},
      {{"@A:\\LIST.LST", "/A+H"}, {"\xC3\x89t\xC3\x89" "a~1.b", "a_b~1.txt"}},
      // An 8.3 name is found as itself.
      {{"A:\\A_B~1.TXT", "/D:1-1-99"}, {"a_b~1.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunResult run = run_with(fixture, c.args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(listed_names(run.out), c.names) << run.out << run.err;
  }
  std::string mattrib = shell("mattrib -/ -i " + sh_quoted(fixture.image) + " '::*'");
  EXPECT_NE(mattrib.find("A   H      ::/a+b.txt"), std::string::npos) << mattrib;
  std::string mdir_after = shell("LC_ALL=C.UTF-8 mdir -a -/ -i " + sh_quoted(fixture.image) + " ::");
  for (const char* name : {"sp ace.txt", "a+b.txt", "x.tar.gz", "\xC3\xA9t\xC3\xA9.a.b"}) {
    EXPECT_NE(line_with(mdir_after, name).find("1999-01-01"), std::string::npos) << name << "\n" << mdir_after;
  }
  EXPECT_EQ(changed_entries(before, fat_e2e::file_bytes(fixture.image)).size(), 4u);
  EXPECT_EQ(fat_e2e::fsck_status(tree, fixture), 0);
}

// A file list whose chain comes back to its first cluster, its size the
// largest there is: its lines up to the loop are read once, then the read
// fails.  The volume may claim more than the image holds.
TEST(FatImageFaultsE2E, AFileListWhoseChainLoopsIsReadOnceUpToTheLoop) {
  SKIP_WITHOUT_TOOLS();
  struct Case {
    const char* what;
    const char* mkfs;
    off_t cut_to;  // 0: the whole image
  };
  const Case cases[] = {
      {"64 MB FAT16", "-F 16 disk.img 65536", 0},
      {"a 32 MB volume cut to its first MB", "-F 16 disk.img 32768", 1 << 20},
  };
  // 512 lines of 16 bytes: whole clusters, whatever their size up to 8 KiB.
  std::string list;
  for (int i = 0; i < 512; ++i) list += "A:\\SUBDI\\B.TXT\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    Fixture fixture = made(tree, c.mkfs, {"SUBDI"}, {{"LIST.LST", list}, {"SUBDI/B.TXT", "b"}});
    apply(fixture.image, {{"LIST    LST", chain_link, {0x00, 0x10}}, {"LIST    LST", 0x1C, {0xFF, 0xFF, 0xFF, 0xFF}}});
    if (c.cut_to != 0) {
      ASSERT_EQ(truncate(fixture.image.c_str(), c.cut_to), 0);
    }
    std::vector<uint8_t> before = fat_e2e::file_bytes(fixture.image);
    RunResult run = run_with(fixture, {"@A:\\LIST.LST"}, {}, 20000);
    ASSERT_FALSE(run.timed_out) << run.out.substr(run.out.size() > 500 ? run.out.size() - 500 : 0);
    EXPECT_EQ(run.exit_code, 19);
    EXPECT_NE(run.err.find("Error:  Problem reading from file list!"), std::string::npos) << run.err;
    std::vector<std::string> names = listed_names(run.out + run.err);
    EXPECT_EQ(names.size(), 512u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>{"b.txt"});
    EXPECT_EQ(fat_e2e::file_bytes(fixture.image), before);
  }
}

}  // namespace

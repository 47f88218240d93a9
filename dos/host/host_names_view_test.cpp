/*
 * Each test fills a temporary directory, opens it and has read_view_entries() fill a ViewDirectory
 * from the descriptor, which stays the test's to close. The entries are then compared with the
 * expected DOS names and order, and looked up by DOS name, host name or link name. A directory
 * that gains a file is read again into a fresh view, since one new name can change the alias of
 * another.
 */
#include "dos/host/host_names_view.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dos/host/host_files_test_support.h"

namespace {

TEST(DosView, LinksAndSpecialFilesTakeNoNames) {
  TempDirectory dir;
  dir.file("longfilename_b.txt");
  dir.link("longfilename_b.txt", "longfilename_a.txt");  // sorts first, but is a link
  // The FIFO would sort before both longer names and take ~1 if it counted.
  ASSERT_EQ(mkfifo(dir.path("longfilename_0.txt").c_str(), 0644), 0);
  dir.directory("sub");
  dir.link("sub", "LinkDir");
  auto view = std::make_shared<ViewDirectory>();
  int fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(read_view_entries(fd, view.get()), 0);
  close(fd);
  ASSERT_EQ(view->entries.size(), 2u);
  EXPECT_EQ(view->entries[0].dos_name(), "LONGFI~1.TXT");
  EXPECT_EQ(view->host_name_view(view->entries[0]), "longfilename_b.txt");
  EXPECT_FALSE(view->entries[0].is_directory);
  EXPECT_EQ(view->entries[1].dos_name(), "SUB");
  EXPECT_TRUE(view->entries[1].is_directory);
  ASSERT_NE(view->find_link("LINKDIR"), nullptr);
  EXPECT_EQ(view->find_link("LINKDIR")->host_name, "LinkDir");
  // A number used up by the link or the FIFO would show here as a second alias.
  EXPECT_EQ(view->find("LONGFI~2.TXT"), nullptr);
  ASSERT_NE(view->find_host_name("sub"), nullptr);
  EXPECT_EQ(view->find_host_name("sub")->dos_name(), "SUB");
}

}  // namespace

namespace {

// Gives "DOS=host" pairs in the view's own order, so one comparison checks names and sorting. A
// failed read yields a single string that matches no expected list.
std::vector<std::string> dos_names_of(const TempDirectory& dir) {
  ViewDirectory view;
  int fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || read_view_entries(fd, &view) != 0) return {"(unreadable)"};
  close(fd);
  std::vector<std::string> names;
  for (const ViewEntry& entry : view.entries) {
    names.push_back(std::string(entry.dos_name()) + "=" + std::string(view.host_name_view(entry)));
  }
  return names;
}

// Names that are all 8.3 names take the short way; one that is not, or two
// that meet in upper case, take the alias rule; the names come out alike.
TEST(DosView, EightPlusThreeNamesAndAliasesAgree) {
  TempDirectory dir;
  for (const char* name : {"zeta.txt", "Alpha.TXT", "b", "mid.c"}) dir.file(name);
  using Names = std::vector<std::string>;
  EXPECT_EQ(dos_names_of(dir), (Names{"ALPHA.TXT=Alpha.TXT", "B=b", "MID.C=mid.c", "ZETA.TXT=zeta.txt"}));
  dir.file("ALPHA.txt");  // meets Alpha.TXT in upper case and sorts first
  EXPECT_EQ(dos_names_of(dir),
            (Names{"ALPHA.TXT=ALPHA.txt", "ALPHA~1.TXT=Alpha.TXT", "B=b", "MID.C=mid.c", "ZETA.TXT=zeta.txt"}));
  // The alias keeps six characters, the space among them, and cuts the extension to three: "A
  // LONG" + "~1" + ".TEX".
  dir.file("a long name.text");
  EXPECT_EQ(dos_names_of(dir), (Names{"A LONG~1.TEX=a long name.text", "ALPHA.TXT=ALPHA.txt", "ALPHA~1.TXT=Alpha.TXT",
                                      "B=b", "MID.C=mid.c", "ZETA.TXT=zeta.txt"}));
}

// The entries are kept in the byte order of their padded names, and found
// by it: names that differ only in their last bytes, or by length.
TEST(DosView, EntriesOrderedAndFoundByEveryByteOfTheName) {
  TempDirectory dir;
  const std::vector<std::string> names = {"abcdefgh.txt", "abcdefgh.txa", "abcdefgh.t", "abcdefgh", "abcdefg",
                                          "abcdefgi",     "abcdefgh.tx",  "abcdefgh.az", "abcdefgh.ba", "az",
                                          "ba",           "b.a"};
  for (const std::string& name : names) dir.file(name);
  std::vector<std::string> padded;
  for (const std::string& name : names) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Twelve bytes hold the longest 8.3 name, so "ABCDEFGH.TXT" gets no padding and "B.A" gets
    // nine zeros. A zero sorts below the dot, which puts "ABCDEFGH" before "ABCDEFGH.T".
    padded.push_back(upper + std::string(12 - upper.size(), '\0'));
  }
  std::sort(padded.begin(), padded.end());
  ViewDirectory view;
  int fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(read_view_entries(fd, &view), 0);
  close(fd);
  ASSERT_EQ(view.entries.size(), padded.size());
  for (size_t i = 0; i < padded.size(); ++i) {
    EXPECT_EQ(std::string(view.entries[i].dos, sizeof view.entries[i].dos), padded[i]) << i;
    std::string name = padded[i].substr(0, padded[i].find('\0'));
    EXPECT_EQ(view.find(name), &view.entries[i]) << name;
  }
  // These miss at different places: "A" before the first entry, "C" past the last, "ABCDEFGH.TXB"
  // between TXA and TXT, and "ABCDEFGH." as a mere prefix of entries.
  for (const char* missing : {"ABCDEFGH.TXB", "ABCDEFGH.TXS", "ABCDEFGH.", "ABCDEFF", "A", "B.B", "C"}) {
    EXPECT_EQ(view.find(missing), nullptr) << missing;
  }
}

}  // namespace

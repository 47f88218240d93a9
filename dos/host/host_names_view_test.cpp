#include "dos/host/host_names_view.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "dos/host/host_files_test_support.h"

namespace {

TEST(DosView, LinksAndSpecialFilesTakeNoNames) {
  TempDirectory dir;
  dir.file("longfilename_b.txt");
  dir.link("longfilename_b.txt", "longfilename_a.txt");  // sorts first, but is a link
  ASSERT_EQ(mkfifo(dir.path("longfilename_0.txt").c_str(), 0644), 0);
  dir.directory("sub");
  dir.link("sub", "LinkDir");
  auto view = std::make_shared<ViewDirectory>();
  int fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(read_view_entries(fd, view.get()), 0);
  close(fd);
  ASSERT_EQ(view->entries.size(), 2u);
  EXPECT_EQ(view->entries[0].dos_name, "LONGFI~1.TXT");
  EXPECT_EQ(view->entries[0].host_name, "longfilename_b.txt");
  EXPECT_FALSE(view->entries[0].is_directory);
  EXPECT_EQ(view->entries[1].dos_name, "SUB");
  EXPECT_TRUE(view->entries[1].is_directory);
  ASSERT_NE(view->find_link("LINKDIR"), nullptr);
  EXPECT_EQ(view->find_link("LINKDIR")->host_name, "LinkDir");
  EXPECT_EQ(view->find("LONGFI~2.TXT"), nullptr);
  ASSERT_NE(view->find_host_name("sub"), nullptr);
  EXPECT_EQ(view->find_host_name("sub")->dos_name, "SUB");
}

}  // namespace

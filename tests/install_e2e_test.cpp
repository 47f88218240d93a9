// The installed tree: `cmake --install` of the build that made the redat
// under test puts the program and its manual page under the prefix, and the
// installed program runs.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e_support.h"

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Runs a shell command; its exit code, or -1 when it did not exit.
int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstallE2E, InstallsProgramAndManualPageAndTheProgramRuns) {
  e2e::TempTree prefix;
  std::string build_dir = directory_of(e2e::redat_binary());
  std::string log = prefix.path("install.log");
  int installed = shell("cmake --install '" + build_dir + "' --prefix '" + prefix.root() + "' >'" + log + "' 2>&1");
  ASSERT_EQ(installed, 0) << prefix.content("install.log");

  struct stat status;
  ASSERT_EQ(::stat(prefix.path("bin/redat").c_str(), &status), 0) << prefix.content("install.log");
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_NE(status.st_mode & 0111, 0u) << "bin/redat is not executable";
  // Installed stripped: no symbol table is left (readelf comes with g++).
  if (shell("command -v readelf >/dev/null") == 0) {
    EXPECT_EQ(shell("readelf -S '" + prefix.path("bin/redat") + "' | grep -q '\\.symtab'"), 1)
        << "bin/redat still holds its symbol table";
  }
  ASSERT_EQ(::stat(prefix.path("share/man/man1/redat.1").c_str(), &status), 0) << prefix.content("install.log");
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_GT(status.st_size, 0);
  std::string page = prefix.content("share/man/man1/redat.1");
  EXPECT_TRUE(page.rfind(".TH ", 0) == 0 || page.find("\n.TH ") != std::string::npos)
      << "the manual page has no title line";

  std::string output = prefix.path("usage.txt");
  int usage = shell("cd '" + prefix.root() + "' && LC_ALL=C TZ=UTC '" + prefix.path("bin/redat") + "' '/?' >'" +
                    output + "' 2>&1 </dev/null");
  EXPECT_EQ(usage, 16);
  EXPECT_NE(prefix.content("usage.txt").find("REDAT  filespec [switches]\r\n"), std::string::npos)
      << prefix.content("usage.txt");
}

}  // namespace

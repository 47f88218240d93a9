// Real locales for the end-to-end tests, built with localedef from the
// sources of Debian's package "locales", so that the machine needs no
// locales generated for the whole system.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_locales {

// The UTF-8 locales the tests use, by their sources.
inline const std::vector<std::string>& sources() {
  static const std::vector<std::string> names = {"de_DE", "ru_RU", "ja_JP"};
  return names;
}

// A directory for LOCPATH that holds de_DE.UTF-8, ru_RU.UTF-8 and
// ja_JP.UTF-8; empty when they cannot be built here.  Built once per user and
// machine: each test runs in a process of its own, and building takes a
// second a locale.  The directory only ever appears complete (built beside
// it, then renamed), so a test running meanwhile finds it whole or not at all.
// Its name does not begin with "redat-", so that it never shifts the aliases
// of the tests' own temporary directories beside it.
inline std::string directory() {
  static const std::string built = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string final_path = base + "/locales-for-redat-tests-1-" + std::to_string(getuid());
    auto complete = [&](const std::string& dir) {
      for (const std::string& source : sources()) {
        struct stat status {};
        if (stat((dir + "/" + source + ".UTF-8/LC_CTYPE").c_str(), &status) != 0) return false;
      }
      return true;
    };
    if (complete(final_path)) return final_path;
    std::string work_template = base + "/locales-for-redat-tests-XXXXXX";
    std::vector<char> work(work_template.begin(), work_template.end());
    work.push_back('\0');
    if (mkdtemp(work.data()) == nullptr) return std::string();
    std::string work_path = work.data();
    for (const std::string& source : sources()) {
      std::string command = "localedef -i " + source + " -f UTF-8 '" + work_path + "/" + source +
                            ".UTF-8' >/dev/null 2>&1";
      int result = std::system(command.c_str());
      // localedef warns (exit code 1) about what no one here uses, and
      // still writes the locale.
      if (result == -1 || !WIFEXITED(result) || WEXITSTATUS(result) > 1) break;
    }
    bool ok = complete(work_path) && (rename(work_path.c_str(), final_path.c_str()) == 0 || complete(final_path));
    std::string cleanup = "rm -rf '" + work_path + "'";
    if (std::system(cleanup.c_str()) != 0) std::perror("rm");
    return ok ? final_path : std::string();
  }();
  return built;
}

}  // namespace test_locales

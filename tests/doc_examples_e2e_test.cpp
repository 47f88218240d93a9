// Every example of the README and of the manual page's EXAMPLES, run as it is
// written on a tree made as the text describes (Ann's home directory, her
// work directory, a floppy image, a stick), and checked to do what the text
// says; the README's sample listing is the output of its listing example.
// The manual renders without a warning.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/doc_examples.h"
#include "tests/e2e_support.h"
#include "tests/fat_image_support.h"
#include "tests/locale_support.h"

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempTree;

// The four stamps differ, so a file's time shows whether it was kept, set or copied from another
// file. Their seconds are even because DOS file times count in steps of two seconds.
const char* const kNotes = "1998-03-15 09:05:00";
const char* const kReadme = "1997-05-02 14:31:58";
const char* const kReport = "2005-05-05 05:05:04";
const char* const kTemplate = "1999-12-31 23:59:58";

// Ann's machine inside a temporary directory: the examples' absolute paths
// (/home/ann, /mnt/stick) are taken to lie there.
struct Machine {
  TempTree tree{"rdXXXXXX"};
  fat_e2e::Fixture floppy;
  std::vector<uint8_t> floppy_before;

  Machine() {
    tree.file("home/ann/work/notes.txt", std::string(1234, 'n'), kNotes);
    // This file is read-only, and the /D example below still expects its date to change.
    tree.file("home/ann/work/readme.txt", std::string(512, 'r'), kReadme, 0444);
    tree.file("home/ann/work/report.doc", "report", kReport);
    tree.file("home/ann/work/template.doc", "template", kTemplate);
    // The list names two of the four documents in the directory, so the @files.lst example can
    // show that readme.txt, which is not listed, keeps its time.
    tree.file("home/ann/work/files.lst", "notes.txt\r\nreport.doc\r\n", kReport);
    tree.file("home/ann/work/old/letter.txt", "letter", kNotes);
    // It has the same name as a file in work but lies one level up. The checks use it to tell an
    // absolute path from a name in the current directory, and to see that /S does not climb out of
    // work.
    tree.file("home/ann/notes.txt", "other notes", kNotes);
    tree.file("mnt/stick/a.txt", "a", kNotes);
    tree.file("mnt/stick/b.doc", "b", kNotes);
    tree.dir("bin");
    // The link target must be absolute: a relative one would be resolved from the bin directory
    // that holds the link, not from the runner's directory.
    std::string binary = std::filesystem::absolute(e2e::redat_binary()).string();
    if (::symlink(binary.c_str(), tree.path("bin/redat").c_str()) != 0) throw std::runtime_error("symlink");
    // Without the tools floppy.image stays empty, which is what REQUIRE_FLOPPY tests.
    if (fat_e2e::missing_tools().empty()) {
      // The image is built in a second tree that is deleted at the end of this block, so it has to
      // be copied into the machine's own tree before then.
      TempTree maker("rdXXXXXX");
      fat_e2e::Fixture made = fat_e2e::make_fixture(maker, fat_e2e::Kind::fat12);
      floppy.image = floppy.mtools = work("floppy.img");
      std::filesystem::copy_file(made.image, floppy.image);
      // Kept so that the write-protect example can compare the image byte for byte after its run.
      floppy_before = fat_e2e::file_bytes(floppy.image);
    }
  }

  std::string work(const std::string& name = "") const { return tree.path("home/ann/work" + (name.empty() ? "" : "/" + name)); }
  std::string work_relative(const std::string& name) const { return "home/ann/work/" + name; }

  // The command as the user's shell would run it on this machine.
  std::string localized(std::string command) const {
    for (const std::string& path : {std::string("/home/ann"), std::string("/mnt/stick")}) {
      for (size_t at = command.find(path); at != std::string::npos; at = command.find(path, at + 1)) {
        command.replace(at, path.size(), tree.path(path.substr(1)));
        // The inserted path itself ends in the text searched for, so the search must resume behind
        // it or it would never end. With the root /tmp/rdXXXXXX (13 characters), a match at 6
        // moves to 19, where the inserted /home/ann begins, and the next search starts at 20.
        at += tree.root().size();
      }
    }
    return command;
  }

  RunOptions run_of(const std::string& command, const std::string& locale = "LC_ALL=C") const {
    RunOptions options;
    // The examples name their files relative to this directory, and it also stands in for the
    // README's opening cd.
    options.cwd = work();
    // The shell reads the line as the user's would; redat is on its PATH.
    options.wrapper = {"sh", "-c", localized(command)};
    // run_redat appends the path of the binary after the wrapper; sh -c takes that extra word as
    // $0, so the redat that runs is the one the command line finds through this PATH.
    options.env = {locale, "TZ=UTC", "HOME=" + tree.path("home/ann"),
                   "PATH=" + tree.path("bin") + ":/usr/local/bin:/usr/bin:/bin"};
    if (locale != "LC_ALL=C") options.env.push_back("LOCPATH=" + test_locales::directory());
    return options;
  }

  // A report as it reads on Ann's machine: the temporary directory's part
  // of each path left out.
  std::string as_on_the_machine(std::string report) const {
    std::string prefix = e2e::dos_path(tree.root());
    for (size_t at = report.find(prefix); at != std::string::npos; at = report.find(prefix, at)) {
      report.replace(at, prefix.size(), "C:");
    }
    return report;
  }
};

// The day is taken in UTC because run_of gives every command TZ=UTC; a local day could differ from
// the one redat writes.
std::string today_utc() {
  time_t now = std::time(nullptr);
  tm fields{};
  gmtime_r(&now, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

bool writable_by_anyone(mode_t mode) { return (mode & 0222) != 0; }

using Check = std::function<void(Machine&, const std::string& command)>;

// The expectations here do not stop the caller: after a failed run the check goes on and reports
// what the files look like as well.
RunResult run(Machine& machine, const std::string& command) {
  RunResult result = e2e::run_redat(machine.run_of(command));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  return result;
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a check's
// body. It leaves that check only; the loop over the examples goes on with the next one.
#define REQUIRE_FLOPPY(machine)                                                                 \
  if ((machine).floppy.image.empty()) GTEST_SKIP() << "needs dosfstools and mtools for the image"

// What each example is said to do, by its command (without its comment).
const std::map<std::string, Check>& checks() {
  // The keys must equal the documents' commands character for character once the comment is
  // removed. EachDoesWhatTheTextSays compares both ways, so a changed example needs its key
  // changed too.
  static const std::map<std::string, Check> table = {
      {"redat '*.txt'",
       [](Machine& m, const std::string& command) {
         // The README's sample listing is this run's output.
         std::vector<std::string> shown = doc_examples::readme_block_after(
             doc_examples::source_file("README.md"), "A listing in the C or POSIX locale");
         EXPECT_EQ(m.as_on_the_machine(run(m, command).out), e2e::crlf(shown));
       }},
      {"redat '*.txt' /F:U /D:6-1-98 /T:12:00",
       [](Machine& m, const std::string& command) {
         // /F:U makes the date the same in every locale.
         for (const char* locale : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8", "LC_ALL=ru_RU.UTF-8"}) {
           SCOPED_TRACE(locale);
           if (std::string(locale) != "LC_ALL=C" && test_locales::directory().empty()) continue;
           // The previous locale's run has already set the new date; putting the old one back
           // makes this run prove that it writes the date itself.
           m.tree.set_mtime_utc(m.work_relative("notes.txt"), kNotes);
           RunResult result = e2e::run_redat(m.run_of(command, locale));
           EXPECT_EQ(result.exit_code, 0) << result.err;
           EXPECT_EQ(m.tree.mtime_utc(m.work_relative("notes.txt")), "1998-06-01 12:00:00");
           EXPECT_EQ(m.tree.mtime_utc(m.work_relative("readme.txt")), "1998-06-01 12:00:00");
           // A .doc file does not match *.txt, so it must keep its time.
           EXPECT_EQ(m.tree.mtime_utc(m.work_relative("report.doc")), kReport);
         }
       }},
      {"redat '*.*' /S /A+R",
       [](Machine& m, const std::string& command) {
         run(m, command);
         for (const char* name : {"notes.txt", "readme.txt", "report.doc", "files.lst", "old/letter.txt"}) {
           EXPECT_FALSE(writable_by_anyone(m.tree.mode(m.work_relative(name)))) << name;
         }
         EXPECT_TRUE(writable_by_anyone(m.tree.mode("home/ann/notes.txt"))) << "outside the tree";
       }},
      {"redat report.doc /C=template.doc",
       [](Machine& m, const std::string& command) {
         run(m, command);
         // The target takes the template's time, and the template must not change in the process.
         EXPECT_EQ(m.tree.mtime_utc(m.work_relative("report.doc")), kTemplate);
         EXPECT_EQ(m.tree.mtime_utc(m.work_relative("template.doc")), kTemplate);
       }},
      {"redat @files.lst /P /D",
       [](Machine& m, const std::string& command) {
         RunOptions options = m.run_of(command);
         const std::string prompt = " [Yes No All Quit] ";
         options.with_terminal = true;
         // The last number is the occurrence waited for: the second y is typed only when the
         // prompt has appeared twice. Waiting for the first occurrence both times would send both
         // keys at the first prompt.
         options.keys = {{prompt, "y", 1}, {prompt, "y", 2}};
         std::string today = today_utc();
         RunResult result = e2e::run_redat(options);
         EXPECT_EQ(result.exit_code, 0) << result.err;
         EXPECT_NE(result.err.find("Total found: 2; redated: 2"), std::string::npos) << result.err;
         // Today's date, the time of day kept.
         EXPECT_EQ(m.tree.mtime_utc(m.work_relative("notes.txt")), today + " 09:05:00");
         EXPECT_EQ(m.tree.mtime_utc(m.work_relative("report.doc")), today + " 05:05:04");
         EXPECT_EQ(m.tree.mtime_utc(m.work_relative("readme.txt")), kReadme) << "not in the list";
       }},
      {"redat /home/ann/notes.txt /A:+H",
       [](Machine& m, const std::string& command) {
         run(m, command);
         // A second run, without switches, shows the attribute as a user would see it: the H in
         // the listing's brackets.
         RunResult listed = run(m, "redat /home/ann/notes.txt");
         EXPECT_NE(listed.out.find("  notes.txt     Sun  3-15-1998   9:05:00 am    [..H.]"), std::string::npos)
             << listed.out;
         EXPECT_EQ(m.tree.xattr(m.work_relative("notes.txt"), "user.DOSATTRIB"), std::nullopt)
             << "the work directory's notes.txt is another file";
       }},
      {"REDAT_DRIVE_A=floppy.img redat 'A:\\*.*' /S /D:1-1-95",
       [](Machine& m, const std::string& command) {
         REQUIRE_FLOPPY(m);
         run(m, command);
         fat_e2e::Listing listing = fat_e2e::mtools_listing(m.floppy.mtools);
         // An empty listing would pass the loop below without checking a single file.
         EXPECT_GE(listing.size(), 4u);
         for (const auto& [name, file] : listing) EXPECT_EQ(file.date, "1995-01-01") << name;
         EXPECT_EQ(listing["SUB\\B.TXT"].time, "09:05") << "the time is kept";
       }},
      {"REDAT_DRIVE_D=/mnt/stick redat 'D:\\*.txt'",
       [](Machine& m, const std::string& command) {
         RunResult result = run(m, command);
         // Finding the text at position 0 means that the output begins with it: a blank line, the
         // drive's own root as the header, then the file. The host directory behind the drive must
         // not show.
         EXPECT_EQ(e2e::without_cr(result.out).rfind("\nD:\\\n  a.txt         Sun  3-15-1998 ", 0), 0u) << result.out;
         EXPECT_NE(result.out.find("Total found: 1; redated: 0"), std::string::npos) << result.out;
       }},
      {"REDAT_DRIVE_A=floppy.img REDAT_WRITE_PROTECT=A redat 'A:\\*.*' /S",
       [](Machine& m, const std::string& command) {
         REQUIRE_FLOPPY(m);
         RunResult result = run(m, command);
         // The header of the subdirectory shows that /S went down into it on the image.
         EXPECT_NE(result.out.find("A:\\SUB\\\r\n  b.txt "), std::string::npos) << result.out;
         EXPECT_EQ(fat_e2e::file_bytes(m.floppy.image), m.floppy_before);
       }},
      {"SOURCE_DATE_EPOCH=946684800 TZ=UTC REDAT_DRIVE_A=floppy.img redat 'A:\\*.*' /S /D /T",
       [](Machine& m, const std::string& command) {
         REQUIRE_FLOPPY(m);
         RunResult result = run(m, command);
         EXPECT_EQ(result.err, "");
         fat_e2e::Listing listing = fat_e2e::mtools_listing(m.floppy.mtools);
         EXPECT_GE(listing.size(), 4u);
         for (const auto& [name, file] : listing) {
           // 946684800 seconds are 10957 days of 86400 seconds after 1970-01-01, which is midnight
           // UTC at the start of 2000. The listing shows that hour as 12:00:00 am.
           EXPECT_EQ(file.date + " " + file.time, "2000-01-01 00:00") << name;
         }
         EXPECT_NE(result.out.find("  -->  Sat  1-01-2000  12:00:00 am\r\n"), std::string::npos) << result.out;
       }},
  };
  return table;
}

struct Example {
  std::string source;
  std::string command;
};

std::vector<Example> every_example() {
  std::vector<Example> examples;
  std::vector<std::string> readme = doc_examples::readme_commands(doc_examples::source_file("README.md"));
  // The README's examples run in Ann's work directory, where the first one goes.
  EXPECT_FALSE(readme.empty());
  if (!readme.empty()) {
    // This command only changes the directory and has no entry in checks(), so it is verified here
    // and taken out of the list.
    EXPECT_EQ(readme[0], "cd ~/work");
    readme.erase(readme.begin());
  }
  for (const std::string& command : readme) examples.push_back({"README.md", command});
  for (const std::string& command : doc_examples::manual_examples(doc_examples::source_file("doc/redat.1"))) {
    examples.push_back({"doc/redat.1", command});
  }
  return examples;
}

TEST(DocExamples, EachDoesWhatTheTextSays) {
  std::set<std::string> run_ones;
  for (const Example& example : every_example()) {
    // The comment is removed only for the lookup. The check receives the command as printed, and
    // the shell drops the comment as it would for a user.
    std::string command = doc_examples::without_comment(example.command);
    SCOPED_TRACE(example.source + ": " + command);
    auto check = checks().find(command);
    ASSERT_NE(check, checks().end()) << "an example that no test runs";
    // Each example gets a fresh machine, because many of them change dates or attributes that
    // another one relies on.
    Machine machine;
    check->second(machine, example.command);
    run_ones.insert(command);
  }
  // The other direction: an entry whose example has left both documents would otherwise stay in
  // the table and never run.
  for (const auto& [command, check] : checks()) {
    EXPECT_EQ(run_ones.count(command), 1u) << "no longer an example of the README or the manual: " << command;
  }
}

// The manual renders without a warning, by groff and by man.
TEST(DocExamples, ManualRendersWithoutWarnings) {
  std::string page = std::string(REDAT_SOURCE_DIR) + "/doc/redat.1";
  for (const std::string& renderer : {std::string("groff -ww -z -man"), std::string("man --warnings -l")}) {
    SCOPED_TRACE(renderer);
    // The tool is the text before the first space, so groff for the first renderer and man for the
    // second.
    std::string tool = renderer.substr(0, renderer.find(' '));
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
      GTEST_SKIP() << tool << " is not installed (groff-base, man-db)";
    }
    int status = 0;
    // The order of the redirections matters: standard error first joins the captured output, and
    // only then is standard output discarded. The other way round both would be discarded and no
    // warning could be seen. MANWIDTH keeps the result independent of the terminal's width.
    std::string warnings = fat_e2e::shell("MANWIDTH=80 " + renderer + " " + fat_e2e::sh_quoted(page) + " 2>&1 >/dev/null",
                                          &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
  }
}

}  // namespace

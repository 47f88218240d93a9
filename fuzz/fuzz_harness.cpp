/*
 * Builds a scripted disk tree, runs the program on it under a call limit, and judges the run by
 * what the machine recorded. A caller fills the machine, copies its drives for check_tree, runs
 * it, and then passes the RunEnd and the machine to the checks. These compare console text, the
 * call log and the two trees without changing them. report_finding aborts at the first mismatch,
 * so code behind a test may rely on what that test established.
 */
#include "fuzz/fuzz_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/counted_dos.h"

namespace {

// Packs years since 1980 from bit 9, the month from bit 5 and the day from bit 0, so years run
// from 1980 to 2107. January 5, 1998 gives 18 << 9 | 1 << 5 | 5 = 2425h. Nothing is range checked.
constexpr DosDate date_of(int year, int month, int day) {
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are kept in units of two, so an odd second is lost: 14:31:58 stores 29 and gives 73FDh.
constexpr DosTime time_of(int hour, int minute, int second) {
  return static_cast<DosTime>((hour << 11) | (minute << 5) | (second / 2));
}

std::string describe(const ScriptedEntry& entry) {
  char text[96];
  std::snprintf(text, sizeof text, " attr %02X date %04X time %04X size %u", entry.attribute,
                entry.date, entry.time, entry.size);
  return entry.name + text;
}

// Children are paired by index, so a mere change of their order also shows up, as a changed name.
// The recursion may index after.children because unequal counts have already aborted.
void compare_entries(const ScriptedEntry& before, const ScriptedEntry& after, const std::string& path,
                     bool files_may_change) {
  bool directory = (before.attribute & attr_directory) != 0;
  // The XOR leaves the attribute bits that differ; one outside attr_changeable is a finding even
  // when files may change.
  if (before.name != after.name || before.size != after.size || before.content != after.content ||
      before.children.size() != after.children.size() ||
      ((before.attribute ^ after.attribute) & ~attr_changeable) != 0) {
    report_finding("an entry was added, removed, renamed, resized or rewritten",
                   path + ": " + describe(before) + " -> " + describe(after));
  }
  bool stamps_or_bits_changed = before.attribute != after.attribute || before.date != after.date ||
                                before.time != after.time;
  // A directory may not change at all, not even in the bits and stamps that a file may.
  if (stamps_or_bits_changed && (directory || !files_may_change)) {
    report_finding(directory ? "a directory entry changed" : "a file changed in a run that asked for no change",
                   path + ": " + describe(before) + " -> " + describe(after));
  }
  for (size_t i = 0; i < before.children.size(); ++i) {
    compare_entries(before.children[i], after.children[i], path + "\\" + before.children[i].name,
                    files_may_change);
  }
}

// The two counts of a summary or totals line ("...: 1,234; redated: 5..."),
// read with the US thousands separator.
bool read_counts(const std::string& line, uint64_t* found, uint64_t* redated) {
  size_t colon = line.find(": ");
  size_t middle = line.find("; redated: ");
  if (colon == std::string::npos || middle == std::string::npos) return false;
  // Skips commas and stops at the first other character that is no digit: "1,234;" gives 1234.
  // Without a digit the result is 0.
  auto number_at = [&line](size_t at) {
    uint64_t value = 0;
    for (; at < line.size() && (line[at] == ',' || (line[at] >= '0' && line[at] <= '9')); ++at) {
      if (line[at] != ',') value = value * 10 + static_cast<uint64_t>(line[at] - '0');
    }
    return value;
  };
  *found = number_at(colon + 2);
  *redated = number_at(middle + 11);
  return true;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// its ending.
bool ends_with(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_allowed_exit_code(int code) { return code == 0 || (code >= 16 && code <= 22); }

}  // namespace

void fill_fixed_tree(ScriptedMachine& m) {
  m.add("C:\\AUTOEXEC.BAT", attr_archive, date_of(1998, 1, 5), time_of(8, 0, 0), 187);
  m.add("C:\\WORK\\NOTES.TXT", attr_archive, date_of(1998, 3, 15), time_of(9, 5, 0), 1234);
  m.add("C:\\WORK\\README.TXT", attr_archive | attr_read_only, date_of(1997, 5, 2), time_of(14, 31, 58), 512);
  // Carries the lowest valid date, 0021h; NOEXT below has the highest, FF9Fh, with the last time
  // of day that the two-second units can hold.
  m.add("C:\\WORK\\IO.SYS", attr_hidden | attr_system | attr_read_only, date_of(1980, 1, 1), 0, 40000);
  m.add("C:\\WORK\\NOEXT", 0, date_of(2107, 12, 31), time_of(23, 59, 58), 1000000000);
  // The content uses each form of the list format: a trailing comment, a notice, a quoted name
  // with a blank and a forward slash, and two specs on one line.
  m.add("C:\\WORK\\FILES.LST", attr_archive, date_of(2026, 12, 22), time_of(10, 30, 44), 0,
        "notes.txt ; the notes\r\n:Notice as written\r\n\"SUB/A B.TXT\"\r\nNOEXT *.LST\r\n");
  m.add_directory("C:\\WORK\\EMPTY");
  m.add("C:\\WORK\\SUB\\A B.TXT", attr_archive, date_of(2000, 2, 29), time_of(0, 0, 0), 7);
  m.add("C:\\WORK\\SUB\\X\\DEEP.DAT", attr_archive, date_of(1999, 12, 31), time_of(12, 0, 0), 1);
  // A name with '$', '~' and a byte above 127, shown as it is, and stamps
  // that are no real date and time.
  m.add("C:\\WORK\\SUB\\$~\x82.TMP", attr_archive, date_of(2024, 2, 29), time_of(13, 7, 30), 65536);
  // Month and day are 0 here, and the time fields read hour 31, minute 63, second 62.
  m.add("C:\\WORK\\SUB\\ODD.DAT", attr_archive, 0x0000, 0xFFFF, 0);
  m.add_directory("C:\\WORK\\SUB\\HID", attr_hidden | attr_system);
  m.add("C:\\WORK\\SUB\\HID\\IN.TXT", attr_hidden, date_of(2010, 6, 15), time_of(6, 30, 0), 99);
  // 72 characters up to EEEEEEEE.EEE: LONGNAME.TXT does not fit behind it,
  // F.TXT does, and G\HH reaches the limit while it is walked.
  const std::string chain = "C:\\WORK\\AAAAAAAA.AAA\\BBBBBBBB.BBB\\CCCCCCCC.CCC\\DDDDDDDD.DDD\\EEEEEEEE.EEE";
  // The path is 72 + 13 = 85 characters long, over the limit of 79; F.TXT makes 72 + 6 = 78.
  m.add(chain + "\\LONGNAME.TXT", attr_archive, date_of(2001, 1, 1), 0, 12);
  m.add(chain + "\\F.TXT", attr_archive, date_of(2001, 1, 2), 0, 13);
  m.add_directory(chain + "\\G\\HH");
  m.add("D:\\FOO.TXT", attr_archive, date_of(1990, 7, 4), time_of(16, 20, 0), 3);
  // Current directories are given without drive or leading backslash; an empty string is the root.
  m.current_directories['C'] = "WORK";
  m.current_directories['D'] = "";
}

// Counting starts before the program so that its first call is already bounded. When the keys run
// out, exit_code keeps its 0, so a caller must look at keyboard_exhausted before trusting it.
// Other exceptions pass through.
RunEnd run_bounded(ScriptedMachine& machine, uint64_t call_bound) {
  start_counting_dos_calls(call_bound);
  RunEnd end;
  try {
    end.exit_code = run_scripted_program(machine);
  } catch (const ScriptedKeyboardExhausted&) {
    end.keyboard_exhausted = true;
  }
  return end;
}

void report_finding(std::string_view what, std::string_view detail) {
  // A string_view need not end in NUL, hence the explicit lengths. Output of either text still
  // stops early at a NUL inside it.
  std::fprintf(stderr, "finding: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void check_run_end(const RunEnd& end, const ScriptedMachine& machine) {
  if (end.keyboard_exhausted) return;
  std::string code = std::to_string(end.exit_code);
  if (!is_allowed_exit_code(end.exit_code)) report_finding("exit code outside 0 and 16 to 22", code);
  if (end.exit_code == 0) {
    // The totals may stand on either stream, so both are searched.
    if (machine.out.find("Total found: ") == std::string::npos &&
        machine.err.find("Total found: ") == std::string::npos) {
      report_finding("a normal end without the totals", machine.out + machine.err);
    }
    return;
  }
  if (machine.err.empty() || !machine.stdout_duplicated_to_stderr) {
    report_finding("a failure end without its message on standard error", code + ": " + machine.out);
  }
  // The run ends right behind its message.
  const std::string& err = machine.err;
  bool message_ends_run = false;
  switch (end.exit_code) {
    // Several messages share this code, so only a message start somewhere and a final line feed
    // are required.
    case 16:
      message_ends_run = ends_with(err, "\n") &&
                         (err.find("\r\nError") != std::string::npos || err.find("\r\nREDAT") != std::string::npos);
      break;
    case 17: message_ends_run = ends_with(err, "\r\nError:  Not enough memory!\r\n"); break;
    // The message goes on behind these words, so its fixed beginning is searched for and only the
    // line end is tested at the end.
    case 18:
      message_ends_run = ends_with(err, "\r\n") &&
                         err.find("\r\nError:  Unable to open template file ") != std::string::npos;
      break;
    // This message has no line end, so even a CR LF behind it would be a finding.
    case 19: message_ends_run = ends_with(err, "\r\nError:  Problem reading from file list!"); break;
    case 20: message_ends_run = ends_with(err, "\r\nError:  Spammed working buffer!\r\n"); break;
    case 21: message_ends_run = ends_with(err, "\r\nError:  Resolving dots in directory name!\r\n"); break;
    // Only 22 arrives here: 0 has returned above and codes outside the allowed range have aborted.
    default:
      message_ends_run = ends_with(err, "\r\nError:  Tree buffer overflow!  Too many subdirectories.\r\n");
      break;
  }
  if (!message_ends_run) report_finding("the run did not end with the message of its exit code", code + ": " + err);
}

void check_tree(const std::map<char, ScriptedEntry>& before, const std::map<char, ScriptedEntry>& after,
                bool files_may_change) {
  // Equal counts, together with every old letter being found again, prove that both maps hold the
  // same drives.
  if (before.size() != after.size()) report_finding("a drive appeared or vanished", "");
  for (const auto& [letter, root] : before) {
    auto found = after.find(letter);
    if (found == after.end()) report_finding("a drive vanished", std::string(1, letter));
    compare_entries(root, found->second, std::string(1, letter) + ":", files_may_change);
  }
}

void check_no_failed_change_step(const ScriptedMachine& machine) {
  for (const std::string& call : machine.calls) {
    // The result stands last; a path before it may hold any text.
    size_t failed_at = call.rfind(" -> error ");
    if (failed_at == std::string::npos) continue;
    std::string made = call.substr(0, failed_at);
    // rfind with position 0 tests for a prefix. An open counts only when its logged arguments end
    // in 22; other opens may fail without a finding.
    bool change_step = made.rfind("set_attributes ", 0) == 0 || made.rfind("set_file_date_time ", 0) == 0 ||
                       made.rfind("close_file ", 0) == 0 ||
                       (made.rfind("open_file ", 0) == 0 && ends_with(made, " 22"));
    if (change_step) report_finding("a DOS step failed on a machine without injected failures", call);
  }
}

void check_report_counts(const RunEnd& end, const ScriptedMachine& machine) {
  if (end.keyboard_exhausted || end.exit_code != 0) return;
  const std::string console = machine.out + machine.err;
  uint64_t summed_found = 0, summed_redated = 0, arrows = 0, sizes = 0;
  uint64_t total_found = 0, total_redated = 0;
  int totals_lines = 0;
  bool listing = false;
  for (size_t start = 0; start < console.size();) {
    size_t stop = console.find("\r\n", start);
    // A last line without CR LF runs to the end of the text; start then lies past the end and the
    // loop stops.
    if (stop == std::string::npos) stop = console.size();
    std::string line = console.substr(start, stop - start);
    start = stop + 2;
    // A MORE prompt and its blanking stand at the start of the line after it.
    if (size_t blanked = line.rfind('\r'); blanked != std::string::npos) line.erase(0, blanked + 1);
    // Texts that repeat a name or the bytes of a list.
    if (line.rfind("Notice:  ", 0) == 0 || line.rfind("Unable to open file list:  ", 0) == 0) continue;
    uint64_t found = 0, redated = 0;
    // A line is counted in one branch at most. One with the right beginning but no readable counts
    // falls through to the later tests.
    if (line.rfind("Files found: ", 0) == 0 && read_counts(line, &found, &redated)) {
      summed_found += found;
      summed_redated += redated;
    } else if (line.rfind("Total found: ", 0) == 0 && read_counts(line, &found, &redated)) {
      ++totals_lines;
      total_found = found;
      total_redated = redated;
      // This hint at the end of the totals marks a listing, which decides below whether sizes or
      // arrows are expected.
      listing = ends_with(line, "   (Type REDAT /? if you need syntax info)");
    } else if (line.find("  -->  ") != std::string::npos) {
      ++arrows;
    } else if (ends_with(line, " bytes")) {
      ++sizes;
    }
  }
  std::string counts = "summaries " + std::to_string(summed_found) + "/" + std::to_string(summed_redated) +
                       ", totals " + std::to_string(total_found) + "/" + std::to_string(total_redated) +
                       ", arrows " + std::to_string(arrows) + ", sizes " + std::to_string(sizes) + "\n" + console;
  // Tested before the sums, since the totals variables hold just the last such line.
  if (totals_lines != 1) report_finding("not exactly one totals line", counts);
  if (summed_found != total_found || summed_redated != total_redated) {
    report_finding("the summaries do not add up to the totals", counts);
  }
  if (total_redated > total_found) report_finding("more files changed than found", counts);
  // A listing of 3 files needs 3 size lines and no arrow; a run that redated 2 of 3 needs 2 arrows
  // and no size line.
  if (listing ? (sizes != total_found || arrows != 0) : (arrows != total_redated || sizes != 0)) {
    report_finding("file lines and counts disagree", counts);
  }
}

bool command_may_ask_for_change(std::string_view text) {
  // Writing i + 1 < size avoids the wrap of size - 1 on an empty text, and a switch character at
  // the very end is ignored. A name such as A-C.TXT counts as a request.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '/' && text[i] != '-') continue;
    switch (text[i + 1]) {
      case 'D': case 'd': case 'T': case 't': case 'C': case 'c': case 'A': case 'a':
        return true;
      default:
        break;
    }
  }
  return false;
}

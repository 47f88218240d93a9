// The report: file lines, directory headers, summaries and totals.
#include <cstring>

#include "console/console.h"
#include "files/files.h"
#include "run/run_state.h"

namespace {
constexpr int name_column_width = 14;
}

// Letters are lowered by hand and only in the range A to Z, so bytes above 127 in a name come out
// unchanged.
void show_name() {
  FieldText field;
  field.put("  ");
  // A DOS name has at most 12 characters: it always fits its column.
  const char* name = find_record().name;
  char column[name_column_width];
  int printed = 0;
  for (; printed < name_column_width && name[printed] != '\0'; ++printed) {
    char c = name[printed];
    column[printed] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // Short names are filled with blanks so that the next column starts at the same place; "A" gets
  // 13 of them.
  for (int blank = printed; blank < name_column_width; ++blank) column[blank] = ' ';
  field.put(std::string_view(column, sizeof column));
  for (const char* rest = name + printed; *rest != '\0'; ++rest) {
    field.put((*rest >= 'A' && *rest <= 'Z') ? static_cast<char>(*rest - 'A' + 'a') : *rest);
  }
  print_field(field);
}

void show_attributes(uint8_t attribute) {
  char column[4] = {
      (attribute & attr_archive) ? 'A' : '.',
      (attribute & attr_system) ? 'S' : '.',
      (attribute & attr_hidden) ? 'H' : '.',
      (attribute & attr_read_only) ? 'R' : '.',
  };
  FieldText field;
  field.put("    [");
  field.put(std::string_view(column, sizeof column));
  field.put("]  ");
  print_field(field);
}

void show_size(uint32_t size) {
  // The width reaches the count through run state, not as an argument, so it is set before
  // put_count(). A size of ten digits takes 13 characters and pushes " bytes" one column to the
  // right.
  run_state.count_width = 12;
  FieldText field;
  put_count(field, size);
  field.put(" bytes");
  print_field(field);
}

void show_dir_header() {
  RunState& rs = run_state;
  // Without a separator there is no directory part to show, and the header and counts in progress
  // stay as they are.
  if (rs.last_sep == no_separator) return;
  int length = rs.last_sep + 1;
  // Both tests together mean equality: the first compares the prefix, the second rejects a longer
  // last_dir. For "C:\WORK\NOTES.TXT" last_sep is 7, so 8 characters are compared.
  if (std::strncmp(rs.working_buffer, rs.last_dir, static_cast<size_t>(length)) == 0 &&
      rs.last_dir[length] == '\0') {
    return;
  }
  // The old directory's summary prints last_dir, so it has to come before the copy below
  // overwrites it.
  show_dir_summary();
  new_line();
  for (int i = 0; i < length; ++i) rs.last_dir[i] = rs.working_buffer[i];
  rs.last_dir[length] = '\0';
  print_line(rs.last_dir);
}

void show_dir_summary() {
  RunState& rs = run_state;
  // A directory without found files gets no summary. Since the counts are zeroed at the end, a
  // second call in a row prints nothing.
  if (rs.dir_found == 0) return;
  new_line();
  print_text("Files found: ");
  print_count(rs.dir_found);
  print_text("; redated: ");
  print_count(rs.dir_redated);
  print_text(" in ");
  print_line(rs.last_dir);
  // The totals grow here and not per file, so the last directory needs its summary before
  // show_totals() runs.
  rs.total_found += rs.dir_found;
  rs.total_redated += rs.dir_redated;
  rs.dir_found = 0;
  rs.dir_redated = 0;
}

void show_totals() {
  RunState& rs = run_state;
  new_line();
  print_text("Total found: ");
  print_count(rs.total_found);
  print_text("; redated: ");
  print_count(rs.total_redated);
  if (!rs.changes_wanted) print_text("   (Type REDAT /? if you need syntax info)");
  new_line();
}

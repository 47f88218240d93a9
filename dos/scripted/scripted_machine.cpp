// The scripted DOS machine: the machine's own helpers and every call of
// dos/dos.h, working on the installed ScriptedMachine.
#include "dos/scripted/scripted_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "dos/flat_block.h"
#include "dos/wildcard.h"

namespace {

// Borrowed, not owned: install_scripted_machine stores the pointer and nothing here deletes it, so
// the machine must outlive the calls made on it.
ScriptedMachine* installed = nullptr;

ScriptedMachine& machine() {
  if (installed == nullptr) throw std::logic_error("no scripted DOS machine installed");
  return *installed;
}

constexpr DosError invalid_country = 2;

// ---------------------------------------------------------------------------
// Call bookkeeping

// Counts one call of `call` on `path` and returns the error injected for it,
// or none.  Every failure of that kind counts the call, so that two failures
// on different calls of one kind can be combined.
DosError count_call(ScriptedMachine& m, DosCall call, std::string_view path = {}) {
  // Counted before the failures are looked at, so count_calls also includes the calls that an
  // injected failure ends.
  ++m.call_counts[call];
  DosError injected = dos_error::none;
  for (ScriptedMachine::Failure& failure : m.failures) {
    if (failure.call != call) continue;
    // A failure without a path fits every call of its kind. Otherwise the text must be equal to
    // what the call passes in: the path as the program wrote it, the path a handle was opened
    // with, or "C:" for a current directory query.
    if (!failure.path.empty() && failure.path != path) continue;
    ++failure.seen;
    // nth counts from 1, and a failure fires once, as seen then moves past it. With failures for
    // nth 1 and 2 of one call, the first call raises both counts to 1 and gets the first error,
    // the second raises both to 2 and gets the other. When two fall due on the same call, the one
    // added first wins.
    if (failure.seen == failure.nth && injected == dos_error::none) injected = failure.error;
  }
  return injected;
}

std::string hex(unsigned value, int digits) {
  char text[16];
  // digits is the least width, not a limit: hex(0x5, 2) gives "05", while hex(0x1234, 2) still
  // gives all four digits.
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Hands the error back unchanged, so that a call can log and return in one statement. A search
// that runs out is logged as "find_next -> error 18". Calls that do not come through here, such as
// dos_get_version, leave no line in the log.
DosError record(ScriptedMachine& m, std::string line, DosError error) {
  if (error != dos_error::none) line += " -> error " + std::to_string(error);
  m.calls.push_back(std::move(line));
  return error;
}

// ---------------------------------------------------------------------------
// Paths

std::vector<std::string_view> split(std::string_view text) {
  // The result has at least one part, which resolve and make_parent rely on when they take the
  // last one: "A\B" gives "A" and "B", "A\" gives "A" and an empty part, and an empty text gives
  // one empty part. The parts are views into the text, which must outlive them.
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find('\\', start);
    parts.push_back(text.substr(start, sep == std::string_view::npos ? sep : sep - start));
    if (sep == std::string_view::npos) return parts;
    start = sep + 1;
  }
}

ScriptedEntry* child_named(ScriptedEntry& directory, std::string_view name) {
  for (ScriptedEntry& child : directory.children) {
    // The comparison is exact, case included, so a path finds an entry only when it is spelled as
    // the entry was added.
    if (child.name == name) return &child;
  }
  return nullptr;
}

// A path taken apart: the chain of directories from the root to the one that
// holds the last component.
struct ResolvedPath {
  // directory() may be used only when error is none: a failed resolve can leave the chain empty or
  // ending partway down the path. The pointers lead into the machine's own tree, so a change
  // through them changes the machine.
  DosError error = dos_error::none;
  std::vector<ScriptedEntry*> chain;
  std::string last;
  ScriptedEntry* directory() const { return chain.back(); }
  bool in_root() const { return chain.size() == 1; }
};

// Steps from the directory at the end of `chain` through `component`.
bool step(std::vector<ScriptedEntry*>& chain, std::string_view component) {
  if (component == ".") return true;
  if (component == "..") {
    // The root has no parent, so ".." there is an error and the root stays in the chain. The chain
    // changes only when a step succeeds.
    if (chain.size() == 1) return false;
    chain.pop_back();
    return true;
  }
  // An empty component comes from a doubled or misplaced backslash, as in "A\\B" typed with two
  // separators, and is refused.
  if (component.empty()) return false;
  ScriptedEntry* next = child_named(*chain.back(), component);
  if (next == nullptr || (next->attribute & attr_directory) == 0) return false;
  chain.push_back(next);
  return true;
}

// Walks every component but the last, which is returned without being looked up, since it may be a
// wildcard or a name that does not exist. With C: current in "A\B", the path "..\*.TXT" steps
// through A, B and "..", so the chain ends at A and last is "*.TXT".
ResolvedPath resolve(ScriptedMachine& m, std::string_view path) {
  ResolvedPath resolved;
  // Set ahead of the checks, so that each early return below reports a path not found. Only a walk
  // that reaches the end clears it.
  resolved.error = dos_error::path_not_found;
  if (path.substr(0, 2) == "\\\\") return resolved;
  char letter = static_cast<char>('A' + m.current_drive);
  if (path.size() >= 2 && path[1] == ':') {
    letter = path[0];
    path.remove_prefix(2);
  }
  auto drive = m.drives.find(letter);
  if (drive == m.drives.end()) return resolved;
  resolved.chain.push_back(&drive->second);

  std::vector<std::string_view> components;
  if (!path.empty() && path[0] == '\\') {
    path.remove_prefix(1);
  } else {
    auto current = m.current_directories.find(letter);
    if (current == m.current_directories.end()) return resolved;
    // An empty current directory means the root. Splitting it would give one empty component,
    // which step refuses, so every relative path on that drive would fail.
    if (!current->second.empty()) components = split(current->second);
  }
  std::vector<std::string_view> rest = split(path);
  components.insert(components.end(), rest.begin(), rest.end() - 1);
  for (std::string_view component : components) {
    if (!step(resolved.chain, component)) return resolved;
  }
  resolved.last = std::string(rest.back());
  resolved.error = dos_error::none;
  return resolved;
}

// The entry a path names, for the calls that take one file or directory.
struct NamedEntry {
  // entry is set only when error is none. is_root tells the root apart, because dos_set_attributes
  // refuses to change it.
  DosError error = dos_error::none;
  ScriptedEntry* entry = nullptr;
  bool is_root = false;
};

NamedEntry find_named(ScriptedMachine& m, std::string_view path) {
  ResolvedPath resolved = resolve(m, path);
  if (resolved.error != dos_error::none) return {resolved.error};
  // Nothing follows the last separator or the drive, as in "C:\" or "C:\DIR\", so no entry is
  // named. ScriptedMachine::entry handles this case itself.
  if (resolved.last.empty()) return {dos_error::path_not_found};
  // The dot names are not stored as children, so they are walked like any middle component; the
  // entry is then the directory where the chain ends.
  if (resolved.last == "." || resolved.last == "..") {
    if (!step(resolved.chain, resolved.last)) return {dos_error::path_not_found};
    return {dos_error::none, resolved.directory(), resolved.in_root()};
  }
  ScriptedEntry* found = child_named(*resolved.directory(), resolved.last);
  // The directories on the way exist and only the last name is missing, which the caller sees as a
  // different error from a broken path.
  if (found == nullptr) return {dos_error::file_not_found};
  return {dos_error::none, found, false};
}

// ---------------------------------------------------------------------------
// Searches

// The reserved bytes of a find record: a mark, the search's index in
// machine.searches and the position of the next candidate.
constexpr uint8_t search_mark[2] = {'S', 'M'};

// Stores the low byte first: 0x12345678 becomes 78 56 34 12. Going byte by byte also means that
// the place in the record needs no alignment. get32 is the exact reverse.
void put32(uint8_t* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return value;
}

FindRecord& transfer_area(ScriptedMachine& m) {
  // Searches write to the default area until the program sets an address of its own, and again if
  // that address is set to null.
  return m.disk_transfer_address != nullptr ? *m.disk_transfer_address
                                            : m.default_transfer_area;
}

bool gets_dot_entries(const ScriptedMachine& m, const ScriptedMachine::Search& search) {
  return m.dot_entries && !search.root && (search.attributes & attr_directory) != 0;
}

size_t candidate_count(const ScriptedMachine& m, const ScriptedMachine::Search& search) {
  // Must agree with the numbering in candidate. A subdirectory of three entries, searched with the
  // directory bit, has five candidates: 0 and 1 are the dot entries and 2 is the first child.
  return search.directory->children.size() + (gets_dot_entries(m, search) ? 2 : 0);
}

// The candidate at `index`: "." and ".." are the directory itself under
// those names.
ScriptedEntry candidate(const ScriptedMachine& m, const ScriptedMachine::Search& search,
                        size_t index) {
  if (gets_dot_entries(m, search)) {
    if (index < 2) {
      ScriptedEntry dot;
      dot.name = index == 0 ? "." : "..";
      dot.attribute = attr_directory;
      dot.time = search.directory->time;
      dot.date = search.directory->date;
      return dot;
    }
    index -= 2;
  }
  const ScriptedEntry& child = search.directory->children[index];
  // Only the fields a find record shows are copied. Copying the whole child would take its content
  // and everything beneath it along for each candidate looked at.
  ScriptedEntry copy;
  copy.name = child.name;
  copy.attribute = child.attribute;
  copy.time = child.time;
  copy.date = child.date;
  copy.size = child.size;
  return copy;
}

// Read-only and archive entries always qualify; hidden, system and
// directory entries only when the search asks for their bits.  Volume labels
// are found only by a search for exactly the volume bit.
bool qualifies(uint8_t attribute, uint16_t search_attributes) {
  // The test is for equality: a search that asks for the volume bit together with others follows
  // the ordinary rule below and finds no label.
  if (search_attributes == attr_volume) return (attribute & attr_volume) != 0;
  if ((attribute & attr_volume) != 0) return false;
  uint8_t needs_asking = attribute & (attr_hidden | attr_system | attr_directory);
  // What is left is a bit the entry has and the search did not ask for. A hidden directory (12h)
  // under a search for 10h leaves 02h and is passed over; under 12h nothing is left and it
  // qualifies.
  return (needs_asking & ~search_attributes) == 0;
}

// Finds the next match from `position` on and fills the record, or returns
// error 18.
DosError continue_search(ScriptedMachine& m, uint32_t index, size_t position) {
  ScriptedMachine::Search& search = m.searches[index];
  size_t count = candidate_count(m, search);
  for (; position < count; ++position) {
    ScriptedEntry found = candidate(m, search, position);
    if (!qualifies(found.attribute, search.attributes)) continue;
    if (!dos_name_matches(search.pattern, found.name)) continue;
    FindRecord& record = transfer_area(m);
    std::memset(record.reserved, 0, sizeof record.reserved);
    std::memcpy(record.reserved, search_mark, sizeof search_mark);
    put32(record.reserved + 2, index);
    // The place to go on from travels in the record itself. A program that keeps one record per
    // directory level can therefore switch the transfer address back and resume an outer search
    // after an inner one.
    put32(record.reserved + 6, static_cast<uint32_t>(position + 1));
    record.attribute = found.attribute;
    record.time = found.time;
    record.date = found.date;
    record.size = found.size;
    // The name is cleared first and the copy stops one byte short of the field, so that it is
    // always ended by a zero; a longer name is cut.
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, found.name.data(),
                std::min(found.name.size(), sizeof record.name - 1));
    search.next = position + 1;
    return dos_error::none;
  }
  // The record is left as it was, so asking again after the last match starts from the same
  // position and gives the same error.
  search.next = count;
  return dos_error::no_more_files;
}

// The search a record carries and its position, or false when the record
// carries none of this machine's searches.
bool search_of(const ScriptedMachine& m, const FindRecord& record, uint32_t* index,
               uint32_t* position) {
  // The transfer area is the program's memory and may hold anything, so the mark and the index are
  // both checked. The index and position may be used only when the result is true.
  if (std::memcmp(record.reserved, search_mark, sizeof search_mark) != 0) return false;
  *index = get32(record.reserved + 2);
  *position = get32(record.reserved + 6);
  return *index < m.searches.size();
}

// ---------------------------------------------------------------------------
// Console

std::string& standard_output(ScriptedMachine& m) {
  return m.stdout_duplicated_to_stderr ? m.err : m.out;
}

void take_timed_keys(ScriptedMachine& m) {
  // Both streams count together, so a key's moment does not depend on whether standard output was
  // sent to standard error. A key set for 100 bytes is moved at the first keyboard call made once
  // 100 bytes are out.
  size_t written = m.out.size() + m.err.size();
  for (auto key = m.timed_keys.begin(); key != m.timed_keys.end();) {
    if (key->after_output_bytes <= written) {
      m.typed_ahead.push_back(key->key);
      // erase returns the key after the removed one, so only the other branch steps on. Keys that
      // fall due together keep their order.
      key = m.timed_keys.erase(key);
    } else {
      ++key;
    }
  }
}

// The character device bit is what tells the console from a file, whose word from disk_file_word
// leaves it clear.
constexpr uint16_t console_word = device_character | device_console_output;

uint16_t disk_file_word(char drive_letter) {
  // The low six bits hold the drive number counted from A as 0, so 'C' gives 2.
  return static_cast<uint16_t>((drive_letter - 'A') & 0x3F);
}

}  // namespace

// ---------------------------------------------------------------------------
// The machine's own operations

void ScriptedMachine::fail_call(DosCall call, DosError error, int nth, std::string path) {
  // Only calls made after the failure is added count towards nth, whatever call_counts already
  // holds.
  failures.push_back(Failure{call, error, nth, std::move(path)});
}

int ScriptedMachine::count_calls(DosCall call) const {
  // Looked up with find, as the index operator would insert a zero and cannot be used on a const
  // machine. Calls that do not go through count_call, such as the clock and the keyboard, always
  // give 0.
  auto found = call_counts.find(call);
  return found == call_counts.end() ? 0 : found->second;
}

CountryInfo ScriptedMachine::us_country() {
  CountryInfo info = {};
  info.date_format = 0;
  // Two bytes are copied for each of these texts: the character and its ending zero.
  std::memcpy(info.currency_symbol, "$", 2);
  std::memcpy(info.thousands_separator, ",", 2);
  std::memcpy(info.decimal_separator, ".", 2);
  std::memcpy(info.date_separator, "-", 2);
  std::memcpy(info.time_separator, ":", 2);
  info.currency_format = 0;
  info.currency_digits = 2;
  info.time_format = 0;
  std::memcpy(info.list_separator, ",", 2);
  return info;
}

ScriptedEntry* ScriptedMachine::entry(const std::string& path) {
  NamedEntry named = find_named(*this, path);
  if (named.error == dos_error::none) return named.entry;
  // find_named refuses a path that ends in a backslash. Resolving it once more gives the directory
  // in front of that backslash: the root for "C:\", DIR for "C:\DIR\". Null means that nothing is
  // there.
  ResolvedPath resolved = resolve(*this, path);
  if (resolved.error == dos_error::none && resolved.last.empty()) return resolved.directory();
  return nullptr;
}

namespace {

// The directory that holds the last component of an absolute path, made
// with every missing directory (and the drive) on the way.
ScriptedEntry& make_parent(ScriptedMachine& m, std::string_view path, std::string* last) {
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    throw std::invalid_argument("scripted path must look like C:\\DIR\\NAME: " +
                                std::string(path));
  }
  char letter = path[0];
  if (m.drives.find(letter) == m.drives.end()) {
    ScriptedEntry root;
    root.attribute = attr_directory;
    m.drives[letter] = root;
    // Without an entry here, resolve would refuse relative paths on the new drive. emplace leaves
    // alone a current directory that was set before the drive was made.
    m.current_directories.emplace(letter, "");
  }
  ScriptedEntry* directory = &m.drives[letter];
  std::vector<std::string_view> components = split(path.substr(3));
  // The last component is left to the caller. For "C:\" it is the only one and empty, so the loop
  // does nothing and the root itself is returned.
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    ScriptedEntry* next = child_named(*directory, components[i]);
    if (next == nullptr) {
      ScriptedEntry made;
      made.name = std::string(components[i]);
      made.attribute = attr_directory;
      directory->children.push_back(made);
      next = &directory->children.back();
    }
    directory = next;
  }
  *last = std::string(components.back());
  return *directory;
}

ScriptedEntry& child_to_fill(ScriptedEntry& directory, const std::string& name) {
  // Adding a path twice refills the same entry instead of making a second one of that name, so a
  // directory keeps its children.
  if (ScriptedEntry* existing = child_named(directory, name)) return *existing;
  ScriptedEntry made;
  made.name = name;
  directory.children.push_back(made);
  return directory.children.back();
}

}  // namespace

ScriptedEntry& ScriptedMachine::add(const std::string& path, uint8_t attribute, DosDate date,
                                    DosTime time, uint32_t size, std::string content) {
  std::string name;
  ScriptedEntry& parent = make_parent(*this, path, &name);
  if (name.empty()) throw std::invalid_argument("scripted path names no entry: " + path);
  ScriptedEntry& added = child_to_fill(parent, name);
  added.attribute = attribute;
  added.date = date;
  added.time = time;
  // A size of 0 means the length of the content; any other size is reported as given, so a large
  // file can be listed without holding its bytes. This must come before the content is moved away
  // on the next line.
  added.size = size == 0 ? static_cast<uint32_t>(content.size()) : size;
  added.content = std::move(content);
  return added;
}

ScriptedEntry& ScriptedMachine::add_directory(const std::string& path, uint8_t attribute) {
  std::string name;
  ScriptedEntry& parent = make_parent(*this, path, &name);
  // The path was a drive's root or ended in a backslash, so the directory meant is the parent
  // itself.
  if (name.empty()) {
    parent.attribute = static_cast<uint8_t>(attribute | attr_directory);
    return parent;
  }
  ScriptedEntry& added = child_to_fill(parent, name);
  added.attribute = static_cast<uint8_t>(attribute | attr_directory);
  return added;
}

void install_scripted_machine(ScriptedMachine* machine_to_use) { installed = machine_to_use; }

// ---------------------------------------------------------------------------
// Program start and end

const char* dos_command_tail() {
  ScriptedMachine& m = machine();
  // The command tail in a program prefix ends with a carriage return, so one is added unless the
  // script has it. The text stays in the machine, and the returned pointer holds until
  // command_tail is changed.
  if (m.command_tail.empty() || m.command_tail.back() != '\r') m.command_tail += '\r';
  return m.command_tail.c_str();
}

uint16_t dos_get_version() {
  ScriptedMachine& m = machine();
  // This call has no error result, so an injected error comes back as the version itself.
  // dos_get_current_drive does the same with the drive number.
  if (DosError error = count_call(m, DosCall::get_version)) return error;
  return m.version;
}

uint16_t dos_initial_stack_top() { return machine().initial_stack_top; }

DosError dos_resize_memory(uint16_t /*paragraphs*/) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::resize_memory)) return error;
  return m.resize_succeeds ? dos_error::none : dos_error::not_enough_memory;
}

DosError dos_allocate_memory(uint16_t paragraphs, DosBlock* block) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::allocate_memory)) return error;
  // free_paragraphs is the whole supply for new blocks and for growing old ones; a refused request
  // leaves it and the caller's block untouched.
  if (paragraphs > m.free_paragraphs) return dos_error::not_enough_memory;
  // Even a block of 0 paragraphs gets one byte, because dos_resize_block recognises a block by the
  // address of its bytes.
  ScriptedMachine::Block& added = m.blocks.emplace_back();
  added.paragraphs = paragraphs;
  // DOS does not clear what it hands out.
  added.bytes.assign(std::max<size_t>(size_t{paragraphs} * 16, 1), 0xA5);
  *block = flat_block(added.bytes.data());
  m.free_paragraphs -= paragraphs;
  return dos_error::none;
}

// A block is reached through one segment on DOS, so it never grows past 64 KB.
constexpr uint32_t scripted_segment_paragraphs = 0x1000;

DosError dos_resize_block(DosBlock* block, uint32_t paragraphs) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::resize_block)) return error;
  auto held = std::find_if(m.blocks.begin(), m.blocks.end(),
                           [&](const ScriptedMachine::Block& b) { return b.bytes.data() == flat_memory(*block); });
  if (held == m.blocks.end()) return dos_error::invalid_memory_block;
  if (paragraphs > scripted_segment_paragraphs) return dos_error::not_enough_memory;
  // The block's own paragraphs count as available: holding 100 with 50 free, it can grow to 150.
  if (paragraphs > held->paragraphs + m.free_paragraphs) return dos_error::not_enough_memory;
  // Needs the old size, so it comes before the update. Adding before subtracting keeps the
  // unsigned sum from going below zero: 50 free, 100 held and 60 wanted leaves 90 free.
  m.free_paragraphs = m.free_paragraphs + held->paragraphs - paragraphs;
  held->paragraphs = paragraphs;
  // Growing may move the bytes, which is why the caller's block is set again below; a copy of the
  // old reference must not be used afterwards. Bytes kept are unchanged and new ones are filled as
  // in a fresh block.
  held->bytes.resize(std::max<size_t>(size_t{paragraphs} * 16, 1), 0xA5);
  *block = flat_block(held->bytes.data());
  return dos_error::none;
}

// The call must not return to the program, so it unwinds out of redat_main to
// run_scripted_program, which returns the code.
void dos_terminate(uint8_t exit_code) { throw ScriptedExit{exit_code}; }

// INT 20h carries no exit code, so the run ends with 0.
void dos_terminate_old() { throw ScriptedExit{0}; }

// ---------------------------------------------------------------------------
// Settings and clock

DosError dos_get_country_info(CountryInfo* info) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::get_country_info)) return error;
  // The caller's record is left untouched when the country data is refused.
  if (!m.country_available) return invalid_country;
  *info = m.country;
  return dos_error::none;
}

// The address is kept, not the record's content: each match is written there, so the record must
// live until another address is set.
void dos_set_disk_transfer_address(FindRecord* record) { machine().disk_transfer_address = record; }

void dos_get_date(uint16_t* year, uint8_t* month, uint8_t* day) {
  ScriptedMachine& m = machine();
  *year = m.year;
  *month = static_cast<uint8_t>(m.month);
  *day = static_cast<uint8_t>(m.day);
}

void dos_get_time(uint8_t* hour, uint8_t* minute, uint8_t* second, uint8_t* hundredths) {
  ScriptedMachine& m = machine();
  *hour = m.hour;
  *minute = m.minute;
  *second = m.second;
  *hundredths = m.hundredths;
}

// ---------------------------------------------------------------------------
// Drives and directories

uint8_t dos_get_current_drive() {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::get_current_drive)) {
    return static_cast<uint8_t>(error);
  }
  return m.current_drive;
}

DosError dos_get_current_directory(uint8_t drive, char* buffer, size_t size) {
  ScriptedMachine& m = machine();
  // Drive 0 is the current one and the others count from 1, so 3 gives 'C', unlike current_drive,
  // which counts from 0.
  char letter = static_cast<char>(drive == 0 ? 'A' + m.current_drive : 'A' + drive - 1);
  std::string line = "get_current_directory " + std::to_string(drive);
  if (DosError error = count_call(m, DosCall::get_current_directory, std::string{letter, ':'})) {
    return record(m, line, error);
  }
  auto current = m.current_directories.find(letter);
  if (current == m.current_directories.end()) return record(m, line, dos_error::invalid_drive);
  if (size > 0) {
    // A directory too long for the buffer is cut to leave room for the ending zero, with no error;
    // the caller sees only a full buffer.
    size_t length = std::min(current->second.size(), size - 1);
    std::memcpy(buffer, current->second.data(), length);
    buffer[length] = '\0';
  }
  return record(m, line, dos_error::none);
}

DosError dos_find_first(const char* path, uint16_t search_attributes) {
  ScriptedMachine& m = machine();
  std::string line = "find_first " + std::string(path) + " " + hex(search_attributes, 2);
  if (DosError error = count_call(m, DosCall::find_first, path)) return record(m, line, error);
  ResolvedPath resolved = resolve(m, path);
  if (resolved.error != dos_error::none) return record(m, line, resolved.error);
  ScriptedMachine::Search search;
  search.directory = resolved.directory();
  search.pattern = resolved.last;
  search.attributes = search_attributes;
  search.root = resolved.in_root();
  search.path = path;
  // Searches are added and never removed here, so the index inside a record the program has saved
  // keeps naming the same search.
  m.searches.push_back(search);
  return record(m, line, continue_search(m, static_cast<uint32_t>(m.searches.size() - 1), 0));
}

DosError dos_find_next() {
  ScriptedMachine& m = machine();
  uint32_t index = 0, position = 0;
  bool has_search = search_of(m, transfer_area(m), &index, &position);
  // The path given to dos_find_first identifies the search, so a failure set for that path also
  // fits the calls that continue it.
  std::string_view path = has_search ? std::string_view(m.searches[index].path) : "";
  if (DosError error = count_call(m, DosCall::find_next, path)) {
    return record(m, "find_next", error);
  }
  if (!has_search) return record(m, "find_next", dos_error::no_more_files);
  return record(m, "find_next", continue_search(m, index, position));
}

// ---------------------------------------------------------------------------
// Files

DosError dos_open_file(const char* path, uint8_t mode, DosHandle* handle) {
  ScriptedMachine& m = machine();
  std::string line = "open_file " + std::string(path) + " " + hex(mode, 2);
  if (DosError error = count_call(m, DosCall::open_file, path)) return record(m, line, error);
  // The low three bits choose the access: 0 reads, 1 writes, 2 does both. The sharing bits above
  // them have no effect here.
  uint8_t access = mode & 0x07;
  if (access > 2) return record(m, line, dos_error::invalid_access_code);
  NamedEntry named = find_named(m, path);
  if (named.error != dos_error::none) return record(m, line, named.error);
  if ((named.entry->attribute & (attr_directory | attr_volume)) != 0) {
    return record(m, line, dos_error::access_denied);
  }
  // DOS refuses write access to a read-only file.
  if (access != 0 && (named.entry->attribute & attr_read_only) != 0) {
    return record(m, line, dos_error::access_denied);
  }
  // DOS opens handles 0 to 4 for every program, so files start at 5. The lowest free number is
  // taken, and a closed handle is used again.
  DosHandle free_handle = 5;
  while (m.open_files.count(free_handle) != 0) ++free_handle;
  m.open_files[free_handle] = ScriptedMachine::OpenFile{named.entry, 0, path, mode};
  *handle = free_handle;
  return record(m, line, dos_error::none);
}

namespace {

ScriptedMachine::OpenFile* open_file_of(ScriptedMachine& m, DosHandle handle) {
  auto found = m.open_files.find(handle);
  return found == m.open_files.end() ? nullptr : &found->second;
}

std::string_view path_of(ScriptedMachine& m, DosHandle handle) {
  ScriptedMachine::OpenFile* file = open_file_of(m, handle);
  // A handle that is not open gives an empty path, which only failures set without a path can fit.
  return file == nullptr ? std::string_view() : std::string_view(file->path);
}

}  // namespace

DosError dos_close_file(DosHandle handle) {
  ScriptedMachine& m = machine();
  std::string line = "close_file " + std::to_string(handle);
  // The path is looked up before the handle is erased. An injected error leaves the file open,
  // with its handle still taken.
  if (DosError error = count_call(m, DosCall::close_file, path_of(m, handle))) {
    return record(m, line, error);
  }
  if (m.open_files.erase(handle) == 0) return record(m, line, dos_error::invalid_handle);
  return record(m, line, dos_error::none);
}

DosError dos_read_file(DosHandle handle, DosBlock block, uint16_t count, uint16_t* bytes_read) {
  uint8_t* buffer = flat_memory(block);
  ScriptedMachine& m = machine();
  std::string line = "read_file " + std::to_string(handle);
  if (DosError error = count_call(m, DosCall::read_file, path_of(m, handle))) {
    return record(m, line, error);
  }
  ScriptedMachine::OpenFile* file = open_file_of(m, handle);
  if (file == nullptr) return record(m, line, dos_error::invalid_handle);
  if ((file->mode & 0x07) == 1) return record(m, line, dos_error::access_denied);
  const std::string& content = file->entry->content;
  size_t start = std::min(file->position, content.size());
  // Reading at the end is no error but gives 0 bytes, which ends the program's loop. Ten bytes of
  // content read four at a time come as 4, 4, 2 and 0. The length follows the content, not the
  // entry's listed size.
  size_t length = std::min<size_t>(count, content.size() - start);
  std::memcpy(buffer, content.data() + start, length);
  file->position = start + length;
  *bytes_read = static_cast<uint16_t>(length);
  return record(m, line, dos_error::none);
}

DosError dos_set_attributes(const char* path, uint8_t attributes) {
  ScriptedMachine& m = machine();
  std::string line = "set_attributes " + std::string(path) + " " + hex(attributes, 2);
  if (DosError error = count_call(m, DosCall::set_attributes, path)) {
    return record(m, line, error);
  }
  NamedEntry named = find_named(m, path);
  if (named.error != dos_error::none) return record(m, line, named.error);
  if (named.is_root) return record(m, line, dos_error::access_denied);
  // Only A, S, H and R can change; the directory bit may be passed back
  // unchanged, nothing else.
  uint8_t kept = named.entry->attribute & (attr_directory | attr_volume);
  uint8_t beyond = attributes & static_cast<uint8_t>(~attr_changeable);
  // Passing 11h to a directory (10h) is allowed, since the extra bit is one it already has. The
  // same value for a plain file would turn it into a directory and is refused.
  if ((beyond & ~kept) != 0) return record(m, line, dos_error::access_denied);
  // The directory and label bits come from the entry, so passing 0 clears only the changeable
  // bits.
  named.entry->attribute = static_cast<uint8_t>(kept | (attributes & attr_changeable));
  return record(m, line, dos_error::none);
}

DosError dos_set_file_date_time(DosHandle handle, DosTime time, DosDate date) {
  ScriptedMachine& m = machine();
  std::string line = "set_file_date_time " + std::to_string(handle) + " " + hex(time, 4) + " " +
                     hex(date, 4);
  if (DosError error = count_call(m, DosCall::set_file_date_time, path_of(m, handle))) {
    return record(m, line, error);
  }
  ScriptedMachine::OpenFile* file = open_file_of(m, handle);
  if (file == nullptr) return record(m, line, dos_error::invalid_handle);
  // The stamp goes straight into the directory entry, so a later search already sees it while the
  // file is still open.
  file->entry->time = time;
  file->entry->date = date;
  return record(m, line, dos_error::none);
}

// ---------------------------------------------------------------------------
// Handles and the console

DosError dos_get_device_info(DosHandle handle, uint16_t* device_word) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::get_device_info, path_of(m, handle))) return error;
  // Once standard output is a copy of standard error, it is a console exactly when standard error
  // is one.
  bool stdout_on_console =
      m.stdout_duplicated_to_stderr ? m.stderr_is_console : m.stdout_is_console;
  switch (handle) {
    case stdout_handle:
      *device_word = stdout_on_console ? console_word : disk_file_word('C');
      return dos_error::none;
    case stderr_handle:
      *device_word = m.stderr_is_console ? console_word : disk_file_word('C');
      return dos_error::none;
    default:
      break;
  }
  ScriptedMachine::OpenFile* file = open_file_of(m, handle);
  if (file == nullptr) return dos_error::invalid_handle;
  // A path without a drive letter counts as being on the drive that is current now; a file opened
  // as "D:\X" gives 3.
  char letter = file->path.size() >= 2 && file->path[1] == ':'
                    ? file->path[0]
                    : static_cast<char>('A' + m.current_drive);
  *device_word = disk_file_word(letter);
  return dos_error::none;
}

DosError dos_force_duplicate(DosHandle existing, DosHandle duplicate) {
  ScriptedMachine& m = machine();
  if (DosError error = count_call(m, DosCall::force_duplicate)) return error;
  // The machine models standard error taking over standard output, the one
  // duplication the program makes.
  if (existing != stderr_handle || duplicate != stdout_handle) return dos_error::invalid_handle;
  // What was printed before stays in out; from here on standard_output leads to err.
  m.stdout_duplicated_to_stderr = true;
  return dos_error::none;
}

void dos_display_output(char c) { standard_output(machine()).push_back(c); }

void dos_display_string(std::string_view text) {
  // DOS stops at the '$' that ends the text.
  standard_output(machine()).append(text.substr(0, text.find('$')));
}

// ---------------------------------------------------------------------------
// BIOS keyboard and video

bool bios_key_waiting() {
  ScriptedMachine& m = machine();
  take_timed_keys(m);
  // Only typed-ahead keys count as waiting. The answers stay unseen here, so a check for a key
  // press does not take a reply meant for a later question.
  return !m.typed_ahead.empty();
}

uint16_t bios_read_key() {
  ScriptedMachine& m = machine();
  take_timed_keys(m);
  // Keys typed ahead are read first, as from a real keyboard buffer; the answers serve only a read
  // that would otherwise have to wait.
  std::deque<uint16_t>& source = !m.typed_ahead.empty() ? m.typed_ahead : m.answers;
  // A BIOS would wait here for a key that never comes, so a script that has run out of keys throws
  // instead of hanging.
  if (source.empty()) throw ScriptedKeyboardExhausted{};
  uint16_t key = source.front();
  source.pop_front();
  ++m.keys_read;
  return key;
}

uint8_t bios_video_state(uint8_t* state) {
  ScriptedMachine& m = machine();
  // Zero rows stand for a BIOS without this service: the result is not 1Bh, the value that marks
  // success, and the state is left untouched.
  if (m.screen_rows == 0) return 0;
  // The caller's buffer must hold at least 64 bytes; fields that are not set below read as zero.
  std::memset(state, 0, 64);
  state[0x04] = 0x03;  // 80 x 25 colour text mode
  state[0x05] = 80;    // columns
  state[0x22] = m.screen_rows;
  state[0x23] = 16;    // character height
  return 0x1B;
}

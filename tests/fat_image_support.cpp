/*
 * Makes FAT images with mkfs.fat and mtools, runs the program on them, and gives tests two views
 * of the result to compare: what mtools reads from the image and what the program's report says.
 * Both views become a Listing with the same keys and field formats, so a test can compare them
 * with ==. A Fixture carries the image path, the mtools name with its offset and the volume's byte
 * offset from the set-up to the later calls. Tests that damage a volume load the whole image into
 * memory, patch it with the byte-level helpers and put the file back before the next run.
 */
#include "tests/fat_image_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace fat_e2e {

// Nothing is special to the shell inside single quotes except the quote itself, so each one closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string sh_quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

// Makes the files once on the host, with from included and to left out, then copies the same set
// into each directory. The directories are mtools paths such as ::MANY and must not exist yet, as
// mmd creates them. The && chain stops at the first failing step, which gives false.
bool put_numbered_files(const e2e::TempTree& tree, const Fixture& fixture, const std::vector<std::string>& directories,
                        int from, int to, const std::string& stamp) {
  std::string names;
  for (int i = from; i < to; ++i) names += " f" + std::to_string(i) + ".txt";
  std::string image = sh_quoted(fixture.mtools);
  std::string command = "cd " + sh_quoted(tree.root()) + " && touch -d " + sh_quoted(stamp) + names;
  for (const std::string& directory : directories) {
    command += " && mmd -i " + image + " " + sh_quoted(directory) + " && mcopy -m -i " + image + names + " " +
               sh_quoted(directory + "/");
  }
  int status = 0;
  shell(command, &status);
  return status == 0;
}

// Returns standard output only; a command that wants its error text in the result must redirect
// it. The exports hold for the whole command line, so dates are in UTC and messages in the C
// locale whatever the caller's environment. The status is -1 when the pipe cannot be opened or the
// shell does not exit normally.
std::string shell(const std::string& command, int* status) {
  std::string full = "export TZ=UTC MTOOLSRC=/dev/null LC_ALL=C PATH=\"$PATH:/usr/sbin:/sbin\"; " + command;
  FILE* pipe = popen(full.c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    if (status != nullptr) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, length);
  int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

// Gives the names separated by spaces, or an empty string when all are there. The lookup goes
// through shell(), so it searches the same extended PATH as the later commands.
std::string missing_tools() {
  std::string missing;
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mdir", "mattrib", "mcopy", "mmd", "mdel", "cmp", "truncate", "dd"}) {
    int status = 0;
    shell(std::string("command -v ") + tool + " >/dev/null", &status);
    if (status != 0) missing += std::string(missing.empty() ? "" : " ") + tool;
  }
  return missing;
}

namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

}  // namespace

// Works in two passes: mdir gives names, dates and sizes, then mattrib adds the attributes to the
// entries already found. Keys are upper-case paths with backslashes and no leading one, such as
// SUB\B.TXT. Directories are left out.
Listing mtools_listing(const std::string& image) {
  Listing listing;
  std::istringstream mdir(shell("mdir -a -/ -i " + sh_quoted(image) + " ::"));
  // "B        TXT         6 1998-03-15   9:05" under "Directory for ::/SUB".
  const std::regex entry(R"(^(.{8}) (.{3}) +(<DIR>|\d+) (\d{4}-\d\d-\d\d) +(\d+):(\d\d))");
  std::string directory;
  for (std::string line; std::getline(mdir, line);) {
    std::smatch m;
    if (line.rfind("Directory for ::/", 0) == 0) {
      // The heading's fixed part is 17 characters long, so the root's heading leaves an empty
      // directory and its files get keys without a prefix.
      directory = upper(line.substr(17));
      for (char& c : directory) c = c == '/' ? '\\' : c;
      continue;
    }
    if (!std::regex_search(line, m, entry) || m[3] == "<DIR>") continue;
    std::string name = trimmed(m[1]);
    std::string extension = trimmed(m[2]);
    if (!extension.empty()) name += "." + extension;
    Listed listed;
    listed.date = m[4];
    // mdir pads the hour with a blank, so 9:05 becomes 09:05 to match the other listing. Seconds
    // are not shown, so times compare to the minute.
    listed.time = (m[5].length() == 1 ? "0" : "") + m[5].str() + ":" + m[6].str();
    listed.size = std::stoull(m[3]);
    listing[(directory.empty() ? "" : directory + "\\") + upper(name)] = listed;
  }
  std::istringstream mattrib(shell("mattrib -/ -i " + sh_quoted(image) + " '::*'"));
  for (std::string line; std::getline(mattrib, line);) {
    size_t at = line.find("::/");
    if (at == std::string::npos) continue;
    std::string path = upper(line.substr(at + 3));
    for (char& c : path) c = c == '/' ? '\\' : c;
    std::string letters;
    // The letters are taken in the order A, S, H, R, the order of the report's brackets, so equal
    // attributes give equal strings. Only the text before the path is searched, or the A of A.TXT
    // would count as an attribute.
    for (char bit : std::string("ASHR")) {
      if (line.substr(0, at).find(bit) != std::string::npos) letters += bit;
    }
    // Long names stand for their entries here; the fixtures give them 8.3 names alike.
    auto found = listing.find(path);
    // Directories that mattrib names have no entry from the first pass and are passed over.
    if (found != listing.end()) found->second.attributes = letters;
  }
  return listing;
}

Listing redat_listing(const std::string& report) {
  Listing listing;
  std::istringstream lines(report);
  // "  b.txt         Sun  3-15-1998   9:05:58 am    [A...]             6 bytes"
  const std::regex file(R"(^  (\S+) +\S{3} +(\d+)-(\d\d)-(\d{4}) +(\d+):(\d\d):\d\d ([ap]m) +\[([A.])([S.])([H.])([R.])\] +([\d,]+) bytes)");
  std::string directory;
  for (std::string line; std::getline(lines, line);) {
    // The report ends its lines with CR LF and getline removes only the LF. A CR left here would
    // hide the backslash that ends a directory line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("A:\\", 0) == 0) {
      directory = line.substr(3);
      if (!directory.empty() && directory.back() == '\\') directory.pop_back();
      continue;
    }
    std::smatch m;
    if (!std::regex_search(line, m, file)) continue;
    Listed listed;
    char date[16];
    std::snprintf(date, sizeof date, "%s-%02d-%s", m[4].str().c_str(), std::stoi(m[2]), m[3].str().c_str());
    listed.date = date;
    // The remainder turns hour 12 into 0 before the afternoon's 12 is added: 12 am gives 0, 12 pm
    // gives 12 and 9 pm gives 21.
    int hour = std::stoi(m[5]) % 12 + (m[7] == "pm" ? 12 : 0);
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%s", hour, m[6].str().c_str());
    listed.time = time;
    // Groups 8 to 11 are the four attribute places; dots are dropped, so [A..R] becomes AR.
    for (int bit = 8; bit <= 11; ++bit) {
      if (m[bit] != ".") listed.attributes += m[bit].str();
    }
    std::string size = m[12];
    // stoull stops at the first comma and would read 1,234 as 1.
    std::erase(size, ',');
    listed.size = std::stoull(size);
    listing[(directory.empty() ? "" : directory + "\\") + upper(m[1])] = listed;
  }
  return listing;
}

// Each kind gets the same five files: A.TXT, LOW.DAT and MIXED.DAT in the root, B.TXT and S.SYS in
// SUB. DEL.TXT is deleted only after the last copy, so no later file takes over its freed entry.
// A.TXT ends up read-only and hidden without the archive bit, and S.SYS has the system bit. Throws
// when a step fails.
Fixture make_fixture(const e2e::TempTree& tree, Kind kind) {
  Fixture fixture;
  fixture.image = tree.path("disk.img");
  fixture.mtools = fixture.image;
  std::string make;
  switch (kind) {
    case Kind::fat12:
      make = "mkfs.fat -C -F 12 -n FLOPPY -i 1234ABCD disk.img 1440";
      break;
    case Kind::fat16:
      make = "mkfs.fat -C -F 16 -i 16161616 disk.img 32768";
      break;
    case Kind::fat32:
      // One sector per cluster gives 64 MiB almost 131,072 clusters, well above the 65,525 that a
      // FAT32 volume needs.
      make = "mkfs.fat -C -F 32 -s 1 -i 32323232 disk.img 65536";
      break;
    // The volume's 80896 KiB are the 80 MiB of the disk, 81920 KiB, less the 1024 KiB before the
    // partition.
    case Kind::sd_card:
      // One FAT32 partition (type 0Ch) at sector 2048, after a partition table.
      make = "truncate -s 80M disk.img && "
             "printf '\\000\\000\\000\\000\\014\\000\\000\\000\\000\\010\\000\\000\\000\\170\\002\\000' | "
             "dd of=disk.img bs=1 seek=446 conv=notrunc status=none && "
             "printf '\\125\\252' | dd of=disk.img bs=1 seek=510 conv=notrunc status=none && "
             "mkfs.fat -F 32 -s 1 --offset 2048 -i 5D5D5D5D disk.img 80896";
      // The mtools offset, volume_offset and sector 2048 of 512 bytes all name the same 1 MiB and
      // must change together.
      fixture.mtools += "@@1M";
      fixture.volume_offset = 1 << 20;
      break;
  }
  std::string m = "-i " + sh_quoted(fixture.mtools);
  int status = 0;
  std::string out = shell("cd " + sh_quoted(tree.root()) + " && " + make + " >/dev/null && " +
                              "SOURCE_DATE_EPOCH=$(date -d '1995-06-01 12:00:00' +%s) mmd " + m + " ::SUB && " +
                              "printf x > a.txt && printf 'bee\\r\\n' > b.txt && "
                              "touch -d '1998-03-15 09:05:58' a.txt b.txt && "
                              "mcopy -m " + m + " a.txt ::A.TXT && mcopy -m " + m + " b.txt ::SUB/B.TXT && "
                              "mcopy -m " + m + " a.txt ::SUB/S.SYS && mcopy -m " + m + " a.txt ::DEL.TXT && "
                              "mcopy -m " + m + " a.txt ::low.dat && mcopy -m " + m + " b.txt ::Mixed.Dat && "
                              "mdel " + m + " ::DEL.TXT && mattrib " + m + " +r +h -a ::A.TXT && "
                              "mattrib " + m + " +s ::SUB/S.SYS 2>&1",
                          &status);
  if (status != 0) throw std::runtime_error("making the fixture failed: " + out);
  return fixture;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::fat12:
      return "FAT12";
    case Kind::fat16:
      return "FAT16";
    case Kind::fat32:
      return "FAT32";
    case Kind::sd_card:
      return "SD card";
  }
  return "";
}

// Drive A gets the whole image even when the volume lies in a partition, so the program has to
// find the partition itself.
e2e::RunResult run_on(const Fixture& fixture, std::vector<std::string> args, std::vector<std::string> extra_env) {
  e2e::RunOptions options;
  options.cwd = "/";
  options.args = std::move(args);
  options.env = {"LC_ALL=C", "TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  return e2e::run_redat(options);
}

// The -n option keeps fsck.fat from writing to the volume. It expects the volume at the start of
// its file, so a partition is first copied out to volume.img; an offset of 18432 sectors, 9 MiB,
// gives skip=9.
int fsck_status(const e2e::TempTree& tree, const Fixture& fixture) {
  std::string volume = fixture.image;
  if (fixture.volume_offset != 0) {
    volume = tree.path("volume.img");
    // Partitions begin on a MiB here.
    shell("dd if=" + sh_quoted(fixture.image) + " of=" + sh_quoted(volume) +
          " bs=1M skip=" + std::to_string(fixture.volume_offset >> 20) + " status=none");
  }
  int status = -1;
  shell("fsck.fat -n " + sh_quoted(volume) + " >/dev/null 2>&1", &status);
  return status;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes the name as stored on disk, 11 bytes padded with blanks and without a dot, such as "LIST
// LST". The search goes through the whole image in steps of 32 bytes, so a name present in two
// directories gives the lower offset. Slots with attribute 0x0F hold parts of long names and are
// skipped.
uint64_t entry_offset(const std::vector<uint8_t>& image, const std::string& stored) {
  for (uint64_t at = 0; at + 32 <= image.size(); at += 32) {
    if (image[at + 11] != 0x0F && std::equal(stored.begin(), stored.end(), image.begin() + static_cast<long>(at))) {
      return at;
    }
  }
  throw std::runtime_error("no entry " + stored);
}

// Reads the 16-bit field at 0x1A, which holds the whole cluster number on FAT12 and FAT16 but only
// the low half on FAT32.
uint32_t first_cluster(const std::vector<uint8_t>& image, uint64_t entry) {
  return image[entry + 0x1A] | image[entry + 0x1B] << 8;
}

// The link width comes from the image's boot sector, not from this name.
void set_fat12(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value) { set_fat_link(image, cluster, value); }

namespace {

// The place of the first FAT and the size of one copy, both in bytes, with the number of copies
// that follow one another.
struct FatLayout {
  uint64_t fat = 0;
  uint64_t fat_bytes = 0;
  uint32_t fats = 0;
  bool fat12 = false;
};

// Reads the boot sector at byte 0, so the image must be a bare volume, not a partitioned disk. A
// usual 1440 KiB floppy has 1 reserved sector, 2 FATs of 9 and 14 root sectors: 2880 - 33 leaves
// 2847 clusters, which makes it FAT12.
FatLayout layout_of(const std::vector<uint8_t>& image) {
  auto le16 = [&](size_t at) { return static_cast<uint32_t>(image.at(at) | image.at(at + 1) << 8); };
  FatLayout layout;
  uint32_t sector = le16(11);
  layout.fat = uint64_t{le16(14)} * sector;
  layout.fat_bytes = uint64_t{le16(22)} * sector;
  layout.fats = image.at(16);
  // The 16-bit sector count is zero when the number does not fit: a 32768 KiB volume has 65,536
  // sectors, one too many, and uses the 32-bit field.
  uint32_t total = le16(19) != 0 ? le16(19) : le16(32) | le16(34) << 16;
  uint64_t root = (uint64_t{le16(17)} * 32 + sector - 1) / sector;
  uint64_t data = le16(14) + layout.fats * uint64_t{le16(22)} + root;
  // The cluster count alone decides the width: fewer than 4085 means FAT12.
  layout.fat12 = (total - data) / image.at(13) < 4085;
  // FAT32 leaves the 16-bit FAT size at zero and keeps its size in another field, so the figures
  // above would not describe it.
  if (le16(22) == 0) throw std::runtime_error("a FAT32 volume: no FAT12/16 links here");
  return layout;
}

}  // namespace

uint32_t fat_link(const std::vector<uint8_t>& image, uint32_t cluster) {
  FatLayout layout = layout_of(image);
  if (!layout.fat12) return image.at(layout.fat + cluster * 2) | image.at(layout.fat + cluster * 2 + 1) << 8;
  // Two FAT12 links share three bytes: link 2 starts at byte 3 and link 3 at byte 4. An even
  // cluster has the low 12 bits of its word, an odd one the high 12.
  const uint8_t* p = image.data() + layout.fat + cluster + cluster / 2;
  uint32_t word = p[0] | p[1] << 8;
  return (cluster & 1) != 0 ? word >> 4 : word & 0xFFF;
}

// These are the lowest end marks; a link at or above them ends its chain.
uint32_t fat_chain_end(const std::vector<uint8_t>& image) { return layout_of(image).fat12 ? 0xFF8 : 0xFFF8; }

// Writes the link into each copy of the FAT, so that the copies stay alike. On FAT12 the value
// must fit in 12 bits, as it is not masked.
void set_fat_link(std::vector<uint8_t>& image, uint32_t cluster, uint32_t value) {
  FatLayout layout = layout_of(image);
  for (uint32_t copy = 0; copy < layout.fats; ++copy) {
    uint64_t fat = layout.fat + copy * layout.fat_bytes;
    uint8_t* p = image.data() + fat + (layout.fat12 ? cluster + cluster / 2 : cluster * 2);
    uint32_t word = layout.fat12 ? p[0] | p[1] << 8 : 0;
    if (layout.fat12) {
      // The four bits that belong to the neighbouring link are kept: with 0xFF7, the word 0xABC5
      // becomes 0xFF75 for an odd cluster and 0xAFF7 for an even one.
      word = (cluster & 1) != 0 ? (word & 0x000F) | value << 4 : (word & 0xF000) | value;
    } else {
      word = value;
    }
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
  }
}

// Gives offsets in rising order and compares only the length both images have.
std::vector<uint64_t> differences(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<uint64_t> result;
  for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) result.push_back(i);
  }
  return result;
}

e2e::RunResult run_with(const Fixture& fixture, std::vector<std::string> args, std::vector<std::string> env,
                        int timeout_ms) {
  e2e::RunOptions options;
  options.cwd = "/";
  options.args = std::move(args);
  options.env = {"TZ=UTC", "REDAT_DRIVE_A=" + fixture.image};
  bool locale_given = false;
  // The C locale is only a default: it is left out when the caller names LC_ALL, so the variable
  // is not set twice.
  for (const std::string& variable : env) locale_given = locale_given || variable.rfind("LC_ALL=", 0) == 0;
  if (!locale_given) options.env.push_back("LC_ALL=C");
  options.env.insert(options.env.end(), env.begin(), env.end());
  options.timeout_ms = timeout_ms;
  return e2e::run_redat(options);
}

// A file line begins "  name", after the line before it.
std::vector<std::string> listed_names(const std::string& report) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = report.find("\r\n  ", at)) != std::string::npos) {
    // Steps over CR, LF and the two blanks to the name, which runs to the next blank or to the end
    // of the report.
    at += 4;
    size_t end = report.find(' ', at);
    names.push_back(report.substr(at, end - at));
  }
  return names;
}

// Checks as it collects: a changed byte other than the attributes at 0x0B or the time and date at
// 0x16 to 0x19 fails the test, which still runs on. Several changed bytes of one entry give a
// single result, the entry's offset in the image.
std::set<uint64_t> changed_entries(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                   uint64_t volume_offset) {
  std::set<uint64_t> entries;
  for (uint64_t offset : differences(before, after)) {
    // Entries lie on 32-byte steps from the start of the volume, so the place within an entry is
    // counted from there.
    uint64_t field = (offset - volume_offset) % 32;
    EXPECT_TRUE(field == 0x0B || (field >= 0x16 && field <= 0x19)) << "byte " << offset;
    entries.insert(offset - field);
  }
  return entries;
}

}  // namespace fat_e2e

// The breadth-first walk of /S through the queue of directory paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos/flat_block.h"
#include "dos/scripted/scripted_machine.h"
#include "files/files.h"
#include "run/command_line.h"
#include "run/run_state.h"

namespace {

// The searches made, as "PATH ATTR", whether they found something or not.
std::vector<std::string> searches_of(const ScriptedMachine& m) {
  std::vector<std::string> searches;
  for (const std::string& call : m.calls) {
    if (call.rfind("find_first ", 0) != 0) continue;
    searches.push_back(call.substr(11, call.find(" -> error") - 11));
  }
  return searches;
}

std::vector<std::string> find_first_paths(const ScriptedMachine& m, const std::string& suffix) {
  std::vector<std::string> paths;
  for (const std::string& search : searches_of(m)) {
    std::string call = "find_first " + search;
    if (call.rfind("find_first ", 0) != 0) continue;
    if (call.size() < suffix.size() || call.compare(call.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string path = call.substr(11, call.size() - 11 - suffix.size());
    // Leaves out the test of whether a filespec names a directory, which
    // searches below the pattern itself.
    std::string full = call.substr(11);
    size_t last_sep = full.rfind('\\');
    if (full.find_first_of("*?") < last_sep) continue;
    paths.push_back(path);
  }
  return paths;
}

// R with A (holding A1 and A2) and B (holding B1).
void add_example_tree(ScriptedMachine& m) {
  m.add_directory("C:\\R\\A\\A1");
  m.add_directory("C:\\R\\A\\A2");
  m.add_directory("C:\\R\\B\\B1");
}

TEST(SubdirWalk, BreadthFirstOrderAndEverySubdirQueuedBeforeTheNextIsTaken) {
  ScriptedMachine m;
  add_example_tree(m);
  m.add("C:\\R\\B\\B1\\X.TXT");
  m.add("C:\\R\\A\\Y.TXT");
  m.command_tail = "C:\\R\\*.TXT /S\r";
  EXPECT_EQ(run_scripted_program(m), 0);

  // Each directory is scanned for the pattern, then searched for its
  // subdirectories, before the next one is taken from the queue.
  std::vector<std::string> searches;
  for (const std::string& search : searches_of(m)) {
    if (search.find("*.TXT\\") == std::string::npos) searches.push_back(search);
  }
  EXPECT_EQ(searches, (std::vector<std::string>{
                          "C:\\R\\*.TXT 06", "C:\\R\\*.* 16",
                          "C:\\R\\A\\*.TXT 06", "C:\\R\\A\\*.* 16",
                          "C:\\R\\B\\*.TXT 06", "C:\\R\\B\\*.* 16",
                          "C:\\R\\A\\A1\\*.TXT 06", "C:\\R\\A\\A1\\*.* 16",
                          "C:\\R\\A\\A2\\*.TXT 06", "C:\\R\\A\\A2\\*.* 16",
                          "C:\\R\\B\\B1\\*.TXT 06", "C:\\R\\B\\B1\\*.* 16",
                      }));
  // R matched nothing, yet the walk went on below it.
  EXPECT_NE(m.out.find("\r\nC:\\R\\A\\\r\n  y.txt"), std::string::npos);
  EXPECT_NE(m.out.find("\r\nC:\\R\\B\\B1\\\r\n  x.txt"), std::string::npos);
  EXPECT_NE(m.out.find("Total found: 2;"), std::string::npos);
}

TEST(SubdirWalk, HiddenAndSystemDirectoriesAreWalked) {
  ScriptedMachine m;
  m.add_directory("C:\\R\\HID", attr_hidden);
  m.add_directory("C:\\R\\SYS", attr_system | attr_hidden | attr_read_only);
  m.add("C:\\R\\HID\\IN.TXT");
  m.add("C:\\R\\SYS\\IN.TXT");
  m.command_tail = "C:\\R\\*.TXT /S\r";
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(find_first_paths(m, "\\*.TXT 06"),
            (std::vector<std::string>{"C:\\R", "C:\\R\\HID", "C:\\R\\SYS"}));
  EXPECT_NE(m.out.find("Total found: 2;"), std::string::npos);
}

TEST(SubdirWalk, WithoutRecursionNothingIsQueued) {
  ScriptedMachine m;
  add_example_tree(m);
  m.command_tail = "C:\\R\\*.*\r";
  EXPECT_EQ(run_scripted_program(m), 0);
  EXPECT_EQ(find_first_paths(m, " 16"), std::vector<std::string>{});
  EXPECT_EQ(find_first_paths(m, " 06"), std::vector<std::string>{"C:\\R\\*.*"});
  EXPECT_NE(m.out.find("Total found: 0;"), std::string::npos);
}

// Thousands of subdirectories, each with one of its own: more bytes pass
// through the queue than it can hold at once, though never more than that
// at one time.
TEST(SubdirWalk, ManyDirectoriesPassThroughTheQueueInOrder) {
  constexpr int count = 2500;
  ScriptedMachine m;
  ScriptedEntry& root = m.add_directory("C:\\R");
  auto name = [](int i) {
    std::string text = std::to_string(10000 + i);
    return "D" + text.substr(1);
  };
  for (int i = 0; i < count; ++i) {
    ScriptedEntry sub;
    sub.name = name(i);
    sub.attribute = attr_directory;
    ScriptedEntry deeper;
    deeper.name = "SUBDIR01";
    deeper.attribute = attr_directory;
    sub.children.push_back(deeper);
    root.children.push_back(sub);
  }
  m.command_tail = "C:\\R\\*.TXT /S\r";
  EXPECT_EQ(run_scripted_program(m), 0) << m.err;

  std::vector<std::string> expected = {"C:\\R"};
  for (int i = 0; i < count; ++i) expected.push_back("C:\\R\\" + name(i));
  for (int i = 0; i < count; ++i) expected.push_back("C:\\R\\" + name(i) + "\\SUBDIR01");
  std::vector<std::string> scanned = find_first_paths(m, "\\*.TXT 06");
  ASSERT_EQ(scanned.size(), expected.size());
  EXPECT_EQ(scanned, expected);
}

// The queue operations on their own, with a tree buffer from the machine.
class SubdirQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    install_machine();
    run_state.recurse = true;
  }
  void TearDown() override { install_scripted_machine(nullptr); }

  // Searches fill the program's find record, as after start-up; the queue
  // is a block of the machine's, empty.
  void install_machine() {
    install_scripted_machine(&machine_);
    dos_set_disk_transfer_address(&find_record());
    RunState& rs = run_state;
    ASSERT_EQ(dos_allocate_memory(tree_buffer_paragraphs, &rs.tree_buffer), dos_error::none);
    rs.tree_buffer_bytes = tree_buffer_size;
    tree()[0] = 0;
    tree()[1] = 0;
    rs.queue_front = 0;
    rs.queue_back = 0;
  }

  static uint8_t* tree() { return flat_memory(run_state.tree_buffer); }

  void set_directory(const std::string& path_with_backslash) {
    RunState& rs = run_state;
    std::strcpy(rs.working_buffer, path_with_backslash.c_str());
    rs.last_sep = static_cast<int>(path_with_backslash.size()) - 1;
  }

  // The paths waiting in the queue, oldest first.
  std::vector<std::string> queued() const {
    std::vector<std::string> paths;
    const RunState& rs = run_state;
    for (uint32_t at = rs.queue_front; at < tree_buffer_size && tree()[at] != 0;) {
      std::string path(reinterpret_cast<const char*>(tree() + at));
      paths.push_back(path);
      at += static_cast<uint32_t>(path.size()) + 1;
    }
    return paths;
  }

  // Puts the paths into the queue, then filler paths until the end marker
  // stands at `end_marker`.
  void fill_queue(const std::vector<std::string>& paths, uint32_t end_marker) {
    RunState& rs = run_state;
    uint32_t at = 0;
    for (const std::string& path : paths) {
      std::memcpy(tree() + at, path.c_str(), path.size() + 1);
      at += static_cast<uint32_t>(path.size()) + 1;
    }
    while (at < end_marker) {
      uint32_t remaining = end_marker - at;
      uint32_t chunk = remaining > 160 ? 80 : remaining > 80 ? remaining / 2 : remaining;
      std::memset(tree() + at, 'F', chunk - 1);
      tree()[at + chunk - 1] = 0;
      at += chunk;
    }
    tree()[end_marker] = 0;
    rs.queue_front = 0;
    rs.queue_back = end_marker;
  }

  int exit_code_of(void (*operation)()) {
    try {
      operation();
    } catch (const ScriptedExit& exit) {
      return exit.exit_code;
    }
    return -1;
  }

  ScriptedMachine machine_;
};

TEST_F(SubdirQueue, QueueContentsStepByStep) {
  add_example_tree(machine_);
  machine_.add("C:\\R\\A\\FILE.TXT");  // files are never queued
  set_directory("C:\\R\\");

  struct Step {
    std::string delivered;  // the directory next_queued_dir gives
    std::vector<std::string> queue_after_subdirs;
  };
  const Step steps[] = {
      {"C:\\R\\", {"C:\\R\\A", "C:\\R\\B"}},
      {"C:\\R\\A\\", {"C:\\R\\B", "C:\\R\\A\\A1", "C:\\R\\A\\A2"}},
      {"C:\\R\\B\\", {"C:\\R\\A\\A1", "C:\\R\\A\\A2", "C:\\R\\B\\B1"}},
      {"C:\\R\\A\\A1\\", {"C:\\R\\A\\A2", "C:\\R\\B\\B1"}},
      {"C:\\R\\A\\A2\\", {"C:\\R\\B\\B1"}},
      {"C:\\R\\B\\B1\\", {}},
  };
  bool first = true;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.delivered);
    if (!first) {
      ASSERT_TRUE(next_queued_dir());
      EXPECT_STREQ(run_state.working_buffer, step.delivered.c_str());
      EXPECT_EQ(run_state.last_sep, static_cast<int>(step.delivered.size()) - 1);
    }
    first = false;
    int last_sep = run_state.last_sep;
    queue_subdirs();
    EXPECT_EQ(run_state.last_sep, last_sep);
    EXPECT_EQ(queued(), step.queue_after_subdirs);
  }
  EXPECT_FALSE(next_queued_dir());
  EXPECT_EQ(tree()[0], 0);
  EXPECT_EQ(tree()[1], 0);
  EXPECT_EQ(queue_end(), 0u);
}

TEST_F(SubdirQueue, DotEntriesAndFilesAreNeverQueued) {
  machine_.add_directory("C:\\R\\HID", attr_hidden);
  machine_.add("C:\\R\\FILE.DIR", attr_archive);
  machine_.add("C:\\R\\HIDFILE", attr_hidden);
  machine_.add_directory("C:\\R\\SYS", attr_system);
  set_directory("C:\\R\\");
  queue_subdirs();
  EXPECT_EQ(queued(), (std::vector<std::string>{"C:\\R\\HID", "C:\\R\\SYS"}));
  ASSERT_TRUE(next_queued_dir());
  queue_subdirs();  // HID holds only "." and ".."
  EXPECT_EQ(queued(), std::vector<std::string>{"C:\\R\\SYS"});
}

TEST_F(SubdirQueue, NothingHappensWithoutRecursion) {
  add_example_tree(machine_);
  set_directory("C:\\R\\");
  run_state.recurse = false;
  queue_subdirs();
  EXPECT_TRUE(machine_.calls.empty());
  EXPECT_EQ(tree()[0], 0);
  fill_queue({"C:\\R\\A"}, 7);
  EXPECT_FALSE(next_queued_dir());
}

TEST_F(SubdirQueue, PathFillingTheLastByteFitsAndTheNextOverflows) {
  struct Case {
    const char* name;
    std::vector<std::string> taken_first;  // paths taken before R is searched
    uint32_t end_marker;                   // where the filled queue ends
    std::vector<std::string> subdirs;      // of R
    int exit_code;                         // -1: queue_subdirs returns
  };
  // "C:\R\A" takes 6 characters, its NUL and the new end marker: 8 bytes.
  const Case cases[] = {
      {"fits exactly", {}, 65528, {"A"}, -1},
      {"one byte short", {}, 65529, {"A"}, 22},
      {"second one overflows", {}, 65528, {"A", "B"}, 22},
      // Taking "C:\TTT" gives back its 7 bytes: the same as the first case.
      {"fits exactly after a take", {"C:\\TTT"}, 65535, {"A"}, -1},
      {"overflows after a take", {"C:\\TTT"}, 65535, {"A", "B"}, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine_ = ScriptedMachine{};
    install_machine();
    for (const std::string& sub : c.subdirs) machine_.add_directory("C:\\R\\" + sub);
    machine_.add_directory("C:\\TTT");
    run_state.recurse = true;
    fill_queue(c.taken_first, c.end_marker);
    for (size_t i = 0; i < c.taken_first.size(); ++i) ASSERT_TRUE(next_queued_dir());
    std::vector<std::string> before = queued();
    set_directory("C:\\R\\");

    EXPECT_EQ(exit_code_of(queue_subdirs), c.exit_code);
    std::vector<std::string> after = queued();
    std::vector<std::string> expected = before;
    expected.push_back("C:\\R\\A");
    if (c.exit_code == -1) {
      EXPECT_EQ(after, expected);
      EXPECT_EQ(machine_.err, "");
      // The new end marker is the last byte of the buffer.
      EXPECT_EQ(queue_end(), tree_buffer_size - 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(tree()) + tree_buffer_size - 8),
                "C:\\R\\A");
    } else {
      EXPECT_EQ(machine_.err, "\r\nError:  Tree buffer overflow!  Too many subdirectories.\r\n");
      EXPECT_EQ(machine_.out, "");
      // Nothing is written for the path that does not fit.
      if (c.subdirs.size() == 1) {
        EXPECT_EQ(after, before);
      }
    }
  }
}

TEST_F(SubdirQueue, AllFilesPatternMustFitBehindTheDirectory) {
  // "*.*" behind a directory part of 76 characters makes 79; of 77, 80.
  const std::string fits = "C:\\" + std::string(72, 'P') + "\\";
  set_directory(fits);
  EXPECT_EQ(exit_code_of(queue_subdirs), -1);
  EXPECT_EQ(std::string(run_state.working_buffer), fits + "*.*");

  set_directory("C:\\" + std::string(73, 'P') + "\\");
  EXPECT_EQ(exit_code_of(queue_subdirs), 20);
  EXPECT_EQ(machine_.err, "\r\nError:  Spammed working buffer!\r\n");
}

TEST_F(SubdirQueue, PathOf79CharactersLeavesNoRoomForTheBackslash) {
  const std::string path79 = "C:\\" + std::string(76, 'P');
  fill_queue({path79}, static_cast<uint32_t>(path79.size()) + 1);
  EXPECT_EQ(exit_code_of([] { next_queued_dir(); }), 20);
  EXPECT_EQ(machine_.err, "\r\nError:  Spammed working buffer!\r\n");
}

TEST_F(SubdirQueue, PathOf78CharactersTakesTheBackslashThenThePatternSpams) {
  const std::string path78 = "C:\\" + std::string(75, 'P');
  fill_queue({path78}, static_cast<uint32_t>(path78.size()) + 1);
  ASSERT_TRUE(next_queued_dir());
  EXPECT_EQ(std::string(run_state.working_buffer), path78 + "\\");
  EXPECT_EQ(run_state.last_sep, 78);
  EXPECT_EQ(machine_.err, "");
  std::strcpy(run_state.name_pattern, "*.*");
  EXPECT_EQ(exit_code_of(scan_directory), 20);
  EXPECT_EQ(machine_.err, "\r\nError:  Spammed working buffer!\r\n");
}

}  // namespace

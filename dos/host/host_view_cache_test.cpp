// The view cache lets go of what was used longest ago, and never of what
// must stay: the root, a directory being searched, the one just asked for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/host/host_files_test_support.h"
#include "dos/host/host_flat_table.h"
#include "dos/host/host_lru_list.h"
#include "dos/host/host_names_view.h"

namespace {

struct Item {
  int id = 0;
  LruLinks<Item> links;
};
using Items = LruList<Item, &Item::links>;

std::vector<int> oldest_first(const Items& list) {
  std::vector<int> ids;
  for (const Item* item = list.oldest(); item != nullptr; item = Items::newer_than(*item)) ids.push_back(item->id);
  return ids;
}

TEST(LruList, KeepsTheOrderOfUseThroughAddTouchAndRemove) {
  Item items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  Items list;
  for (Item& item : items) list.add_newest(item);
  EXPECT_EQ(oldest_first(list), (std::vector<int>{1, 2, 3, 4}));
  list.touch(items[0]);  // the oldest
  list.touch(items[2]);  // one in the middle
  list.touch(items[2]);  // the newest already
  EXPECT_EQ(oldest_first(list), (std::vector<int>{2, 4, 1, 3}));
  list.remove(items[1]);  // the oldest
  list.remove(items[2]);  // the newest
  list.remove(items[2]);  // not held: nothing
  EXPECT_EQ(oldest_first(list), (std::vector<int>{4, 1}));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(list.holds(items[1]));
  list.touch(items[1]);  // not held: stays out
  EXPECT_EQ(list.size(), 2u);
  list.add_newest(items[1]);
  list.add_newest(items[1]);  // held already: once
  EXPECT_EQ(oldest_first(list), (std::vector<int>{4, 1, 2}));
}

class SmallViewCache : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = view_cache_limits();
    view_cache_limits() = {3, 1000, 2};  // listings, entries, handles
    for (const char* name : {"a", "b", "c", "d"}) dir.directory(name);
    root_fd = open(dir.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_fd, 0);
  }
  void TearDown() override {
    close(root_fd);
    view_cache_limits() = saved;
  }
  std::shared_ptr<ViewDirectory> child(ViewCache& cache, const std::shared_ptr<ViewDirectory>& root,
                                       const char* name) {
    std::shared_ptr<ViewDirectory> directory;
    EXPECT_EQ(cache.child(root, name, false, &directory), 0) << name;
    return directory;
  }

  ViewCacheLimits saved;
  TempDirectory dir;
  int root_fd = -1;
};

// With room for two handles, the root's is kept and the one used longest
// ago of the others goes; with room for three listings, likewise.
TEST_F(SmallViewCache, LetsGoOfWhatWasUsedLongestAgo) {
  ViewCache cache;
  std::shared_ptr<ViewDirectory> root;
  ASSERT_EQ(cache.root(root_fd, dir.root(), &root), 0);
  auto a = child(cache, root, "a");
  auto b = child(cache, root, "b");
  EXPECT_EQ(cache.handles_open(), 2u);
  EXPECT_GE(root->fd, 0);
  EXPECT_LT(a->fd, 0);
  EXPECT_GE(b->fd, 0);
  EXPECT_GE(cache.handle(*a), 0);  // opened again, b goes
  EXPECT_LT(b->fd, 0);
  EXPECT_EQ(cache.listings_held(), 3u);
  auto c = child(cache, root, "c");  // a listing goes: the root stays, a was used after b
  EXPECT_EQ(cache.listings_held(), 3u);
  std::shared_ptr<ViewDirectory> again;
  ASSERT_EQ(cache.child(root, "a", false, &again), 0);
  EXPECT_EQ(again, a);  // still held
  uint64_t reads = cache.reads();
  ASSERT_EQ(cache.child(root, "b", false, &again), 0);
  EXPECT_NE(again, b);  // let go, and read again
  EXPECT_EQ(cache.reads(), reads + 1);
  EXPECT_LE(cache.handles_open(), 2u);
}

// A directory being searched keeps its handle and its listing whatever else
// is read; a listing held by its user outlives the cache's hold on it.
TEST_F(SmallViewCache, KeepsWhatIsSearchedAndWhatOthersHold) {
  ViewCache cache;
  std::shared_ptr<ViewDirectory> root;
  ASSERT_EQ(cache.root(root_fd, dir.root(), &root), 0);
  auto a = child(cache, root, "a");
  a->searched = true;
  auto b = child(cache, root, "b");
  for (const char* name : {"c", "d"}) child(cache, root, name);
  EXPECT_GE(a->fd, 0);
  std::shared_ptr<ViewDirectory> again;
  ASSERT_EQ(cache.child(root, "a", false, &again), 0);
  EXPECT_EQ(again, a);
  // b's listing and handle were let go by the cache, not by its holder,
  // which still reaches the directory through a handle opened again.
  EXPECT_LT(b->fd, 0);
  EXPECT_GE(cache.handle(*b), 0);
  EXPECT_LE(cache.listings_held(), 3u);
}

// A directory whose handle and whose parents' handles were let go is
// opened again from the nearest one still open: only as itself, never
// through a link put on the way, never another directory put in its place.
TEST_F(SmallViewCache, AClosedDirectoryIsOpenedAgainOnlyAsItself) {
  for (const char* name : {"a/b", "a/b/c", "x", "x/c"}) dir.directory(name);
  ViewCache cache;
  std::shared_ptr<ViewDirectory> root;
  ASSERT_EQ(cache.root(root_fd, dir.root(), &root), 0);
  auto a = child(cache, root, "a");
  auto b = child(cache, a, "b");
  auto c = child(cache, b, "c");
  auto d = child(cache, root, "d");
  auto let_go_of_c = [&] {
    EXPECT_GE(cache.handle(*d), 0);  // the one handle beside the root's
    EXPECT_LT(a->fd, 0);
    EXPECT_LT(b->fd, 0);
    EXPECT_LT(c->fd, 0);
  };
  let_go_of_c();
  EXPECT_GE(cache.handle(*c), 0);

  let_go_of_c();
  ASSERT_EQ(rename(dir.path("a/b").c_str(), dir.path("a/b.real").c_str()), 0);
  dir.link(dir.path("x"), "a/b");  // x/c stands where a/b/c was
  errno = 0;
  EXPECT_LT(cache.handle(*c), 0);
  EXPECT_TRUE(errno == ENOENT || errno == ENOTDIR || errno == ELOOP) << errno;  // each a path not found
  EXPECT_LT(c->fd, 0);

  ASSERT_EQ(unlink(dir.path("a/b").c_str()), 0);
  ASSERT_EQ(rename(dir.path("a/b.real").c_str(), dir.path("a/b").c_str()), 0);
  ASSERT_EQ(rename(dir.path("a/b/c").c_str(), dir.path("a/b/c.real").c_str()), 0);
  dir.directory("a/b/c");  // another directory of the same name
  EXPECT_LT(cache.handle(*c), 0);
  EXPECT_LT(c->fd, 0);
}

// Entries count as well as listings: a directory of many entries makes
// room by letting go of others.
TEST_F(SmallViewCache, EntriesCountTowardsTheLimit) {
  view_cache_limits() = {100, 5, 100};
  for (const char* name : {"d/1", "d/2", "d/3", "d/4"}) dir.file(name);
  ViewCache cache;
  std::shared_ptr<ViewDirectory> root;
  ASSERT_EQ(cache.root(root_fd, dir.root(), &root), 0);  // 4 entries
  auto d = child(cache, root, "d");                      // 4 more: over the limit
  EXPECT_EQ(cache.listings_held(), 2u);                  // the root and d stay all the same
  EXPECT_EQ(cache.entries_held(), 8u);
  auto a = child(cache, root, "a");  // empty, and d is the oldest that may go
  EXPECT_EQ(cache.entries_held(), 4u);
  EXPECT_EQ(cache.listings_held(), 2u);
}

}  // namespace

namespace {

struct Slot {
  int key = 0;  // 0: empty
  size_t hash = 0;
};
struct SlotTraits {
  static bool empty(const Slot& slot) { return slot.key == 0; }
  static size_t hash(const Slot& slot) { return slot.hash; }
};

// Keys crowd a few homes (and wrap round the end of the array), and are
// removed in an order that leaves holes in the middle of every run: each
// key left is still found, and none removed is.
TEST(FlatTable, FindsEveryKeyLeftAfterRemovalsInCrowdedRuns) {
  for (size_t homes : {1u, 3u, 7u}) {
    SCOPED_TRACE(homes);
    FlatTable<Slot, SlotTraits> table;
    // Homes near the end of the 64 slots that 40 keys take: runs wrap round.
    auto hash_of = [&](int key) { return static_cast<size_t>(key) % homes * 2 + 60; };
    std::set<int> held;
    for (int key = 1; key <= 40; ++key) {
      table.insert(Slot{key, hash_of(key)});
      held.insert(key);
    }
    for (int key : {3, 1, 40, 17, 18, 19, 2, 33, 25, 26}) {
      Slot* slot = table.find(hash_of(key), [&](const Slot& s) { return s.key == key; });
      ASSERT_NE(slot, nullptr) << key;
      table.erase(slot);
      held.erase(key);
      for (int probe = 1; probe <= 40; ++probe) {
        bool found = table.find(hash_of(probe), [&](const Slot& s) { return s.key == probe; }) != nullptr;
        ASSERT_EQ(found, held.count(probe) == 1) << "key " << probe << " after removing " << key;
      }
    }
    EXPECT_EQ(table.size(), held.size());
  }
}

}  // namespace

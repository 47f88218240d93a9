// A hash table that keeps its entries in one array (open addressing, linear
// probing): a lookup reads one or two neighbouring slots instead of
// following a node per entry, which is what a walk of ten thousand
// directories pays for at every directory.
//
// `Traits` tells the table about its entries:
//   static bool empty(const Entry&);          a slot that holds nothing
//   static size_t hash(const Entry&);         of an entry held
// and lookups take a key with its hash and a predicate that tells whether
// an entry is the one looked for.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <typename Entry, typename Traits>
class FlatTable {
 public:
  size_t size() const { return size_; }

  // The entry that `matches` takes among those of hash `hash`, or null.
  template <typename Matches>
  Entry* find(size_t hash, Matches matches) {
    if (slots_.empty()) return nullptr;
    for (size_t at = hash & mask(); !Traits::empty(slots_[at]); at = (at + 1) & mask()) {
      if (matches(slots_[at])) return &slots_[at];
    }
    return nullptr;
  }

  // Adds `entry`, which no entry held matches.
  Entry& insert(Entry entry) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    size_t at = Traits::hash(entry) & mask();
    while (!Traits::empty(slots_[at])) at = (at + 1) & mask();
    slots_[at] = std::move(entry);
    ++size_;
    return slots_[at];
  }

  // Removes the entry `held` points at (from find or insert), moving the
  // entries after it back so that every probe still ends at an empty slot.
  void erase(Entry* held) {
    size_t hole = static_cast<size_t>(held - slots_.data());
    slots_[hole] = Entry();
    --size_;
    for (size_t at = (hole + 1) & mask(); !Traits::empty(slots_[at]); at = (at + 1) & mask()) {
      size_t home = Traits::hash(slots_[at]) & mask();
      // The entry may fill the hole unless its home lies after the hole and
      // at or before its own slot (in the order the probe goes round).
      bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
      if (stays) continue;
      slots_[hole] = std::move(slots_[at]);
      slots_[at] = Entry();
      hole = at;
    }
  }

  template <typename Visit>
  void for_each(Visit visit) {
    for (Entry& slot : slots_) {
      if (!Traits::empty(slot)) visit(slot);
    }
  }

 private:
  size_t mask() const { return slots_.size() - 1; }

  void grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.clear();
    slots_.resize(old.empty() ? 16 : old.size() * 2);
    size_ = 0;
    for (Entry& entry : old) {
      if (!Traits::empty(entry)) insert(std::move(entry));
    }
  }

  std::vector<Entry> slots_;
  size_t size_ = 0;
};

#include "dos/fat/fat_chain.h"

namespace {

constexpr uint32_t no_repeat = UINT32_MAX;

}  // namespace

uint32_t fat_chain_extent(FatVolume& volume, uint32_t first) {
  // A chain of n clusters before its first repeat is measured in fewer than
  // 3n steps.  One that runs on for longer than that for the clusters the
  // image holds has left them, and a walk along it fails there.
  const uint64_t most_steps = 3 * (uint64_t{volume.geometry().held_clusters} + 1);
  auto next = [&](uint32_t cluster, uint32_t* after) {
    return volume.next_cluster(cluster, after) == dos_error::none && *after != 0;
  };
  // The length of the loop, if there is one: the hare runs ahead, and the
  // tortoise waits for it at every power of two.
  uint32_t tortoise = first;
  uint32_t hare;
  if (!next(first, &hare)) return no_repeat;
  uint64_t steps = 1;
  uint32_t power = 1;
  uint32_t loop = 1;
  while (tortoise != hare) {
    if (power == loop) {
      tortoise = hare;
      power *= 2;
      loop = 0;
    }
    if (!next(hare, &hare) || ++steps > most_steps) return no_repeat;
    ++loop;
  }
  // Where the loop begins: two walkers `loop` clusters apart meet there.
  tortoise = first;
  hare = first;
  for (uint32_t i = 0; i < loop; ++i) {
    if (!next(hare, &hare)) return no_repeat;  // the FAT changed meanwhile
  }
  uint32_t lead = 0;
  while (tortoise != hare) {
    if (!next(tortoise, &tortoise) || !next(hare, &hare) || ++lead > most_steps) return no_repeat;
  }
  return lead + loop;
}

DosError FatChainWalk::step(FatVolume& volume, bool* ended) {
  if (extent_ == 0) extent_ = fat_chain_extent(volume, first_);
  uint32_t next;
  if (DosError error = volume.next_cluster(cluster_, &next)) return error;
  if (next == 0) {
    *ended = true;
    return dos_error::none;
  }
  // Step number `extent_` reaches the first cluster passed twice.  The bound
  // by the clusters the image holds stands even should the FAT change under
  // the walk.
  if (steps_ + 1 >= extent_ || steps_ + 1 >= volume.geometry().held_clusters) return dos_error::general_failure;
  cluster_ = next;
  ++steps_;
  *ended = false;
  return dos_error::none;
}

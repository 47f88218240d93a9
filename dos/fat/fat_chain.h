// Walks along cluster chains.  A chain that comes back to a cluster it has
// passed is found at the step that would reach that cluster again: the walk
// fails there with 31, so that every cluster before it is walked once and
// none twice.  The walk measures the chain first (Brent's cycle search: no
// memory beyond a few numbers, time in proportion to the chain), and no
// chain counts as longer than the clusters the image holds, whatever its
// boot sector claims.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "dos/fat/fat_volume.h"

// How many clusters a chain from `first` passes before it comes back to one
// it has passed; UINT32_MAX when it ends, meets a bad value or a cluster the
// image cannot be read at first, or runs on past every cluster the image
// holds (a walk then fails before it could repeat one).
uint32_t fat_chain_extent(FatVolume& volume, uint32_t first);

class FatChainWalk {
 public:
  FatChainWalk() = default;
  explicit FatChainWalk(uint32_t first) : first_(first), cluster_(first) {}

  uint32_t first() const { return first_; }
  uint32_t cluster() const { return cluster_; }
  // Clusters moved on from the first.
  uint32_t steps() const { return steps_; }

  // Moves on to the next cluster of the chain; `*ended` when there is none.
  // A bad value, or a cluster the walk has passed already, is error 31.
  DosError step(FatVolume& volume, bool* ended);

 private:
  uint32_t first_ = 0;
  uint32_t cluster_ = 0;
  uint32_t steps_ = 0;
  uint32_t extent_ = 0;  // 0 while the chain is not measured yet
};

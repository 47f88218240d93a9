// Walks along cluster chains: where a loop is found, and how far a chain
// runs on an image that holds less than its boot sector claims.
#include "dos/fat/fat_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/fat/fat_memory_image_test_support.h"
#include "dos/fat/fat_test_images.h"

namespace {

using fat_test::Builder;

// A FAT16 volume whose FAT holds one chain from cluster 2 along `links`:
// cluster 2 + i points to links[i] (0xFFFF ends the chain).
struct Chain {
  std::vector<uint8_t> bytes;
  fat_test::Image built;
};

Chain chain_of(const std::vector<uint32_t>& links) {
  Chain chain;
  // Enough clusters behind the root for every link to name.
  std::string content(512 * 40, 'x');
  chain.built = fat_test::build(FatType::fat16, {fat_test::file("BIG.DAT", content)});
  chain.bytes = chain.built.bytes;
  for (size_t i = 0; i < links.size(); ++i) {
    Builder::put16(chain.bytes.data() + chain.built.fat_offset + (2 + i) * 2, links[i]);
  }
  return chain;
}

// Steps the walk until it stops; the clusters it stood at, in order.
DosError walk(FatVolume& volume, uint32_t first, std::vector<uint32_t>* clusters) {
  FatChainWalk chain(first);
  clusters->push_back(chain.cluster());
  for (;;) {
    bool ended = false;
    if (DosError error = chain.step(volume, &ended)) return error;
    if (ended) return dos_error::none;
    clusters->push_back(chain.cluster());
  }
}

TEST(FatChainWalk, StopsWhereTheChainFirstComesBackToAClusterItPassed) {
  struct Case {
    const char* what;
    std::vector<uint32_t> links;  // from cluster 2 on
    uint32_t extent;
    std::vector<uint32_t> walked;
    DosError error;
  };
  const uint32_t end = 0xFFFF;
  const Case cases[] = {
      {"a chain that ends", {3, 4, 5, end}, UINT32_MAX, {2, 3, 4, 5}, dos_error::none},
      {"one cluster pointing to itself", {2}, 1, {2}, dos_error::general_failure},
      {"back to the first", {3, 4, 2}, 3, {2, 3, 4}, dos_error::general_failure},
      {"into its middle", {3, 4, 5, 6, 4}, 5, {2, 3, 4, 5, 6}, dos_error::general_failure},
      {"the last to itself", {3, 4, 4}, 3, {2, 3, 4}, dos_error::general_failure},
      {"a bad cluster", {3, 0xFFF7}, UINT32_MAX, {2, 3}, dos_error::general_failure},
      {"a free cluster", {3, 0}, UINT32_MAX, {2, 3}, dos_error::general_failure},
      {"past the volume's clusters", {3, 0xFF00}, UINT32_MAX, {2, 3}, dos_error::general_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain = chain_of(c.links);
    MemoryFatImage image(chain.bytes);
    FatVolume volume(image);
    ASSERT_EQ(volume.error(), dos_error::none);
    EXPECT_EQ(fat_chain_extent(volume, 2), c.extent);
    std::vector<uint32_t> walked;
    EXPECT_EQ(walk(volume, 2, &walked), c.error);
    EXPECT_EQ(walked, c.walked);
  }
}

TEST(FatChainWalk, ALoopThroughEveryClusterIsFoundAtItsEnd) {
  // 5,000 clusters, the last pointing back to the first.
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::file("A.TXT")});
  const uint32_t clusters = 5000;
  std::vector<uint8_t> bytes = built.bytes;
  bytes.resize(built.cluster_offset(2 + clusters), 0);
  for (uint32_t i = 0; i < clusters; ++i) {
    Builder::put16(bytes.data() + built.fat_offset + (2 + i) * 2, i + 1 < clusters ? 3 + i : 2);
  }
  MemoryFatImage image(bytes);
  FatVolume volume(image);
  ASSERT_EQ(volume.geometry().held_clusters, clusters);
  EXPECT_EQ(fat_chain_extent(volume, 2), clusters);
  std::vector<uint32_t> walked;
  EXPECT_EQ(walk(volume, 2, &walked), dos_error::general_failure);
  EXPECT_EQ(walked.size(), clusters);
}

// The boot sector claims 5,000 clusters; the image holds the first ten.  A
// chain that runs on past them is cut there: no walk measures or follows
// more than the image holds.
TEST(FatChainWalk, NoChainIsLongerThanTheClustersTheImageHolds) {
  fat_test::Image built = fat_test::build(FatType::fat16, {fat_test::file("A.TXT")});
  std::vector<uint8_t> bytes = built.bytes;
  bytes.resize(built.cluster_offset(2 + 5000), 0);
  for (uint32_t i = 0; i < 4000; ++i) Builder::put16(bytes.data() + built.fat_offset + (2 + i) * 2, 3 + i);
  bytes.resize(built.cluster_offset(12));
  MemoryFatImage image(bytes);
  FatVolume volume(image);
  ASSERT_EQ(volume.geometry().cluster_count, 5000u);
  EXPECT_EQ(volume.geometry().held_clusters, 10u);
  uint32_t reads_before = image.reads;
  EXPECT_EQ(fat_chain_extent(volume, 2), UINT32_MAX);
  std::vector<uint32_t> walked;
  EXPECT_EQ(walk(volume, 2, &walked), dos_error::general_failure);
  EXPECT_EQ(walked.size(), 10u);
  EXPECT_LT(image.reads - reads_before, 100u);
}

}  // namespace

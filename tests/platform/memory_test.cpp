// Zero-page blocks: they read as zeros, cost memory only where written, and pages handed back
// read as zeros again and stop counting against the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/platform.h"

namespace nf::platform {
namespace {

// The process's resident memory, from /proc/self/statm.
std::int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

constexpr std::size_t kBlock = std::size_t{553'528'320};  // a playback buffer
constexpr std::size_t kWritten = 64u << 20;

TEST(ZeroPages, ABlockCostsOnlyWhatIsWrittenAndHandedBackPagesReadAsZeros) {
  const std::int64_t before = ResidentBytes();
  std::uint8_t* block = ReserveZeroPages(kBlock);
  ASSERT_NE(block, nullptr);
  EXPECT_LT(ResidentBytes() - before, 8 << 20) << "reserving costs nothing";
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[kBlock - 1], 0);

  std::memset(block, 0x5A, kWritten);
  const std::int64_t written = ResidentBytes();
  EXPECT_GE(written - before, static_cast<std::int64_t>(kWritten) * 9 / 10);

  // An odd length is rounded up to whole pages: the last written byte goes too.
  ZeroAndReturnPages(block, kWritten - 100);
  EXPECT_LT(ResidentBytes(), written - static_cast<std::int64_t>(kWritten) * 9 / 10);
  for (std::size_t i = 0; i < kWritten; i += 4093) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[kWritten - 1], 0);

  block[12345] = 7;  // usable again
  EXPECT_EQ(block[12345], 7);
  ReleaseZeroPages(block, kBlock);
}

TEST(ZeroPages, AnImpossibleBlockIsRefused) {
  EXPECT_EQ(ReserveZeroPages(std::size_t{1} << 62), nullptr);
}

}  // namespace
}  // namespace nf::platform

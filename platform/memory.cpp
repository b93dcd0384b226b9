// memory.cpp — anonymous private mappings for the playback buffers.
#include "platform/memory.h"
#include "platform/testing.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"

namespace nf::platform {
namespace {

std::atomic<bool> refuse_zero_pages{false};

std::size_t PageSize() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t RoundUpToPages(std::size_t bytes) {
  const std::size_t page = PageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

std::uint8_t* ReserveZeroPages(std::size_t bytes) {
  if (refuse_zero_pages.load(std::memory_order_acquire)) {
    LogFailure("platform", "mmap(" + std::to_string(bytes) + " bytes): refused for a test");
    return nullptr;
  }
  // No swap is reserved up front: the block is far larger than what is ever written.
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (block == MAP_FAILED) {
    LogFailure("platform", "mmap(" + std::to_string(bytes) + " bytes): " + std::strerror(errno));
    return nullptr;
  }
#ifdef MADV_HUGEPAGE
  // Only a wish: a system without transparent huge pages serves small ones.
  madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(block);
}

void RefuseZeroPages(bool on) {
  refuse_zero_pages.store(on, std::memory_order_release);
}

void ReleaseZeroPages(std::uint8_t* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

void ZeroAndReturnPages(std::uint8_t* block, std::size_t bytes) {
  if (block == nullptr || bytes == 0) return;
  const std::size_t whole = RoundUpToPages(bytes);
  // On a private anonymous mapping the pages read as zeros once handed back.
  if (madvise(block, whole, MADV_DONTNEED) == 0) return;
  LogFailure("platform", std::string("madvise(MADV_DONTNEED): ") + std::strerror(errno));
  std::memset(block, 0, bytes);
}

}  // namespace nf::platform

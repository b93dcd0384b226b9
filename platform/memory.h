// memory.h — large blocks taken from the system as zero pages: they cost nothing until written,
// and pages handed back read as zeros again without being written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nf::platform {

// Reserves `bytes` of address space that reads as zeros; only the pages written are ever backed
// by memory. Asks for huge pages where the system offers them, so that first touching a large
// region costs few faults. Nothing (nullptr) when the system refuses; the cause is logged.
std::uint8_t* ReserveZeroPages(std::size_t bytes);
// Gives the block back to the system.
void ReleaseZeroPages(std::uint8_t* block, std::size_t bytes);
// Hands the pages of [block, block + bytes) back to the system, so that they read as zeros and
// hold no memory until written again. `block` is where ReserveZeroPages put a block (or a page
// boundary inside one); the range is rounded up to whole pages. Where the system refuses, the
// range is written with zeros instead.
void ZeroAndReturnPages(std::uint8_t* block, std::size_t bytes);

}  // namespace nf::platform

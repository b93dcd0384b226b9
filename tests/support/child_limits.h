// child_limits.h — what a test takes away from a program it starts, applied in the child between
// fork and exec: the address space it may have (so that a large allocation fails as on a
// machine short of it), and root's power to write where the permissions say no (so that a
// read-only folder is read-only to a test run as root too, as it is to a user).
#pragma once

#include <cstdint>
#include <optional>

namespace nf::test {

struct ChildLimits {
  std::optional<std::uint64_t> address_space_bytes;  // RLIMIT_AS, soft and hard
  bool permissions_bind_root = false;  // root loses the capabilities that override them
};

// Only system calls, so it is safe between fork and exec. Returns 0, or the errno of the call
// that failed.
int ApplyChildLimits(const ChildLimits& limits);

// True when this build runs under AddressSanitizer or ThreadSanitizer, which reserve terabytes
// of address space at start: a program of such a build cannot start under an address-space
// limit at all.
constexpr bool SanitizerReservesAddressSpace() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace nf::test

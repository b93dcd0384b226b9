// child_limits.cpp — the limits, as the kernel applies them across exec.
#include "tests/support/child_limits.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace nf::test {

int ApplyChildLimits(const ChildLimits& limits) {
  if (limits.permissions_bind_root && geteuid() == 0) {
    // At exec, root's capabilities become its bounding set: without these three, the owner's
    // permission bits decide, for reading a folder as for writing into it.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return errno;
  }
  if (limits.address_space_bytes) {
    const rlimit limit{*limits.address_space_bytes, *limits.address_space_bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return errno;
  }
  return 0;
}

}  // namespace nf::test

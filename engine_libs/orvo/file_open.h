// file_open.h — the checks every stream-creating call makes, and the opening of its file.
#pragma once

#include <cstdint>

namespace nf::orvo {

// Checks the arguments (only whole files, only float output), turns the path into a file-system
// name (UTF-16 when the call's flags say so, else UTF-8) and opens it for reading. The text is
// read up to its terminator in the units the flags declare, as nothing else tells where a
// caller's buffer ends. Returns the file descriptor, or -1 with the thread's error code set:
// "Can't open the file" for a missing, unreadable or non-regular file.
int OpenStreamFile(std::int32_t mem, const void* file, std::uint64_t offset, std::uint64_t length,
                   std::uint32_t flags);

}  // namespace nf::orvo

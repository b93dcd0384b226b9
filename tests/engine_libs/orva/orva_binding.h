// orva_binding.h — the built orva.dll, loaded as the program loads it (by full path, dlopen with
// RTLD_NOW | RTLD_LOCAL) and its names bound into a table.
#pragma once

#include "engine/asio_output.h"

namespace nf::test {

// Names the library lacks stay nullptr; a library that does not load leaves them all so.
engine::AsioOutput LoadOrva();

// The library stays loaded for the whole test process, and some of its state outlives Free (the
// whole output's level, UTF-16 names): each case ends with this, so that the next finds the
// library as a fresh process does. Frees the device and sets level 1 and 8-bit names.
void ResetOrva(const engine::AsioOutput& orva);

}  // namespace nf::test

// orva_linked.h — the output library's parts linked into a test (orva_objects) rather than
// loaded, bound into a table as the program binds the loaded library. A test that plays through
// this table can read what the library counts but does not export: its underruns
// (orva::UnderrunCount). Only for tests that link orva_objects.
#pragma once

#include "engine/asio_output.h"
#include "engine_libs/orva/orva_exports.h"

namespace nf::test {

inline engine::AsioOutput LinkedOrva() {
  engine::AsioOutput table;
#define NF_LINK_ORVA(result, name, params) table.name = &::name;
  NF_ORVA_FUNCTIONS(NF_LINK_ORVA)
#undef NF_LINK_ORVA
  return table;
}

}  // namespace nf::test

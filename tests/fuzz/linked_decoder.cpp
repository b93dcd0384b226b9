// linked_decoder.cpp — the table filled with the addresses of the linked exports.
#include "tests/fuzz/linked_decoder.h"

#include "engine_libs/orvo/abi_export.h"

NF_ORVO_FUNCTIONS(NF_ENGINE_DECLARE_EXPORT)
NF_ORVU_FUNCTIONS(NF_ENGINE_DECLARE_EXPORT)

namespace nf::fuzz {

const engine::DecoderEngine& LinkedDecoder() {
  static const engine::DecoderEngine table = [] {
    engine::DecoderEngine bound;
#define NF_TAKE_ADDRESS(result, name, params) bound.name = &::name;
    NF_ORVO_FUNCTIONS(NF_TAKE_ADDRESS)
    NF_ORVU_FUNCTIONS(NF_TAKE_ADDRESS)
#undef NF_TAKE_ADDRESS
    return bound;
  }();
  return table;
}

}  // namespace nf::fuzz

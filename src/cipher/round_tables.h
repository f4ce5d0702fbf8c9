// What one buffer call works from besides the key's S-boxes, shared by
// the scalar and the vector round code.
#pragma once

#include <cstdint>

// The P words in the order of the call's direction, and S1 and S3 cut to
// the five bits the round uses, as bytes, so that neither masking nor a
// scaled index sits on a block's chain of dependent lookups. The copy
// lives for one call and is wiped before the call returns.
struct RoundTables {
  uint32_t P[18];
  uint8_t M1[256];
  uint8_t M3[256];
};

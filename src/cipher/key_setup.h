// The expansion step of the key set-up on its own, for checking it apart
// from the key mixing.
#pragma once

#include "cipher/cipher.h"

// Replaces all 1042 words of key, in order, by 521 chained encryptions
// of a zero block under the tables as they are at each step.
void ExpandCipherContext(CipherKey& key);

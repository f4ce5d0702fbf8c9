// The expansion step of the key set-up on its own, for checking it apart
// from the key mixing.
#pragma once

// Replaces all 1042 context words, in order, by 521 chained encryptions
// of a zero block under the context as it is at each step.
void ExpandCipherContext();

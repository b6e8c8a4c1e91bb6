// Sample header decoding that more than one format shares.
#pragma once
#include <cstdint>

// The rate of middle C for a MOD finetune byte (its low nibble); MultiTracker
// stores the same finetune.
uint32_t modFinetuneRate(uint8_t finetune);

// Sample header decoding that more than one format shares.
#pragma once
#include <cstdint>

// The rate of middle C for a MOD finetune byte (its low nibble); MultiTracker
// stores the same finetune.
uint32_t modFinetuneRate(uint8_t finetune);
// The same finetune in the instrument model's unit, 1/128 semitone: its
// low nibble, -8..7 in eighths of a semitone, times 16.
int8_t modFinetuneSteps(uint8_t finetune);

// Sample header decoding that more than one format shares.
#pragma once
#include <cstdint>

// The rate of middle C for a MOD finetune byte (its low nibble); MultiTracker
// stores the same finetune.
uint32_t modFinetuneRate(uint8_t finetune);
// The same finetune in the instrument model's unit, 1/128 semitone: its
// low nibble, -8..7 in eighths of a semitone, times 16.
int8_t modFinetuneSteps(uint8_t finetune);

// The rate of middle C for an XM relative note and finetune (-128..127, in
// 1/128 of a semitone), exact over the whole range: the linear-frequency
// table of eight octaves, halved for each octave below it and doubled for
// each above, truncated as the table's shifts are. Wherever the plug-in's
// rate is not 0, it is that rate. Formats that keep a note and a finetune use it too.
uint32_t xmNoteRate(int32_t relativeNote, int32_t finetune);

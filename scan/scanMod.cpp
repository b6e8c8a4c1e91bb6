// Placeholder until the Mod scanner lands: recognises nothing.
#include "scan/scanModule.h"

int32_t scanMod(const uint8_t*, uint32_t) { return 0; }

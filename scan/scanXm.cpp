// Placeholder until the Xm scanner lands: recognises nothing.
#include "scan/scanModule.h"

int32_t scanXm(const uint8_t*, uint32_t) { return 0; }

// Placeholder until the S3m scanner lands: recognises nothing.
#include "scan/scanModule.h"

int32_t scanS3m(const uint8_t*, uint32_t) { return 0; }

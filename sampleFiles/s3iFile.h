// Scream Tracker 3 instrument files (S3I): the 80-byte sample header of
// S3M modules ("SCRS"), then the points, unsigned as Scream Tracker stores
// them. The header keeps the sample's volume, loop and C2 speed (the rate
// that plays middle C). S3M knows mono samples and one forward loop only:
// what does not fit is changed as the result says.
#pragma once

#include "sampleFiles/decodedSample.h"

constexpr uint32_t s3iHeaderBytes = 80;
constexpr uint32_t s3iNameBytes = 28;      // 27 characters and a zero byte
constexpr uint32_t s3iFileNameBytes = 12;  // a DOS file name, not terminated

// The whole file for `file`; `fileName` fills the DOS file name field (cut
// to 12 bytes), null leaves it empty. The data lies right after the header:
// its paragraph pointer is 5.
SampleFileResult buildS3iFile(const DecodedSample& sample, const char* fileName, SampleFile& file);

// Each format's sample header decoded into a descriptor: one decoding for the
// plug-in's scanners and the ripper's listing alike.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// An IT sample header of 80 bytes, in a module that needs tracker version
// `compatibleVersion`. The data offset is taken as stored.
void describeItSample(SampleDescriptor* descriptor, const uint8_t* header, uint16_t compatibleVersion);

// An XM sample header of 40 bytes whose data lies at `dataOffset`.
void describeXmSample(SampleDescriptor* descriptor, const uint8_t* header, uint64_t dataOffset);
// Bytes the data of the XM sample of this 40-byte header takes in the file.
uint64_t xmStoredBytes(const uint8_t* header);

// An S3M sample header of 80 bytes, in a module whose sample format word is
// `sampleFormat`. The data offset leaves out the parapointer's high byte.
void describeS3mSample(SampleDescriptor* descriptor, const uint8_t* header, uint16_t sampleFormat);

// A MOD sample header of 30 bytes whose data (`lengthBytes` long) lies at
// `dataOffset`.
void describeModSample(SampleDescriptor* descriptor, const uint8_t* header, uint32_t lengthBytes, uint32_t dataOffset);
// The rate of middle C for a MOD finetune byte (its low nibble).
uint32_t modFinetuneRate(uint8_t finetune);
// True when a MOD sample's name marks ADPCM-packed data.
bool isAdpcmName(const uint8_t* header);
// Bytes a MOD sample of `lengthBytes` takes in the file.
uint32_t modSampleStoredBytes(uint32_t lengthBytes, bool adpcm);

// How each storage code lays out its stored bytes: the one table that the
// decoder and the stored-byte count read.
#pragma once
#include <cstdint>

#include "samples/itDecompress.h"
#include "scan/sampleTypes.h"

enum class StoredForm : uint8_t {
    plain,      // values one after the other, each channel's block after the other's
    adpcm,      // code 3: the 16-step table, then two points a byte
    compressed, // IT compression, in blocks of `blockPoints` points
};

struct StoredLayout {
    StoredForm form;
    uint32_t valueBytes;     // bytes per stored value of the plain forms, per decoded point of the compressed ones
    uint32_t channelBlocks;  // split stereo stores the left block (or stream), then the right
    uint32_t blockPoints;    // points per compressed block; 0 for the other forms
};

// The layout of `formatCode`. Codes no scanner produces are stored as code 0 is.
constexpr StoredLayout storedLayout(uint8_t formatCode)
{
    switch (formatCode) {
    case formatAdpcm4: return {StoredForm::adpcm, 1, 1, 0};
    case formatDelta16:
    case formatSigned16:
    case formatUnsigned16: return {StoredForm::plain, 2, 1, 0};
    case formatSigned8Stereo:
    case formatUnsigned8Stereo:
    case formatDelta8Stereo: return {StoredForm::plain, 1, 2, 0};
    case formatDelta16Stereo:
    case formatSigned16Stereo:
    case formatUnsigned16Stereo: return {StoredForm::plain, 2, 2, 0};
    case formatItCompressed8:
    case formatItCompressed8Scheme215: return {StoredForm::compressed, 1, 1, itBlockPoints8};
    case formatItCompressed16:
    case formatItCompressed16Scheme215: return {StoredForm::compressed, 2, 1, itBlockPoints16};
    case formatItCompressed8Stereo:
    case formatItCompressed8Scheme215Stereo: return {StoredForm::compressed, 1, 2, itBlockPoints8};
    case formatItCompressed16Stereo:
    case formatItCompressed16Scheme215Stereo: return {StoredForm::compressed, 2, 2, itBlockPoints16};
    default: return {StoredForm::plain, 1, 1, 0};
    }
}

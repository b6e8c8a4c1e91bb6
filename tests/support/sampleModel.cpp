// The decoder model: each storage form spelt out point by point.
#include "support/sampleModel.h"

#include <algorithm>

namespace {

int wrap8(int value) { return ((value % 256) + 256 + 128) % 256 - 128; }
int wrap16(int value) { return ((value % 65536) + 65536 + 32768) % 65536 - 32768; }

struct Form {
    int bytesPerValue;  // 1 or 2
    int channels;       // 1 or 2 (split stereo)
    enum Kind { plain, offsetBinary, delta, adpcm } kind;
};

Form formOf(uint8_t code)
{
    switch (code) {
    case 1: return {1, 1, Form::offsetBinary};
    case 2: return {1, 1, Form::delta};
    case 3: return {1, 1, Form::adpcm};
    case 4: return {2, 1, Form::delta};
    case 5: return {2, 1, Form::plain};
    case 6: return {2, 1, Form::offsetBinary};
    case 8: return {1, 2, Form::plain};
    case 9: return {1, 2, Form::offsetBinary};
    case 10: return {1, 2, Form::delta};
    case 12: return {2, 2, Form::delta};
    case 13: return {2, 2, Form::plain};
    case 14: return {2, 2, Form::offsetBinary};
    default: return {1, 1, Form::plain};  // 0 and the codes no scanner produces
    }
}

void putPoint(std::vector<uint8_t>& output, size_t index, int value, int bytesPerValue)
{
    if (bytesPerValue == 1) {
        output[index] = static_cast<uint8_t>(value & 0xFF);
    } else {
        output[2 * index] = static_cast<uint8_t>(value & 0xFF);
        output[2 * index + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
}

} // namespace

ModelDecode modelDecode(uint8_t formatCode, const std::vector<uint8_t>& stored, uint32_t length)
{
    const Form form = formOf(formatCode);
    ModelDecode result;
    result.output.assign(4 * static_cast<size_t>(length), 0);
    // The flags follow the code's bits 2 and 3 whatever the form, also for
    // the codes no scanner produces (which are copied as code 0).
    result.sixteenBit = formatCode & 4;
    result.stereo = formatCode & 8;
    result.length = length;

    const size_t available = stored.size();
    if (form.kind == Form::adpcm) {
        // Two points per byte after the table, at most the length.
        size_t most = available > 16 ? 2 * (available - 16) : 0;
        result.length = static_cast<uint32_t>(std::min<size_t>(length, most));
        size_t indexBytes = (static_cast<size_t>(result.length) + 1) / 2;
        int value = 0;
        for (size_t i = 0; i < 2 * indexBytes; ++i) {
            int index = i % 2 == 0 ? stored[16 + i / 2] % 16 : stored[16 + i / 2] / 16;
            value = wrap8(value + static_cast<int8_t>(stored[index]));
            putPoint(result.output, i, value, 1);
        }
        return result;
    }

    // Whole frames only: frame i of a split-stereo sample has its second
    // value at length + i, where the module stores the second block.
    const size_t values = available / form.bytesPerValue;
    size_t frames = length;
    if (form.channels == 1) frames = std::min<size_t>(length, values);
    else if (values < 2 * static_cast<size_t>(length)) frames = values > length ? values - length : 0;
    result.length = static_cast<uint32_t>(frames);
    auto valueAt = [&](size_t i) {
        return form.bytesPerValue == 1 ? static_cast<int>(stored[i]) : stored[2 * i] + 256 * stored[2 * i + 1];
    };
    for (int channel = 0; channel < form.channels; ++channel) {
        int sum = 0;
        for (size_t i = 0; i < frames; ++i) {
            int value = valueAt(channel * static_cast<size_t>(length) + i);
            if (form.kind == Form::offsetBinary) value -= form.bytesPerValue == 1 ? 128 : 32768;
            value = form.bytesPerValue == 1 ? wrap8(value) : wrap16(value);
            if (form.kind == Form::delta) {
                sum = form.bytesPerValue == 1 ? wrap8(sum + value) : wrap16(sum + value);
                value = sum;
            }
            putPoint(result.output, form.channels * i + channel, value, form.bytesPerValue);
        }
    }
    return result;
}

std::vector<uint8_t> modelWaveData(const ModelDecode& decoded)
{
    size_t points = static_cast<size_t>(decoded.length) * (decoded.stereo ? 2 : 1);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < points; ++i) {
        if (decoded.sixteenBit) {
            data.push_back(decoded.output[2 * i]);
            data.push_back(decoded.output[2 * i + 1]);
        } else {
            data.push_back(static_cast<uint8_t>(static_cast<int8_t>(decoded.output[i]) + 128));
        }
    }
    return data;
}

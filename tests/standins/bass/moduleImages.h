// Minimal module and WAVE images for the stand-in sound library's tests:
// only the fields the library reads (signature, title, orders, rows, speed,
// tempo) are set; everything else stays zero.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/byteImage.h"
#include "fixtures/modBuilder.h"

struct PatternOrder {
    std::vector<uint8_t> orders;   // as stored, markers included
    std::vector<uint16_t> rows;    // rows of each stored pattern
};

// IT: header, orders at 192, no instruments or samples, pattern offsets,
// then one pattern header (length, rows) per pattern.
inline ByteImage itModule(const std::string& title, const PatternOrder& song, uint8_t speed, uint8_t tempo)
{
    ByteImage image;
    image.putText(0, "IMPM");
    image.putText(4, title);
    image.putU16le(32, static_cast<uint16_t>(song.orders.size()));
    image.putU16le(38, static_cast<uint16_t>(song.rows.size()));
    image.putU8(50, speed);
    image.putU8(51, tempo);
    image.putBytes(192, song.orders);
    size_t table = 192 + song.orders.size();
    size_t at = table + 4 * song.rows.size();
    for (size_t p = 0; p < song.rows.size(); ++p) {
        image.putU32le(table + 4 * p, static_cast<uint32_t>(at));
        image.putU16le(at, 0);
        image.putU16le(at + 2, song.rows[p]);
        at += 8;
    }
    image.ensure(at);
    return image;
}

// XM: 60-byte preamble, a 276-byte header, then pattern headers of 9 bytes
// with no packed data.
inline ByteImage xmModule(const std::string& title, const PatternOrder& song, uint16_t speed, uint16_t bpm)
{
    ByteImage image;
    image.putText(0, "Extended Module: ");
    image.putText(17, title);
    image.putU8(37, 0x1A);
    image.putU16le(58, 0x104);
    image.putU32le(60, 276);
    image.putU16le(64, static_cast<uint16_t>(song.orders.size()));
    image.putU16le(68, 4);
    image.putU16le(70, static_cast<uint16_t>(song.rows.size()));
    image.putU16le(76, speed);
    image.putU16le(78, bpm);
    image.putBytes(80, song.orders);
    size_t at = 60 + 276;
    for (uint16_t rows : song.rows) {
        image.putU32le(at, 9);
        image.putU16le(at + 5, rows);
        image.putU16le(at + 7, 0);
        at += 9;
    }
    image.ensure(at);
    return image;
}

inline ByteImage s3mModule(const std::string& title, const std::vector<uint8_t>& orders, uint8_t speed, uint8_t tempo)
{
    ByteImage image;
    image.putText(0, title);
    image.putU8(28, 0x1A);
    image.putU8(29, 16);
    image.putU16le(32, static_cast<uint16_t>(orders.size()));
    image.putText(44, "SCRM");
    image.putU8(49, speed);
    image.putU8(50, tempo);
    image.putBytes(96, orders);
    image.ensure(96 + orders.size() + 64);
    return image;
}

inline ByteImage modModule(const std::string& title, const char* tag, uint8_t songLength)
{
    ModModulePlan plan;
    plan.title = title;
    plan.tag = tag;
    plan.orders.assign(songLength, 0);
    return buildModImage(plan);
}

inline ByteImage mtmModule(const std::string& title, uint8_t lastOrder, uint8_t rowsPerTrack)
{
    ByteImage image;
    image.putText(0, "MTM");
    image.putU8(3, 0x10);
    image.putText(4, title);
    image.putU8(27, lastOrder);
    image.putU8(32, rowsPerTrack);
    image.putU8(33, 4);
    image.ensure(66 + 128);
    return image;
}

inline ByteImage mo3Module()
{
    ByteImage image;
    image.putText(0, "MO3");
    image.putU8(3, 5);
    image.putU32le(4, 4096);
    image.ensure(64);
    return image;
}

// An package whose payload (a module) starts at `payloadOffset`.
inline ByteImage umxPackage(const ByteImage& payload, size_t payloadOffset)
{
    ByteImage image;
    image.putU32le(0, 0x9E2A83C1);
    image.putU16le(4, 61);
    image.putText(16, "Music");
    image.putBytes(payloadOffset, payload.bytes);
    return image;
}

// A PCM WAVE image of `frames` frames; the sample bytes count up from 0.
inline ByteImage waveImage(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t frames)
{
    uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);
    uint32_t dataBytes = frames * blockAlign;
    ByteImage image;
    image.putText(0, "RIFF");
    image.putU32le(4, 36 + dataBytes);
    image.putText(8, "WAVE");
    image.putText(12, "fmt ");
    image.putU32le(16, 16);
    image.putU16le(20, 1);
    image.putU16le(22, channels);
    image.putU32le(24, rate);
    image.putU32le(28, rate * blockAlign);
    image.putU16le(32, blockAlign);
    image.putU16le(34, bits);
    image.putText(36, "data");
    image.putU32le(40, dataBytes);
    image.ensure(44 + dataBytes);
    for (uint32_t i = 0; i < dataBytes; ++i) image.bytes[44 + i] = static_cast<uint8_t>(i);
    return image;
}

#!/usr/bin/env python3
"""Writes the bundled demo module, a small Impulse Tracker module of our own.

    makeDemoModule.py OUTPUT.it

Everything in it is made here: four synthesised samples (a sine lead stored
IT-compressed 8-bit, a square bass as signed 16-bit PCM, a noise hi-hat as
signed 8-bit PCM, a kick drum stored IT-compressed 16-bit), five orders over
four patterns of 32 rows in sample mode, and a song message with CR line ends.
The output is the same byte for byte on every run (fixed noise seed).

The compressor writes the IT 2.14 scheme (one integration) and checks every
sample it packs against a straightforward decompressor before it writes it.
"""

import math
import struct
import sys

TITLE = "Tarnwick demo"
MESSAGE_LINES = [
    "Tarnwick demo module",
    "",
    "Four synthesised samples:",
    " sine lead, square bass,",
    " noise hi-hat, kick drum.",
    "Written by makeDemoModule.py",
]
INITIAL_SPEED = 6          # ticks per row
INITIAL_TEMPO = 125        # 2.5 / tempo seconds per tick: 120 ms per row
ROWS_PER_PATTERN = 32
ORDERS = [0, 1, 2, 1, 3]
CHANNELS = 4               # lead, bass, hi-hat, kick

HEADER_SIZE = 192
SAMPLE_HEADER_SIZE = 80
PATTERN_HEADER_SIZE = 8

# Sample header flag bits and convert bits.
SAMPLE_PRESENT = 0x01
SAMPLE_16BIT = 0x02
SAMPLE_COMPRESSED = 0x08
SAMPLE_LOOP = 0x10
CONVERT_SIGNED = 0x01

MIDDLE_C_HZ = 261.6256


# ---------------------------------------------------------------- samples

class Sample:
    def __init__(self, name, fileName, frames, bits, rate, loop=None, compressed=False):
        self.name = name
        self.fileName = fileName
        self.frames = frames        # list of signed ints
        self.bits = bits            # 8 or 16
        self.rate = rate            # middle-C rate in Hz
        self.loop = loop            # (begin, end) or None
        self.compressed = compressed


def clamp(value, bits):
    top = (1 << (bits - 1)) - 1
    return max(-top - 1, min(top, int(round(value))))


def sineLead():
    # 64 frames per period at the middle-C rate; 64 whole periods loop cleanly.
    period = 64
    frames = []
    for i in range(period * 64):
        phase = 2 * math.pi * i / period
        frames.append(clamp(100 * math.sin(phase) + 18 * math.sin(2 * phase), 8))
    return Sample("Sine lead", "SINELEAD.RAW", frames, 8,
                  round(MIDDLE_C_HZ * period), loop=(0, len(frames)), compressed=True)


def squareBass():
    # A softened square: 128 frames per period, edges rounded by a short ramp.
    period = 128
    frames = []
    for i in range(period * 32):
        position = i % period
        edge = min(position, abs(position - period // 2), period - position)
        level = min(1.0, edge / 6.0)
        sign = 1 if position < period // 2 else -1
        frames.append(clamp(sign * level * 12000, 16))
    return Sample("Square bass", "SQBASS.RAW", frames, 16,
                  round(MIDDLE_C_HZ * period), loop=(0, len(frames)))


def noiseHiHat():
    # White noise from a fixed-seed linear congruential generator, fast decay,
    # with every other frame subtracted to tilt the spectrum upwards.
    state = 0x2545F491
    frames = []
    previous = 0
    count = 2400
    for i in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        white = ((state >> 16) & 0xFF) - 128
        bright = (white - previous) / 2
        previous = white
        frames.append(clamp(bright * math.exp(-6.0 * i / count), 8))
    return Sample("Noise hi-hat", "HIHAT.RAW", frames, 8, 22050)


def kickDrum():
    # A sine falling from 150 Hz to 45 Hz with an exponential decay.
    rate = 22050
    count = 6000
    frames = []
    phase = 0.0
    for i in range(count):
        t = i / rate
        frequency = 45 + 105 * math.exp(-t * 30)
        phase += 2 * math.pi * frequency / rate
        frames.append(clamp(30000 * math.sin(phase) * math.exp(-t * 9), 16))
    return Sample("Kick drum", "KICK.RAW", frames, 16, rate, compressed=True)


# ------------------------------------------------------- IT compression

class BitWriter:
    def __init__(self):
        self.bytes = bytearray()
        self.current = 0
        self.used = 0

    def write(self, value, width):
        for bit in range(width):
            self.current |= ((value >> bit) & 1) << self.used
            self.used += 1
            if self.used == 8:
                self.bytes.append(self.current)
                self.current = 0
                self.used = 0

    def finish(self):
        if self.used:
            self.bytes.append(self.current)
        return bytes(self.bytes)


def schemeFor(bits):
    if bits == 8:
        return dict(block=0x8000, start=9, escapeBits=3, borderPad=4, top=9)
    return dict(block=0x4000, start=17, escapeBits=4, borderPad=8, top=17)


def fitsWidth(delta, width, bits):
    """Whether the delta can be sent as a plain value at this width."""
    scheme = schemeFor(bits)
    if width == scheme["top"]:
        return True
    half = 1 << (width - 1)
    if width <= 6:
        # The code 2^(width-1) is the escape; everything else of the range is a value.
        return -half < delta < half
    # Widths under the border rule give up the codes just around the sign change.
    pad = scheme["borderPad"]
    return -half + pad <= delta <= half - pad - 1


def writeWidthChange(writer, width, newWidth, bits):
    scheme = schemeFor(bits)
    t = newWidth if newWidth < width else newWidth - 1
    if width <= 6:
        writer.write(1 << (width - 1), width)
        writer.write(t - 1, scheme["escapeBits"])
    elif width < scheme["top"]:
        border = (1 << (width - 1)) - scheme["borderPad"] - 1
        writer.write(border + t, width)
    else:
        writer.write((1 << (scheme["top"] - 1)) + newWidth - 1, width)


def smallestWidth(delta, bits):
    for width in range(1, schemeFor(bits)["top"] + 1):
        if fitsWidth(delta, width, bits):
            return width
    raise AssertionError("no width fits")


def compressBlock(deltas, bits):
    """One block: the width grows when a value needs it and shrinks when the
    next few values all fit a narrower one."""
    scheme = schemeFor(bits)
    writer = BitWriter()
    width = scheme["start"]
    lookahead = 8
    needed = [smallestWidth(d, bits) for d in deltas]
    for i, delta in enumerate(deltas):
        target = max(needed[i:i + lookahead])
        if needed[i] > width or target < width - 1:
            newWidth = max(needed[i], target)
            if newWidth != width:
                writeWidthChange(writer, width, newWidth, bits)
                width = newWidth
        # At the top width only the low bits of the sample size carry the
        # value: the bit above them is the width-change marker.
        mask = (1 << min(width, bits)) - 1
        writer.write(delta & mask, width)
    return writer.finish()


def compressSample(frames, bits):
    scheme = schemeFor(bits)
    wrap = (1 << bits) - 1
    out = bytearray()
    for start in range(0, len(frames), scheme["block"]):
        block = frames[start:start + scheme["block"]]
        deltas, previous = [], 0
        for value in block:
            delta = (value - previous) & wrap
            if delta >= 1 << (bits - 1):
                delta -= 1 << bits
            deltas.append(delta)
            previous = value
        packed = compressBlock(deltas, bits)
        out += struct.pack("<H", len(packed)) + packed
    return bytes(out)


def decompressSample(data, count, bits):
    """The decompressor the packed data must satisfy (one integration)."""
    scheme = schemeFor(bits)
    topBit = 1 << (bits - 1)
    wrap = (1 << bits) - 1
    out = []
    position = 0
    while len(out) < count:
        size = struct.unpack_from("<H", data, position)[0]
        position += 2
        blockBytes = data[position:position + size]
        position += size
        bitPosition = 0

        def read(n):
            nonlocal bitPosition
            value = 0
            for bit in range(n):
                byte = blockBytes[bitPosition >> 3]
                value |= ((byte >> (bitPosition & 7)) & 1) << bit
                bitPosition += 1
            return value

        width, total = scheme["start"], 0
        budget = min(scheme["block"], count - len(out))
        while budget:
            v = read(width)
            if width <= 6:
                if v == 1 << (width - 1):
                    t = read(scheme["escapeBits"]) + 1
                    width = t if t < width else t + 1
                    continue
            elif width < scheme["top"]:
                border = (1 << (width - 1)) - scheme["borderPad"] - 1
                if border < v <= border + 2 * scheme["borderPad"]:
                    t = v - border
                    width = t if t < width else t + 1
                    continue
            elif v & (1 << (scheme["top"] - 1)):
                width = (v + 1) & 0xFF
                continue
            if width < bits and v & (1 << (width - 1)):
                v -= 1 << width
            total = (total + v) & wrap
            out.append(total - (1 << bits) if total & topBit else total)
            budget -= 1
    return out


# ---------------------------------------------------------------- patterns

NOTE_NAMES = {"C-": 0, "C#": 1, "D-": 2, "D#": 3, "E-": 4, "F-": 5,
              "F#": 6, "G-": 7, "G#": 8, "A-": 9, "A#": 10, "B-": 11}
LEAD, BASS, HIHAT, KICK = 1, 2, 3, 4     # sample numbers


def note(text):
    return NOTE_NAMES[text[:2]] + 12 * int(text[2])


def emptyPattern():
    return [[None] * CHANNELS for _ in range(ROWS_PER_PATTERN)]


def put(pattern, row, channel, noteText, sample, volume=None):
    pattern[row][channel] = (note(noteText), sample, volume)


def drums(pattern, fills=False):
    for row in range(0, ROWS_PER_PATTERN, 2):
        put(pattern, row, 2, "C-5", HIHAT, 40 if row % 4 == 0 else 24)
    for row in range(0, ROWS_PER_PATTERN, 8):
        put(pattern, row, 3, "C-5", KICK, 64)
        put(pattern, row + 5 if fills else row + 4, 3, "C-5", KICK, 48)


def bassLine(pattern, roots):
    for bar, root in enumerate(roots):
        for step in range(0, 8, 2):
            octave = "3" if step != 6 else "4"
            put(pattern, bar * 8 + step, 1, root + octave, BASS, 56)


def melody(pattern, notes):
    for row, text in notes:
        put(pattern, row, 0, text, LEAD, 50)


def buildPatterns():
    patterns = []
    chords = ["A-", "F-", "C-", "G-"]

    intro = emptyPattern()
    bassLine(intro, chords)
    drums(intro)
    patterns.append(intro)

    theme = emptyPattern()
    bassLine(theme, chords)
    drums(theme)
    melody(theme, [(0, "A-5"), (3, "C-6"), (6, "E-6"), (8, "F-5"), (11, "A-5"),
                   (14, "C-6"), (16, "E-5"), (19, "G-5"), (22, "C-6"), (24, "D-6"),
                   (26, "B-5"), (28, "G-5"), (30, "D-5")])
    patterns.append(theme)

    answer = emptyPattern()
    bassLine(answer, chords)
    drums(answer, fills=True)
    melody(answer, [(0, "E-6"), (2, "D-6"), (4, "C-6"), (6, "A-5"), (8, "C-6"),
                    (10, "A-5"), (12, "F-5"), (16, "G-5"), (18, "E-5"), (20, "C-5"),
                    (22, "E-5"), (24, "D-5"), (26, "G-5"), (28, "B-5")])
    patterns.append(answer)

    ending = emptyPattern()
    bassLine(ending, ["A-", "F-", "G-", "A-"])
    drums(ending)
    melody(ending, [(0, "A-5"), (4, "C-6"), (8, "A-5"), (12, "F-5"), (16, "G-5"),
                    (20, "B-5"), (24, "A-5")])
    patterns.append(ending)
    return patterns


def packPattern(rows):
    """Every cell written in full (no 'same as last' bits): simple and valid."""
    data = bytearray()
    for cells in rows:
        for channel, cell in enumerate(cells):
            if cell is None:
                continue
            noteValue, sample, volume = cell
            mask = 0x01 | 0x02 | (0x04 if volume is not None else 0)
            data += bytes([0x80 | (channel + 1), mask, noteValue, sample])
            if volume is not None:
                data.append(volume)
        data.append(0)
    return struct.pack("<HH4x", len(data), len(rows)) + data


# ------------------------------------------------------------------ module

def fixedText(text, size, terminated=True):
    raw = text.encode("ascii")
    assert len(raw) < size or (not terminated and len(raw) == size)
    return raw + bytes(size - len(raw))


def sampleBody(sample):
    if sample.compressed:
        packed = compressSample(sample.frames, sample.bits)
        assert decompressSample(packed, len(sample.frames), sample.bits) == sample.frames, sample.name
        return packed
    if sample.bits == 16:
        return struct.pack("<%dh" % len(sample.frames), *sample.frames)
    return struct.pack("<%db" % len(sample.frames), *sample.frames)


def sampleHeader(sample, dataOffset):
    flags = SAMPLE_PRESENT
    if sample.bits == 16:
        flags |= SAMPLE_16BIT
    if sample.compressed:
        flags |= SAMPLE_COMPRESSED
    loopBegin = loopEnd = 0
    if sample.loop:
        flags |= SAMPLE_LOOP
        loopBegin, loopEnd = sample.loop
    header = b"IMPS" + fixedText(sample.fileName, 12, terminated=False)  # byte 16 ends it
    header += bytes([0, 64, flags, 64])                 # zero, global volume, flags, volume
    header += fixedText(sample.name, 26)
    header += bytes([CONVERT_SIGNED, 32])               # convert flags, default pan (off)
    header += struct.pack("<IIIIIII", len(sample.frames), loopBegin, loopEnd,
                          sample.rate, 0, 0, dataOffset)
    header += bytes(4)                                  # no auto-vibrato
    assert len(header) == SAMPLE_HEADER_SIZE
    return header


def buildModule():
    samples = [sineLead(), squareBass(), noiseHiHat(), kickDrum()]
    patterns = [packPattern(p) for p in buildPatterns()]
    orders = bytes(ORDERS + [255])
    message = b"\r".join(line.encode("ascii") for line in MESSAGE_LINES) + b"\0"

    tables = HEADER_SIZE + len(orders) + 4 * len(samples) + 4 * len(patterns)
    messageOffset = tables
    sampleHeadersOffset = messageOffset + len(message)
    patternOffsets = []
    position = sampleHeadersOffset + SAMPLE_HEADER_SIZE * len(samples)
    for packed in patterns:
        patternOffsets.append(position)
        position += len(packed)
    bodies = [sampleBody(s) for s in samples]
    dataOffsets = []
    for body in bodies:
        dataOffsets.append(position)
        position += len(body)

    header = b"IMPM" + fixedText(TITLE, 26)
    header += bytes([4, 16])                            # row highlights: beat, measure
    header += struct.pack("<HHHH", len(orders), 0, len(samples), len(patterns))
    header += struct.pack("<HH", 0x0214, 0x0214)        # made with, compatible with
    header += struct.pack("<HH", 0x0009, 0x0001)        # stereo + linear slides; message attached
    header += bytes([128, 48, INITIAL_SPEED, INITIAL_TEMPO, 128, 0])
    header += struct.pack("<HII", len(message), messageOffset, 0)  # length counts the zero
    pans = [16, 32, 48, 32]
    header += bytes(pans + [32 | 128] * (64 - CHANNELS))  # unused channels disabled
    header += bytes([64] * 64)
    assert len(header) == HEADER_SIZE

    image = bytearray(header + orders)
    image += struct.pack("<%dI" % len(samples), *range(sampleHeadersOffset,
                         sampleHeadersOffset + SAMPLE_HEADER_SIZE * len(samples),
                         SAMPLE_HEADER_SIZE))
    image += struct.pack("<%dI" % len(patterns), *patternOffsets)
    image += message
    for sample, offset in zip(samples, dataOffsets):
        image += sampleHeader(sample, offset)
    for packed in patterns:
        image += packed
    for body in bodies:
        image += body
    assert len(image) == position
    return bytes(image)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: makeDemoModule.py OUTPUT.it\n")
        return 2
    image = buildModule()
    with open(argv[1], "wb") as out:
        out.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

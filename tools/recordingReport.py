#!/usr/bin/env python3
"""What a listener wants to know about a recording the demo made.

    recordingReport.py RECORDING.wav REFERENCE.raw

Prints the recording's format, length, peak and RMS level, then compares it
with REFERENCE.raw, one pass of the same song as the build machine's libxmp
renders it (16-bit signed stereo at 44100 Hz): whether the recording is as
long as the song, and how alike the two are, sample by sample. Exits 1 when
the recording is not as long as the song or is not that music (correlation
at most 0.999).
"""
import array
import math
import sys
import wave


def samples(data):
    values = array.array("h")
    values.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder == "big":
        values.byteswap()
    return values


def level(value):
    return "-inf dBFS" if value <= 0 else "%.1f dBFS" % (20 * math.log10(value / 32768.0))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    with wave.open(sys.argv[1], "rb") as recording:
        rate = recording.getframerate()
        channels = recording.getnchannels()
        width = recording.getsampwidth()
        frames = recording.getnframes()
        data = recording.readframes(frames)
    with open(sys.argv[2], "rb") as raw:
        reference = samples(raw.read())
    print("Recording: %d Hz, %d-bit, %s" % (rate, 8 * width, "stereo" if channels == 2 else "mono"))
    print("Length: %.3f s (%d frames)" % (frames / rate, frames))
    if width != 2 or channels != 2 or rate != 44100:
        print("(levels and the comparison need 16-bit stereo at 44100 Hz)")
        return 1
    values = samples(data)
    peak = max((abs(v) for v in values), default=0)
    rms = math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0
    print("Peak level: %s (%d of 32767)" % (level(peak), peak))
    print("RMS level: %s" % level(rms))

    songFrames = len(reference) // 2
    songSeconds = songFrames / 44100.0
    same_length = songFrames == frames
    print("The song, as libxmp plays it once: %.3f s (%d frames): the recording is %s" % (
        songSeconds, songFrames, "exactly as long" if same_length else
        "%+d frames off" % (frames - songFrames)))
    common = min(len(values), len(reference))
    differing = sum(1 for i in range(common) if values[i] != reference[i])
    dot = sum(values[i] * reference[i] for i in range(common))
    power = sum(v * v for v in values[:common]) * sum(r * r for r in reference[:common])
    correlation = dot / math.sqrt(power) if power else 0.0
    if differing == 0 and same_length:
        print("Against the build machine's own libxmp: identical, sample for sample")
    else:
        print("Against the build machine's own libxmp: %d of %d samples differ; correlation %.6f" % (
            differing, common, correlation))
    return 0 if same_length and (differing == 0 or correlation > 0.999) else 1


if __name__ == "__main__":
    sys.exit(main())

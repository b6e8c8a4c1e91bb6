#!/usr/bin/env python3
"""What a listener wants to know about a recording the demo made.

    recordingReport.py RECORDING.wav REFERENCE.raw

Prints the recording's format, length, peak and RMS level, then compares it
with REFERENCE.raw, one pass of the same song as the build machine's libxmp
renders it (16-bit signed stereo at 44100 Hz): whether the recording is as
long as the song, and how alike the two are, sample by sample. Exits 1 when
the recording is not as long as the song or is not that music (correlation
at most 0.999), and with a one-line message when a file is missing, is not
a WAVE file, or holds no audio.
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


def complain(message):
    print("recordingReport: " + message, file=sys.stderr)
    return 1


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with wave.open(sys.argv[1], "rb") as recording:
            rate = recording.getframerate()
            channels = recording.getnchannels()
            width = recording.getsampwidth()
            frames = recording.getnframes()
            data = recording.readframes(frames)
    except FileNotFoundError:
        return complain("no recording: %s does not exist" % sys.argv[1])
    except (OSError, EOFError, wave.Error) as error:
        return complain("the recording %s is not a whole WAVE file (%s)" % (sys.argv[1], str(error) or "it ends early"))
    try:
        with open(sys.argv[2], "rb") as raw:
            reference = samples(raw.read())
    except OSError as error:
        return complain("the reference %s cannot be read (%s)" % (sys.argv[2], error.strerror or error))
    if rate <= 0 or channels <= 0 or width <= 0:
        return complain("the recording %s has no usable format" % sys.argv[1])
    # A header may promise more frames than the file holds.
    frames = len(data) // (channels * width)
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
    if songFrames == 0:
        return complain("the reference %s holds no audio" % sys.argv[2])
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
    if frames < songFrames:
        print("The recording stops at %.3f s of the song's %.3f s: the song did not play to its end" % (
            frames / rate, songSeconds))
    return 0 if same_length and (differing == 0 or correlation > 0.999) else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # what the checks above did not foresee, still in one line
        sys.exit(complain("%s: %s" % (type(error).__name__, error)))

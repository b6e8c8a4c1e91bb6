// The stand-in output plug-in: a buffer of a set length that drains at real
// time times a speed factor, the player's millisecond clocks, and an optional
// WAVE file of what was played.
#include <algorithm>
#include <cstring>

#include "base/byteReader.h"
#include "standins/host/hostHarness.h"
#include "standins/host/hostRecords.h"

namespace {

constexpr int wavHeaderBytes = 44;

// Setters change only the settings group, and opOpen copies those into the stream group, so a new
// buffer length or speed does not touch a stream that is already open. Volume and pan lie outside
// both groups and survive an Open.
struct OutputState {
    // Settings, taken by the next Open.
    int bufferMsSetting = 2000;
    double speedSetting = 1.0;
    std::string recordPath;

    // The open stream.
    OutputFormat format;
    // Derived in opOpen from the format. For 44100 Hz, stereo, 16 bits, a frame is 4 bytes and a
    // second is 176400 bytes.
    int64_t bytesPerSecond = 0;
    int frameBytes = 0;
    int64_t bufferBytes = 0;
    double speed = 1.0;
    int64_t writtenBytes = 0;  // since Open or the last Flush
    // Kept as a double so that the fractions of a byte from many short clock steps add up instead
    // of being cut off each time. It never exceeds writtenBytes, because hear caps it there.
    double heardBytes = 0;     // of those, played already
    int flushBaseMs = 0;       // the position the last Flush set
    bool paused = false;
    // The counter reading up to which heardBytes is already accounted for.
    LARGE_INTEGER lastCount = {};
    std::vector<uint8_t> written;  // since Open or the last Flush

    int volume = 255;
    int pan = 0;

    HANDLE wavFile = INVALID_HANDLE_VALUE;
    uint32_t wavDataBytes = 0;
};

// The decode thread writes while the test's thread reads: one lock for all.
CRITICAL_SECTION lock;
// The helpers below read and change this without locking, so their callers must already hold the
// lock.
OutputState out;
// Runs while this file's globals are constructed, so the critical section is ready before main
// starts.
struct LockInit {
    LockInit() { InitializeCriticalSection(&lock); }
} lockInit;

struct Locked {
    Locked() { EnterCriticalSection(&lock); }
    ~Locked() { LeaveCriticalSection(&lock); }
};

// The frequency is fixed while the system runs, so it is queried once and kept.
double countsPerSecond() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    return static_cast<double>(frequency.QuadPart);
}

// Counts only whole frames as played. With 4-byte frames, 4096 bytes written and 1003.7 heard,
// heard becomes 1003, then 1000, and 3096 bytes are still buffered.
int64_t bufferedBytes() {
    int64_t heard = static_cast<int64_t>(out.heardBytes);
    if (out.frameBytes > 0) heard -= heard % out.frameBytes;
    return out.writtenBytes - heard;
}

void hear(double bytes) {
    out.heardBytes = std::min(out.heardBytes + bytes, static_cast<double>(out.writtenBytes));
}

// Moves the clock to now: what was buffered drains at the set speed while the
// output runs. An empty buffer does not bank time for later writes.
void advanceClock() {
    // Must run before anything that changes the written count, the pause flag or the clocks, so
    // that the time gone by is charged to the state that held during it.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (out.format.open && !out.paused && out.speed > 0) {
        double seconds = static_cast<double>(now.QuadPart - out.lastCount.QuadPart) / countsPerSecond();
        hear(seconds * out.speed * static_cast<double>(out.bytesPerSecond));
    }
    // Moved on even while paused or closed, so that time is skipped and does not drain the buffer
    // in one jump after resuming.
    out.lastCount = now;
}

// Multiplies before dividing to keep the milliseconds: 88200 bytes at 176400 bytes per second give
// 500. The zero check covers the time before the first Open.
int msOf(int64_t bytes) {
    return out.bytesPerSecond > 0 ? static_cast<int>(bytes * 1000 / out.bytesPerSecond) : 0;
}

void writeAll(HANDLE file, const void* bytes, DWORD count) {
    DWORD done = 0;
    WriteFile(file, bytes, count, &done, nullptr);
}

void startWav() {
    if (out.recordPath.empty()) return;
    out.wavFile = CreateFileA(out.recordPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Each Open with a path set replaces the earlier recording. The zeroed header only reserves 44
    // bytes, as the data length is not known until the stream ends.
    out.wavDataBytes = 0;
    uint8_t header[wavHeaderBytes] = {};
    writeAll(out.wavFile, header, sizeof header);  // finished by finishWav
}

// Needs out.format, frameBytes and bytesPerSecond to still describe the recorded stream, so it has
// to run before opOpen replaces them. Does nothing when no recording is open.
void finishWav() {
    if (out.wavFile == INVALID_HANDLE_VALUE) return;
    uint8_t header[wavHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 plus the data, so 1000 data
    // bytes give 1036.
    storeU32le(header + 4, 36 + out.wavDataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    storeU32le(header + 16, 16);
    storeU16le(header + 20, 1);  // PCM
    storeU16le(header + 22, static_cast<uint16_t>(out.format.channels));
    storeU32le(header + 24, static_cast<uint32_t>(out.format.sampleRate));
    storeU32le(header + 28, static_cast<uint32_t>(out.bytesPerSecond));
    storeU16le(header + 32, static_cast<uint16_t>(out.frameBytes));
    storeU16le(header + 34, static_cast<uint16_t>(out.format.bits));
    std::memcpy(header + 36, "data", 4);
    storeU32le(header + 40, out.wavDataBytes);
    SetFilePointer(out.wavFile, 0, nullptr, FILE_BEGIN);
    writeAll(out.wavFile, header, sizeof header);
    CloseHandle(out.wavFile);
    out.wavFile = INVALID_HANDLE_VALUE;
}

// What a Flush drops was never heard, so it leaves the file again.
void dropUnheardFromWav(int64_t bytes) {
    if (out.wavFile == INVALID_HANDLE_VALUE || bytes <= 0) return;
    // Keeps the unsigned subtraction below from wrapping.
    bytes = std::min<int64_t>(bytes, out.wavDataBytes);
    out.wavDataBytes -= static_cast<uint32_t>(bytes);
    // The file pointer stays at the new end, so the next Write continues there. With 10000 data
    // bytes and 4000 unheard, 6000 remain and the file is cut at offset 6044.
    SetFilePointer(out.wavFile, static_cast<LONG>(wavHeaderBytes + out.wavDataBytes), nullptr, FILE_BEGIN);
    SetEndOfFile(out.wavFile);
}

// Starts a new count at position baseMs: zero for an Open, the target position for a Flush. Pause
// state, format and settings are left alone.
void restartClocks(int baseMs) {
    out.writtenBytes = 0;
    out.heardBytes = 0;
    out.flushBaseMs = baseMs;
    out.written.clear();
    QueryPerformanceCounter(&out.lastCount);
}

// --- The Out_Module operations, cdecl as the record declares them.

void opConfig(HWND parent) { recordHostCall("Out.Config", {reinterpret_cast<intptr_t>(parent)}); }
void opAbout(HWND parent) { recordHostCall("Out.About", {reinterpret_cast<intptr_t>(parent)}); }
void opInit() { recordHostCall("Out.Init", {}); }
void opQuit() { recordHostCall("Out.Quit", {}); }

int opOpen(int sampleRate, int channels, int bits, int bufferLenMs, int prebufferMs) {
    recordHostCall("Out.Open", {sampleRate, channels, bits, bufferLenMs, prebufferMs});
    Locked guard;
    // An Open without a Close in between still completes the old recording, while the old format
    // is in place.
    if (out.format.open) finishWav();
    // Reset before the check, so a refused format leaves the output closed.
    out.format = OutputFormat{};
    if (sampleRate <= 0 || channels < 1 || channels > 8 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return -1;
    out.format = OutputFormat{true, sampleRate, channels, bits};
    out.frameBytes = channels * (bits / 8);
    out.bytesPerSecond = static_cast<int64_t>(sampleRate) * out.frameBytes;
    // Rounded down to whole frames. At 176400 bytes per second and 4-byte frames, 7 ms is 1234
    // bytes, which becomes 1232.
    out.bufferBytes = out.bytesPerSecond * out.bufferMsSetting / 1000 / out.frameBytes * out.frameBytes;
    out.speed = out.speedSetting;
    out.paused = false;
    restartClocks(0);
    startWav();
    return out.bufferMsSetting;  // the latency the player reports
}

void opClose() {
    recordHostCall("Out.Close", {});
    Locked guard;
    if (!out.format.open) return;
    finishWav();
    // Only the flag is cleared: the format fields, the written bytes and the counters stay
    // readable until the next Open.
    out.format.open = false;
}

int opWrite(char* buffer, int length) {
    Locked guard;
    recordHostCall("Out.Write", {reinterpret_cast<intptr_t>(buffer), length}, buffer, length, out.format.bits,
                   out.format.channels);
    if (!out.format.open || !buffer || length < 0) return 1;
    // The clock moves before the new bytes are added, so they are not drained by time that passed
    // before they arrived.
    advanceClock();
    out.written.insert(out.written.end(), buffer, buffer + length);
    out.writtenBytes += length;
    if (out.wavFile != INVALID_HANDLE_VALUE) {
        writeAll(out.wavFile, buffer, static_cast<DWORD>(length));
        out.wavDataBytes += static_cast<uint32_t>(length);
    }
    return 0;
}

int opCanWrite() {
    recordHostCall("Out.CanWrite", {});
    Locked guard;
    if (!out.format.open) return 0;
    advanceClock();
    // Write takes its whole block whatever room is left, so more than bufferBytes can be buffered;
    // the free space is then reported as 0.
    return static_cast<int>(std::max<int64_t>(0, out.bufferBytes - bufferedBytes()));
}

int opIsPlaying() {
    recordHostCall("Out.IsPlaying", {});
    Locked guard;
    if (!out.format.open) return 0;
    advanceClock();
    return bufferedBytes() > 0 ? 1 : 0;
}

int opPause(int pause) {
    recordHostCall("Out.Pause", {pause});
    Locked guard;
    // Settles the time up to this moment under the old pause state before the flag changes.
    advanceClock();
    int previous = out.paused ? 1 : 0;
    out.paused = pause != 0;
    return previous;
}

void opSetVolume(int volume) {
    recordHostCall("Out.SetVolume", {volume});
    Locked guard;
    out.volume = volume;
}

void opSetPan(int pan) {
    recordHostCall("Out.SetPan", {pan});
    Locked guard;
    out.pan = pan;
}

void opFlush(int ms) {
    recordHostCall("Out.Flush", {ms});
    Locked guard;
    advanceClock();
    // Uses the counters that restartClocks sets to zero, so the file must be cut first.
    dropUnheardFromWav(bufferedBytes());
    restartClocks(ms);
}

int opGetOutputTime() {
    recordHostCall("Out.GetOutputTime", {});
    Locked guard;
    if (!out.format.open) return 0;
    advanceClock();
    // Written minus buffered is what was heard, in whole frames. After Flush(5000) and 88200 heard
    // bytes at 176400 per second, the result is 5500.
    return out.flushBaseMs + msOf(out.writtenBytes - bufferedBytes());
}

int opGetWrittenTime() {
    recordHostCall("Out.GetWrittenTime", {});
    Locked guard;
    if (!out.format.open) return 0;
    advanceClock();
    return out.flushBaseMs + msOf(out.writtenBytes);
}

char outputDescription[] = "Tarnwick stand-in output";

// Filled by position, so the order must match the record's declaration. The two null entries are
// the window and instance handles that outputModule sets.
Out_Module outputRecord = {
    0x10,  // the output plug-in record's version
    outputDescription,
    1,
    nullptr,
    nullptr,
    opConfig,
    opAbout,
    opInit,
    opQuit,
    opOpen,
    opClose,
    opWrite,
    opCanWrite,
    opIsPlaying,
    opPause,
    opSetVolume,
    opSetPan,
    opFlush,
    opGetOutputTime,
    opGetWrittenTime,
};

}  // namespace

Out_Module* outputModule() {
    outputRecord.hMainWindow = hostMainWindow();
    outputRecord.hDllInstance = GetModuleHandleA(nullptr);
    return &outputRecord;
}

void outputConfigure(int bufferMs, double speedFactor) {
    Locked guard;
    // The buffer is at least 1 ms long. A speed of 0 stops the drain by real time, leaving
    // outputAdvanceClock as the way to play the buffer.
    out.bufferMsSetting = std::max(1, bufferMs);
    out.speedSetting = std::max(0.0, speedFactor);
}

void outputAdvanceClock(int milliseconds) {
    Locked guard;
    // Real time is settled first, then the extra step is added. That step ignores the speed
    // factor: 250 ms at 176400 bytes per second plays 44100 bytes, or less if less is buffered.
    advanceClock();
    if (out.format.open && !out.paused && milliseconds > 0)
        hear(static_cast<double>(out.bytesPerSecond) * milliseconds / 1000.0);
}

void outputRecordTo(const char* wavPath) {
    Locked guard;
    // Read by the next Open; null or an empty path turns recording off from then on.
    out.recordPath = wavPath ? wavPath : "";
}

OutputFormat outputFormat() {
    Locked guard;
    return out.format;
}

std::vector<uint8_t> outputWrittenBytes() {
    Locked guard;
    // Returns a copy made under the lock, so later writes do not disturb the caller. A Flush or a
    // successful Open empties the original.
    return out.written;
}

int outputVolume() {
    Locked guard;
    return out.volume;
}

int outputPan() {
    Locked guard;
    return out.pan;
}

bool outputPaused() {
    Locked guard;
    return out.paused;
}

int outputBufferedBytes() {
    Locked guard;
    advanceClock();
    return out.format.open ? static_cast<int>(bufferedBytes()) : 0;
}

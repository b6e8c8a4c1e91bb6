// The playback tests' session: plug-in folder, settings file, stand-in controls.
#include "playback/playbackSession.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/itBuilder.h"
#include "settings/settingsCodec.h"
#include "support/pluginFolder.h"
#include "support/testFiles.h"

PlayerSettings decodeModeSettings()
{
    PlayerSettings settings;
    std::memset(&settings, 0, sizeof settings);
    applyDefaultSettings(settings);
    return settings;
}

PlayerSettings directModeSettings()
{
    PlayerSettings settings = decodeModeSettings();
    settings.directMode = 1;
    settings.musicFlags = musicFlagAlways;
    return settings;
}

// Folder and library are kept when start runs again on the same session; the settings file is
// rewritten each time, before the plug-in loads.
bool PlaybackSession::start(const PlayerSettings& settings, double outputSpeed, int outputBufferMs)
{
    if (!folder.ready) {
        folder = makePluginFolder("plugin");
        if (!folder.ready) return false;
    }
    writeSettingsFile(folder, settings);

    if (!bassLibrary) {
        bassLibrary = LoadLibraryA(folder.bassPath.c_str());
        if (!bassLibrary || !fetchBassStandInControl(control)) {
            ADD_FAILURE() << "the stand-in BASS.dll cannot be loaded from " << folder.directory;
            return false;
        }
    }
    control.reset();
    outputConfigure(outputBufferMs, outputSpeed);
    hostSetDsp(false, 100);
    if (!hostLoadPlugin(folder.dllPath.c_str())) {
        ADD_FAILURE() << hostLastError();
        return false;
    }
    loaded = true;
    hostInit();
    // Init's own calls are cleared from both logs, so counts such as "exactly one BASS_Init" begin
    // with the test's first call.
    hostClearCalls();
    control.clearLog();
    return true;
}

void PlaybackSession::finish()
{
    // The flag makes a second call harmless: a test may finish early and the destructor calls this
    // again.
    if (!loaded) return;
    hostQuit();
    loaded = false;
}

PlaybackSession::~PlaybackSession()
{
    finish();
    if (bassLibrary) FreeLibrary(bassLibrary);
}

BassStandInDevice PlaybackSession::device() const
{
    BassStandInDevice state;
    control.getDevice(&state);
    return state;
}

BassStandInChannel PlaybackSession::channel(uint32_t handle) const
{
    BassStandInChannel state;
    std::memset(&state, 0, sizeof state);
    control.getChannel(handle, &state);
    return state;
}

uint32_t PlaybackSession::lastMusic() const
{
    // The library logs calls, not results: the music handle is the first
    // argument of the plug-in's calls on it after the load.
    std::string log = bassLog();
    const char* names[] = {"BASS_MusicPlay(", "BASS_MusicGetLength(", "BASS_ChannelGetData(", "BASS_MusicFree("};
    uint32_t handle = 0;
    size_t latest = 0;
    // rfind gives the last call of each name, and the one furthest into the log wins. A zero
    // handle is skipped, and 0 is returned when no call matches.
    for (const char* name : names) {
        size_t at = log.rfind(name);
        if (at == std::string::npos || at < latest) continue;
        unsigned value = 0;
        if (std::sscanf(log.c_str() + at + std::strlen(name), "0x%X", &value) == 1 && value != 0) {
            latest = at;
            handle = value;
        }
    }
    return handle;
}

std::string PlaybackSession::moduleFile(const std::string& name, const std::string& title)
{
    ItModulePlan plan;
    plan.title = title;
    return windowsPath(writeScratchFile(name, buildItImage(plan).bytes));
}

std::string PlaybackSession::refusedFile(const std::string& name)
{
    return windowsPath(writeScratchFile(name, std::vector<uint8_t>(600, 0x5A)));
}

int PlaybackSession::play(const std::string& file, uint32_t lengthMs)
{
    nextSongLength(lengthMs);
    // Play gets a writable, zero-terminated copy of the path that lives just until the call
    // returns.
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    return plugin().Play(path.data());
}

int processThreadCount()
{
    // The snapshot lists the threads of the whole system, hence the owner check below. Returns -1
    // if it cannot be taken.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int count = 0;
    DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    CloseHandle(snapshot);
    return count;
}

namespace {

typedef LONG(WINAPI* QueryObject)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int objectTypeInformation = 2;

// The type name of an open handle ("Thread", "File", "Event", ...).
std::wstring handleTypeName(HANDLE handle)
{
    static QueryObject query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    // The UNICODE_STRING and its text share this buffer, so it needs pointer alignment. If the
    // query fails the name is empty, which countedType accepts, so that handle is still counted.
    alignas(8) unsigned char buffer[512];
    ULONG returned = 0;
    if (!query || query(handle, objectTypeInformation, buffer, sizeof buffer, &returned) != 0) return L"";
    const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
    // Length is in bytes: "Thread" has 12, which gives 6 characters.
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// Locks of the test's own libraries (and the system's) get their wait objects
// when first contended, which happens at random moments: those types are not
// counted. The plug-in itself opens threads, files and processes only.
bool countedType(const std::wstring& type)
{
    return type != L"Event" && type != L"Semaphore" && type != L"Mutant" && type != L"KeyedEvent";
}

} // namespace

int processHandleCount()
{
    // Wine's GetProcessHandleCount answers 0, so the handle values that name
    // an object are probed instead (multiples of 4, from the lowest free slot).
    const ULONG_PTR highestProbed = 0x4000;
    int counted = 0;
    for (ULONG_PTR value = 4; value < highestProbed; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (GetHandleInformation(handle, &flags) && countedType(handleTypeName(handle))) ++counted;
    }
    return counted;
}

bool countsSettleTo(int threads, int handles, int timeoutMs)
{
    // The slower handle probe runs only once the thread count has settled.
    return hostPumpUntil([&] { return processThreadCount() <= threads && processHandleCount() <= handles; },
                         timeoutMs);
}

std::vector<std::string> logLines(const std::string& log, const std::string& call)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        // Only the start of a line is compared, so a name further along does not match. A last
        // line without a newline is still returned.
        if (log.compare(start, call.size(), call) == 0) lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool waitForEndMessages(int count, int timeoutMs)
{
    return hostPumpUntil([count] { return hostEndMessageCount() >= count; }, timeoutMs);
}

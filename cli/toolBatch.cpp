#include "cli/toolBatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <functional>
#include <new>
#include <set>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "base/moduleImage.h"
#include "cli/resultWindow.h"
#include "cli/toolFiles.h"
#include "cli/toolGrab.h"
#include "cli/toolJob.h"
#include "cli/toolListing.h"
#include "cli/toolLoad.h"
#include "cli/toolMemoryGate.h"
#include "cli/toolNames.h"
#include "cli/toolStop.h"
#include "cli/toolText.h"

namespace {

void runJob(const Options& options, const Job& job, size_t index, NameBook& nameBook, MemoryGate& gate, JobResult& result)
{
    ScannedModule module;
    // Every job passes the gate in its turn, also one that reads nothing.
    GatePass pass(gate, index, job.walkError.empty() && job.walkNote.empty() && !stopSignal() ? fileBytesAt(job.path) : 0);
    if (stopSignal()) return;  // the batch is ending: no module is begun
    if (options.command == Command::list) {
        if (!loadJob(job, options.asPlugin ? ScanPath::plugin : ScanPath::moduleTables, module, result, options.verbose)) return;
        uint32_t missing = 0;
        if (options.onlySome && !keepOnlySamples(module, options.numbers, missing)) {
            result.err += format("tarnwick: there is no sample %u in '%s' (list shows the numbers it has)\n", missing, job.path.c_str());
            ++result.failed;
        } else if (options.json) {
            listJson(job, module, result, options.paths.size() == 1 && !job.fromWalk ? "" : "  ");
        } else {
            listTable(job, module, result);
        }
    } else {
        NameTurn turn(nameBook, index, nameBook.inOrder);
        if (!loadJob(job, options.asPlugin ? ScanPath::plugin : ScanPath::moduleTables, module, result, options.verbose)) return;
        grabModule(options, job, module, turn, result);
    }
    releaseModule(module.image);
}

// A job the system had no memory for fails on its own; the batch goes on.
void runJobGuarded(const Options& options, const Job& job, size_t index, NameBook& nameBook, MemoryGate& gate, JobResult& result)
{
    try {
        runJob(options, job, index, nameBook, gate, result);
    } catch (const std::bad_alloc&) {
        result.err += format("tarnwick: cannot work on '%s': the system gave no more memory\n", job.path.c_str());
        ++result.failed;
    }
}

// The batch's jobs, held compactly: a batch may name many thousands of
// modules, and each job becomes a whole Job record only while it is worked
// on. The texts lie one after the other in one text: a folder's path once,
// and of each file found in it only its name.
struct JobList {
    static constexpr uint32_t noFolder = UINT32_MAX;
    struct Text {
        size_t at;
        size_t bytes;
    };
    struct Entry {
        Text name;            // the whole path when named, else the name in its folder
        uint32_t folder;      // the folder it was found in, or noFolder
        uint32_t nameNumber;  // the {module} name's number among the names alike: 1, or n for " (n)"
        bool fromWalk;
        bool walkFailed;      // its reason is in walkErrors
        bool walkNoted;       // passed over by the walk, its reason in walkNotes
    };
    std::string texts;
    std::vector<Text> folders;
    std::vector<Entry> entries;
    std::vector<std::pair<size_t, std::string>> walkErrors;  // by job, in job order
    std::vector<std::pair<size_t, std::string>> walkNotes;   // the same
};

JobList::Text keepText(JobList& list, const std::string& text)
{
    JobList::Text kept{list.texts.size(), text.size()};
    list.texts += text;
    return kept;
}

void addJob(JobList& list, const std::string& path, bool fromWalk, const std::string& walkError = std::string(),
            uint32_t folder = JobList::noFolder)
{
    list.entries.push_back(JobList::Entry{keepText(list, path), folder, 1, fromWalk, !walkError.empty(), false});
    if (!walkError.empty()) list.walkErrors.emplace_back(list.entries.size() - 1, walkError);
}

// A path the walk passes over and says why.
void addNotedJob(JobList& list, const std::string& path, const std::string& note)
{
    list.entries.push_back(JobList::Entry{keepText(list, path), JobList::noFolder, 1, true, false, true});
    list.walkNotes.emplace_back(list.entries.size() - 1, note);
}

// The text kept for job `index` in a list by job, or empty.
std::string textFor(const std::vector<std::pair<size_t, std::string>>& texts, size_t index)
{
    auto found = std::lower_bound(texts.begin(), texts.end(), index,
                                  [](const std::pair<size_t, std::string>& text, size_t at) { return text.first < at; });
    return found != texts.end() && found->first == index ? found->second : std::string();
}

std::string textOf(const JobList& list, JobList::Text text) { return list.texts.substr(text.at, text.bytes); }

std::string jobPath(const JobList& list, size_t index)
{
    const JobList::Entry& entry = list.entries[index];
    if (entry.folder == JobList::noFolder) return textOf(list, entry.name);
    return joinPath(textOf(list, list.folders[entry.folder]), textOf(list, entry.name));
}

Job jobAt(const JobList& list, size_t index)
{
    const JobList::Entry& entry = list.entries[index];
    Job job;
    job.path = jobPath(list, index);
    job.fromWalk = entry.fromWalk;
    job.moduleName = numberedName(moduleNamePart(job.path), entry.nameNumber);
    if (entry.walkFailed) job.walkError = textFor(list.walkErrors, index);
    if (entry.walkNoted) job.walkNote = textFor(list.walkNotes, index);
    return job;
}

// Files and folders into jobs, in command-line order; a folder's entries in
// name order, its folders walked only with --recursive. Each folder is
// walked once, however many links lead to it: links that loop end there.
// Devices, FIFOs and sockets in a folder are passed over; named on the
// command line they are refused, before anything would wait on them.
// The resolved folders named on the command line, which a recursive walk
// stays inside.
struct WalkRoots {
    std::vector<std::string> folders;
};

void collectJobs(const Options& options, const std::string& path, bool fromWalk, JobList& jobs, std::set<FolderIdentity>& walked,
                 const WalkRoots& roots)
{
    std::string reason;
    PathKind kind = pathKind(path, reason);
    if (kind == PathKind::folder) {
        FolderIdentity identity{};
        if (folderIdentity(path, identity) && !walked.insert(identity).second) return;
        std::vector<std::string> names;
        bool listed = listFolder(path, names, reason);
        if (listed && !names.empty() && !folderSearchable(path, reason)) {
            listed = false;
            reason = "its names can be read but its files cannot be reached: " + reason;
        }
        if (!listed) {
            addJob(jobs, path, false, reason);
            return;
        }
        uint32_t folder = JobList::noFolder;
        for (const std::string& name : names) {
            std::string inner = joinPath(path, name);
            std::string innerReason;
            PathKind innerKind = pathKind(inner, innerReason);
            if (options.recursive && innerKind != PathKind::missing && isLink(inner)) {
                // A link that leads out of the named folders is not followed.
                std::string target;
                bool inside = false;
                if (realPath(inner, target, innerReason))
                    for (const std::string& root : roots.folders) inside = inside || pathInside(target, root);
                if (!inside) {
                    addNotedJob(jobs, inner, target.empty() ? "a link that cannot be followed"
                                                            : "a link to '" + target + "', outside the folders named");
                    continue;
                }
            }
            if (innerKind == PathKind::folder) {
                if (options.recursive) collectJobs(options, inner, true, jobs, walked, roots);
            } else if (innerKind == PathKind::missing) {
                // An entry that cannot be looked at (a name past the system's
                // limit, a link to nothing) is a failure, not a file passed over.
                addJob(jobs, inner, true, innerReason);
            } else if (innerKind == PathKind::file) {
                if (folder == JobList::noFolder && jobs.folders.size() < JobList::noFolder) {
                    folder = static_cast<uint32_t>(jobs.folders.size());
                    jobs.folders.push_back(keepText(jobs, path));
                }
                if (folder != JobList::noFolder) addJob(jobs, name, true, std::string(), folder);
                else addJob(jobs, inner, true);
            }
        }
        return;
    }
    if (kind == PathKind::missing) addJob(jobs, path, fromWalk, reason);
    else if (kind == PathKind::other) addJob(jobs, path, fromWalk, "it is not a regular file (a device, FIFO or socket)");
    else addJob(jobs, path, fromWalk);
}

// What the walk and the naming took and freed goes back to the system
// before the modules are read, so that it does not stay in the batch's peak.
void giveBackFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// How the workers take memory on a busy machine. Each change to the
// process's mappings (an arena grown by a few pages, a block mapped or
// unmapped, pages given back and faulted in again) takes the address space's
// one lock, and a thread that holds it when its time slice ends stops every
// other thread's page faults until it runs again. So the allocator's arenas
// grow in large steps of address space (pages count as memory only once
// written), keep what they have grown to for the next module instead of
// giving it back at once, and map no blocks of their own below the heap
// blocks' mapped size.
void settleAllocator()
{
#ifdef __GLIBC__
    mallopt(M_TOP_PAD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

// What is printed of the batch, job by job in command-line order, and the
// totals for the summary. Only one thread prints at a time.
struct BatchPrinter {
    const Options& options;
    const JobList& jobs;
    bool progress = false;
    bool firstOut = true;
    JobResult total;
    std::string progressLine;  // what the terminal's last line shows
};

// Drops the warnings from a job's error text (--quiet): errors stay.
std::string withoutWarnings(const std::string& text)
{
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 19, "tarnwick: warning: ") != 0) kept.append(text, at, end - at);
        at = end;
    }
    return kept;
}

void printResult(BatchPrinter& printer, size_t index, const JobResult& result)
{
    const Options& options = printer.options;
    if (printer.progress) writeText(stderr, clearedLine(textColumns(printer.progressLine)));
    writeText(stderr, options.quiet ? withoutWarnings(result.err) : result.err);
    if (!result.out.empty()) {
        if (options.json && !printer.firstOut) std::fputs(",\n", stdout);
        else if (!options.json && !printer.firstOut && options.command == Command::list) std::fputs("\n", stdout);
        writeText(stdout, result.out);
        printer.firstOut = false;
    }
    // A reader that went away (tarnwick ... | head) ends the batch as
    // SIGPIPE would, but after the files being written are whole.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) requestStop(outputClosedSignal);
    if (printer.progress) {
        printer.progressLine = format("[%u/%u] %s", static_cast<unsigned>(index + 1), static_cast<unsigned>(printer.jobs.entries.size()),
                                      jobPath(printer.jobs, index).c_str());
        writeText(stderr, printer.progressLine);
    }
    JobResult& total = printer.total;
    total.modules += result.modules;
    total.samples += result.samples;
    total.written += result.written;
    total.skipped += result.skipped;
    total.failed += result.failed;
    total.passedOver += result.passedOver;
    total.cutShort += result.cutShort;
    total.empty += result.empty;
    total.damaged += result.damaged;
    for (int bit = 0; bit < sampleFileChangeKinds; ++bit) total.changed[bit] += result.changed[bit];
}

// Starts up to `count` more workers; a thread the system refuses ends the
// starting, and the batch goes on with the workers it has (the calling
// thread is always one).
void startWorkers(unsigned count, std::vector<std::thread>& threads, const std::function<void()>& work)
{
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error& refusal) {
            writeText(stderr, format("tarnwick: warning: only %u of %u jobs could be started (%s); the batch goes on with them\n",
                                     static_cast<unsigned>(threads.size() + 1), count + 1, refusal.what()));
            return;
        }
    }
}

} // namespace

int runBatch(const Options& options)
{
    settleAllocator();
    JobList jobs;
    {
        std::set<FolderIdentity> walked;
        WalkRoots roots;
        for (const std::string& path : options.paths) {
            std::string resolved, ignored;
            if (pathKind(path, ignored) == PathKind::folder && realPath(path, resolved, ignored)) roots.folders.push_back(resolved);
        }
        for (const std::string& path : options.paths) collectJobs(options, path, false, jobs, walked, roots);
        // {module} names, unique over the batch in command-line order.
        std::set<std::string> moduleNames;
        for (size_t index = 0; index < jobs.entries.size(); ++index)
            jobs.entries[index].nameNumber = takeUniqueNumber(moduleNamePart(jobPath(jobs, index)), moduleNames);
    }
    jobs.texts.shrink_to_fit();
    jobs.folders.shrink_to_fit();
    jobs.entries.shrink_to_fit();
    const size_t jobCount = jobs.entries.size();
    giveBackFreeMemory();

    // The output folder is made with the first file written into it, so
    // that a batch that saves nothing leaves no empty folder; one that
    // cannot be a folder is refused before any work.
    if (options.command == Command::grab && !options.dryRun) {
        std::string ignored;
        const PathKind outKind = pathKind(options.out, ignored);
        if (outKind != PathKind::folder && outKind != PathKind::missing) {
            writeText(stderr, format("tarnwick: cannot make the folder '%s': '%s' exists and is not a folder\n", options.out.c_str(),
                                     options.out.c_str()));
            return 1;
        }
    }

    unsigned workers = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (workers > jobCount) workers = static_cast<unsigned>(std::max<size_t>(1, jobCount));

    const bool jsonArray = options.json && !(jobCount == 1 && options.paths.size() == 1 && !jobs.entries[0].fromWalk && options.command == Command::list);
    BatchPrinter printer{options, jobs, jobCount > 1 && !options.quiet && stderrIsTerminal(), true, JobResult(), std::string()};
    if (jsonArray) std::fputs("[\n", stdout);

    NameBook nameBook;
    nameBook.inOrder = options.command == Command::grab && !namesPerModule(chosenTemplate(options));
    // Files named in batch order make a later job wait on an earlier one; the
    // gate then lets jobs in in that order too.
    MemoryGate gate(imagesInMemoryDefault, nameBook.inOrder);
    if (workers == 1) {
        // One job at a time, on this thread: each module's output is printed
        // as soon as it is done, and nothing is handed over.
        nameBook.turnReached.reset(new std::condition_variable[1]);
        for (size_t index = 0; index < jobCount; ++index) {
            JobResult result;
            runJobGuarded(options, jobAt(jobs, index), index, nameBook, gate, result);
            printResult(printer, index, result);
        }
    } else {
        // Enough room that the other workers go on for a good while behind
        // one slow module before any of them waits.
        ResultWindow window;
        openWindow(window, jobCount, size_t{16} * workers);
        nameBook.slots = window.capacity;
        nameBook.turnReached.reset(new std::condition_variable[nameBook.slots]);
        std::atomic<size_t> nextJob{0};
        auto print = [&](size_t index, const JobResult& result) { printResult(printer, index, result); };
        std::function<void()> work = [&] {
            for (size_t index; (index = nextJob.fetch_add(1)) < jobCount;) {
                waitForRoom(window, index);
                JobResult result;
                runJobGuarded(options, jobAt(jobs, index), index, nameBook, gate, result);
                handIn(window, index, std::move(result), print);
            }
        };
        std::vector<std::thread> threads;
        startWorkers(workers - 1, threads, work);
        work();
        for (std::thread& thread : threads) thread.join();
    }
    const JobResult& total = printer.total;
    if (printer.progress) writeText(stderr, clearedLine(textColumns(printer.progressLine)));
    if (jsonArray) std::fputs(printer.firstOut ? "]\n" : "\n]\n", stdout);
    else if (options.json && !printer.firstOut) std::fputs("\n", stdout);
    std::fflush(stdout);

    std::string summary = format("tarnwick: %u module%s, %u sample%s", total.modules, total.modules == 1 ? "" : "s", total.samples,
                                 total.samples == 1 ? "" : "s");
    if (options.command == Command::grab) {
        summary += format(options.dryRun ? ", %u file%s to write" : ", %u file%s written", total.written, total.written == 1 ? "" : "s");
        if (total.cutShort) summary += format(", %u cut short", total.cutShort);
        if (total.empty) summary += format(", %u empty", total.empty);
        summary += format(", %u skipped", total.skipped);
        if (total.skipped) summary += " (they exist; --force replaces them)";
    }
    summary += format(", %u failed", total.failed);
    if (total.passedOver) summary += format(", %u other file%s passed over", total.passedOver, total.passedOver == 1 ? "" : "s");
    const std::string changes = changesText(total.changed, formatExtension(options.format));
    if (!changes.empty()) summary += "; " + changes;
    if (stopSignal()) summary += format("; stopped by signal %d before the batch was done", stopSignal());
    if (!options.quiet) std::fprintf(stderr, "%s\n", summary.c_str());
    endAsStopped();
    if (total.failed || total.cutShort || total.damaged) return 1;
    if (total.modules == 0) {
        // Nothing failed, and nothing was found: not a success either.
        writeText(stderr, format("tarnwick: no module found in what was given%s\n",
                                 total.passedOver ? " (every file was passed over as not a module; -v names them)" : ""));
        return noModuleStatus;
    }
    return 0;
}

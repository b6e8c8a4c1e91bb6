#include "cli/toolBatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/moduleImage.h"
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
        NameTurn turn(nameBook, index, !namesPerModule(chosenTemplate(options)));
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

// The resolved folders named on the command line, which a recursive walk
// stays inside.
struct WalkRoots {
    std::vector<std::string> folders;
};

// Files and folders into jobs, in command-line order; a folder's entries in
// name order, its folders walked only with --recursive. Each folder is
// walked once, however many links lead to it: links that loop end there.
// Devices, FIFOs and sockets in a folder are passed over; named on the
// command line they are refused, before anything would wait on them.
void collectJobs(const Options& options, const std::string& path, bool fromWalk, std::vector<Job>& jobs,
                 std::set<FolderIdentity>& walked, const WalkRoots& roots)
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
            Job job;
            job.path = path;
            job.walkError = reason;
            jobs.push_back(job);
            return;
        }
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
                    Job job;
                    job.path = inner;
                    job.walkNote = target.empty() ? "a link that cannot be followed" : "a link to '" + target + "', outside the folders named";
                    jobs.push_back(job);
                    continue;
                }
            }
            if (innerKind == PathKind::folder) {
                if (options.recursive) collectJobs(options, inner, true, jobs, walked, roots);
            } else if (innerKind == PathKind::file) {
                Job job;
                job.path = inner;
                job.fromWalk = true;
                jobs.push_back(job);
            } else if (innerKind == PathKind::missing) {
                // An entry that cannot be looked at (a name past the system's
                // limit, a link to nothing) is a failure, not a file passed over.
                Job job;
                job.path = inner;
                job.fromWalk = true;
                job.walkError = innerReason;
                jobs.push_back(job);
            }
        }
        return;
    }
    Job job;
    job.path = path;
    job.fromWalk = fromWalk;
    if (kind == PathKind::missing) job.walkError = reason;
    if (kind == PathKind::other) job.walkError = "it is not a regular file (a device, FIFO or socket)";
    jobs.push_back(job);
}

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

} // namespace

int runBatch(const Options& options)
{
    std::vector<Job> jobs;
    std::set<FolderIdentity> walked;
    WalkRoots roots;
    for (const std::string& path : options.paths) {
        std::string resolved, ignored;
        if (pathKind(path, ignored) == PathKind::folder && realPath(path, resolved, ignored)) roots.folders.push_back(resolved);
    }
    for (const std::string& path : options.paths) collectJobs(options, path, false, jobs, walked, roots);
    // {module} names, unique over the batch in command-line order.
    std::set<std::string> moduleNames;
    for (Job& job : jobs) {
        std::string name = moduleNamePart(job.path);
        job.moduleName = takeUniqueName(name, moduleNames);
    }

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

    NameBook nameBook;
    nameBook.turnReached.reset(new std::condition_variable[jobs.size() + 1]);
    std::vector<JobResult> results(jobs.size());
    std::mutex resultLock;
    std::condition_variable resultReady;
    std::atomic<size_t> nextJob{0};
    unsigned workers = options.jobs ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (workers > jobs.size()) workers = static_cast<unsigned>(std::max<size_t>(1, jobs.size()));

    MemoryGate gate(imagesInMemoryDefault);
    auto work = [&] {
        for (size_t index; (index = nextJob.fetch_add(1)) < jobs.size();) {
            JobResult result;
            runJobGuarded(options, jobs[index], index, nameBook, gate, result);
            std::lock_guard<std::mutex> hold(resultLock);
            results[index] = std::move(result);
            results[index].done = true;
            resultReady.notify_all();
        }
    };
    // A thread the system refuses (a memory limit, a process limit) leaves
    // the work to the threads it gave; with none, this thread does it all
    // before it prints.
    std::vector<std::thread> threads;
    std::string refusal;
    for (unsigned i = 0; i < workers && refusal.empty(); ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error& error) {
            refusal = error.what();
        }
    }
    if (!refusal.empty())
        std::fprintf(stderr, "tarnwick: the system refused a thread (%s); working on %u module%s at a time\n", refusal.c_str(),
                     static_cast<unsigned>(std::max<size_t>(1, threads.size())), threads.size() > 1 ? "s" : "");
    if (threads.empty()) work();

    const bool jsonArray = options.json && !(jobs.size() == 1 && options.paths.size() == 1 && !jobs[0].fromWalk && options.command == Command::list);
    const bool progress = jobs.size() > 1 && !options.quiet && stderrIsTerminal();
    if (jsonArray) std::fputs("[\n", stdout);
    JobResult total;
    bool firstOut = true;
    std::string progressLine;  // what the terminal's last line shows
    for (size_t index = 0; index < jobs.size(); ++index) {
        JobResult result;
        {
            std::unique_lock<std::mutex> wait(resultLock);
            resultReady.wait(wait, [&] { return results[index].done; });
            result = std::move(results[index]);
        }
        if (progress) writeText(stderr, clearedLine(textColumns(progressLine)));
        writeText(stderr, options.quiet ? withoutWarnings(result.err) : result.err);
        if (!result.out.empty()) {
            if (options.json && !firstOut) std::fputs(",\n", stdout);
            else if (!options.json && !firstOut && options.command == Command::list) std::fputs("\n", stdout);
            writeText(stdout, result.out);
            firstOut = false;
        }
        // A reader that went away (tarnwick ... | head) ends the batch as
        // SIGPIPE would, but after the files being written are whole.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) requestStop(outputClosedSignal);
        if (progress) {
            progressLine = format("[%u/%u] %s", static_cast<unsigned>(index + 1), static_cast<unsigned>(jobs.size()), jobs[index].path.c_str());
            writeText(stderr, progressLine);
        }
        total.modules += result.modules;
        total.samples += result.samples;
        total.written += result.written;
        total.skipped += result.skipped;
        total.failed += result.failed;
        total.passedOver += result.passedOver;
        total.cutShort += result.cutShort;
        total.empty += result.empty;
        total.damaged += result.damaged;
        for (int bit = 0; bit < 6; ++bit) total.changed[bit] += result.changed[bit];
    }
    for (std::thread& thread : threads) thread.join();
    if (progress) writeText(stderr, clearedLine(textColumns(progressLine)));
    if (jsonArray) std::fputs(firstOut ? "]\n" : "\n]\n", stdout);
    else if (options.json && !firstOut) std::fputs("\n", stdout);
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
        std::fprintf(stderr, "tarnwick: no module found in what was given%s\n",
                     total.passedOver ? " (every file was passed over as not a module; -v names them)" : "");
        return noModuleStatus;
    }
    return 0;
}

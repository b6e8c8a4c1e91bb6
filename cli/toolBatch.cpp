#include "cli/toolBatch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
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
#include "cli/toolNames.h"
#include "cli/toolStop.h"
#include "cli/toolText.h"

namespace {

void runJob(const Options& options, const Job& job, size_t index, NameBook& nameBook, JobResult& result)
{
    ScannedModule module;
    if (stopSignal()) return;  // the batch is ending: no module is begun
    if (options.command == Command::list) {
        if (!loadJob(job, options.asPlugin ? ScanPath::plugin : ScanPath::moduleTables, module, result, options.verbose)) return;
        if (options.json) listJson(job, module, result, options.paths.size() == 1 && !job.fromWalk ? "" : "  ");
        else listTable(job, module, result);
    } else {
        NameTurn turn(nameBook, index, !namesPerModule(chosenTemplate(options)));
        if (!loadJob(job, options.asPlugin ? ScanPath::plugin : ScanPath::moduleTables, module, result, options.verbose)) return;
        grabModule(options, job, module, turn, result);
    }
    releaseModule(module.image);
}

// Files and folders into jobs, in command-line order; a folder's entries in
// name order, its folders walked only with --recursive. Each folder is
// walked once, however many links lead to it: links that loop end there.
// Devices, FIFOs and sockets in a folder are passed over; named on the
// command line they are refused, before anything would wait on them.
void collectJobs(const Options& options, const std::string& path, bool fromWalk, std::vector<Job>& jobs,
                 std::set<FolderIdentity>& walked)
{
    std::string reason;
    PathKind kind = pathKind(path, reason);
    if (kind == PathKind::folder) {
        FolderIdentity identity{};
        if (folderIdentity(path, identity) && !walked.insert(identity).second) return;
        std::vector<std::string> names;
        if (!listFolder(path, names, reason)) {
            Job job;
            job.path = path;
            job.walkError = reason;
            jobs.push_back(job);
            return;
        }
        for (const std::string& name : names) {
            std::string inner = joinPath(path, name);
            std::string ignored;
            PathKind innerKind = pathKind(inner, ignored);
            if (innerKind == PathKind::folder) {
                if (options.recursive) collectJobs(options, inner, true, jobs, walked);
            } else if (innerKind == PathKind::file) {
                Job job;
                job.path = inner;
                job.fromWalk = true;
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

} // namespace

int runBatch(const Options& options)
{
    std::vector<Job> jobs;
    std::set<FolderIdentity> walked;
    for (const std::string& path : options.paths) collectJobs(options, path, false, jobs, walked);
    // {module} names, unique over the batch in command-line order.
    std::set<std::string> moduleNames;
    for (Job& job : jobs) {
        std::string name = moduleNamePart(job.path);
        job.moduleName = takeUniqueName(name, moduleNames);
    }

    if (options.command == Command::grab && !options.dryRun) {
        std::string reason;
        if (!makeFolders(options.out, reason)) {
            writeText(stderr, format("tarnwick: cannot make the folder '%s': %s\n", options.out.c_str(), reason.c_str()));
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

    auto work = [&] {
        for (size_t index; (index = nextJob.fetch_add(1)) < jobs.size();) {
            JobResult result;
            runJob(options, jobs[index], index, nameBook, result);
            std::lock_guard<std::mutex> hold(resultLock);
            results[index] = std::move(result);
            results[index].done = true;
            resultReady.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
    std::thread lastWorker(work);

    const bool jsonArray = options.json && !(jobs.size() == 1 && options.paths.size() == 1 && !jobs[0].fromWalk && options.command == Command::list);
    const bool progress = jobs.size() > 1 && stderrIsTerminal();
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
        writeText(stderr, result.err);
        if (!result.out.empty()) {
            if (options.json && !firstOut) std::fputs(",\n", stdout);
            else if (!options.json && !firstOut && options.command == Command::list) std::fputs("\n", stdout);
            writeText(stdout, result.out);
            firstOut = false;
        }
        std::fflush(stdout);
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
        for (int bit = 0; bit < sampleFileChangeKinds; ++bit) total.changed[bit] += result.changed[bit];
    }
    for (std::thread& thread : threads) thread.join();
    lastWorker.join();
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
    std::fprintf(stderr, "%s\n", summary.c_str());
    endAsStopped();
    return total.failed || total.cutShort ? 1 : 0;
}

// The grab command for one module: the files its samples go to, named in
// command-line order across the batch, and each file written whole.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cli/toolJob.h"
#include "cli/toolLoad.h"
#include "cli/toolOptions.h"

// Names are given out in command-line order, so that a batch names its
// files the same way on every run, however its modules are scheduled. A
// template that starts with a folder per module needs no order: module
// names are unique, so each module names its files on its own.
struct NameBook {
    bool inOrder = false;  // the template names files across modules: jobs take their turns
    std::mutex lock;
    // Job i waits on turnReached[i % slots]: only the jobs of the batch's
    // result window are under way at once, so no two of them share one, and
    // passing the turn wakes the next job alone.
    std::unique_ptr<std::condition_variable[]> turnReached;
    size_t slots = 1;
    size_t turn = 0;
    std::set<std::string> taken;
    std::set<std::string> swept;  // the folders written into so far
    // True the first time a folder is asked about, so that each folder the
    // batch writes into is swept of leftovers once.
    bool firstTimeIn(const std::string& folder);
};

bool namesPerModule(const std::string& nameTemplate);

// The template the options choose: --name-template, else the default or flat one.
std::string chosenTemplate(const Options& options);

// Holds a job's turn in the name book while it names its files; a job that
// names nothing still takes and passes its turn.
struct NameTurn {
    NameBook& book;
    size_t index;
    bool ordered;
    bool passed = false;
    NameTurn(NameBook& names, size_t jobIndex, bool inOrder) : book(names), index(jobIndex), ordered(inOrder) {}
    void take();
    void pass();
    ~NameTurn() { pass(); }
};

void grabModule(const Options& options, const Job& job, ScannedModule& module, NameTurn& turn, JobResult& result);

// The summary's note of what a format changed in how many files ("to fit
// 8svx: 3 lowered to 8 bits, 1 mixed to mono"); empty when nothing was.
std::string changesText(const uint32_t (&changed)[sampleFileChangeKinds], const char* formatName);

// The list command's output for one module: a table of its samples and its
// song message, or the same as a JSON object.
#pragma once
#include "cli/toolJob.h"
#include "cli/toolLoad.h"

void listTable(const Job& job, const ScannedModule& module, JobResult& result);

// The module as one JSON object, each line after `indent`.
void listJson(const Job& job, const ScannedModule& module, JobResult& result, const char* indent);

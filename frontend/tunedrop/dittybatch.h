// The run over the file arguments: one conversion after another, or
// several side by side with the same console output, ditties and status.
#pragma once
#include <cstdint>

#include "frontend/tunedrop/importditty.h"

// The number of conversions run side by side: TUNEDROP_JOBS's value
// (`setting`, may be null) when it is a whole number from 1 on, else one
// per processor.
int dittyworkers(const char* setting);

// The memory decoded sounds may take at once in a batch: a quarter of the
// machine's memory, at most 1 GiB. A sound larger than that still runs,
// alone.
int64_t dittymemorylimit();

// Converts `count` arguments in order and returns the run's exit status:
// 0 once one ditty was made (later failures are only reported), -1 when
// the first file fails, which ends the run without trying the others.
//
// With more than one worker the files are converted side by side, and the
// run looks the same from outside: each file's output is printed whole in
// the order of the arguments (the file whose turn it is shows its progress
// as it goes), finished ditties replace their targets in that order, and
// when the first file fails, everything made for later files is removed
// unseen. A file that reads an earlier file's ditty, or the console,
// starts only once the earlier ditties are in place.
int importditties(char** arguments, int count, const DITTYSETTINGS& settings, int workers);

// The batch log and the destination of the open batch.
//
// The log is the batch file's data fork: lines of text ended by CR, appended while
// batches run; Save Log File writes it out as a text file with CR LF line ends and
// empties it. The destination is the folder a run of several outputs writes into,
// kept as the alias 'DAls' 1127 "Dest. Alias" and tested before each such run.
#pragma once

#include "platform/toolbox/mactypes.h"

constexpr SInt16 kDestAliasId = 1127;
constexpr const char* kDestAliasName = "Dest. Alias";
// Room the destination test asks of the folder.
constexpr long kDestTestBytes = 1024000;
constexpr const char* kDestTestName = "OrvalisTester";

// Appends one line (an optional "<time>: " prefix, the text, CR); nothing when no
// batch is open. Write failures are not reported.
void batch_log(const char* text, Boolean with_time);
// Holds the lines logged from now on (each keeps the time it was logged at) until
// the release, which writes `first` (when given, with the time of the hold) ahead
// of them: a line that says how a step began, known only once the step has returned,
// still comes before the lines the step wrote.
void batch_log_hold();
void batch_log_release(const char* first);
// Process > Save Log File.
void batch_save_log();
// The copy of a log with an LF after every CR: `in` of `n` bytes into `out`, which
// holds 2 * n bytes; answers the bytes written.
long batch_log_expand(const char* in, long n, char* out);

// Stores the destination folder: 0, -1 without a batch, -999 after a report.
OSErr batch_set_dest(const FSSpec* folder);
// Resolves the stored destination and tests that it takes a file of 1,024,000 bytes
// under a fresh temporary name; 0 when usable.
OSErr batch_check_dest(FSSpec* folder);
// Process > Specify Destination: -998 when cancelled.
OSErr batch_choose_dest();

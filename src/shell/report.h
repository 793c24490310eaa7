// Error reporting: the one road by which a failure reaches the user. While a run
// makes several outputs the error becomes a line of the batch log; otherwise the
// user hears a sound and sees a message box. Also the texts of the status codes.
#pragma once

#include "platform/toolbox/mactypes.h"

// Status codes of the program's own.
enum : SInt16 {
  kErrAlreadyReported = -999,
  kErrCancelled = -998,
  kErrWrongVersion = -994,
  kErrCannotResume = -995,
  kErrFrameTooLarge = -996,
  kErrUnsupportedCodec = 10101,
  kErrNoOutput = 10103,
  kErrNoInput = 10104,
  kErrOutOfMemory = 10105,
  kErrInvalidVideoSource = 10106,
};

// Context strings for the next report's "%s" placeholders (first, second).
struct error_context {
  char first[256];
  char second[256];
};
extern error_context g_error_context;

// The code's text followed by " (ID= <code>)" for every code but 0 and -1; a code
// without a text gives the suffix alone (beginning with its blank); 0 and -1 give
// "". `out` holds at least 64 bytes; answers `out`.
char* error_code_text(SInt16 code, char* out);

// Copies both texts (up to 255 characters each) as the next report's context.
// Null or empty means no context.
void report_error_context(const char* first, const char* second);

// Reports one failure. The message may hold up to two "%s", replaced by the
// context strings; nothing else in it is interpreted (a stray '%' stays as it is).
// -999 passes silently but still empties the context.
void report_error(SInt16 code, const char* message);

// A write the program's own files need that failed: `what` (beginning with a
// capital) could not be written in `folder`. Said once a run; the later ones of the
// run go to the trace only, so a full disk brings one message, not one per file.
// One met while a run makes several outputs is said when the run ends
// (report_folder_write_flush), not in a log that may lie on the same full disk.
void report_folder_write(SInt16 code, const char* what, const char* folder);
void report_folder_write_flush();

// report_error with the text of the application's 'ERRs' resource `id`; nothing is
// reported when the resource cannot be loaded.
void report_error_res(SInt16 code, SInt16 id);

// Asks "<message> <code text>" as a Yes/No question: 1 when the user answered No,
// 0 for Yes (also while nobody may be asked).
UInt8 report_error_ask(SInt16 code, const char* message);

// What the report needs of the rest of the program. The window layer, the engine
// and the batch fill these in as they start; a null entry takes the default noted.
struct report_hooks {
  SInt16 (*process_get_state)();          // engine state, 1 idle (default 1)
  void (*perform_stop)();                 // close the time-accounting interval
  Boolean (*process_in_multi_batch)();    // a run makes several outputs (default no)
  void (*batch_log)(const char* line);    // append a line to the batch log
  Boolean (*main_loop_running)();         // the main event loop runs (default no)
  void (*chime_play)(SInt16 id);          // the error chime (honours the preference)
  void (*beep)(SInt16 duration);          // the system beep (default SysBeep)
  void (*focus_first_window)();           // focus the first open program window
  // An information box with an OK button and the exclamation icon; default: the
  // text goes to the trace and standard error, nothing is shown.
  void (*message_box)(const char* text, const char* caption);
  // A Yes/No question: true for Yes (default Yes without asking).
  Boolean (*alert_yes_no)(const char* text);
};

// Installs the program's own answers: message boxes owned by the frame window, the
// focus given back to the first program window, the engine's state, time accounting
// and run kind, the main loop's flag, the chimes and the program's Yes/No question. Called once the window layer stands; until then (and in tests) the
// headless defaults hold. Entries of `extra` that are set take precedence.
void report_use_windows(const report_hooks* extra = nullptr);

// Installs `hooks` (copied); null restores the defaults.
void report_set_hooks(const report_hooks* hooks);
const report_hooks& report_get_hooks();

// The caption of every box the program shows.
constexpr const char* kProductName = "Brixel";

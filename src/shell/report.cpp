/*
 * Turns a status code and a message into one report to the user, either a line for the batch log
 * or a sound and a message box. Context strings are parked in g_error_context first, and the next
 * report_error uses them up, so they must be set just before the report they belong to. The
 * resource and folder variants end in report_error, while the Yes/No question goes its own way and
 * leaves the context alone. Engine, window and sound routines are reached through g_hooks, which
 * report_use_windows or report_set_hooks replaces as a whole.
 */
#include "shell/report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/toolbox/memory.h"
#include "platform/toolbox/osutils.h"
#include "platform/toolbox/resources.h"
#include "platform/win32/win32.h"
#include "engine/perform.h"
#include "shell/alert.h"
#include "shell/app.h"
#include "engine/process.h"
#include "shell/stubs.h"
#include "shell/window.h"
#include "shell/winlayer/winshell.h"
#include "shell/trace.h"
#include "shell/util/str.h"

error_context g_error_context = {};

namespace {

struct code_text {
  SInt16 code;
  const char* text;
};

const code_text kCodeTexts[] = {
    {-994, "Wrong version"},
    {-995, "Output media type cannot resume"},
    {-996, "Frame exceeded size"},
    {10101, "Unsupported codec"},
    {10103, "No output specified"},
    {10104, "No input specified"},
    {10105, "Out of memory"},
    {10106, "Invalid video source"},
    {-34, "Disk full"},
    {-35, "No such volume"},
    {-36, "I/O error (hardware)"},
    {-39, "Unexpected end-of-file"},
    {-43, "File not found"},
    {-46, "Volume locked/read-only"},
    {-47, "File busy"},
    {-48, "File already exists"},
    {-49, "File already open"},
    {-50, "Invalid parameter"},
    {-61, "Write permission error"},
    {-108, "Out of memory"},
    {-2003, "Can't find handler"},
    {-2008, "Invalid media"},
    {-2009, "Invalid track"},
    {-2010, "Invalid movie"},
    {-2014, "Invalid duration"},
    {-2015, "Invalid time"},
    {-2034, "Internal QuickTime error"},
    {-2036, "Picture too large to process"},
    {-2048, "No movie found"},
    {-2057, "Unsupported auxiliary import"},
    {-2058, "Auxiliary import unavailable"},
    {-3000, "Invalid component"},
    {-5000, "Access denied"},
    {-5031, "Volume locked/read-only"},
    {-8960, "Error in codec"},
    {-8961, "Can't find required codec"},
    {-8962, "Codec unimplemented"},
    {-8972, "Codec condition/Out of Memory"},
    {-7, "RealVideo: Invalid dimensions"},
    {-9, "RealVideo: Invalid input size"},
    {-10, "RealVideo: codec init failed"},
    {-11, "RealVideo: codec not found"},
    {769, "MPEG General Error"},
    {770, "MPEG Insufficient System RAM"},
    {771, "MPEG Inconsistent format"},
    {772, "MPEG Parameter error"},
    {773, "MPEG Unsupported operation"},
    {774, "MPEG bad read or short structure"},
    {775, "MPEG file write error"},
    {776, "MPEG finding or opening file"},
    {777, "MPEG failed sanity check"},
    {778, "MPEG Security Error"},
};

void default_message_box(const char* text, const char* caption) {
  trace_msg(text);
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

report_hooks g_hooks = {};

// Copies `src` into the 256-byte `out` at `*n`, cutting at the buffer's end.
void put_text(char* out, size_t* n, const char* src, size_t len) {
  // Cutting `len` to the room keeps `*n` at 255 or less, without which this unsigned subtraction
  // would wrap. With `*n` at 250 and ten characters to add, five are copied and the terminator
  // lands in out[255].
  size_t room = 255 - *n;
  if (len > room) len = room;
  std::memcpy(out + *n, src, len);
  *n += len;
  out[*n] = 0;
}

// The message with its first two "%s" replaced by the contexts; nothing else in it
// is interpreted, so a message holding other '%' sequences cannot read stray
// arguments.
void build_message(const char* message, const char* first, const char* second, char* out) {
  size_t n = 0;
  out[0] = 0;
  const char* contexts[2] = {first, second};
  int used = 0;
  const char* p = message;
  while (*p && n < 255) {
    // Once both contexts are used the search stops and the rest is copied as it stands, a third
    // "%s" included. With the contexts "Log" and "D:\Out", "%s not in %s" becomes "Log not in
    // D:\Out".
    const char* hole = used < 2 ? std::strstr(p, "%s") : nullptr;
    if (!hole) {
      put_text(out, &n, p, std::strlen(p));
      break;
    }
    put_text(out, &n, p, size_t(hole - p));
    put_text(out, &n, contexts[used], std::strlen(contexts[used]));
    ++used;
    // The search goes on in the message behind the placeholder, not in the inserted text, so a
    // "%s" inside a context stays literal.
    p = hole + 2;
  }
}

}  // namespace

char* error_code_text(SInt16 code, char* out) {
  out[0] = 0;
  // report_error tests for this empty string to leave the brackets off its log line.
  if (code == 0 || code == -1) return out;
  const char* text = "";
  for (const code_text& row : kCodeTexts)
    if (row.code == code) text = row.text;
  // The suffix takes at most 13 characters, as in " (ID= -32768)", so table texts of up to 50 fit
  // the 64 bytes uncut.
  std::snprintf(out, 64, "%s (ID= %ld)", text, long(code));
  return out;
}

void report_error_context(const char* first, const char* second) {
  std::snprintf(g_error_context.first, sizeof g_error_context.first, "%s", first ? first : "");
  std::snprintf(g_error_context.second, sizeof g_error_context.second, "%s", second ? second : "");
}

namespace {
void windows_message_box(const char* text, const char* caption) {
  MessageBoxA(winshell_frame_hwnd(), text, caption, MB_ICONEXCLAMATION | MB_OK);
}
}  // namespace

void report_use_windows(const report_hooks* extra) {
  // Built aside and assigned in one go at the end. Entries from an earlier install do not survive,
  // and batch_log stays null unless `extra` brings one.
  report_hooks h{};
  h.process_get_state = [] { return process_get_state(); };
  h.perform_stop = perform_stop;
  h.process_in_multi_batch = [] { return process_in_multi_batch(); };
  h.chime_play = [](SInt16 id) { chime_play(id); };
  h.main_loop_running = []() -> Boolean { return g_main_loop_running; };
  h.beep = SysBeep;
  h.focus_first_window = [] { app_window_focus_other(nullptr); };
  h.message_box = windows_message_box;
  h.alert_yes_no = alert_yes_no;
  if (extra) {
    // Generic because the entries have different function pointer types. A null entry in `extra`
    // keeps the program's own routine; a hook added to the struct needs its own line below to be
    // overridable.
    auto take = [](auto* mine, auto theirs) {
      if (theirs) *mine = theirs;
    };
    take(&h.process_get_state, extra->process_get_state);
    take(&h.perform_stop, extra->perform_stop);
    take(&h.process_in_multi_batch, extra->process_in_multi_batch);
    take(&h.batch_log, extra->batch_log);
    take(&h.main_loop_running, extra->main_loop_running);
    take(&h.chime_play, extra->chime_play);
    take(&h.beep, extra->beep);
    take(&h.focus_first_window, extra->focus_first_window);
    take(&h.message_box, extra->message_box);
    take(&h.alert_yes_no, extra->alert_yes_no);
  }
  g_hooks = h;
}

void report_set_hooks(const report_hooks* hooks) { g_hooks = hooks ? *hooks : report_hooks{}; }
// Refers to the live table, so a caller that means to restore the hooks later must copy it before
// installing others.
const report_hooks& report_get_hooks() { return g_hooks; }

void report_error(SInt16 code, const char* message) {
  SInt16 saved_res_file = CurResFile();
  // Read before perform_stop is called, so the choice of sound rests on the state at the moment of
  // failure. Without the hook the state counts as 1, idle.
  bool working = (g_hooks.process_get_state ? g_hooks.process_get_state() : 1) != 1;
  if (g_hooks.perform_stop) g_hooks.perform_stop();

  // The context is moved to locals and emptied before anything is shown, so a report raised while
  // the box is open does not inherit it. This also comes before the -999 return, which keeps a
  // silent error's context out of the next report.
  char first[256], second[256];
  std::memcpy(first, g_error_context.first, sizeof first);
  std::memcpy(second, g_error_context.second, sizeof second);
  first[255] = second[255] = 0;
  g_error_context.first[0] = 0;
  g_error_context.second[0] = 0;

  if (code == kErrAlreadyReported) return;
  if (!message) message = "";

  bool loop_running = g_hooks.main_loop_running && g_hooks.main_loop_running();
  // The chime needs both a running main loop and an engine that is not idle; the other cases beep.
  if (loop_running && working) {
    if (g_hooks.chime_play) g_hooks.chime_play(1001);
  } else {
    (g_hooks.beep ? g_hooks.beep : SysBeep)(30);
  }

  char code_text[64];
  error_code_text(code, code_text);

  char text[256];
  // One non-empty context is enough for replacement, and the other placeholder then becomes empty
  // text. With neither set, a "%s" in the message is shown literally.
  if (first[0] || second[0])
    build_message(message, first, second, text);
  else
    std::snprintf(text, sizeof text, "%s", message);

  // During a run with several outputs no box is opened, so the run does not wait for an OK. The
  // code's text appears only in this line, not in the box, and a very long message can push it off
  // the end of `line`.
  if (g_hooks.process_in_multi_batch && g_hooks.process_in_multi_batch()) {
    char now[64], line[256];
    str_time_now(now);
    if (code_text[0])
      std::snprintf(line, sizeof line, "ERROR at %s: %s (%s)", now, text, code_text);
    else
      std::snprintf(line, sizeof line, "ERROR at %s: %s", now, text);
    if (g_hooks.batch_log) g_hooks.batch_log(line);
    return;
  }

  if (g_hooks.focus_first_window) g_hooks.focus_first_window();
  (g_hooks.message_box ? g_hooks.message_box : default_message_box)(text, kProductName);
  UseResFile(saved_res_file);
}

namespace {
bool g_folder_write_said = false;
// One met while a run makes several outputs: its log may lie on the same full disk,
// so it waits for the end of the run.
struct pending_folder_write {
  SInt16 code = 0;
  // A non-empty `what` is the mark that a failure is waiting.
  std::string what, folder;
} g_folder_write_pending;
}  // namespace

void report_folder_write(SInt16 code, const char* what, const char* folder) {
  if (g_folder_write_said || !g_folder_write_pending.what.empty()) {
    trace_printf("not written again (%d): %s in %s\r", int(code), what ? what : "", folder ? folder : "");
    return;
  }
  // g_folder_write_said stays false here, as the failure has only been stored; setting it would
  // make the later flush go to the trace alone.
  if (g_hooks.process_in_multi_batch && g_hooks.process_in_multi_batch()) {
    g_folder_write_pending = {code, what ? what : "", folder ? folder : ""};
    return;
  }
  // Set before the report, so another folder failure arriving while the box is open is only
  // traced.
  g_folder_write_said = true;
  // The order matters: `what` fills the first placeholder and `folder` the second.
  report_error_context(what, folder);
  report_error(code, "%s could not be written in the folder \"%s\" (is its disk full?).");
}

void report_folder_write_flush() {
  if (g_folder_write_pending.what.empty()) return;
  // Copied and cleared first, because report_folder_write would take a still pending entry as
  // already dealt with and only trace it. Call this once process_in_multi_batch answers no; before
  // that the failure is merely stored again.
  pending_folder_write p = g_folder_write_pending;
  g_folder_write_pending = {};
  report_folder_write(p.code, p.what.c_str(), p.folder.c_str());
}

void report_error_res(SInt16 code, SInt16 id) {
  Handle h = GetResource(FOUR_CC("ERRs"), id);
  if (!h || ResError() != noErr) return;
  // Locked so that the block cannot move while its bytes are copied through `*h`.
  HLock(h);
  // The text is read within the resource's bounds, terminator or not.
  char message[256];
  size_t n = size_t(GetHandleSize(h));
  // Leaves the last byte of `message` for the terminator. A zero byte within the resource ends the
  // text earlier.
  if (n > 255) n = 255;
  std::memcpy(message, *h, n);
  message[n] = 0;
  report_error(code, message);
  HUnlock(h);
  ReleaseResource(h);
}

UInt8 report_error_ask(SInt16 code, const char* message) {
  char code_text[64], text[256];
  error_code_text(code, code_text);
  // Placeholders are not replaced here, and for codes 0 and -1 the question ends in the blank
  // after the message.
  std::snprintf(text, sizeof text, "%s %s", message ? message : "", code_text);
  bool yes = g_hooks.alert_yes_no ? g_hooks.alert_yes_no(text) : true;
  // The answer is inverted: Yes gives 0, so a caller can treat non-zero as a refusal.
  return yes ? 0 : 1;
}

/*
 * Answers the program's 'Comp' scripting events by turning them into calls on the batch, the
 * Process window and the command functions. aevent_install registers the handlers through g_layer,
 * and they read and release event data through the same table, so another layer can supply the
 * events. Work that should run without alerts is bracketed by aevent_begin and aevent_end. A start
 * event also leaves its options in the g_ae_ globals, from which aevent_take_output_spec hands the
 * destination out once.
 */
#include "shell/aevent.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_log.h"
#include "shell/app.h"
#include "shell/cmd.h"
#include "backends/other/premiere.h"
#include "shell/stubs.h"
#include "shell/trace.h"
#include "engine/process.h"

// A plain flag, not a counter: one aevent_end clears it however many times aevent_begin ran
// before.
Boolean g_aevent_active = 0;
Boolean g_ae_close_source = 0;
Boolean g_ae_dest_given = 0;
// Meaningful only while g_ae_dest_given is set; taking the destination clears the flag but leaves
// the old value here.
FSSpec g_ae_dest{};

namespace {

Boolean reply_has_data(const AppleEvent* reply) { return reply && reply->dataHandle; }

// The platform's events carry no parameters.
OSErr no_param(const AppleEvent*, AEKeyword, DescType, DescType*, void*, Size, Size* actual) {
  if (actual) *actual = 0;
  // got_required counts this code as success, and a start event reads it as "option not given".
  return -1701;
}

const aevent_layer kPlatformLayer = {
    macstub_AEInstallEventHandler, macstub_AEGetParamDesc, no_param,
    macstub_AECountItems,          macstub_AEGetNthPtr,    macstub_AEDisposeDesc,
    macstub_AEPutParamPtr,         reply_has_data,
};
const aevent_layer* g_layer = &kPlatformLayer;

constexpr AEKeyword kDirect = FOUR_CC("----");
constexpr size_t kMaxNames = 99;

OSErr direct_list(const AppleEvent* e, AEDescList* list) {
  return g_layer->get_param_desc(e, kDirect, FOUR_CC("list"), list);
}

// Items count from 1. False means the item could not be had as a file specification, and `spec`
// should then not be used.
bool nth_file(const AEDescList* list, long n, FSSpec* spec) {
  AEKeyword key = 0;
  DescType type = 0;
  Size size = 0;
  return g_layer->get_nth_ptr(list, n, FOUR_CC("fss "), &key, &type, spec, sizeof *spec,
                              &size) == noErr;
}

// Looks for a parameter that was not read. Only the answer -1701, nothing found, is success; even
// a lookup that works becomes -1715. The null buffer of size 0 asks about presence without
// fetching data.
OSErr got_required(const AppleEvent* e) {
  DescType type = 0;
  Size size = 0;
  OSErr err = g_layer->get_param_ptr(e, FOUR_CC("miss"), FOUR_CC("****"), &type, nullptr, 0, &size);
  return err == -1701 ? OSErr(0) : OSErr(-1715);
}

// The list of an event that names one file: runs `with_file` for it; several
// files run `several`. Returns what the event answers.
template <typename One, typename Several>
OSErr one_file_event(const AppleEvent* e, One with_file, Several several) {
  AEDescList list{};
  OSErr err = direct_list(e, &list);
  // No list was obtained, so there is nothing to dispose. Past this point each way out disposes
  // the list once.
  if (err) return err;
  if ((err = got_required(e))) {
    g_layer->dispose_desc(&list);
    return err;
  }
  long count = 0;
  if ((err = g_layer->count_items(&list, &count))) {
    g_layer->dispose_desc(&list);
    return err;
  }
  OSErr result = 0;
  if (count == 1) {
    FSSpec spec{};
    FInfo info{};
    // A file that cannot be read or does not exist is passed over, and the event still answers 0.
    // An empty list does the same without running either callback.
    if (nth_file(&list, 1, &spec) && FSpGetFInfo(&spec, &info) == noErr) result = with_file(&spec);
    g_layer->dispose_desc(&list);
  } else if (count > 1) {
    g_layer->dispose_desc(&list);
    several();
  } else {
    g_layer->dispose_desc(&list);
  }
  return result;
}

OSErr apply_settings(const AppleEvent* e, SInt16 alternates) {
  // Cleared before the list is read, so a settings event drops a destination still waiting from a
  // start event even when it names no settings.
  g_ae_dest_given = 0;
  AEDescList list{};
  if (direct_list(e, &list)) return 0;
  long count = 0;
  if (g_layer->count_items(&list, &count)) {
    g_layer->dispose_desc(&list);
    return 0;
  }
  std::vector<std::string> names;
  // Unreadable items are skipped and do not use up the limit: if 2 of the first 101 items fail,
  // the other 99 are still all taken.
  for (long i = 1; i <= count && names.size() < kMaxNames; ++i) {
    char text[256];
    AEKeyword key = 0;
    DescType type = 0;
    Size size = 0;
    if (g_layer->get_nth_ptr(&list, i, FOUR_CC("TEXT"), &key, &type, text, 255, &size) != noErr)
      continue;
    if (size < 0) size = 0;
    // The reported size can be that of the whole item, not of the part that fitted. A 300-byte
    // name is therefore cut to the 255 bytes the buffer received.
    if (size > 255) size = 255;
    names.emplace_back(text, size_t(size));
  }
  win_proc_apply_settings(names, alternates);
  g_layer->dispose_desc(&list);
  return 0;
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use. Handlers already installed are
// not moved to the new layer.
void aevent_set_layer(const aevent_layer* layer) { g_layer = layer ? layer : &kPlatformLayer; }

void aevent_begin() { g_aevent_active = 1; }
void aevent_end() { g_aevent_active = 0; }
Boolean aevent_suppress_alerts() { return g_aevent_active || process_in_multi_batch(); }

// Needs both a waiting destination and suppressed alerts; otherwise `spec` stays untouched. A null
// `spec` still uses the destination up.
Boolean aevent_take_output_spec(FSSpec* spec) {
  if (!g_ae_dest_given || !aevent_suppress_alerts()) return 0;
  if (spec) *spec = g_ae_dest;
  g_ae_dest_given = 0;
  return 1;
}

OSErr aevent_HandleCompress(const AppleEvent* e, AppleEvent*, long) {
  trace_msg("aevent_HandleCompress");
  // Tested before the globals are written, so a refused start leaves the options of the earlier
  // one as they were.
  if (!process_can_start()) return 0;
  Boolean close = 0;
  DescType type = 0;
  Size size = 0;
  g_ae_close_source = g_layer->get_param_ptr(e, aevent_code('c', 'l', 's'), FOUR_CC("bool"), &type,
                                             &close, 1, &size) == noErr &&
                      close;
  g_ae_dest_given = g_layer->get_param_ptr(e, aevent_code('d', 's', 't'), FOUR_CC("fss "), &type,
                                           &g_ae_dest, sizeof g_ae_dest, &size) == noErr;
  // Several items get the destination through the batch at once; for a single one it waits in
  // g_ae_dest.
  if (g_ae_dest_given && batch_is_multiple()) batch_set_dest(&g_ae_dest);
  // There is no aevent_end in this handler: aevent_take_output_spec gives the destination out only
  // while alerts are suppressed.
  aevent_begin();
  cmd_start();
  trace_msg(">aevent_HandleCompress");
  return 0;
}

OSErr aevent_HandleSuspend(const AppleEvent*, AppleEvent*, long) {
  aevent_begin();
  cmd_suspend();
  aevent_end();
  return 0;
}

OSErr aevent_HandleSet(const AppleEvent* e, AppleEvent*, long) { return apply_settings(e, 0); }
OSErr aevent_HandleAlt(const AppleEvent* e, AppleEvent*, long) { return apply_settings(e, 1); }

OSErr aevent_HandleAdd(const AppleEvent* e, AppleEvent*, long) {
  trace_msg("aevent_HandleAdd");
  OSErr err = one_file_event(
      e,
      [](FSSpec* spec) -> OSErr {
        aevent_begin();
        win_process_set_port();
        // A new item goes to the end of the batch, so its row is the count less one: with 3 items
        // after the add, row 2. If the add fails, no row is inserted.
        if (batch_add(spec, "", 0, 1) == noErr) win_process_insert_row(SInt16(batch_item_count() - 1));
        aevent_end();
        return 0;
      },
      [] { win_process_show(); });
  // The literal is in two pieces because the "a" that follows is a hex digit and would be read as
  // part of the \xC3 escape.
  trace_msg("\xC3" "aevent_HandleAdd");
  return err;
}

OSErr aevent_HandleClear(const AppleEvent*, AppleEvent*, long) {
  aevent_begin();
  win_process_clear_all();
  aevent_end();
  win_process_show();
  return 0;
}

OSErr aevent_HandleSelectAll(const AppleEvent*, AppleEvent*, long) {
  aevent_begin();
  win_process_select_all();
  aevent_end();
  return 0;
}

OSErr aevent_setdest(const AppleEvent* e, AppleEvent*, long) {
  trace_msg("aevent_setdest");
  OSErr err = one_file_event(
      e,
      [](FSSpec* spec) -> OSErr {
        aevent_begin();
        // Unlike an add, the batch's own error becomes the event's answer. An event naming several
        // files changes nothing and answers 0.
        OSErr r = batch_set_dest(spec);
        aevent_end();
        return r;
      },
      [] {});
  trace_msg("\xC3" "aevent_setdest");
  return err;
}

OSErr aevent_HandleReady(const AppleEvent*, AppleEvent* reply, long) {
  if (!g_layer->reply_has_data(reply)) return -1;
  Boolean ready = !process_is_busy();
  return g_layer->put_param_ptr(reply, kDirect, FOUR_CC("bool"), &ready, 1);
}

OSErr aevent_HandlePremiereOpen(const AppleEvent* e, AppleEvent*, long) {
  AEDescList list{};
  if (direct_list(e, &list)) return 0;
  long count = 0;
  if (g_layer->count_items(&list, &count) == noErr && count == 1) {
    // Zeroed first, so an item shorter than 308 bytes leaves zeros behind it; the full length is
    // passed on whatever size was read.
    uint8_t record[308] = {0};
    AEKeyword key = 0;
    DescType type = 0;
    Size size = 0;
    if (g_layer->get_nth_ptr(&list, 1, FOUR_CC("long"), &key, &type, record, sizeof record,
                             &size) == noErr)
      premiere_in_open(record, sizeof record);
  }
  g_layer->dispose_desc(&list);
  return 0;
}

OSErr aevent_HandlePremiereClose(const AppleEvent*, AppleEvent*, long) {
  cmd_close_media();
  return 0;
}

void aevent_install() {
  struct entry {
    OSType id;
    AEEventHandlerProc handler;
  };
  const entry entries[] = {
      {aevent_code('S', 't', 'a'), aevent_HandleCompress},
      {aevent_code('S', 'u', 's'), aevent_HandleSuspend},
      {aevent_code('S', 'e', 't'), aevent_HandleSet},
      {aevent_code('A', 'l', 't'), aevent_HandleAlt},
      {aevent_code('A', 'd', 'd'), aevent_HandleAdd},
      {aevent_code('C', 'l', 'r'), aevent_HandleClear},
      {aevent_code('S', 'a', 'l'), aevent_HandleSelectAll},
      {aevent_code('D', 's', 't'), aevent_setdest},
      {aevent_code('R', 'd', 'y'), aevent_HandleReady},
      {aevent_code('P', 'M', 'o'), aevent_HandlePremiereOpen},
      {aevent_code('P', 'M', 'c'), aevent_HandlePremiereClose},
  };
  for (const entry& en : entries) g_layer->install(FOUR_CC("Comp"), en.id, en.handler, 0, 0);
}

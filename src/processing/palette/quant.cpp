#include "processing/palette/quant.h"

#include <algorithm>
#include <string>

#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "processing/palette/mcut.h"
#include "processing/palette/octree.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_job.h"
#include "settings/setting_record.h"
#include "settings/settings_hooks.h"
#include "shell/trace.h"

int16_t g_quant_method = kQuantMethodNone;
uint8_t g_quant_phase = kQuantIdle;
ob_job* g_ob_job = nullptr;

namespace {

ob_params g_params;
ob_job g_job{0, &g_params};

// The item builds its palette in a pass of its own: outside that pass the
// analysis is left alone.
bool gated() { return g_vid_job.palette_pass && g_vid_job.pass_kind != 2; }

void trace_exit(const char* name, char mark) {
  std::string s(1, mark);
  s += name;
  trace_msg(s.c_str());
}

}  // namespace

OSErr quant_reset() {
  g_quant_method = kQuantMethodNone;
  mcut_reset();
  octree_reset();
  return 0;
}

OSErr quant_start(SInt16 colors, SInt16 method_arg) {
  if (gated()) return 0;
  trace_msg("quant_start");
  colors = std::clamp<SInt16>(colors, 2, 256);
  g_quant_method = kQuantMethodSplit;
  OSErr status = quant_ob_start(colors, SInt16(int8_t(g_proc_setting.dither_mode())));
  (void)method_arg;  // taken only by the classic methods, which the start never selects
  trace_exit("quant_start", kTraceExitMark);
  return status;
}

OSErr quant_examine(GWorldPtr frame) {
  if (gated()) return 0;
  trace_msg("quant_examine");
  OSErr status;
  switch (g_quant_method) {
    case kQuantMethodMedianCut: status = mcut_examine(frame); break;
    case kQuantMethodOctree: status = octree_examine(frame); break;
    case kQuantMethodSplit: {
      Rect r = gworld_get_rect(frame);
      status = quant_ob_examine(frame, &r);
      break;
    }
    default: return -1;
  }
  trace_exit("quant_examine", kTraceExitMark);
  return status;
}

OSErr quant_finish(Handle* table) {
  if (gated()) return 0;
  trace_msg("quant_finish");
  OSErr status;
  switch (g_quant_method) {
    case kQuantMethodMedianCut: status = mcut_finish(reinterpret_cast<CTabHandle*>(table)); break;
    case kQuantMethodOctree: status = octree_finish(reinterpret_cast<CTabHandle*>(table)); break;
    case kQuantMethodSplit: status = quant_ob_finish(table); break;
    default: return -1;
  }
  trace_exit("quant_finish", kTraceExitMark);
  return status;
}

OSErr quant_suspend(Handle* state) {
  if (gated()) return 0;
  trace_msg("quant_suspend");
  OSErr status;
  switch (g_quant_method) {
    case kQuantMethodMedianCut: status = mcut_suspend(state); break;
    case kQuantMethodOctree: status = octree_suspend(state); break;
    case kQuantMethodSplit: status = quant_ob_suspend(state); break;
    default: return -1;
  }
  trace_exit("quant_suspend", kTraceExitMark);
  return status;
}

OSErr quant_resume(Handle state) {
  if (gated()) return 0;
  switch (g_quant_method) {
    case kQuantMethodMedianCut: return mcut_resume(state);
    case kQuantMethodOctree: return octree_resume(state);
    case kQuantMethodSplit: return quant_ob_resume(state);
    default: return -1;
  }
}

OSErr quant_ob_start(SInt16 colors, SInt16 dither_mode) {
  trace_msg("quant_ob_start");
  ob_dispose();
  g_quant_phase = kQuantIdle;
  g_params = ob_params();
  g_params.color_count = std::clamp<int32_t>(colors, 2, 256);
  if (dither_mode == 4) g_params.temporal_hold = 1;
  g_job = ob_job{0, &g_params};
  g_ob_job = &g_job;
  OSErr status = ob_init(&g_job, Rect{0, 0, 4096, 4096});
  if (status != 0) return status;
  g_quant_phase = kQuantStarted;
  trace_exit("quant_ob_start", char(0xCC));
  return 0;
}

// A frame that could not be examined is a failure the caller hears of.
OSErr quant_ob_examine(GWorldPtr frame, const Rect* rect) {
  trace_msg("quant_ob_examine");
  if (!g_ob_state || !rect) return kQuantNoStateErr;
  g_ob_state->frame_rect = *rect;
  OSErr status = ob_read_movie(frame, g_ob_job);
  if (status != 0) return status;
  g_quant_phase = kQuantExamined;
  trace_exit("quant_ob_examine", char(0xCC));
  return 0;
}

OSErr quant_ob_finish(Handle* table) {
  trace_msg("quant_ob_finish");
  if (!g_ob_state || !table) return kQuantNoStateErr;
  OSErr status = ob_process_movie(g_ob_job);
  if (status != 0) return status;
  // The caller owns what it gets and may dispose of it at any time, so it gets a
  // copy; the copy handed out before is refilled when the caller still holds it.
  Handle own = reinterpret_cast<Handle>(g_ob_state->palette);
  Size size = GetHandleSize(own);
  if (*table && *table == g_ob_state->handed) {
    SetHandleSize(*table, size);
    if (MemError() != noErr) return kQuantMemErr;
    BlockMove(*own, **table, size);
  } else {
    Handle copy = own;
    if (HandToHand(&copy) != noErr || !copy) return kQuantMemErr;
    *table = copy;
    g_ob_state->handed = copy;
  }
  g_quant_phase = kQuantReady;
  trace_exit("quant_ob_finish", char(0xCC));
  return 0;
}

OSErr quant_ob_provide_table(CTabHandle table) {
  trace_msg("quant_ob_provide_table");
  if (!g_ob_state || !g_ob_state->tree || !table || !*table) return kQuantNoStateErr;
  try {
    g_ob_state->tree->set_color_table(table);
  } catch (const video_exception& e) {
    trace_printf("%s", e.message.c_str());
    return e.code;
  } catch (const std::bad_alloc&) {
    return kQuantMemErr;
  }
  trace_exit("quant_ob_provide_table", char(0xCC));
  return 0;
}

// Without a running analysis the frame is mapped onto the destination's own
// palette: that start is not subject to the pass gate, so no mapping runs without
// a state, and a failed tree stops the mapping before it starts.
OSErr quant_dither(GWorldPtr source, GWorldPtr destination, const Rect* rect, CTabHandle table) {
  if (!source || !destination || !rect) return -1;
  if (g_quant_phase == kQuantIdle || !g_ob_state) {
    if (!table) {
      PixMapHandle pm = GetGWorldPixMap(destination);
      table = pm && *pm ? (*pm)->pmTable : nullptr;
    }
    if (!table || !*table) return -1;
    g_quant_method = kQuantMethodSplit;
    OSErr status = quant_ob_start(SInt16((*table)->ctSize + 1),
                                  SInt16(int8_t(g_proc_setting.dither_mode())));
    if (status == 0) status = quant_ob_provide_table(table);
    if (status != 0) {
      ob_dispose();
      g_quant_phase = kQuantIdle;
      return status;
    }
    g_quant_phase = kQuantReady;
  }
  trace_msg("quant_dither");
  g_ob_state->frame_rect = *rect;
  OSErr status = ob_write_movie(source, destination, g_ob_job);
  if (status != 0) return status;
  trace_exit("quant_dither", char(0xCC));
  return 0;
}

OSErr quant_ob_suspend(Handle*) { return 0; }
OSErr quant_ob_resume(Handle) { return 0; }

// Closing sets the phase back, so that nothing later touches the released state.
OSErr quant_ob_close() {
  if (g_vid_job.palette_stage == 1) return 0;
  ob_dispose();
  g_quant_phase = kQuantIdle;
  return 0;
}

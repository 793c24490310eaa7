#include "processing/palette/quant.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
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
  // A resumed job's analysis comes back before any start: it is the split method's.
  if (g_quant_method == 0 && state) g_quant_method = kQuantMethodSplit;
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
  // The caller owns what it gets, so it gets a copy; a table it already holds (the
  // setting's, or one handed out by an earlier analysis) is refilled in place
  // rather than replaced, which would lose it.
  Handle own = reinterpret_cast<Handle>(g_ob_state->palette);
  Size size = GetHandleSize(own);
  if (*table) {
    SetHandleSize(*table, size);
    if (MemError() != noErr) return kQuantMemErr;
    BlockMove(*own, **table, size);
  } else {
    Handle copy = own;
    if (HandToHand(&copy) != noErr || !copy) return kQuantMemErr;
    *table = copy;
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

// The analysis so far as a handle: 'QOB1', colour count, sampling phase, entry
// count, then each sampled colour (red, green, blue, 0, count, weight), all
// little-endian. A resumed run goes on from it instead of losing the frames before.
namespace {
constexpr uint32_t kSavedAnalysis = FOUR_CC("QOB1");
constexpr size_t kSavedHead = 16, kSavedEntry = 12;
}  // namespace

OSErr quant_ob_suspend(Handle* state) {
  if (!state || !g_ob_state || !g_ob_state->histogram || g_quant_phase == kQuantIdle) return 0;
  std::vector<uint8_t> out(kSavedHead);
  uint32_t n = 0;
  g_ob_state->histogram->visit([&](const color_entry& e) {
    uint8_t b[kSavedEntry] = {e.red, e.green, e.blue, 0};
    bytes_put_u32le(b + 4, e.count);
    uint32_t w;
    std::memcpy(&w, &e.weight, 4);
    bytes_put_u32le(b + 8, w);
    out.insert(out.end(), b, b + kSavedEntry);
    ++n;
  });
  bytes_put_u32le(out.data(), kSavedAnalysis);
  bytes_put_u32le(out.data() + 4, uint32_t(g_params.color_count));
  bytes_put_u32le(out.data() + 8, uint32_t(g_ob_state->sample_phase));
  bytes_put_u32le(out.data() + 12, n);
  Handle h = nullptr;
  if (PtrToHand(out.data(), &h, long(out.size())) != noErr || !h) return kQuantMemErr;
  *state = h;
  return 0;
}

OSErr quant_ob_resume(Handle state) {
  if (!state || !*state) return 0;
  const size_t size = size_t(GetHandleSize(state));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*state);
  if (size < kSavedHead || bytes_get_u32le(p) != kSavedAnalysis) return -1;
  const uint32_t n = bytes_get_u32le(p + 12);
  if (n > (size - kSavedHead) / kSavedEntry) return -1;
  g_quant_method = kQuantMethodSplit;
  if (OSErr status = quant_ob_start(SInt16(std::clamp<uint32_t>(bytes_get_u32le(p + 4), 2, 256)),
                                    SInt16(int8_t(g_proc_setting.dither_mode()))))
    return status;
  try {
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* b = p + kSavedHead + size_t(i) * kSavedEntry;
      color_entry e;
      e.red = b[0], e.green = b[1], e.blue = b[2];
      e.count = bytes_get_u32le(b + 4);
      const uint32_t w = bytes_get_u32le(b + 8);
      std::memcpy(&e.weight, &w, 4);
      g_ob_state->histogram->add_color(e);
    }
  } catch (...) {
    return kQuantMemErr;
  }
  g_ob_state->sample_phase = int32_t(bytes_get_u32le(p + 8)) % std::max(1, g_ob_state->sample_stride);
  g_quant_phase = n ? kQuantExamined : kQuantStarted;
  return 0;
}

// Closing sets the phase back, so that nothing later touches the released state.
OSErr quant_ob_close() {
  if (g_vid_job.palette_stage == 1) return 0;
  ob_dispose();
  g_quant_phase = kQuantIdle;
  return 0;
}

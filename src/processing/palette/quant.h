// The palette quantizer's procedural front: the method switch (median cut, octree,
// principal-axis split; the start always selects the last), its phase, the pass
// gate, and the conversion of the quantizer's exceptions into status codes.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/mactypes.h"
#include "processing/palette/ob.h"

constexpr int16_t kQuantMethodNone = 0;
constexpr int16_t kQuantMethodMedianCut = 1;
constexpr int16_t kQuantMethodOctree = 2;
constexpr int16_t kQuantMethodSplit = 3;

enum : uint8_t { kQuantIdle = 0, kQuantStarted = 1, kQuantExamined = 2, kQuantReady = 3 };

// Misuse of the principal-axis entry points when no analysis state exists.
constexpr OSErr kQuantNoStateErr = -1;

extern int16_t g_quant_method;
extern uint8_t g_quant_phase;
extern ob_job* g_ob_job;

OSErr quant_reset();
bool quant_palette_needed();
OSErr quant_start(SInt16 colors, SInt16 method_arg);
OSErr quant_examine(GWorldPtr frame);
OSErr quant_finish(Handle* table);
OSErr quant_suspend(Handle* state);
OSErr quant_resume(Handle state);

OSErr quant_ob_start(SInt16 colors, SInt16 dither_mode);
OSErr quant_ob_examine(GWorldPtr frame, const Rect* rect);
OSErr quant_ob_finish(Handle* table);
OSErr quant_ob_provide_table(CTabHandle table);
OSErr quant_dither(GWorldPtr source, GWorldPtr destination, const Rect* rect, CTabHandle table);
OSErr quant_ob_suspend(Handle* state);
OSErr quant_ob_resume(Handle state);
// Releases the analysis, except while a shared palette is being analysed across a
// batch stage, where the analysis lives until the stage's finish.
OSErr quant_ob_close();

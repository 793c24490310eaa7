// Entry points of the frame chain's filters that live in modules of their own
// (field dominance, deinterlace and inverse telecine, static mask, blur, gaussian
// and unsharp, fades), and the pixel access they share.
#pragma once

#include <cstdint>

#include "platform/quickdraw/quickdraw.h"

// Field dominance.
int16_t video_fdom_start(GWorldPtr frame);
int16_t video_fdom();
bool video_fdom_active();
void video_fdom_free();
// Deinterlace and inverse telecine.
int16_t video_deinterlace_start();
int16_t video_deinterlace_close();
int16_t v_deinterlace_frame();
// The job deinterlaces its frames or reads them through inverse telecine.
bool video_deinterlace_active();
void it_reset();
// Static mask.
bool video_theads_active();
int16_t video_theads_setup();
int16_t video_theads_apply_mask(GWorldPtr frame, GWorldPtr destination);
// Blur, gaussian and unsharp.
int16_t video_filter_blur(GWorldPtr source, GWorldPtr destination);
int16_t vidblur_good_extreme(GWorldPtr source, GWorldPtr destination);
int16_t gaussian(GWorldPtr source, GWorldPtr destination);
int16_t unsharp(GWorldPtr source, GWorldPtr destination);
// Fades: 0, or the failure of the fade.
int16_t video_fade_frame(GWorldPtr frame);

// The pixels a filter may touch: a 32-bit frame's base and stride, and a work
// size bounded by its port rectangle, so a stale active rectangle never reaches
// outside the buffer.
struct vf_frame {
  uint8_t* base;
  int32_t row_bytes;
  int width;
  int height;
  uint8_t* row(int y) const { return base + size_t(y) * size_t(row_bytes); }
  uint8_t* px(int x, int y) const { return row(y) + size_t(x) * 4; }
};
// False for a null frame, one without pixels or one not 32 bits deep. The size is
// that of `area`'s active rectangle (the frame's own when null), within the frame.
bool vf_open(GWorldPtr frame, vf_frame* out, GWorldPtr area = nullptr);

// The companion library's codec tables, shared by its inventory, writer and reader.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

struct avi_vcodec {
  uint32_t fourcc;  // as the program names it: 'cvid' is FOUR_CC("cvid")
  AVCodecID id;
  const char* name;
  const char* description;
  bool quality, datarate;
  int width_multiple, height_multiple;
};

struct avi_acodec {
  uint16_t tag;  // WAVE format tag
  AVCodecID id;  // for 16-bit input; PCM picks u8 for 8-bit
  const char* name;
  bool stereo;
  bool takes8, takes16;
  uint8_t rates;  // one of the avi_rate_kind values
};

enum avi_rate_kind : uint8_t { kRatesAny, kRatesStandard, kRates8k16k, kRate8kOnly, kRateNot8k };

// Entries whose encoder is present in this build; null when there is none.
const avi_vcodec* avi_vcodec_find(uint32_t fourcc);
const avi_acodec* avi_acodec_find(uint32_t tag);
// The encoder of an entry (by codec id), or null.
const AVCodec* avi_vcodec_encoder(const avi_vcodec& c);
const AVCodec* avi_acodec_encoder(const avi_acodec& c, int bits);
// The four bytes written as the stream's handler ("DIB " for no compression).
uint32_t avi_vcodec_tag(const avi_vcodec& c);

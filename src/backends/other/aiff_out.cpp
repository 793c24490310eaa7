/*
 * Writes one sound file through a create, append and close sequence that shares the open file in
 * g_media.aiff_refnum and the running byte and frame counts. Creation puts a header with zero
 * counts in place, the appends add sound behind it, and closing goes back to overwrite that header
 * with the totals. The second header must come out as long as the first, since the sound starts
 * right behind it. Uncompressed types get their header from the Sound Manager, other types from a
 * byte list built here.
 */
#include "backends/other/aiff_out.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backends/quicktime/qt_acomp.h"
#include "backends/quicktime/qt_acompress.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/perform.h"
#include "platform/bytes.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/sound.h"
#include "processing/audio/audio.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/trace.h"
#include "shell/util/file.h"

namespace {

// The counts of the file being written; a new file starts again at zero.
UInt32 g_bytes = 0, g_frames = 0;

bool plain(OSType type) { return type == FOUR_CC("NONE") || type == FOUR_CC("twos"); }

// FSWrite puts the number of bytes it really wrote back into count, so a short write that reports
// no error still comes out as ioErr.
OSErr write_all(SInt16 ref, const void* data, long n) {
  long count = n;
  OSErr err = FSWrite(ref, &count, data);
  return err ? err : (count == n ? OSErr(noErr) : OSErr(ioErr));
}

}  // namespace

OSErr aiff_out_create() {
  g_time.out.timescale = 600;
  // The result is ignored, because finding no earlier file to delete is fine.
  FSpDelete(&g_media.out_spec);
  if (OSErr err = FSpCreate(&g_media.out_spec, FOUR_CC("TVOD"), FOUR_CC("AIFF"), smSystemScript)) return err;
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(&g_media.out_spec, fsRdWrPerm, &ref)) {
    FSpDelete(&g_media.out_spec);
    return err;
  }
  // Stored before the header is written, because aifout_wr_header takes the file from g_media and
  // not from an argument.
  g_media.aiff_refnum = ref;
  g_bytes = g_frames = 0;
  aifout_wr_header(0, 0);
  qt_acomp_rate_cache_reset();
  g_progress.data_rate = SInt32(audio_calc_datarate_out(&g_proc_setting));
  return noErr;
}

OSErr aiff_out_write() {
  qt_aconv_record& a = g_qt_aconv;
  // A count of zero passes and writes nothing, even without a buffer. The 8-bit conversion below
  // changes the buffer in place (silence 0x80 becomes 0x00, 0xFF becomes 0x7F), so running it
  // twice on the same data would undo it.
  if (a.converted_bytes < 0 || (a.converted_bytes > 0 && !a.out_data)) return paramErr;
  // AIFF holds 8-bit samples as two's complement.
  if (g_proc_setting.audio_codec() == FOUR_CC("NONE") && g_proc_setting.audio_sample_size() == 8)
    for (int32_t i = 0; i < a.converted_bytes; ++i) a.out_data[i] = uint8_t(a.out_data[i] - 0x80);
  if (OSErr err = write_all(g_media.aiff_refnum, a.out_data, a.converted_bytes)) return err;
  g_bytes += UInt32(a.converted_bytes);
  g_frames += UInt32(a.converted_frames);
  return noErr;
}

OSErr aiff_out_close() {
  trace_msg("aiff_out_close");
  const SInt16 ref = g_media.aiff_refnum;
  // The pad byte is added to the count, so the final header covers it: 1001 bytes of sound are
  // recorded as 1002, with the frame count unchanged.
  if (g_bytes & 1) {
    const uint8_t zero = 0;
    if (OSErr err = write_all(ref, &zero, 1)) return err;
    ++g_bytes;
  }
  // Without a way back to the start the header would keep its zero counts, so the file is closed
  // and removed.
  if (OSErr err = SetFPos(ref, fsFromStart, 0)) {
    FSClose(ref);
    g_media.aiff_refnum = 0;
    FSpDelete(&g_media.out_spec);
    return err;
  }
  aifout_wr_header(g_bytes, g_frames);
  // Cleared before the close, so that no stale number stays behind when FSClose fails.
  g_media.aiff_refnum = 0;
  if (OSErr err = FSClose(ref)) return err;
  // A file left under its work name is not a finished output.
  if (OSErr err = media_cl_rename()) return err;
  if (OSErr err = file_flush_volume(g_media.out_spec.vRefNum)) return err;
  trace_msg("\xC3" "aiff_out_close");
  return noErr;
}

OSErr aifout_wr_header(UInt32 bytes, UInt32 frames) {
  trace_msg("aifout_wr_header");
  const setting_record& s = g_proc_setting;
  const SInt16 channels = s.audio_stereo() ? 2 : 1;
  const OSType type = s.audio_codec();
  OSErr err = plain(type) ? SetupAIFFHeader(g_media.aiff_refnum, channels, s.audio_rate(), s.audio_sample_size(),
                                            type, bytes, frames)
                          : aifout_wr_aifc_header(g_media.aiff_refnum, channels, s.audio_rate(),
                                                  s.audio_sample_size(), type, bytes, frames);
  trace_msg("\xC3" "aifout_wr_header");
  return err;
}

OSErr aifout_wr_aifc_header(SInt16 ref, SInt16 channels, UInt32 rate, SInt16 sample_size, OSType type,
                            UInt32 bytes, UInt32 frames) {
  qt_acomp_load_settings(type);
  const ComponentDescription want{FOUR_CC("scom"), type, 0, 0, 0};
  const char* name = nullptr;
  GetComponentInfo(FindNextComponent(nullptr, &want), nullptr, &name);
  // The length is stored in a single byte, hence the limit of 255; a component without a name
  // gives 0.
  const size_t n = name ? std::min<size_t>(std::strlen(name), 255) : 0;
  // The length byte and the name together must be even: 4 letters make 5 bytes and need a pad, 3
  // letters make 4 and need none.
  const size_t pad = n % 2 == 0 ? 1 : 0;
  const size_t w = g_setting_qtac ? size_t(GetHandleSize(g_setting_qtac)) : 0;
  // The fixed 23 bytes are channels 2, frames 4, sample size 2, rate 10, type 4 and the name's
  // length byte 1. A 4-letter name gives 23 + 4 + 1 = 28.
  const UInt32 comm = UInt32(23 + n + pad);
  std::vector<uint8_t> h;
  auto u32 = [&](UInt32 v) {
    uint8_t b[4];
    bytes_put_u32be(b, v);
    h.insert(h.end(), b, b + 4);
  };
  auto u16 = [&](UInt16 v) {
    uint8_t b[2];
    bytes_put_u16be(b, v);
    h.insert(h.end(), b, b + 2);
  };
  u32(FOUR_CC("FORM"));
  // Chunks start at even offsets: an odd settings chunk is followed by a pad byte.
  const size_t wave = w ? 8 + w + (w & 1) : 0;
  // The size leaves out the 8 bytes of "FORM" and the size itself. The 63 is 4 for "AIFC", 12 for
  // FVER, 8 + 23 for COMM and 16 for the start of SSND; a 4-letter name with 1000 bytes of sound
  // and no settings gives 63 + 5 + 1000 = 1068.
  u32(UInt32(63 + n + pad + bytes + wave));
  u32(FOUR_CC("AIFC"));
  u32(FOUR_CC("FVER"));
  u32(4);
  u32(0xA2805140);
  u32(FOUR_CC("COMM"));
  u32(comm);
  u16(UInt16(channels));
  u32(frames);
  u16(UInt16(sample_size));
  // The rate is 16.16 fixed point: 44100 Hz arrives as 2890137600, and dividing as a double keeps
  // any fraction.
  const double hz = double(rate) / 65536.0;
  extended80 x80;
  dtox80(&hz, &x80);
  h.insert(h.end(), x80.bytes, x80.bytes + 10);
  u32(type);
  h.push_back(uint8_t(n));
  h.insert(h.end(), name, name + n);
  if (pad) h.push_back(0);
  if (w) {
    u32(FOUR_CC("wave"));
    u32(UInt32(w));
    h.insert(h.end(), *g_setting_qtac, *g_setting_qtac + w);
    if (w & 1) h.push_back(0);
  }
  u32(FOUR_CC("SSND"));
  // The chunk size includes the two zero words that follow, the offset and block size, before the
  // sound begins.
  u32(bytes + 8);
  u32(0);
  u32(0);
  // Both passes write from the start; after the first one the file position is left behind the
  // header, where the sound is appended.
  if (OSErr err = SetFPos(ref, fsFromStart, 0)) return err;
  return write_all(ref, h.data(), long(h.size()));
}

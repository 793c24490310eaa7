// The companion library's codec inventories over libavcodec: Video for Windows
// compressors and ACM sound codecs by their AVI four-character codes and WAVE
// format tags, each found by its encoder's codec id. A code whose encoder this
// build lacks is not reported, as a missing driver is not.
#include <cstring>
#include <string>

#include "platform/bytes.h"
#include "platform/companion/avi_lib.h"
#include "platform/companion/avi_lib_internal.h"
#include "platform/options_dialog.h"

namespace {

// Takes only literals of four characters plus the terminator; any other length does not compile.
constexpr uint32_t fcc(const char (&s)[5]) { return FOUR_CC(s); }

// Scans report codecs in this order. The last four fields are quality and data rate support, then
// the multiples that width and height must keep. Entries may share an encoder, as DIVX and XVID
// do, and then differ in code and texts only.
const avi_vcodec k_video[] = {
    {kAviNoCompression, AV_CODEC_ID_RAWVIDEO, "None", "None", false, false, 1, 1},
    {fcc("cvid"), AV_CODEC_ID_CINEPAK, "Cinepak", "Cinepak Codec", false, false, 4, 4},
    {fcc("MSVC"), AV_CODEC_ID_MSVIDEO1, "MS Video 1", "Microsoft Video 1", true, false, 4, 4},
    {fcc("CRAM"), AV_CODEC_ID_MSVIDEO1, "MS Video 1", "Microsoft Video 1 (CRAM)", true, false, 4, 4},
    {fcc("MJPG"), AV_CODEC_ID_MJPEG, "Motion JPEG", "Motion JPEG", true, true, 1, 1},
    {fcc("DIVX"), AV_CODEC_ID_MPEG4, "MPEG-4 (DivX)", "MPEG-4 Part 2 (DivX)", true, true, 1, 1},
    {fcc("XVID"), AV_CODEC_ID_MPEG4, "MPEG-4 (Xvid)", "MPEG-4 Part 2 (Xvid)", true, true, 1, 1},
    {fcc("MP42"), AV_CODEC_ID_MSMPEG4V2, "MS MPEG-4 V2", "Microsoft MPEG-4 Video Codec V2", true, true, 1, 1},
    {fcc("MP43"), AV_CODEC_ID_MSMPEG4V3, "MS MPEG-4 V3", "Microsoft MPEG-4 Video Codec V3", true, true, 1, 1},
    {fcc("WMV1"), AV_CODEC_ID_WMV1, "Windows Media Video 7", "Windows Media Video 7", true, true, 2, 1},
    {fcc("WMV2"), AV_CODEC_ID_WMV2, "Windows Media Video 8", "Windows Media Video 8", true, true, 2, 1},
    {fcc("HFYU"), AV_CODEC_ID_HUFFYUV, "Huffyuv", "Huffyuv Lossless Codec", false, false, 1, 1},
};

// 8000, 11025, 22050, 44100 Hz: MP3's rates of the ACM list.
const avi_acodec k_audio[] = {
    {1, AV_CODEC_ID_PCM_S16LE, "PCM", true, true, true, kRatesAny},
    {2, AV_CODEC_ID_ADPCM_MS, "Microsoft ADPCM", true, false, true, kRatesAny},
    {6, AV_CODEC_ID_PCM_ALAW, "CCITT A-Law", true, false, true, kRatesAny},
    {7, AV_CODEC_ID_PCM_MULAW, "CCITT u-Law", true, false, true, kRatesAny},
    {17, AV_CODEC_ID_ADPCM_IMA_WAV, "IMA ADPCM", true, false, true, kRatesAny},
    {49, AV_CODEC_ID_GSM_MS, "GSM 6.10", false, false, true, kRate8kOnly},
    {85, AV_CODEC_ID_MP3, "MPEG Layer-3", true, false, true, kRatesStandard},
};

// Clears the whole field and copies at most width - 1 bytes, so a longer text is cut and still
// ends in a zero.
void put_text(uint8_t* record, int offset, int width, const char* text) {
  std::memset(record + offset, 0, size_t(width));
  std::strncpy(reinterpret_cast<char*>(record + offset), text, size_t(width - 1));
}

// The codec's own options (null when it has none a form can show).
std::vector<options_entry> options_of(const avi_vcodec& c) {
  // A missing encoder, or one without a private option class, gives an empty list.
  const AVCodec* e = avi_vcodec_encoder(c);
  return e && e->priv_class ? options_of_class(e->priv_class) : std::vector<options_entry>{};
}

// Carries the accepted settings from AVI_vcompress_options to AVI_vcompress_options2. There is one
// for all codecs, so the next accepted dialog replaces it.
std::string g_options_answer;

}  // namespace

// Both codes for uncompressed video lead to the same entry. The result points into the static
// table, so it stays valid and is not freed.
const avi_vcodec* avi_vcodec_find(uint32_t fourcc) {
  if (fourcc == fcc("DIB ")) fourcc = kAviNoCompression;
  for (const avi_vcodec& c : k_video)
    if (c.fourcc == fourcc) return avi_vcodec_encoder(c) ? &c : nullptr;
  return nullptr;
}

// Presence is judged by the encoder for 16-bit input, also for callers that will use 8 bits.
const avi_acodec* avi_acodec_find(uint32_t tag) {
  for (const avi_acodec& c : k_audio)
    if (c.tag == tag) return avi_acodec_encoder(c, 16) ? &c : nullptr;
  return nullptr;
}

const AVCodec* avi_vcodec_encoder(const avi_vcodec& c) { return avcodec_find_encoder(c.id); }

const AVCodec* avi_acodec_encoder(const avi_acodec& c, int bits) {
  // Only PCM changes encoder with the depth, since 8-bit WAVE samples are unsigned; other tags
  // ignore `bits`.
  if (c.tag == 1 && bits == 8) return avcodec_find_encoder(AV_CODEC_ID_PCM_U8);
  return avcodec_find_encoder(c.id);
}

uint32_t avi_vcodec_tag(const avi_vcodec& c) {
  if (c.fourcc == kAviNoCompression) return 0;
  const uint32_t f = c.fourcc;  // first character in the lowest byte, as the file holds it
  // Reverses the four bytes: 'cvid', 0x63766964, becomes 0x64697663, which a little-endian write
  // puts in the file as c, v, i, d.
  return (f >> 24) | ((f >> 8) & 0xff00) | ((f << 8) & 0xff0000) | (f << 24);
}

SInt32 AVI_init() { return 1; }
SInt32 AVI_exit() { return 1; }

// The one record is refilled for each codec, so the callback must copy what it wants to keep. The
// answer is 1 even when no encoder is present and the callback never ran.
SInt32 AVI_codecs_video_scan(AVI_scan_proc callback, SInt32, uint8_t* record) {
  if (!callback || !record) return 0;
  for (const avi_vcodec& c : k_video) {
    const AVCodec* e = avi_vcodec_encoder(c);
    if (!e) continue;
    std::memset(record, 0, kAviVideoScanRecordSize);
    bytes_put_u32le(record + kAviVideoScanFourcc, c.fourcc);
    bytes_put_u32le(record + kAviVideoScanVersion, uint32_t(avcodec_version()));
    put_text(record, kAviVideoScanName, 32, c.name);
    put_text(record, kAviVideoScanDescription, 256, c.description);
    put_text(record, kAviVideoScanDriver, 256, e->name);
    bytes_put_u32le(record + kAviVideoScanDatarate, c.datarate);
    bytes_put_u32le(record + kAviVideoScanQuality, c.quality);
    bytes_put_u32le(record + kAviVideoScanMpeg4, 0);
    // The same test makes AVI_vcompress_options return 0, so a codec flagged 0 here has no dialog
    // to show.
    bytes_put_u32le(record + kAviVideoScanOptions, options_of(c).empty() ? 0 : 1);
    callback(record);
  }
  return 1;
}

SInt32 AVI_codecs_audio_scan(SInt32, AVI_scan_proc callback, uint8_t* record) {
  if (!callback || !record) return 0;
  for (const avi_acodec& c : k_audio) {
    if (!avi_acodec_encoder(c, 16)) continue;
    std::memset(record, 0, kAviAudioScanRecordSize);
    bytes_put_u32le(record + kAviAudioScanTag, c.tag);
    put_text(record, kAviAudioScanName, 48, c.name);
    // Indexed by avi_rate_kind, so the order must follow that enum: kRatesStandard, value 1, sets
    // the word at offset 52. The other rate words stay 0 from the clearing above.
    const int word[] = {kAviAudioScanRatesAny, kAviAudioScanRatesStandard, kAviAudioScanRates8k16k,
                        kAviAudioScanRate8kOnly, kAviAudioScanRateNot8k};
    bytes_put_u32le(record + word[c.rates], 1);
    callback(record);
  }
  return 1;
}

SInt32 AVI_acompress_enum_datarate(UInt32 tag, SInt32 bits, SInt32 rate_hz, SInt32 channels,
                                   AVI_datarate_proc callback, uint8_t* record) {
  const avi_acodec* c = avi_acodec_find(tag);
  if (!c || !callback || !record || rate_hz <= 0 || channels < 1 || channels > 2) return 0;
  auto found = [&](int64_t bps) {
    // Only the first eight bytes are cleared; the rest of the caller's record is left as it was.
    std::memset(record, 0, 8);
    bytes_put_u32le(record, uint32_t(bps));
    callback(record);
  };
  switch (c->tag) {
    // Uncompressed size: 44100 Hz, 16 bits, stereo gives 1411200 bits per second. Depths other
    // than 8 count as 16.
    case 1: found(int64_t(rate_hz) * (bits == 8 ? 8 : 16) * channels); break;
    case 6:
    case 7: found(int64_t(rate_hz) * 8 * channels); break;
    case 2:
    // Both ADPCM forms are counted at four bits a sample, without their block headers: 44100 Hz
    // stereo gives 352800.
    case 17: found(int64_t(rate_hz) * 4 * channels); break;
    // GSM has one rate, whatever sample rate and channels are asked for.
    case 49: found(13000); break;
    case 85: {
      // The bit rates of the MPEG version that carries the sample rate.
      static const int k_mpeg1[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
      static const int k_mpeg2[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
      const bool one = rate_hz >= 32000;
      // Below 16000 Hz the list stops at 64, so 11025 Hz yields eight rates, from 8000 to 64000
      // bits per second.
      const int top = rate_hz < 16000 ? 64 : 1 << 30;
      for (int k : one ? k_mpeg1 : k_mpeg2)
        if (k <= top) found(int64_t(k) * 1000);
      break;
    }
    // A tag added to k_audio needs its own case above, or it gets no rates and the answer 0.
    default: return 0;
  }
  return 1;
}

SInt32 AVI_vcompress_support_this_codec(UInt32 fourcc) { return avi_vcodec_find(fourcc) != nullptr; }

SInt32 AVI_vcompress_codec_check_bit_depth(UInt32 fourcc, SInt32 depth) {
  if (!avi_vcodec_find(fourcc)) return 0;
  return depth == 16 || depth == 24 || depth == 32;
}

// An unknown codec also answers 0, so support has to be checked separately. Width is tested first:
// Cinepak at 322x242 answers 2, though its height is no multiple of 4 either, and 320x242 answers
// 3.
SInt32 AVI_vcompress_codec_check_dimensions(UInt32 fourcc, SInt32 width, SInt32 height, SInt32) {
  const avi_vcodec* c = avi_vcodec_find(fourcc);
  if (!c) return 0;
  if (width <= 0 || width % c->width_multiple != 0) return 2;
  if (height <= 0 || height % c->height_multiple != 0) return 3;
  return 0;
}

SInt32 AVI_acompress_supports_stereo(UInt32 tag) {
  const avi_acodec* c = avi_acodec_find(tag);
  return c && c->stereo;
}

SInt32 AVI_acompress_supports_depth(UInt32 tag, SInt32 bits) {
  const avi_acodec* c = avi_acodec_find(tag);
  if (!c) return 0;
  return bits == 8 ? c->takes8 : bits == 16 ? c->takes16 : 0;
}

SInt32 AVI_codecs_video_preflight(SInt32*) { return 1; }

// First half of a two-step exchange: the caller learns the size here, allocates, then fetches the
// bytes with AVI_vcompress_options2. A return of 0, as when the dialog is not accepted, leaves
// both `*new_size` and the previously stored answer unchanged.
SInt32 AVI_vcompress_options(UInt32 fourcc, void* parent, const void* state, SInt32 state_size,
                             SInt32* new_size) {
  const avi_vcodec* c = avi_vcodec_find(fourcc);
  if (!c || !new_size) return 0;
  std::vector<options_entry> entries = options_of(*c);
  if (entries.empty()) return 0;
  std::string values;
  // The state need not end in a zero; its length comes from state_size alone.
  if (state && state_size > 0) values.assign(static_cast<const char*>(state), size_t(state_size));
  if (!options_valid(entries, values)) values.clear();  // a stored state of another codec
  if (!options_dialog_run(parent, std::string(c->description) + " Settings", entries, &values)) return 0;
  g_options_answer = values;
  *new_size = SInt32(g_options_answer.size());
  return 1;
}

// The buffer must hold the size last reported, as no length is passed to check against. No
// terminating zero is added, and before any accepted dialog nothing is copied but the answer is
// still 1.
SInt32 AVI_vcompress_options2(void* buffer) {
  if (!buffer) return 0;
  std::memcpy(buffer, g_options_answer.data(), g_options_answer.size());
  return 1;
}

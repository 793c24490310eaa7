// Movie export components: their registry entries, settings containers, options
// dialog and the two ways of exporting (from data procedures, from a movie).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/options_dialog.h"
#include "platform/quicktime/export_hint.h"
#include "platform/quicktime/export_internal.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/sound_qdmc.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

// The kind picks the encoder check, the defaults, the atoms written, the output plan and the
// dialog questions. A new component therefore needs a row in kComponents and a case or condition
// in each of those places.
enum class kind { wave, aiff, ulaw, dv, mpeg, mp3, bmp, png, hint };

// One exporter as the component registry sees it, plus the kind that the rest of the code switches
// on. Subtype and manufacturer together are the key: DV, BMP and PNG share a manufacturer and
// differ only in subtype.
struct component_row {
  OSType subtype, manufacturer;
  const char* name;
  OSType extension;
  UInt32 flags;
  kind k;
};

constexpr UInt32 kFiles = canMovieExportFiles;
// MovieExportFromProceduresToDataRef tests the second flag and answers badComponentType without
// it, so rows marked kFiles can be exported only from a movie.
constexpr UInt32 kProcs = canMovieExportFiles | canMovieExportFromProcedures;

const component_row kComponents[] = {
    {FOUR_CC("AIFF"), FOUR_CC("soun"), "AIFF", FOUR_CC("aif "), kProcs, kind::aiff},
    {FOUR_CC("WAVE"), FOUR_CC("soun"), "Wave", FOUR_CC("wav "), kProcs, kind::wave},
    {FOUR_CC("ULAW"), FOUR_CC("soun"), "\xB5Law", FOUR_CC("au  "), kProcs, kind::ulaw},
    {FOUR_CC("dvc!"), FOUR_CC("appl"), "DV Stream", FOUR_CC("dv  "), kProcs, kind::dv},
    {FOUR_CC("MPEG"), FOUR_CC("MPRt"), "HEURIS MPEG", FOUR_CC("mpg "), kProcs, kind::mpeg},
    {FOUR_CC("Mp3 "), FOUR_CC("soun"), "MP3", FOUR_CC("mp3 "), kFiles, kind::mp3},
    {FOUR_CC("BMPf"), FOUR_CC("appl"), "BMP", FOUR_CC("bmp "), kFiles, kind::bmp},
    {FOUR_CC("PNGf"), FOUR_CC("appl"), "PNG", FOUR_CC("png "), kFiles, kind::png},
    // Run over a finished movie by the program itself, never offered as an output.
    {FOUR_CC("MooV"), FOUR_CC("hint"), "Hinted Movie", FOUR_CC("mov "), 0, kind::hint},
};

// The encoders each component needs; a component whose encoders the library lacks
// is not registered.
bool encoders_present(kind k) {
  // The lookup goes by encoder name, not codec ID, because the plans below also name their
  // encoders. A name added to a plan should be tested here too, or the component is offered while
  // its output cannot be opened.
  auto has = [](const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; };
  switch (k) {
    case kind::wave: case kind::aiff: return has("pcm_s16le") && has("pcm_s16be");
    case kind::ulaw: return has("pcm_mulaw");
    case kind::dv: return has("dvvideo") && has("pcm_s16le");
    case kind::mpeg: return has("mpeg1video") && has("mpeg2video") && has("mp2");
    case kind::mp3: return has("libmp3lame");
    case kind::bmp: return has("bmp");
    case kind::png: return has("png");
    case kind::hint: return hint_exporter_available();
  }
  return false;
}

struct registration {
  // Runs during static initialisation, before main. The order between source files is not fixed
  // there, so RegisterComponentDescription must not depend on another file's initialiser having
  // run first. kComponents is defined earlier in this same file and is ready by then.
  registration() {
    for (const component_row& r : kComponents)
      if (encoders_present(r.k))
        RegisterComponentDescription({MovieExportType, r.subtype, r.manufacturer, r.flags, 0}, r.name);
  }
};
const registration g_registration;

const component_row* row_of(OSType subtype, OSType manufacturer) {
  for (const component_row& r : kComponents)
    if (r.subtype == subtype && r.manufacturer == manufacturer) return &r;
  return nullptr;
}

// The MPEG engine's parameter block (native order) and the MP3 settings atom.
constexpr int kMpegBlock = 0x400;
// Three 32-bit values followed by seven 16-bit ones, all big-endian: 3 * 4 + 7 * 2 = 26 bytes. The
// code uses the bit rate at offset 4, the sample rate at 8, the channel count at 12 and the
// compression level at 14.
constexpr int kMp3Atom = 26;

const SInt32 kMpegFrameRates[] = {239700, 240000, 250000, 299700, 300000};  // dec4, items 1-5
// The block stores a menu item counted from 1, so item 2 is entry 1, or 44100 Hz. Reordering the
// table changes the meaning of saved settings.
const int kMpegAudioRates[] = {32000, 44100, 48000};
// Denominators over 10000 for the MPEG-1 pixel aspect, again picked by an item counted from 1. The
// default item 12 is entry 11, which gives 10000/10950.
const int kMpegPelAspect[] = {10000, 6735, 7031, 7615, 8055, 8437, 8935, 9157, 9815, 10255, 10695, 10950, 11575, 12015};

}  // namespace

// The state of one open component. MPEG and MP3 plans are built wholly from their raw blocks
// below, while the other stream exporters use the separate fields, so a setting changed in the
// wrong place has no effect on the output.
struct export_instance {
  const component_row* row = nullptr;
  // Settings.
  int16_t width = 320, height = 240;
  OSType video_codec = FOUR_CC("raw ");
  int16_t depth = 24;
  uint32_t spatial = 0x200, temporal = 0x200;
  Fixed frame_rate = 15 << 16;
  uint32_t key_frames = 0, data_rate = 0;
  uint8_t dv_ntsc = 1, locked = 0;
  // Unsigned 16.16 fixed point. 44100 << 16 is 2890137600, which does not fit a signed 32-bit
  // number, so this must not become a Fixed.
  uint32_t rate = 44100u << 16;
  int16_t sample_size = 16, channels = 2;
  OSType sound_codec = FOUR_CC("twos");
  uint32_t sound_bit_rate = 128000;
  // Starts as zeros, and make_plan relies on that: a stream word of 0 at 0x190 means both video
  // and sound, and a 0 at 0x2f4 means no separate maximum rate.
  std::vector<uint8_t> mpeg = std::vector<uint8_t>(kMpegBlock);
  std::vector<uint8_t> mp3 = std::vector<uint8_t>(kMp3Atom);
  hint_settings hint;
  // The procedural export.
  struct source {
    OSType type;
    TimeScale scale;
    int32_t id;
    MovieExportGetPropertyUPP property;
    MovieExportGetDataUPP data;
    void* refcon;
  };
  // Kept in the order added. An export uses the first video source and the first sound source, and
  // holds pointers into this vector while it runs, so nothing may be added from inside a source's
  // callback.
  std::vector<source> sources;
  MovieProgressUPP progress = nullptr;
  long progress_refcon = 0;
};

namespace {

uint32_t le32(const std::vector<uint8_t>& b, int off) { return bytes_get_u32le(b.data() + off); }
void set_le32(std::vector<uint8_t>& b, int off, uint32_t v) { bytes_put_u32le(b.data() + off, v); }

// Changes only what differs from the member initialisers, so AIFF keeps 44100 Hz, 16-bit stereo.
// It switches on e->row, which must already be set.
void defaults(export_instance* e) {
  switch (e->row->k) {
    case kind::ulaw:
      e->rate = 22050u << 16;
      e->channels = 1;
      e->sample_size = 8;
      e->sound_codec = FOUR_CC("ulaw");
      break;
    case kind::wave: e->sound_codec = FOUR_CC("NONE"); break;
    case kind::dv:
      e->width = 720;
      e->height = 480;
      e->rate = 48000u << 16;
      break;
    case kind::mpeg: {
      // Item numbers in this block count from 1: the 4 at 0x20 selects 30000/1001 frames per
      // second and the 2 at 0x1a4 selects 44100 Hz. The fields set after it mirror the same
      // choices for the separate atoms.
      std::vector<uint8_t>& b = e->mpeg;
      set_le32(b, 0x04, 1150000);
      set_le32(b, 0x08, 352);
      set_le32(b, 0x0c, 240);
      set_le32(b, 0x10, 15);
      set_le32(b, 0x14, 3);
      set_le32(b, 0x20, 4);
      set_le32(b, 0x24, 12);
      set_le32(b, 0x5c, 224000);
      set_le32(b, 0x60, 2);
      set_le32(b, 0x64, 7);
      set_le32(b, 0x19c, 1);
      set_le32(b, 0x1a4, 2);
      e->width = 352;
      e->height = 240;
      e->frame_rate = Fixed(29.97 * 65536);
      e->sound_bit_rate = 224000;
      break;
    }
    case kind::mp3: {
      // Words fill offsets 0 to 11 and halves fill 12 to 25. The defaults are thus 256000 bits/s
      // at 44100 Hz, two channels, with compression level 9.
      const uint32_t words[3] = {1, 256000, 44100};
      for (int i = 0; i < 3; ++i) bytes_put_u32be(e->mp3.data() + 4 * i, words[i]);
      const uint16_t halves[7] = {2, 9, 1, 0, 0, 0, 1};
      for (int i = 0; i < 7; ++i) bytes_put_u16be(e->mp3.data() + 12 + 2 * i, halves[i]);
      break;
    }
    default: break;
  }
}

// The byte order of an atom in a component's settings: big-endian, but the MPEG
// engine keeps its numbers in native order apart from the sample size and format.
bool big_endian_atom(const export_instance* e, OSType type) {
  if (e->row->k != kind::mpeg) return true;
  return type == FOUR_CC("ssss") || type == FOUR_CC("ssct");
}
// The atom type is passed only to choose the byte order, so a value has to be read with the same
// type it was written with. For MPEG, a sample rate is little-endian while a sample format is
// big-endian.
uint32_t get32(const export_instance* e, OSType type, const uint8_t* p) {
  return big_endian_atom(e, type) ? bytes_get_u32be(p) : bytes_get_u32le(p);
}
uint16_t get16(const export_instance* e, OSType type, const uint8_t* p) {
  return big_endian_atom(e, type) ? bytes_get_u16be(p) : bytes_get_u16le(p);
}
void put32(const export_instance* e, OSType type, uint8_t* p, uint32_t v) {
  big_endian_atom(e, type) ? bytes_put_u32be(p, v) : bytes_put_u32le(p, v);
}
void put16(const export_instance* e, OSType type, uint8_t* p, uint16_t v) {
  big_endian_atom(e, type) ? bytes_put_u16be(p, v) : bytes_put_u16le(p, v);
}

// Says which of the two parent atoms, video and sound, write_atoms creates. What an export really
// holds is decided by make_plan, since an MPEG stream may leave one of them out.
bool has_video(kind k) { return k == kind::dv || k == kind::mpeg || k == kind::bmp || k == kind::png; }
bool has_sound(kind k) { return k != kind::bmp && k != kind::png; }

// Reads the atoms a component knows from a container into its settings.
void read_atoms(export_instance* e, QTAtomContainer c, QTAtom parent) {
  // Zero asks for the first child; each call then replaces child with its next sibling, and the
  // walk ends when none is left. Atoms missing from the container leave the current settings as
  // they were.
  QTAtom child = 0;
  while (QTNextChildAnyType(c, parent, child, &child) == noErr && child) {
    QTAtomType type = 0;
    QTGetAtomTypeAndID(c, child, &type, nullptr);
    int32_t n = 0;
    Ptr data = nullptr;
    // An atom without data of its own is a parent, so its children are read by the same rules. The
    // parent's type is not checked, and a known atom is accepted at any depth.
    if (QTGetAtomDataPtr(c, child, &n, &data) != noErr) {
      read_atoms(e, c, child);
      continue;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
    switch (type) {
      // Here and below, an atom whose size is not the expected one is skipped, which keeps the
      // reads through p inside the atom's data.
      case FOUR_CC("wdth"): if (n == 2) e->width = int16_t(get16(e, type, p)); break;
      case FOUR_CC("hegt"): if (n == 2) e->height = int16_t(get16(e, type, p)); break;
      case FOUR_CC("sptl"):
        // The compressor is at offset 0, the depth at 8 and the quality at 10, ending at 14. Bytes
        // 4 to 7 are not used, and write_atoms leaves them zero.
        if (n == 14) {
          e->video_codec = get32(e, type, p);
          e->depth = int16_t(get16(e, type, p + 8));
          e->spatial = get32(e, type, p + 10);
        }
        break;
      case FOUR_CC("tprl"):
        if (n == 12) {
          e->temporal = get32(e, type, p);
          e->frame_rate = Fixed(get32(e, type, p + 4));
          // The key frame interval is stored as 16.16 fixed point but kept as a whole number: 30 *
          // 65536 in the atom becomes 30 here. write_atoms multiplies it back.
          e->key_frames = get32(e, type, p + 8) / 65536;
        }
        break;
      case FOUR_CC("drat"): if (n == 16) e->data_rate = get32(e, type, p); break;
      case FOUR_CC("fps "): if (n == 4) e->frame_rate = Fixed(get32(e, type, p)); break;
      case FOUR_CC("dvcv"): if (n == 1) e->dv_ntsc = p[0] != 0; break;
      case FOUR_CC("lock"): if (n == 1) e->locked = p[0] != 0; break;
      case FOUR_CC("ssrt"): if (n == 4) e->rate = get32(e, type, p); break;
      case FOUR_CC("ssss"): if (n == 2) e->sample_size = int16_t(get16(e, type, p)); break;
      case FOUR_CC("sscc"): if (n == 2) e->channels = int16_t(get16(e, type, p)); break;
      case FOUR_CC("ssct"): if (n == 4) e->sound_codec = get32(e, type, p); break;
      case FOUR_CC("Tabr"): if (n == 4) e->sound_bit_rate = get32(e, type, p); break;
      case FOUR_CC("Mpei"): case FOUR_CC("Mpem"):
        // A block shorter than 0x400 bytes replaces only the front of the current one and leaves
        // the rest unchanged; a longer one is cut so that it cannot run past the vector.
        std::memcpy(e->mpeg.data(), p, size_t(std::min<int32_t>(n, kMpegBlock)));
        break;
      case FOUR_CC("mp3 "):
        if (n >= kMp3Atom) std::memcpy(e->mp3.data(), p, kMp3Atom);
        break;
      default: break;
    }
  }
}

// Inserts the atom with ID 1 at the end of the parent, so a parent holds one atom of each type.
// Null data of length 0 makes an atom ready to take children.
OSErr add(QTAtomContainer c, QTAtom parent, OSType type, const void* data, int32_t n, QTAtom* made = nullptr) {
  return QTInsertChild(c, parent, type, 1, 0, n, data, made);
}

// The first error sticks: once err is set, later steps still fill the scratch buffer but insert
// nothing, and that error is returned. The caller owns the container and disposes of it on
// failure.
OSErr write_atoms(const export_instance* e, QTAtomContainer c) {
  const kind k = e->row->k;
  OSErr err = noErr;
  uint8_t b[16];
  auto a16 = [&](QTAtom parent, OSType type, uint16_t v) {
    put16(e, type, b, v);
    if (!err) err = add(c, parent, type, b, 2);
  };
  auto a32 = [&](QTAtom parent, OSType type, uint32_t v) {
    put32(e, type, b, v);
    if (!err) err = add(c, parent, type, b, 4);
  };
  // MP3 keeps its settings in one atom at the top level, with no video or sound parent.
  if (k == kind::mp3) return add(c, 0, FOUR_CC("mp3 "), e->mp3.data(), kMp3Atom);
  if (has_video(k)) {
    QTAtom v = 0;
    err = add(c, 0, FOUR_CC("vide"), nullptr, 0, &v);
    if (k == kind::dv) {
      const uint8_t ntsc = e->dv_ntsc;
      if (!err) err = add(c, v, FOUR_CC("dvcv"), &ntsc, 1);
    } else if (k == kind::mpeg) {
      a16(v, FOUR_CC("wdth"), uint16_t(e->width));
      a16(v, FOUR_CC("hegt"), uint16_t(e->height));
      std::memset(b, 0, sizeof b);
      put32(e, FOUR_CC("tprl"), b, e->temporal);
      put32(e, FOUR_CC("tprl"), b + 4, uint32_t(e->frame_rate));
      put32(e, FOUR_CC("tprl"), b + 8, e->key_frames * 65536);
      if (!err) err = add(c, v, FOUR_CC("tprl"), b, 12);
      // Only the first four of the 16 bytes carry the rate. The buffer still holds the previous
      // atom, so it is cleared first, and the full length is written because read_atoms accepts no
      // other.
      std::memset(b, 0, sizeof b);
      put32(e, FOUR_CC("drat"), b, e->data_rate);
      if (!err) err = add(c, v, FOUR_CC("drat"), b, 16);
    } else {
      std::memset(b, 0, sizeof b);
      put32(e, FOUR_CC("sptl"), b, e->video_codec);
      put16(e, FOUR_CC("sptl"), b + 8, uint16_t(e->depth));
      put32(e, FOUR_CC("sptl"), b + 10, e->spatial);
      if (!err) err = add(c, v, FOUR_CC("sptl"), b, 14);
    }
  }
  if (has_sound(k)) {
    QTAtom s = 0;
    if (!err) err = add(c, 0, FOUR_CC("soun"), nullptr, 0, &s);
    if (k == kind::dv) {
      const uint8_t locked = e->locked;
      if (!err) err = add(c, s, FOUR_CC("lock"), &locked, 1);
      a32(s, FOUR_CC("ssrt"), e->rate);
    } else {
      a32(s, FOUR_CC("ssrt"), e->rate);
      if (k != kind::mpeg) a16(s, FOUR_CC("ssss"), uint16_t(e->sample_size));
      a16(s, FOUR_CC("sscc"), uint16_t(e->channels));
      if (k == kind::aiff || k == kind::wave) a32(s, FOUR_CC("ssct"), e->sound_codec);
      if (k == kind::mpeg) a32(s, FOUR_CC("Tabr"), e->sound_bit_rate);
    }
  }
  // The block is copied as it stands, without put32, because its numbers are already held in
  // little-endian order.
  if (k == kind::mpeg && !err) err = add(c, 0, FOUR_CC("Mpei"), e->mpeg.data(), kMpegBlock);
  return err;
}

// --- what a component writes ---

int hz_of(uint32_t fixed_rate) { return int(fixed_rate >> 16); }

// What export_writer is asked to produce. The v and a formats count only when video or audio is
// set, and make_plan may fill one of them in regardless: the MPEG case always fills both.
struct plan {
  const char* muxer = nullptr;
  bool video = false, audio = false;
  export_video_format v;
  export_audio_format a;
};

// Snaps rates close to 29.97 and 23.976 to their exact fractions, since the fixed-point form is
// only near them: 29.97 * 65536 is stored as 1964113. Zero or negative gives 15 frames per second,
// and other rates become the nearest fraction with terms up to 100000.
AVRational fps_of(Fixed rate) {
  const double f = rate / 65536.0;
  if (std::fabs(f - 29.97) < 0.01) return {30000, 1001};
  if (std::fabs(f - 23.976) < 0.01) return {24000, 1001};
  if (f <= 0) return {15, 1};
  return av_d2q(f, 100000);
}

// The comparison is strict, so a tie keeps the earlier entry: 40 lies 8 away from both 32 and 48
// and gives the index of 32. The table needs at least one entry.
int nearest_index(const int* table, int n, int value) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (std::abs(table[i] - value) < std::abs(table[best] - value)) best = i;
  return best;
}

// The sound format of a sound-only or DV component; cantFindHandler for a sound
// compressor neither the library nor the platform has an encoder for.
OSErr sound_plan(const export_instance* e, plan* p) {
  const kind k = e->row->k;
  p->audio = true;
  p->a.rate = std::max(hz_of(e->rate), 1);
  p->a.channels = std::clamp<int>(e->channels, 1, 2);
  // Anything other than 8 counts as 16-bit, so unusual sizes from settings or a source still
  // select an encoder.
  const bool eight = e->sample_size == 8;
  switch (k) {
    case kind::wave:
      p->muxer = "wav";
      p->a.encoder = eight ? "pcm_u8" : "pcm_s16le";
      p->a.sample_fmt = eight ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
      return noErr;
    case kind::ulaw:
      p->muxer = "au";
      p->a.encoder = "pcm_mulaw";
      p->a.sample_fmt = AV_SAMPLE_FMT_S16;
      return noErr;
    case kind::aiff:
      p->muxer = "aiff";
      switch (e->sound_codec) {
        case FOUR_CC("NONE"): case FOUR_CC("twos"): case FOUR_CC("raw "):
          p->a.encoder = eight ? "pcm_s8" : "pcm_s16be";
          // The sample format is what the encoder takes in, not what it writes: pcm_s8 is fed
          // unsigned bytes and changes the sign itself.
          p->a.sample_fmt = eight ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
          return noErr;
        case FOUR_CC("ima4"):
          p->a.encoder = "adpcm_ima_qt";
          p->a.sample_fmt = AV_SAMPLE_FMT_S16P;
          return noErr;
        case FOUR_CC("ulaw"): p->a.encoder = "pcm_mulaw"; p->a.sample_fmt = AV_SAMPLE_FMT_S16; return noErr;
        case FOUR_CC("alaw"): p->a.encoder = "pcm_alaw"; p->a.sample_fmt = AV_SAMPLE_FMT_S16; return noErr;
        case FOUR_CC("QDMC"): {
          // QDMC has no library encoder here, so own_codec is set and encoder is left alone. The
          // bit rate is clamped before the check, which makes sure that the rate tested is the
          // rate used.
          const uint32_t bits = std::clamp<uint32_t>(e->sound_bit_rate, 4000, 128000);
          if (!qdmc_config_usable(qdmc_config_for(p->a.channels, uint32_t(p->a.rate), bits))) return cantFindHandler;
          p->a.own_codec = FOUR_CC("QDMC");
          p->a.bit_rate = bits;
          p->a.sample_fmt = AV_SAMPLE_FMT_S16;
          return noErr;
        }
        default: return cantFindHandler;
      }
    case kind::dv:
      // The DV muxer takes two channels of 16-bit sound; NTSC only at 48 kHz.
      p->a.channels = 2;
      p->a.encoder = "pcm_s16le";
      p->a.sample_fmt = AV_SAMPLE_FMT_S16;
      // With PAL, 32000 and 44100 Hz pass through and any other rate becomes 48000. With NTSC,
      // 44100 becomes 48000 as well.
      if (e->dv_ntsc || (p->a.rate != 32000 && p->a.rate != 44100)) p->a.rate = 48000;
      return noErr;
    default: return paramErr;
  }
}

// Turns the settings into encoder terms without changing the instance. Out-of-range numbers are
// mostly clamped rather than refused, because settings come from containers that read_atoms does
// not range-check. It returns paramErr for the hint exporter, whose callers branch off before this
// point.
OSErr make_plan(const export_instance* e, plan* p) {
  const kind k = e->row->k;
  switch (k) {
    case kind::wave: case kind::aiff: case kind::ulaw: return sound_plan(e, p);
    case kind::dv: {
      p->muxer = "dv";
      p->video = true;
      p->v.encoder = "dvvideo";
      p->v.width = 720;
      p->v.height = e->dv_ntsc ? 480 : 576;
      p->v.fps_num = e->dv_ntsc ? 30000 : 25;
      p->v.fps_den = e->dv_ntsc ? 1001 : 1;
      p->v.pix_fmt = e->dv_ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
      return sound_plan(e, p);
    }
    case kind::mpeg: {
      // Every MPEG value below comes from this block. Width, frame rate and sound fields set from
      // separate atoms play no part, so a change to the output must be made in the block.
      const std::vector<uint8_t>& b = e->mpeg;
      const bool mpeg2 = le32(b, 0x19c) == 2;
      const uint32_t stream = le32(b, 0x190);  // 1 video only, 2 sound only, else both
      p->video = stream != 2;
      p->audio = stream != 1;
      // The default block has stream 0 and version 1 and so gives "mpeg", a program stream with
      // both kinds. A single kind is written as a bare elementary stream.
      p->muxer = stream == 1 ? (mpeg2 ? "mpeg2video" : "mpeg1video") : stream == 2 ? "mp2" : mpeg2 ? "vob" : "mpeg";
      p->v.encoder = mpeg2 ? "mpeg2video" : "mpeg1video";
      // 4:2:0 chroma is halved in both directions, so the low bit is cleared to keep the size
      // even: 353 becomes 352. Both clamp limits are even, so the result stays within them.
      p->v.width = int(std::clamp<uint32_t>(le32(b, 0x08), 16, 4094)) & ~1;
      p->v.height = int(std::clamp<uint32_t>(le32(b, 0x0c), 16, 4094)) & ~1;
      const uint32_t item = std::clamp<uint32_t>(le32(b, 0x20), 1, 5);
      const AVRational rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}};
      p->v.fps_num = rates[item - 1].num;
      p->v.fps_den = rates[item - 1].den;
      p->v.pix_fmt = AV_PIX_FMT_YUV420P;
      p->v.bit_rate = std::clamp<int64_t>(le32(b, 0x04), 64000, 40000000);
      // A maximum below the average would contradict it, so the larger of the two is used.
      if (le32(b, 0x2f4) == 2) p->v.max_rate = std::max<int64_t>(p->v.bit_rate, le32(b, 0x2fc));
      p->v.gop = int(std::clamp<uint32_t>(le32(b, 0x10), 1, 300));
      // The block holds the distance between reference frames, one more than the B-frames between
      // them: the default 3 gives 2, and 1 gives none.
      p->v.max_b_frames = int(std::clamp<uint32_t>(le32(b, 0x14), 1, 3)) - 1;
      const uint32_t aspect = le32(b, 0x24);
      if (mpeg2) {
        // Display aspect items: square pixels, 4:3, 16:9, 2.21:1.
        const AVRational dar[] = {{0, 1}, {4, 3}, {16, 9}, {221, 100}};
        const AVRational d = dar[std::clamp<uint32_t>(aspect, 1, 4) - 1];
        // Pixel aspect is display aspect divided by frame shape. For 4:3 at 720 x 480 this is (4 *
        // 480) / (3 * 720) = 1920/2160, reduced to 8/9. The products are 64-bit, and the
        // square-pixel item has numerator 0, which leaves the format's own aspect in place.
        if (d.num > 0) av_reduce(&p->v.sar_num, &p->v.sar_den, int64_t(d.num) * p->v.height,
                                 int64_t(d.den) * p->v.width, 1 << 16);
      } else {
        p->v.sar_num = 10000;
        p->v.sar_den = kMpegPelAspect[std::clamp<uint32_t>(aspect, 1, 14) - 1];
      }
      p->a.encoder = "mp2";
      p->a.sample_fmt = AV_SAMPLE_FMT_S16;
      p->a.rate = kMpegAudioRates[std::clamp<uint32_t>(le32(b, 0x1a4), 1, 3) - 1];
      p->a.channels = le32(b, 0x60) == 1 ? 1 : 2;
      // Layer II: 32 to 384 kbit/s, mono at most 192.
      const int kbps[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
      // The default 224000 becomes 224 and finds index 10. For mono the index is capped at 9,
      // which is 192 kbit/s.
      int i = nearest_index(kbps, 14, int(le32(b, 0x5c) / 1000));
      if (p->a.channels == 1) i = std::min(i, 9);
      p->a.bit_rate = kbps[i] * 1000;
      return noErr;
    }
    case kind::mp3: {
      const uint8_t* m = e->mp3.data();
      p->muxer = "mp3";
      p->audio = true;
      p->a.encoder = "libmp3lame";
      p->a.sample_fmt = AV_SAMPLE_FMT_S16P;
      const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
      // The encoder takes only these rates, so others move to the closest one: 40000 is 4100 from
      // 44100 and 8000 from 32000, and becomes 44100.
      p->a.rate = rates[nearest_index(rates, 9, int(bytes_get_u32be(m + 8)))];
      p->a.channels = bytes_get_u16be(m + 12) == 1 ? 1 : 2;
      p->a.bit_rate = std::clamp<int64_t>(bytes_get_u32be(m + 4), 8000, 320000);
      p->a.compression_level = std::min<int>(bytes_get_u16be(m + 14), 9);
      return noErr;
    }
    case kind::bmp: case kind::png: {
      p->video = true;
      p->v.encoder = k == kind::bmp ? "bmp" : "png";
      // This size serves as a starting value; MovieExportToFile replaces it with the movie's box
      // when it draws a picture.
      p->v.width = e->width;
      p->v.height = e->height;
      p->v.fps_num = 1;
      switch (e->depth) {
        // Depth 40 is QuickTime's number for 256 grays, 8 bits plus 32, and not a count of bits
        // per pixel.
        case 40: p->v.pix_fmt = AV_PIX_FMT_GRAY8; break;
        case 8: p->v.pix_fmt = k == kind::bmp ? AV_PIX_FMT_RGB8 : AV_PIX_FMT_PAL8; break;
        case 4: p->v.pix_fmt = k == kind::bmp ? AV_PIX_FMT_RGB4_BYTE : AV_PIX_FMT_PAL8; break;
        case 32: p->v.pix_fmt = k == kind::bmp ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA; break;
        default: p->v.pix_fmt = k == kind::bmp ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24; break;
      }
      // PNG is written without a palette, so depths 4 and 8 end up as 24-bit colour. BMP keeps the
      // fixed-palette formats chosen above.
      if (k == kind::png && p->v.pix_fmt == AV_PIX_FMT_PAL8) p->v.pix_fmt = AV_PIX_FMT_RGB24;
      return noErr;
    }
    case kind::hint: break;  // writes movies, not streams
  }
  return paramErr;
}

// Reports a fraction from 0 to 1 as fixed point, so 0.5 is sent as 32768, and clamps it because
// the time reached may pass the stated duration. Any nonzero answer from the procedure becomes
// progressProcAborted, which the export loops treat like any other error. With no procedure set,
// nothing is reported.
OSErr progress(export_instance* e, double done) {
  if (!e->progress) return noErr;
  const Fixed percent = Fixed(std::clamp(done, 0.0, 1.0) * 65536.0);
  return e->progress(nullptr, movieProgressUpdatePercent, progressOpExportMovie, percent, e->progress_refcon)
             ? OSErr(progressProcAborted)
             : OSErr(noErr);
}

// --- options dialog ---

// The options of a component, described from what its encoders take.
std::vector<option_desc> describe_options(const export_instance* e, plan* p) {
  // Each option's key is the link to apply_options, which must know the same key and expect the
  // same units. Rates are therefore offered in whole Hz here and turned into fixed point there.
  std::vector<option_desc> out;
  const kind k = e->row->k;
  auto choice = [&](const char* key, const char* name, const char* help, int64_t value,
                    std::vector<std::pair<std::string, int64_t>> items) {
    option_desc d;
    d.key = key;
    d.name = name;
    d.help = help;
    d.type = option_desc::choice;
    d.value = d.default_value = value;
    d.choices = std::move(items);
    out.push_back(d);
  };
  if (p->audio && k != kind::mpeg && k != kind::mp3 && k != kind::dv) {
    std::vector<std::pair<std::string, int64_t>> rates;
    // A plan that uses its own codec, or that failed, has no encoder name. PCM then stands in,
    // just to find a list of rates, and an encoder that lists none gets the common ones.
    const AVCodec* c = avcodec_find_encoder_by_name(p->a.encoder ? p->a.encoder : "pcm_s16le");
    const int common[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    const int* list = c && c->supported_samplerates ? c->supported_samplerates : nullptr;
    if (list)
      for (; *list; ++list) rates.push_back({std::to_string(*list) + " Hz", *list});
    else
      for (int r : common) rates.push_back({std::to_string(r) + " Hz", r});
    choice("rate", "Sample rate", "Samples per second of the sound", hz_of(e->rate), rates);
    choice("channels", "Channels", "Mono or stereo", e->channels, {{"Mono", 1}, {"Stereo", 2}});
    if (k != kind::ulaw)
      choice("size", "Sample size", "Bits per sample", e->sample_size, {{"8 bits", 8}, {"16 bits", 16}});
  }
  if (k == kind::dv) {
    choice("standard", "Video format", "The DV frame size and rate", e->dv_ntsc,
           {{"PAL (720 x 576, 25 fps)", 0}, {"NTSC (720 x 480, 29.97 fps)", 1}});
    choice("lock", "Locked audio", "Sound locked to the video clock", e->locked, {{"Off", 0}, {"On", 1}});
  }
  if (k == kind::mp3) {
    const uint8_t* m = e->mp3.data();
    std::vector<std::pair<std::string, int64_t>> rates;
    const AVCodec* c = avcodec_find_encoder_by_name("libmp3lame");
    // The library ends this list with a zero. If the encoder or its list is absent, the loop does
    // not run and the choice has no items.
    for (const int* r = c ? c->supported_samplerates : nullptr; r && *r; ++r)
      rates.push_back({std::to_string(*r) + " Hz", *r});
    choice("rate", "Sample rate", "Samples per second of the sound", bytes_get_u32be(m + 8), rates);
    choice("channels", "Channels", "Mono or stereo", bytes_get_u16be(m + 12), {{"Mono", 1}, {"Stereo", 2}});
    option_desc d;
    d.key = "bitrate";
    d.name = "Bit rate (bits/s)";
    d.help = "Average bits per second of the compressed sound";
    d.type = option_desc::integer;
    d.min = 8000;
    d.max = 320000;
    d.value = d.default_value = bytes_get_u32be(m + 4);
    out.push_back(d);
  }
  if (k == kind::bmp || k == kind::png) {
    choice("depth", "Colors", "Bits per pixel of the picture", e->depth,
           {{"256 Grays", 40}, {"16 Colors", 4}, {"256 Colors", 8}, {"Millions of Colors", 24}});
  }
  if (k == kind::mpeg) {
    // The offsets 0x19c and 0x190 hold the same numbers that make_plan tests, so the item values
    // here are stored without translation.
    choice("version", "MPEG version", "MPEG-1 or MPEG-2 video", le32(e->mpeg, 0x19c), {{"MPEG-1", 1}, {"MPEG-2", 2}});
    choice("stream", "Stream", "What the file holds", le32(e->mpeg, 0x190),
           {{"System (video and audio)", 0}, {"Video only", 1}, {"Audio only", 2}});
  }
  return out;
}

void apply_options(export_instance* e, const std::vector<option_desc>& opts) {
  for (const option_desc& o : opts) {
    const kind k = e->row->k;
    // MP3 shares the keys "rate" and "channels" with the other components but keeps them in its
    // own atom, with the rate in plain Hz. The continue stops them from also being written to the
    // general fields.
    if (k == kind::mp3) {
      uint8_t* m = e->mp3.data();
      if (o.key == "rate") bytes_put_u32be(m + 8, uint32_t(o.value));
      if (o.key == "channels") bytes_put_u16be(m + 12, uint16_t(o.value));
      if (o.key == "bitrate") bytes_put_u32be(m + 4, uint32_t(o.value));
      continue;
    }
    if (o.key == "rate") e->rate = uint32_t(o.value) << 16;
    if (o.key == "channels") e->channels = int16_t(o.value);
    if (o.key == "size") e->sample_size = int16_t(o.value);
    if (o.key == "standard") e->dv_ntsc = o.value != 0;
    if (o.key == "lock") e->locked = o.value != 0;
    if (o.key == "depth") e->depth = int16_t(o.value);
    if (o.key == "version") set_le32(e->mpeg, 0x19c, uint32_t(o.value));
    if (o.key == "stream") set_le32(e->mpeg, 0x190, uint32_t(o.value));
  }
}

// --- reading a movie for the direct export ---

Track first_track(Movie m, OSType type) {
  // Track indexes count from 1. Disabled tracks and tracks without media are passed over, so null
  // can come back even for a movie that has a track of this type.
  for (int32_t i = 1; i <= GetMovieTrackCount(m); ++i) {
    Track t = GetMovieIndTrack(m, i);
    Media md = GetTrackMedia(t);
    OSType mt = 0;
    if (!md || !GetTrackEnabled(t)) continue;
    GetMediaHandlerDescription(md, &mt, nullptr, nullptr);
    if (mt == type) return t;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<export_instance> export_instance_make(const ComponentDescription& cd) {
  // An unknown pair of subtype and manufacturer gives a null instance, so everything holding an
  // instance may rely on row being set.
  const component_row* row = row_of(cd.componentSubType, cd.componentManufacturer);
  if (!row) return nullptr;
  auto e = std::make_shared<export_instance>();
  e->row = row;
  defaults(e.get());
  return e;
}

OSErr MovieExportGetSettingsAsAtomContainer(MovieExportComponent ci, QTAtomContainer* settings) {
  export_instance* e = component_exporter(ci);
  if (!e || !settings) return paramErr;
  *settings = nullptr;
  QTAtomContainer c = nullptr;
  if (OSErr err = QTNewAtomContainer(&c)) return err;
  // The container is handed to the caller, who must dispose of it, only once it is complete. On an
  // error it is disposed of here and *settings stays null.
  if (OSErr err = e->row->k == kind::hint ? hint_settings_write(e->hint, c) : write_atoms(e, c)) {
    QTDisposeAtomContainer(c);
    return err;
  }
  *settings = c;
  return noErr;
}

OSErr MovieExportSetSettingsFromAtomContainer(MovieExportComponent ci, QTAtomContainer settings) {
  export_instance* e = component_exporter(ci);
  if (!e || !settings) return paramErr;
  if (e->row->k == kind::hint) {
    hint_settings_read(&e->hint, settings);
    return noErr;
  }
  read_atoms(e, settings, kParentAtomIsContainer);
  return noErr;
}

OSErr MovieExportGetFileNameExtension(MovieExportComponent ci, OSType* extension) {
  export_instance* e = component_exporter(ci);
  if (!e || !extension) return paramErr;
  *extension = e->row->extension;
  return noErr;
}

OSErr MovieExportDoUserDialog(MovieExportComponent ci, Movie, Track, TimeValue, TimeValue, Boolean* canceled) {
  export_instance* e = component_exporter(ci);
  if (!e) return paramErr;
  // Cancelling is not an error: the result is noErr and *canceled is 1. The settings are untouched
  // then, because the answers are applied only after the dialog is accepted.
  if (canceled) *canceled = 0;
  if (e->row->k == kind::hint) {
    if (!hint_options_dialog(&e->hint) && canceled) *canceled = 1;
    return noErr;
  }
  plan p;
  // The result is ignored on purpose of the dialog: sound_plan sets audio before it can refuse a
  // compressor, so the sound questions still appear and the user can go on.
  make_plan(e, &p);
  std::vector<option_desc> opts = describe_options(e, &p);
  if (!options_dialog_run(std::string(e->row->name) + " Export Settings", &opts)) {
    if (canceled) *canceled = 1;
    return noErr;
  }
  apply_options(e, opts);
  return noErr;
}

OSErr MovieExportSetProgressProc(MovieExportComponent ci, MovieProgressUPP proc, long refcon) {
  export_instance* e = component_exporter(ci);
  if (!e) return paramErr;
  e->progress = proc;
  e->progress_refcon = refcon;
  return noErr;
}

OSErr MovieExportAddDataSource(MovieExportComponent ci, OSType trackType, TimeScale scale, int32_t* trackID,
                               MovieExportGetPropertyUPP getPropertyProc, MovieExportGetDataUPP getDataProc,
                               void* refCon) {
  export_instance* e = component_exporter(ci);
  if (!e || !getDataProc || scale <= 0 || (trackType != VideoMediaType && trackType != SoundMediaType))
    return paramErr;
  // IDs count from 1 in the order added, and the same ID is passed back to the source's
  // procedures. The property procedure may be null, and is tested before each use; the data
  // procedure is required.
  const int32_t id = int32_t(e->sources.size()) + 1;
  e->sources.push_back({trackType, scale, id, getPropertyProc, getDataProc, refCon});
  if (trackID) *trackID = id;
  return noErr;
}

OSErr MovieExportFromProceduresToDataRef(MovieExportComponent ci, Handle dataRef, OSType dataRefType) {
  export_instance* e = component_exporter(ci);
  if (!e || !dataRef || dataRefType != AliasDataHandlerSubType) return paramErr;
  if (!(e->row->flags & canMovieExportFromProcedures)) return badComponentType;
  std::string path;
  if (OSErr err = alias_target_path(AliasHandle(dataRef), &path)) return err;
  const export_instance::source* vs = nullptr;
  const export_instance::source* as = nullptr;
  for (const auto& s : e->sources) {
    if (s.type == VideoMediaType && !vs) vs = &s;
    if (s.type == SoundMediaType && !as) as = &s;
  }
  // A sound file takes its format from what its source says it delivers.
  const kind k = e->row->k;
  // This has to come before make_plan, which reads these settings. A refused request or a zero
  // answer keeps the current value. The answers are stored in the instance, so they remain its
  // settings after the export.
  if (as && as->property && (k == kind::wave || k == kind::aiff || k == kind::ulaw)) {
    uint32_t rate = 0;
    int16_t n = 0;
    OSType codec = 0;
    if (as->property(as->refcon, as->id, scSoundSampleRateType, &rate) == noErr && rate) e->rate = rate;
    if (as->property(as->refcon, as->id, scSoundChannelCountType, &n) == noErr && n > 0) e->channels = n;
    if (k != kind::ulaw && as->property(as->refcon, as->id, scSoundSampleSizeType, &n) == noErr && n > 0)
      e->sample_size = n;
    if (k == kind::aiff && as->property(as->refcon, as->id, scSoundCompressionType, &codec) == noErr && codec)
      e->sound_codec = codec;
    // A compressor with a bit rate to choose (QDesign Music) takes the source's.
    uint32_t bits = 0;
    if (k == kind::aiff && as->property(as->refcon, as->id, scSoundBitRateType, &bits) == noErr && bits)
      e->sound_bit_rate = bits;
  }
  plan p;
  if (OSErr err = make_plan(e, &p)) return err;
  // A source the plan has no stream for is dropped, such as a sound source when MPEG is set to
  // video only. The reverse is also allowed: a missing source just means that stream is not
  // opened.
  if (!p.video) vs = nullptr;
  if (!p.audio) as = nullptr;
  if (!vs && !as) return invalidMovie;
  // The duration, when a source tells it, gives the progress.
  double seconds = 0;
  // Takes the longest duration given. If no source tells one, seconds stays 0 and the progress
  // procedure is not called.
  for (const auto* s : {vs, as}) {
    TimeRecord d{};
    if (s && s->property && s->property(s->refcon, s->id, movieExportDuration, &d) == noErr && d.scale > 0)
      seconds = std::max(seconds, double(d.value) / d.scale);
  }
  // MPEG and DV frame rates are fixed; the others take the video source's.
  if (vs && e->row->k != kind::mpeg && e->row->k != kind::dv) {
    uint8_t t[12] = {};
    if (vs->property && vs->property(vs->refcon, vs->id, scTemporalSettingsType, t) == noErr) {
      Fixed f = 0;
      std::memcpy(&f, t + 4, 4);
      if (f > 0) {
        const AVRational r = fps_of(f);
        p.v.fps_num = r.num;
        p.v.fps_den = r.den;
      }
    }
  }
  export_writer w;
  if (OSErr err = w.open(path, p.muxer, vs ? &p.v : nullptr, as ? &p.a : nullptr)) return err;
  int64_t frame = 0, second = 0;
  bool vdone = !vs, adone = !as;
  const double fps = double(p.v.fps_num) / p.v.fps_den;
  while (!vdone || !adone) {
    const double vt = double(frame) / fps, at = double(second);
    // Takes whichever stream is behind, with video first on a tie. At 25 frames per second that is
    // frame 0, the sound of second 0, frames 1 to 25, then the sound of second 1. Once one stream
    // has ended, the other runs on alone.
    const bool take_video = !vdone && (adone || vt <= at);
    const export_instance::source& s = take_video ? *vs : *as;
    MovieExportGetDataParams q{};
    q.recordSize = sizeof q;
    q.trackID = s.id;
    q.sourceTimeScale = s.scale;
    // The time is worked out from the frame number each time, so rounding does not build up. At
    // 30000/1001 frames per second and a scale of 600, frame 1 is at 20.02 and asks for 20, while
    // frame 100 asks for 2002.
    q.requestedTime = take_video ? TimeValue(std::llround(double(frame) * s.scale / fps)) : TimeValue(second * s.scale);
    OSErr err = s.data(s.refcon, &q);
    // The end of one source finishes only its own stream. Any other error drops the output and
    // goes back to the caller unchanged.
    if (err == eofErr) {
      (take_video ? vdone : adone) = true;
      err = noErr;
    } else if (err) {
      w.abort();
      return err;
    } else if (take_video) {
      ImageDescription* d = q.desc ? reinterpret_cast<ImageDescription*>(*q.desc) : nullptr;
      // The rows the description promises must lie inside the data handed over.
      if (!d || d->height <= 0 || d->width <= 0 || (d->depth != 16 && d->depth != 32) ||
          q.dataSize / d->height < int32_t(d->width) * (d->depth / 8))
        err = paramErr;
      else err = w.video(reinterpret_cast<const uint8_t*>(q.dataPtr), d->width, d->height,
                         q.dataSize / d->height, d->depth);
      ++frame;
    } else {
      SoundDescription* d = q.desc ? reinterpret_cast<SoundDescription*>(*q.desc) : nullptr;
      // Samples are passed on as 16-bit integers, so any other size is refused. The rate and
      // channel count come from the description that arrives with the data, not from the plan.
      if (!d || d->numChannels < 1 || d->sampleSize != 16) err = paramErr;
      else err = w.audio(reinterpret_cast<const int16_t*>(q.dataPtr), q.actualSampleCount, d->numChannels,
                         hz_of(d->sampleRate));
      ++second;
    }
    if (!err && seconds > 0) err = progress(e, std::max(vdone ? 0 : vt, adone ? 0 : at) / seconds);
    if (err) {
      w.abort();
      return err;
    }
  }
  return w.finish();
}

OSErr MovieExportToFile(MovieExportComponent ci, const FSSpec* theFile, Movie theMovie, Track onlyThisTrack,
                        TimeValue startTime, TimeValue duration) {
  export_instance* e = component_exporter(ci);
  if (!e || !theFile || !theMovie) return paramErr;
  // Hinting rewrites a whole movie and has no encoder plan, so it leaves before make_plan, which
  // would refuse it.
  if (e->row->k == kind::hint) return hint_export_movie(e->hint, theFile, theMovie, e->progress, e->progress_refcon);
  const TimeScale scale = GetMovieTimeScale(theMovie);
  if (scale <= 0 || startTime < 0 || duration < 0) return invalidTime;
  plan p;
  if (OSErr err = make_plan(e, &p)) return err;
  Track video = p.video ? (onlyThisTrack ? onlyThisTrack : first_track(theMovie, VideoMediaType)) : nullptr;
  Track sound = p.audio ? (onlyThisTrack ? onlyThisTrack : first_track(theMovie, SoundMediaType)) : nullptr;
  if (video && !GetTrackMedia(video)) video = nullptr;
  if (sound && !GetTrackMedia(sound)) sound = nullptr;
  if (!video && !sound) return invalidMovie;
  const bool still = e->row->k == kind::bmp || e->row->k == kind::png;
  // A picture takes the size of the movie's box in place of the size in the settings. The lower
  // limit of 1 keeps an empty box from giving a zero-sized buffer.
  if (still && video) {
    Rect box{};
    GetMovieBox(theMovie, &box);
    p.v.width = std::max(box.right - box.left, 1);
    p.v.height = std::max(box.bottom - box.top, 1);
  }
  export_writer w;
  // Still images are opened without a container name, since their plan has no muxer.
  if (OSErr err = w.open(fspath_of(*theFile), still ? nullptr : p.muxer, video ? &p.v : nullptr,
                         sound ? &p.a : nullptr))
    return err;
  const double seconds = double(duration) / scale;
  const double fps = double(p.v.fps_num) / p.v.fps_den;
  std::vector<uint8_t> pixels;
  Media media = sound ? GetTrackMedia(sound) : nullptr;
  // The media's time scale is used as its sample rate, so one unit is one sample. Without a
  // positive scale the sound counts as finished before it starts.
  const TimeScale rate = media ? GetMediaTimeScale(media) : 0;
  int64_t frame = 0, second = 0;
  bool vdone = !video, adone = !sound || rate <= 0;
  while (!vdone || !adone) {
    const double vt = double(frame) / fps, at = double(second);
    OSErr err = noErr;
    if (!vdone && (adone || vt <= at)) {
      // Video stops at the requested duration, but a still always draws its first frame, even when
      // the duration is 0 and 0 >= 0 would end it at once.
      if (vt >= seconds && !(still && frame == 0)) {
        vdone = true;
        continue;
      }
      const argb_surface s{nullptr, p.v.width, p.v.height, p.v.width * 4};
      // Refilled for every frame with opaque white, so that parts the movie does not paint show
      // white and not the frame before. The pointer is taken after this call because assign may
      // move the storage.
      pixels.assign(size_t(s.row_bytes) * size_t(s.height), 0xff);
      argb_surface dst = s;
      dst.pixels = pixels.data();
      err = movie_draw_frame(theMovie, startTime + TimeValue(std::llround(vt * scale)), dst);
      if (!err) err = w.video(pixels.data(), dst.width, dst.height, dst.row_bytes, 32);
      ++frame;
      if (still) vdone = true;
    } else {
      // The last piece is cut to what remains: with a duration of 2.5 seconds, the pass at second
      // 2 reads half a second, or 22050 samples at 44100 Hz, and the next pass finds nothing left.
      const double left = seconds - at;
      if (left <= 0) {
        adone = true;
        continue;
      }
      // Converts the position to samples. With a movie scale of 600, a start of 1200 and second 1,
      // this is (2 + 1) * 44100 = 132300.
      const int64_t first = std::llround((double(startTime) / scale + at) * rate);
      const int64_t n = std::llround(std::min(1.0, left) * rate);
      std::vector<int16_t> pcm;
      int channels = 0;
      err = media_read_pcm16(media, first, n, &pcm, &channels);
      // The vector holds interleaved samples, so its size is divided by the channel count to get
      // sample frames. A read that reports no channels writes nothing, and the loop moves on to
      // the next second.
      if (!err && channels > 0) err = w.audio(pcm.data(), int(pcm.size() / size_t(channels)), channels, rate);
      ++second;
    }
    // Progress follows the stream that is further along among those still running. A cancel
    // arrives here as an error, and the writer is then aborted rather than finished.
    if (!err && seconds > 0) err = progress(e, std::max(vdone ? 0 : vt, adone ? 0 : at) / seconds);
    if (err) {
      w.abort();
      return err;
    }
  }
  return w.finish();
}

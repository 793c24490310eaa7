// A setting carried into an exporter's settings atoms and back, the MPEG engine's
// parameter block and the MP3 settings atom.
#include <algorithm>
#include <cstring>
#include <string>

#include "backends/quicktime/export/qt_export.h"
#include "backends/quicktime/export/qtx_mpeg.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/quicktime/export.h"
#include "platform/toolbox/gestalt.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/util/dec4.h"

namespace {

// Carries values between a setting record and an exporter's settings atoms, using one recursive
// walk for both directions. The walk visits the atoms already in the container and overwrites
// their data in place, so a value with no atom to hold it is not sent. Byte order is chosen atom
// by atom, from the QuickTime version, a 'vers' atom met on the way and whether the exporter is
// the MPEG engine. That engine's block and the MP3 atom have routines of their own, which the walk
// calls. qt_export_apply_settings obtains a container, walks it and, except for WAVE, hands it to
// the exporter.
bool qt4() {
  SInt32 v = 0;
  return Gestalt(FOUR_CC("qtim"), &v) == noErr && UInt32(v) >= 0x04000000u;
}

// The order a walk level starts in: big-endian under QuickTime 4 except for the MPEG
// engine, which keeps native order.
bool level_big(const setting_record* s) { return qt4() && !qt_export_is_mpeg(s); }

// Fixes the byte order once, so that a case of the walk picks one of these objects and need not
// test the order at each access.
struct order {
  bool big;
  uint16_t get16(const uint8_t* p) const { return big ? bytes_get_u16be(p) : bytes_get_u16le(p); }
  uint32_t get32(const uint8_t* p) const { return big ? bytes_get_u32be(p) : bytes_get_u32le(p); }
  void put16(uint8_t* p, uint16_t v) const { big ? bytes_put_u16be(p, v) : bytes_put_u16le(p, v); }
  void put32(uint8_t* p, uint32_t v) const { big ? bytes_put_u32be(p, v) : bytes_put_u32le(p, v); }
};

// The setting keeps frame rates in ten-thousandths, the atoms as 16.16. 299700 (29.97) becomes
// 1964113 with the fraction cut off; going back gives 299699.86, and the added 0.5 is what
// restores 299700.
Fixed fps_fixed(SInt32 dec4) { return Fixed(double(dec4) / 10000.0 * 65536.0); }
SInt32 fps_dec4(Fixed f) { return SInt32(double(f) / 65536.0 * 10000.0 + 0.5); }

// The sizes the known atoms must have (0: any).
int expected_size(OSType type) {
  // A case of the walk that touches data at fixed offsets relies on an entry here or on its own
  // length test, as 'Mpem' and 'mp3 ' have.
  switch (type) {
    case FOUR_CC("wdth"): case FOUR_CC("hegt"): case FOUR_CC("ssss"): case FOUR_CC("sscc"): return 2;
    case FOUR_CC("sptl"): return 14;
    case FOUR_CC("tprl"): return 12;
    case FOUR_CC("drat"): case FOUR_CC("dura"): return 16;
    case FOUR_CC("fps "): case FOUR_CC("ftyp"): case FOUR_CC("ssrt"): case FOUR_CC("ssct"): case FOUR_CC("Tabr"): return 4;
    case FOUR_CC("dvcv"): case FOUR_CC("lock"): return 1;
    default: return 0;
  }
}

// The size of the frames the exporter is given: the stored size when the setting
// holds one, else its output size (which the chain scales the frames to).
Point frame_size(const setting_record* s) {
  const Point stored = s->stored_size();
  return stored.h > 0 && stored.v > 0 ? stored : s->output_size();
}
// Both sizes are set because frame_size prefers the stored one: with the output size alone
// changed, an older stored size would still win.
void set_frame_size(setting_record* s, Point size) {
  s->set_stored_size(size);
  s->set_output_size(size);
}

void note_mpeg_flag(OSType type) {
  if (type == FOUR_CC("Mpmp")) g_export_options.mpeg_mp = true;
  if (type == FOUR_CC("Mpvb")) g_export_options.mpeg_vb = true;
  if (type == FOUR_CC("Mptr")) g_export_options.mpeg_tr = true;
}

// One level of the walk; `to_atoms` writes the setting into the atoms.
SInt16 walk(setting_record* s, QTAtomContainer c, QTAtom parent, bool to_atoms) {
  const bool mpeg = qt_export_is_mpeg(s);
  // A copy for this level: a 'vers' atom changes the order for the siblings after it, while each
  // deeper level starts again from level_big.
  bool level = level_big(s);
  QTAtom child = 0;
  for (;;) {
    // Passing zero asks for the first child, passing a child asks for the one after it, and zero
    // coming back marks the end. An atom without children therefore ends its own walk at once.
    if (QTNextChildAnyType(c, parent, child, &child) != noErr || !child) return 0;
    QTAtomType type = 0;
    if (OSErr err = QTGetAtomTypeAndID(c, child, &type, nullptr)) return err;
    int32_t n = 0;
    Ptr data = nullptr;
    // An atom that yields no data is not an error; its case is skipped and its children are still
    // walked.
    if (QTGetAtomDataPtr(c, child, &n, &data) == noErr) {
      uint8_t* p = reinterpret_cast<uint8_t*>(data);
      const int want = expected_size(type);
      // The size is checked before the data is touched, so the offsets used below stay inside the
      // atom.
      if (want && n != want) return -1;
      const order o{level};                  // this level's order
      const order big{true};                 // always big-endian
      const order unless_mpeg{!mpeg};        // native for the MPEG engine
      // Read afresh for each atom, since width and height arrive separately. From 640 by 480, a
      // 'wdth' of 320 gives 320 by 480, and a following 'hegt' of 240 then completes 320 by 240.
      const Point size = frame_size(s);
      switch (type) {
        case FOUR_CC("vers"): level = true; break;
        case FOUR_CC("wdth"):
          if (to_atoms) o.put16(p, uint16_t(size.h));
          else set_frame_size(s, Point{size.v, int16_t(o.get16(p))});
          break;
        case FOUR_CC("hegt"):
          if (to_atoms) o.put16(p, uint16_t(size.v));
          else set_frame_size(s, Point{int16_t(o.get16(p)), size.h});
          break;
        // Fourteen packed bytes: the quality starts at offset 10, directly after the 16-bit depth,
        // with no padding between them.
        case FOUR_CC("sptl"):
          if (to_atoms) {
            o.put32(p, s->video_codec());
            o.put32(p + 4, 0);
            o.put16(p + 8, uint16_t(s->video_depth()));
            o.put32(p + 10, s->spatial_quality());
          } else {
            s->set_video_codec(o.get32(p));
            s->set_video_codec_maker(0);
            s->set_video_depth(int16_t(o.get16(p + 8)));
            s->set_spatial_quality(o.get32(p + 10));
          }
          break;
        case FOUR_CC("tprl"):
          if (to_atoms) {
            o.put32(p, s->temporal_quality());
            o.put32(p + 4, uint32_t(fps_fixed(s->video_frame_rate())));
            // The interval sits in the upper 16 bits: 24 is stored as 1572864 and divided back to
            // 24. An interval of 65536 or more would not fit.
            o.put32(p + 8, s->keyframe_interval() * 65536u);
          } else if (!mpeg) {
            s->set_temporal_quality(o.get32(p));
            s->set_video_frame_rate(fps_dec4(Fixed(o.get32(p + 4))));
            s->set_keyframe_interval(o.get32(p + 8) / 65536u);
          }
          break;
        case FOUR_CC("drat"):
          if (to_atoms) {
            const double fps = double(s->video_frame_rate()) / 10000.0;
            o.put32(p, s->video_data_rate());
            // The time of one frame in whole milliseconds: 40 at 25 fps, 33 at 29.97. A rate of
            // zero gives 0 and avoids the division.
            o.put32(p + 4, fps > 0 ? uint32_t(1000.0 / fps) : 0);
            o.put32(p + 8, 1);
            o.put32(p + 12, 1);
          } else {
            s->set_video_data_rate(o.get32(p));
          }
          break;
        case FOUR_CC("fps "):
          if (to_atoms) o.put32(p, uint32_t(fps_fixed(s->video_frame_rate())));
          else s->set_video_frame_rate(fps_dec4(Fixed(o.get32(p))));
          break;
        case FOUR_CC("ssrt"):
          if (to_atoms) unless_mpeg.put32(p, s->audio_rate());
          else if (!mpeg) s->set_audio_rate(big.get32(p));
          break;
        case FOUR_CC("ssss"):
          if (to_atoms) big.put16(p, uint16_t(s->audio_sample_size()));
          else s->set_audio_sample_size(int16_t(big.get16(p)));
          break;
        case FOUR_CC("sscc"):
          if (to_atoms) unless_mpeg.put16(p, s->audio_stereo() ? 2 : 1);
          else s->set_audio_stereo(unless_mpeg.get16(p) > 1);
          break;
        case FOUR_CC("ssct"):
          // Uncompressed sound is named 'twos' in the atom, so a setting with 'NONE' reads back as
          // 'twos'.
          if (to_atoms) big.put32(p, s->audio_codec() == FOUR_CC("NONE") ? FOUR_CC("twos") : s->audio_codec());
          else s->set_audio_codec(big.get32(p));
          break;
        case FOUR_CC("Tabr"):
          if (to_atoms) unless_mpeg.put32(p, s->audio_bit_rate());
          else s->set_audio_bit_rate(unless_mpeg.get32(p));
          break;
        case FOUR_CC("dura"):
          // Written from the job's times, not from the setting, so there is nothing to take back
          // when reading.
          if (to_atoms) {
            o.put32(p, uint32_t(g_time.movie_out_duration));
            o.put32(p + 4, 0);
            o.put32(p + 8, uint32_t(g_time.movie_out_timescale));
            o.put32(p + 12, 0);
          }
          break;
        case FOUR_CC("dvcv"):
          // Standard 2 maps to 0 and any other to 1, so reading yields either 2 or 1.
          if (to_atoms) p[0] = s->video_standard() == 2 ? 0 : 1;
          else s->set_video_standard(p[0] == 0 ? 2 : 1);
          break;
        case FOUR_CC("lock"):
          // The flag is a panel's enabled state, reached without passing s, so it does not follow
          // whichever record the caller gave.
          if (to_atoms) p[0] = setting_enabled(8, 18) ? 1 : 0;
          else setting_set_enabled(8, 18, p[0] != 0);
          break;
        // The engine's block is read only as far as it reaches.
        case FOUR_CC("Mpem"): case FOUR_CC("Mpei"):
          // A shorter block is passed over without an error, because the two routines use offsets
          // as far as 0x384.
          if (n >= kMpegParamBlockSize) {
            if (to_atoms) qtx_mpeg_params_from_setting(s, p);
            else qtx_mpeg_params_to_setting(s, p);
          }
          break;
        case FOUR_CC("Mpmp"): case FOUR_CC("Mpvb"): case FOUR_CC("Mptr"): note_mpeg_flag(type); break;
        case FOUR_CC("mp3 "):
          if (to_atoms && n >= kMp3AtomSize) qtx_mp3_fill_atom(s, p);
          break;
        default: break;
      }
    }
    // A nonzero result from below ends this level too but is passed up as 0, so the caller sees a
    // wrong size only when it occurs at the outermost level.
    if (walk(s, c, child, to_atoms) != 0) return 0;
  }
}

uint32_t le(const uint8_t* b, int off) { return bytes_get_u32le(b + off); }
void set_le(uint8_t* b, int off, uint32_t v) { bytes_put_u32le(b + off, v); }

}  // namespace

SInt16 qt_export_setting_to_atoms(setting_record* s, ComponentInstance, QTAtomContainer c, QTAtom parent) {
  return walk(s, c, parent, true);
}

SInt16 qt_export_atoms_to_setting(setting_record* s, QTAtomContainer c, QTAtom parent) {
  return walk(s, c, parent, false);
}

void qtx_mpeg_params_from_setting(const setting_record* s, uint8_t* b) {
  const bool vbr = s->comp_mode() == 4;
  // Rates are multiplied by 8 here and divided by 8 on the way back. In mode 4 this field holds
  // the VBR parameter and 0x2fc the data rate: 500000 and 300000 are written as 4000000 and
  // 2400000.
  set_le(b, 0x04, (vbr ? s->vbr_param() : s->video_data_rate()) * 8);
  set_le(b, 0x08, uint32_t(frame_size(s).h));
  set_le(b, 0x0c, uint32_t(frame_size(s).v));
  // With the panel off, the block keeps the value it came with; the same holds for the next field.
  if (setting_enabled(5, 23)) set_le(b, 0x10, s->keyframe_interval());
  if (setting_enabled(5, 24)) set_le(b, 0x14, uint32_t(s->mpeg_ref_interval()));
  set_le(b, 0x20, uint32_t(qtx_mpeg_frame_rate_to_item(s->video_frame_rate())));
  // The meaning of this field depends on the version written at 0x19c: a display aspect for
  // version 2, otherwise a pixel aspect item.
  set_le(b, 0x24, s->mpeg_version() == 2 ? uint32_t(s->display_aspect())
                                         : uint32_t(qtx_mpeg_pixel_aspect_to_item(s->pixel_aspect())));
  set_le(b, 0x28, uint32_t(s->mpeg_speed()));
  set_le(b, 0x5c, s->audio_bit_rate());
  set_le(b, 0x60, s->audio_stereo() ? 2 : 1);
  set_le(b, 0x64, setting_enabled(1, 19) ? 6 : 7);
  const std::string text = s->export_opts_text();
  // The field is 30 bytes, padded with zeros. A text of 30 characters or more fills it without a
  // terminator, so the reader sets its own and returns at most 29.
  std::memset(b + 0x70, 0, 30);
  std::memcpy(b + 0x70, text.data(), std::min<size_t>(30, text.size()));
  set_le(b, 0x190, uint32_t(int32_t(s->mpeg_stream_type())));
  set_le(b, 0x19c, s->mpeg_version());
  set_le(b, 0x1a4, uint32_t(qtx_mpeg_audio_rate_to_item(s->audio_rate())));
  set_le(b, 0x2f4, vbr ? 2 : 0);
  set_le(b, 0x2fc, s->video_data_rate() * 8);
  set_le(b, 0x384, setting_enabled(1, 19) ? 1 : 0);
}

void qtx_mpeg_params_to_setting(setting_record* s, const uint8_t* b) {
  // Both the version and the mode must be 2 for the block to count as VBR; otherwise the setting
  // gets mode 1.
  const bool vbr = le(b, 0x19c) == 2 && le(b, 0x2f4) == 2;
  s->set_vbr_param(le(b, 0x04) / 8);
  if (!vbr) s->set_video_data_rate(le(b, 0x04) / 8);
  // Point takes the vertical value first, hence the height at 0x0c before the width at 0x08.
  set_frame_size(s, Point{int16_t(le(b, 0x0c)), int16_t(le(b, 0x08))});
  s->set_keyframe_interval(le(b, 0x10));
  s->set_mpeg_ref_interval(int16_t(le(b, 0x14)));
  s->set_video_frame_rate(qtx_mpeg_frame_rate_from_item(SInt16(le(b, 0x20))));
  // Must come before the aspect is read, since the test below asks the setting for its new
  // version.
  s->set_mpeg_version(uint8_t(le(b, 0x19c)));
  if (s->mpeg_version() == 2)
    s->set_display_aspect(int16_t(le(b, 0x24)));
  else
    s->set_pixel_aspect(qtx_mpeg_pixel_aspect_from_item(SInt16(le(b, 0x24))));
  s->set_mpeg_speed(int16_t(le(b, 0x28)));
  s->set_audio_bit_rate(le(b, 0x5c));
  s->set_audio_stereo(le(b, 0x60) == 2);
  char text[30];
  std::memcpy(text, b + 0x70, 30);
  text[29] = 0;
  s->set_export_opts_text(text);
  // The low byte is enough: a negative type was sign-extended when written, so -1 comes back from
  // 0xff as -1.
  s->set_mpeg_stream_type(int8_t(b[0x190]));
  s->set_audio_rate(qtx_mpeg_audio_rate_from_item(SInt16(le(b, 0x1a4))));
  s->set_comp_mode(vbr ? 4 : 1);
  if (vbr) s->set_video_data_rate(le(b, 0x2fc) / 8);
  setting_set_enabled(1, 19, le(b, 0x384) == 1);
}

// Fills all 26 bytes, big-endian whatever the exporter's order, so the caller must supply at least
// kMp3AtomSize. The rate loses its 16-bit fraction, and a quality above 9 is written as 9.
void qtx_mp3_fill_atom(const setting_record* s, uint8_t* a) {
  bytes_put_u32be(a, 1);
  bytes_put_u32be(a + 4, s->audio_bit_rate());
  bytes_put_u32be(a + 8, s->audio_rate() >> 16);
  bytes_put_u16be(a + 12, s->audio_stereo() ? 2 : 1);
  bytes_put_u16be(a + 14, std::min<uint16_t>(s->mp3_quality(), 9));
  bytes_put_u16be(a + 16, s->mp3_mode());
  bytes_put_u16be(a + 18, 1);
  bytes_put_u16be(a + 20, s->mp3_flags(0));
  bytes_put_u16be(a + 22, s->mp3_flags(1));
  bytes_put_u16be(a + 24, s->mp3_flags(2));
}

// Builds a container with a single 'mp3 ' atom (256000 bits per second, 44100 Hz, two channels)
// and gives it to the instance. The container is disposed of whether or not that succeeds.
SInt16 qtx_mp3_set_defaults(ComponentInstance instance) {
  QTAtomContainer c = nullptr;
  if (OSErr err = QTNewAtomContainer(&c)) return err;
  uint8_t a[kMp3AtomSize] = {};
  bytes_put_u32be(a, 1);
  bytes_put_u32be(a + 4, 256000);
  bytes_put_u32be(a + 8, 44100);
  bytes_put_u16be(a + 12, 2);
  bytes_put_u16be(a + 14, 9);
  bytes_put_u16be(a + 16, 1);
  bytes_put_u16be(a + 24, 1);
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, FOUR_CC("mp3 "), 1, 0, kMp3AtomSize, a, nullptr);
  if (!err) err = MovieExportSetSettingsFromAtomContainer(instance, c);
  QTDisposeAtomContainer(c);
  return err;
}

SInt16 qt_export_apply_settings(setting_record* s, ComponentInstance instance) {
  qt_export_get_extension(instance);
  // The atoms are still filled for WAVE, but they are not handed to the exporter.
  const bool wave = s->export_subtype() == FOUR_CC("WAVE");
  // Without a kept container a temporary one is made and disposed of here; the kept one is updated
  // in place and stays.
  if (!g_setting_qtex) {
    QTAtomContainer c = nullptr;
    OSErr err = noErr;
    if (qt_export_is_mp3(s)) {
      err = QTNewAtomContainer(&c);
      // The MP3 exporter is not asked for its settings: an atom of the right size is inserted
      // without data, and the walk fills it in.
      if (!err) err = QTInsertChild(c, kParentAtomIsContainer, FOUR_CC("mp3 "), 1, 0, kMp3AtomSize, nullptr, nullptr);
    } else {
      err = MovieExportGetSettingsAsAtomContainer(instance, &c);
    }
    if (!err) err = qt_export_setting_to_atoms(s, instance, c, kParentAtomIsContainer);
    if (!err && !wave) err = MovieExportSetSettingsFromAtomContainer(instance, c);
    if (c) QTDisposeAtomContainer(c);
    return err;
  }
  if (SInt16 err = qt_export_setting_to_atoms(s, instance, g_setting_qtex, kParentAtomIsContainer)) return err;
  return wave ? SInt16(0) : SInt16(MovieExportSetSettingsFromAtomContainer(instance, g_setting_qtex));
}

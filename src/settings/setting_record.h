// The setting record: the 5,112-byte recipe of one conversion, stored whole in
// settings files. It is kept as the byte image that the files hold (little-endian
// integers), and every field is read and written at its byte offset through the
// named accessors generated from the one field table below: several 4-byte fields
// sit on 2-byte boundaries, so the record is never a C++ struct of its fields.
//
//   g_proc_setting.video_codec()                 -> OSType ('cvid')
//   g_curr_setting.set_video_data_rate(184320);
//   g_curr_setting.file_extension()              -> std::string (".mov")
//   g_curr_setting.set_file_extension(".avi");
//   g_curr_setting.rm_audience_kbps(2)           -> element 2 of an array field
//   setting_record::off_video_codec               -> 0xb80
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/bytes.h"
#include "platform/toolbox/mactypes.h"

// The named fields stop short of the end: setting_version covers 0x12f4 to 0x12f7, while 5112 is
// 0x13f8, so the last 256 bytes are reserved. They are still part of the image that the files
// hold, so the size cannot be cut back to the last field without changing the stored format.
constexpr size_t kSettingRecordSize = 5112;
// Nothing in the record enforces this number: set_setting_version() stores whatever it is given,
// and clear() leaves the field at 0. Written as 4000 (0xfa0), the version is the bytes a0 0f 00 00
// at 0x12f4.
constexpr uint32_t kSettingVersion = 4000;

// How a field's bytes encode its value.
namespace setting_enc {
// The shape that the accessor macros rely on: an encoding supplies type, get and put, with size
// telling how many bytes it covers. get and put receive a bare pointer to the field's first byte
// and check no bounds, so offset plus size must stay inside the record. The pointer need not be
// aligned: export_subtype, for one, is four bytes starting at 0x001.
struct u8 {
  using type = uint8_t;
  static constexpr size_t size = 1;
  static type get(const uint8_t* p) { return p[0]; }
  static void put(uint8_t* p, type v) { p[0] = v; }
};
// The same single byte as u8, but the top bit is a sign: the byte 0xff reads as -1 here and as 255
// through u8. Changing a field from one to the other keeps the stored bytes and changes the
// meaning of values from 0x80 up.
struct i8 {
  using type = int8_t;
  static constexpr size_t size = 1;
  static type get(const uint8_t* p) { return type(p[0]); }
  static void put(uint8_t* p, type v) { p[0] = uint8_t(v); }
};
// Low byte first, so 0x1234 is stored as 34 12. The two bytes belong wholly to the field; giving a
// one-byte field this encoding would also overwrite its neighbour.
struct u16 {
  using type = uint16_t;
  static constexpr size_t size = 2;
  static type get(const uint8_t* p) { return bytes_get_u16le(p); }
  static void put(uint8_t* p, type v) { bytes_put_u16le(p, v); }
};
struct i16 {
  using type = int16_t;
  static constexpr size_t size = 2;
  // The bytes are gathered as an unsigned number and then reinterpreted, so ff ff comes back as -1
  // rather than 65535. put does the reverse through uint16_t, which keeps the bit pattern of a
  // negative value.
  static type get(const uint8_t* p) { return type(bytes_get_u16le(p)); }
  static void put(uint8_t* p, type v) { bytes_put_u16le(p, uint16_t(v)); }
};
// Four bytes, lowest first: a video_data_rate of 184320 is 0x2d000 and is stored as 00 d0 02 00.
struct u32 {
  using type = uint32_t;
  static constexpr size_t size = 4;
  static type get(const uint8_t* p) { return bytes_get_u32le(p); }
  static void put(uint8_t* p, type v) { bytes_put_u32le(p, v); }
};
// Also `dec4` (units of 1/10000).
struct i32 {
  using type = int32_t;
  static constexpr size_t size = 4;
  // No scaling happens here: a dec4 field returns its raw count of ten-thousandths, and the caller
  // divides. A fade of 1.5 seconds in vfade_in_secs is 15000, or 0x3a98, stored as 98 3a 00 00.
  // The sign matters to lowpass_hz, whose special value -1 is the bytes ff ff ff ff.
  static type get(const uint8_t* p) { return type(bytes_get_u32le(p)); }
  static void put(uint8_t* p, type v) { bytes_put_u32le(p, uint32_t(v)); }
};
// Unsigned 16.16 (the sample rate: 44100 Hz is the bytes 00 00 44 AC).
struct ufixed {
  using type = uint32_t;
  static constexpr size_t size = 4;
  // Returns the raw 16.16 number and not hertz; the whole part is in the upper 16 bits, so a
  // caller shifts right by 16 to get it. The type has to be unsigned: 44100 * 65536 is 2890137600,
  // which is above the largest int32_t and would read as a negative rate.
  static type get(const uint8_t* p) { return bytes_get_u32le(p); }
  static void put(uint8_t* p, type v) { bytes_put_u32le(p, v); }
};
struct f32 {
  using type = float;
  static constexpr size_t size = 4;
  static type get(const uint8_t* p) {
    // The bits are assembled as an integer first, so the byte order in the record stays
    // little-endian whatever the host uses. 1.0f is 0x3f800000 and lies in the record as 00 00 80
    // 3f.
    uint32_t u = bytes_get_u32le(p);
    float f;
    // memcpy carries the bit pattern across unchanged. A cast of the value would convert
    // 0x3f800000 to about 1.07e9, and reading through a float pointer would break the language's
    // aliasing and alignment rules.
    std::memcpy(&f, &u, 4);
    return f;
  }
  static void put(uint8_t* p, type v) {
    uint32_t u;
    // The mirror of get: the exact bits are kept, with no rounding or conversion, so writing back
    // a value that was just read leaves the record's bytes as they were.
    std::memcpy(&u, &v, 4);
    bytes_put_u32le(p, u);
  }
};
// A four-character code as the program's other codes: 'cvid' is the bytes "divc".
struct ostype {
  using type = OSType;
  static constexpr size_t size = 4;
  // The code is handled as a plain 32-bit number whose first character is the most significant
  // byte, so storing it low byte first reverses the characters in the file. In memory the value
  // compares directly with a literal such as 'cvid'.
  static type get(const uint8_t* p) { return bytes_get_u32le(p); }
  static void put(uint8_t* p, type v) { bytes_put_u32le(p, v); }
};
// A Video for Windows code, first character first: FOUR_CC("cvid") is the bytes "cvid".
struct fourcc {
  using type = OSType;
  static constexpr size_t size = 4;
  // Big-endian reading puts the first stored character in the top byte, giving the same in-memory
  // value as an ostype field holding the same characters. Both encodings share the type OSType, so
  // the compiler cannot tell them apart: a field listed under the wrong one would read "cvid" as
  // 'divc'.
  static type get(const uint8_t* p) { return bytes_get_u32be(p); }
  static void put(uint8_t* p, type v) { bytes_put_u32be(p, v); }
};
// The vertical part comes first, as in the Toolbox Point. An output_size 320 wide and 240 high is
// v = 240, h = 320, stored as f0 00 40 01; code that takes the first half for the width swaps the
// two.
struct point {
  using type = Point;
  static constexpr size_t size = 4;
  static type get(const uint8_t* p) {
    // The casts restore the sign of each coordinate, since the helper returns an unsigned number:
    // ff ff must come back as -1 and not fail to fit the 16-bit member.
    return Point{int16_t(bytes_get_u16le(p)), int16_t(bytes_get_u16le(p + 2))};
  }
  static void put(uint8_t* p, type v) {
    bytes_put_u16le(p, uint16_t(v.v));
    bytes_put_u16le(p + 2, uint16_t(v.h));
  }
};
// The order is top, left, bottom, right, so each corner is stored vertical part first. A crop_rect
// with top 0, left 16, bottom 240 and right 304 is the bytes 00 00 10 00 f0 00 30 01. put does not
// sort or check the edges; an inverted or empty rectangle is stored as given.
struct rect {
  using type = Rect;
  static constexpr size_t size = 8;
  static type get(const uint8_t* p) {
    return Rect{int16_t(bytes_get_u16le(p)), int16_t(bytes_get_u16le(p + 2)),
                int16_t(bytes_get_u16le(p + 4)), int16_t(bytes_get_u16le(p + 6))};
  }
  static void put(uint8_t* p, type v) {
    bytes_put_u16le(p, uint16_t(v.top));
    bytes_put_u16le(p + 2, uint16_t(v.left));
    bytes_put_u16le(p + 4, uint16_t(v.bottom));
    bytes_put_u16le(p + 6, uint16_t(v.right));
  }
};
// Each channel is a full 16 bits, so full intensity is 0xffff and not 255: pure red is ff ff 00 00
// 00 00. The six bytes leave no padding, which is why vfade_in_color at 0xd58 runs right up to
// vfade_out_kind at 0xd5e.
struct rgb {
  using type = RGBColor;
  static constexpr size_t size = 6;
  static type get(const uint8_t* p) {
    return RGBColor{bytes_get_u16le(p), bytes_get_u16le(p + 2), bytes_get_u16le(p + 4)};
  }
  static void put(uint8_t* p, type v) {
    bytes_put_u16le(p, v.red);
    bytes_put_u16le(p + 2, v.green);
    bytes_put_u16le(p + 4, v.blue);
  }
};
}  // namespace setting_enc

// The field table. F(name, offset, encoding) is one value; A(name, offset,
// encoding, count, stride) an array of values; T(name, offset, size) a
// zero-terminated text in a fixed array. Bytes not named here are reserved: they
// are zero in every record the program makes and are carried unchanged.
// Unnamed fields of the panels keep their offset in their name.
#define SETTING_RECORD_FIELDS(F, A, T)                                     \
  /* output and naming */                                                  \
  F(output_format, 0x000, u8)                                              \
  F(export_subtype, 0x001, ostype)                                         \
  F(export_manufacturer, 0x005, ostype)                                    \
  /* with output format 106 the export plug-in's name starts at 0x001 */   \
  T(export_plugin_name, 0x001, 32)                                         \
  T(file_extension, 0x021, 32)                                             \
  /* movie information texts */                                            \
  T(info_copyright, 0x041, 128)                                            \
  T(info_full_name, 0x0c1, 128)                                            \
  T(info_information, 0x141, 128)                                          \
  /* web page and link texts */                                            \
  F(unnamed_1c4, 0x1c4, u32)                                               \
  F(html_controller, 0x1c8, u8)                                            \
  F(html_autoplay, 0x1ca, u8)                                              \
  F(html_loop, 0x1cb, u8)                                                  \
  T(link_text, 0x1cc, 128)                                                 \
  T(rm_link_text, 0x24c, 128)                                              \
  T(still_text, 0x2cc, 32)                                                 \
  F(still_item2, 0x2ec, u8)                                                \
  F(still_item4, 0x2ed, u8)                                                \
  /* export component and MPEG options */                                  \
  F(export_image_flag, 0x30f, u8)                                          \
  F(unnamed_310, 0x310, u8)                                                \
  F(mpeg_stream_type, 0x311, i8)                                           \
  T(export_opts_text, 0x312, 30)                                           \
  F(mpeg_version, 0x330, u8)                                               \
  F(unnamed_331, 0x331, u8)                                                \
  /* poster picture */                                                     \
  F(poster_codec, 0x334, ostype)                                           \
  F(poster_codec_maker, 0x338, ostype)                                     \
  F(poster_quality, 0x33c, u32)                                            \
  F(poster_time, 0x340, u32)                                               \
  /* RealMedia */                                                          \
  F(rm_player_level, 0x344, i8)                                            \
  F(rm_surestream, 0x345, u8)                                              \
  F(rm_audiences, 0x346, i8)                                               \
  F(rm_stream_flags, 0x347, i8)                                            \
  T(info_title, 0x348, 64)                                                 \
  T(info_author, 0x388, 64)                                                \
  /* streaming references and playback */                                  \
  F(rtsp_reference, 0x3c8, u8)                                             \
  T(stream_base_url, 0x3c9, 67)                                            \
  F(avi_convert_option, 0x40c, u32)                                        \
  A(mp3_flags, 0x410, u8, 3, 1)                                            \
  F(unnamed_413, 0x413, u8)                                                \
  F(autoplay_mode, 0x414, u8)                                              \
  /* alternate-movie requirements */                                       \
  F(alt_connection_speed, 0x508, u32)                                      \
  F(alt_language, 0x50c, u32)                                              \
  F(alt_platform, 0x510, u32)                                              \
  F(alt_quality, 0x514, u32)                                               \
  T(alt_custom_path, 0x518, 256)                                           \
  F(alt_cpu_power, 0x618, i16)                                             \
  F(alt_req_kind, 0x61a, i16)                                              \
  F(alt_req_value, 0x61c, u32)                                             \
  F(alt_quicktime_version, 0x620, u32)                                     \
  /* track handling: bit 0 copies the track, bit 1 processes it */         \
  F(track_mode_video, 0x720, u8)                                           \
  F(track_mode_audio, 0x721, u8)                                           \
  F(track_mode_text, 0x722, u8)                                            \
  F(text_chapter_list, 0x723, u8)                                          \
  F(track_mode_sprite, 0x724, u8)                                          \
  F(track_mode_3d, 0x725, u8)                                              \
  F(track_mode_music, 0x726, u8)                                           \
  F(track_mode_mpeg, 0x727, u8)                                            \
  F(track_mode_timecode, 0x728, u8)                                        \
  F(track_mode_other1, 0x729, u8)                                          \
  F(track_type_other1, 0x72c, ostype)                                      \
  F(track_mode_other2, 0x730, u8)                                          \
  F(track_type_other2, 0x734, ostype)                                      \
  F(video_high_quality, 0x738, u8)                                         \
  A(track_preload, 0x739, u8, 10, 1)                                       \
  F(asf_video_mode, 0x743, u8)                                             \
  /* image */                                                              \
  F(scale_method, 0x844, u16)                                              \
  F(blur_kind, 0x846, i16)                                                 \
  F(deinterlace_mode, 0x84a, u8)                                           \
  F(output_size, 0x84c, point)                                             \
  F(crop_rect, 0x850, rect)                                                \
  F(crop_mode, 0x858, u8)                                                  \
  F(crop_constraint, 0x859, u8)                                            \
  F(size_mode, 0x85a, u8)                                                  \
  F(nr_kind, 0x85b, u8)                                                    \
  F(nr_threshold_low, 0x860, f32)                                          \
  F(nr_threshold_high, 0x864, f32)                                         \
  F(nr_mode, 0x868, u8)                                                    \
  F(nr_repeat, 0x869, u8)                                                  \
  F(gauss_radius, 0x86c, f32)                                              \
  F(gauss_amount, 0x870, f32)                                              \
  F(unsharp_radius, 0x874, f32)                                            \
  F(unsharp_amount, 0x878, f32)                                            \
  F(fdom_mode, 0x87c, u8)                                                  \
  F(enhance_still, 0x87d, u8)                                              \
  F(enhance_count, 0x87e, u8)                                              \
  F(video_standard, 0x87f, u8)                                             \
  F(itelecine_option, 0x880, u8)                                           \
  F(pixel_aspect, 0x884, u32)                                              \
  F(display_aspect, 0x888, i16)                                            \
  F(stored_size, 0x88a, point)                                             \
  F(resolution_mode, 0x88e, u8)                                            \
  /* colour adjustments and effect slots */                                \
  F(adj_gamma, 0x98c, i16)                                                 \
  F(adj_brightness, 0x98e, i16)                                            \
  F(adj_contrast, 0x990, i16)                                              \
  F(adj_black_restore, 0x992, i16)                                         \
  F(adj_white_restore, 0x994, i16)                                         \
  F(adj_hue, 0x996, i16)                                                   \
  F(adj_saturation, 0x998, i16)                                            \
  A(adj_extra, 0x99a, i16, 2, 2)                                           \
  A(effect_slot_on, 0x99e, u8, 4, 1)                                       \
  A(effect_slot_mode, 0x9a2, u8, 4, 1)                                     \
  /* audio */                                                              \
  F(audio_codec, 0xaa8, ostype)                                            \
  F(audio_rate, 0xaac, ufixed)                                             \
  F(audio_sample_size, 0xab0, i16)                                         \
  F(audio_stereo, 0xab2, u8)                                               \
  F(volume_mode, 0xab4, i16)                                               \
  F(volume_percent, 0xab6, i16)                                            \
  F(ra_codec, 0xab8, ostype)                                               \
  F(ra_codec_flavor, 0xabc, u32)                                           \
  A(ra_codec_per_audience, 0xac0, ostype, 6, 8)                            \
  A(ra_flavor_per_audience, 0xac4, u32, 6, 8)                              \
  F(audio_bit_rate, 0xaf0, u32)                                            \
  F(audio_wave_format, 0xaf4, u32)                                         \
  F(normalize_percent, 0xaf8, u8)                                          \
  F(highpass_hz, 0xafc, u32)                                               \
  /* -1 means half the sample rate */                                      \
  F(lowpass_hz, 0xb00, i32)                                                \
  F(noise_removal_choice, 0xb04, u8)                                       \
  F(noise_removal_amount, 0xb06, u8)                                       \
  F(dynrange_low, 0xb07, u8)                                               \
  F(dynrange_high, 0xb08, u8)                                              \
  F(dynrange_amount, 0xb09, u8)                                            \
  F(gate_choice, 0xb0a, u8)                                                \
  F(gate_level, 0xb0b, u8)                                                 \
  F(gate_time, 0xb0c, f32)                                                 \
  F(notch_choice, 0xb10, u8)                                               \
  F(notch_hz, 0xb14, u32)                                                  \
  F(notch_width, 0xb18, u32)                                               \
  F(notch_octaves, 0xb20, u32)                                             \
  F(reverb_choice, 0xb25, u8)                                              \
  F(reverb_param_a, 0xb26, u8)                                             \
  F(reverb_param_b, 0xb27, u8)                                             \
  F(qdmc_param1, 0xb28, u32)                                               \
  F(qdmc_param2, 0xb2c, u16)                                               \
  F(qdmc_param3, 0xb2e, u16)                                               \
  F(qdmc_param4, 0xb30, u16)                                               \
  F(qdmc_preset, 0xb32, u16)                                               \
  F(qclp_rate, 0xb34, i16)                                                 \
  F(qclp_variable, 0xb36, i16)                                             \
  F(mp3_quality, 0xb38, u8)                                                \
  F(mp3_mode, 0xb3a, u16)                                                  \
  F(dynrange_choice, 0xb40, u8)                                            \
  /* video compression */                                                  \
  F(video_codec, 0xb80, ostype)                                            \
  F(video_codec_maker, 0xb84, ostype)                                      \
  F(video_depth, 0xb88, i16)                                               \
  F(video_data_rate, 0xb8c, u32)                                           \
  F(size_limit_unit, 0xb90, u8)                                            \
  F(size_limit, 0xb94, u32)                                                \
  F(vbr_optimize, 0xb98, u8)                                               \
  F(vbr_param, 0xb9c, u32)                                                 \
  F(video_frame_rate, 0xba0, i32)                                          \
  F(spatial_quality, 0xba4, u32)                                           \
  F(temporal_quality, 0xba8, u32)                                          \
  F(video_fixed_durations, 0xbac, u8)                                      \
  F(keyframe_mode, 0xbae, i16)                                             \
  F(keyframe_interval, 0xbb0, u32)                                         \
  F(video_rate_tolerance, 0xbb6, i16)                                      \
  F(dither_mode, 0xbb8, u8)                                                \
  F(dither_param_a, 0xbb9, u8)                                             \
  F(dither_param_b, 0xbba, u8)                                             \
  F(comp_mode, 0xbbc, i16)                                                 \
  F(comp_submode, 0xbbe, i16)                                              \
  A(comp_tuning, 0xbc0, i16, 2, 2)                                         \
  F(unnamed_bc6, 0xbc6, u16)                                               \
  /* RealVideo: codec ids are (type, flavour) pairs */                     \
  F(rv_codec, 0xbc8, ostype)                                               \
  F(rv_codec_flavor, 0xbcc, u32)                                           \
  F(rv_option, 0xbd0, u8)                                                  \
  A(rv_codec_per_audience, 0xbd2, ostype, 6, 8)                            \
  A(rv_flavor_per_audience, 0xbd6, u32, 6, 8)                              \
  A(rm_audience_kbps, 0xc04, u32, 6, 4)                                    \
  A(rm_audience_fps, 0xc1c, u32, 6, 4)                                     \
  F(rv_option2, 0xc34, u8)                                                 \
  /* codec options: Sorenson Video, MPEG, Video for Windows */             \
  F(svq_scalability, 0xc35, u8)                                            \
  F(svq_custom_value, 0xc38, u32)                                          \
  F(svq_watermark, 0xc3c, u8)                                              \
  F(svq_watermark_margin, 0xc3e, u16)                                      \
  F(svq_watermark_param, 0xc40, u16)                                       \
  F(mpeg_ref_interval, 0xc42, i16)                                         \
  F(unnamed_c44, 0xc44, u16)                                               \
  F(mpeg_speed, 0xc46, i16)                                                \
  F(avi_fourcc, 0xc48, fourcc)                                             \
  F(svq_speed_quality, 0xc50, u16)                                         \
  F(svq_refresh, 0xc54, f32)                                               \
  F(svq_min_quality, 0xc58, u16)                                           \
  F(svq_drop_frames, 0xc5a, u8)                                            \
  /* fades, hold frames and URL link; times in dec4 seconds */             \
  F(vfade_in, 0xd54, u8)                                                   \
  F(vfade_out, 0xd55, u8)                                                  \
  F(vfade_in_kind, 0xd56, i16)                                             \
  F(vfade_in_color, 0xd58, rgb)                                            \
  F(vfade_out_kind, 0xd5e, i16)                                            \
  F(vfade_out_color, 0xd60, rgb)                                           \
  F(vfade_in_secs, 0xd68, i32)                                             \
  F(vfade_out_secs, 0xd6c, i32)                                            \
  F(afade_in, 0xd70, u8)                                                   \
  F(afade_out, 0xd71, u8)                                                  \
  F(afade_in_secs, 0xd74, i32)                                             \
  F(afade_out_secs, 0xd78, i32)                                            \
  F(hold_first, 0xd7c, u8)                                                 \
  F(hold_last, 0xd7d, u8)                                                  \
  F(hold_first_secs, 0xd80, i32)                                           \
  F(hold_last_secs, 0xd84, i32)                                            \
  F(hiq_first, 0xd88, u8)                                                  \
  F(hiq_last, 0xd89, u8)                                                   \
  T(url_link, 0xd8a, 512)                                                  \
  F(hiq_quality, 0xf8c, u32)                                               \
  F(hiq_track, 0xf90, u8)                                                  \
  /* palette */                                                            \
  F(palette_mode, 0x1094, i16)                                             \
  F(palette_colors, 0x1096, i16)                                           \
  F(unnamed_1098, 0x1098, u8)                                              \
  F(unnamed_1099, 0x1099, u8)                                              \
  F(palette_shared, 0x10a0, u8)                                            \
  T(palette_file, 0x10a1, 32)                                              \
  /* second video stream of the two-stream ASF output */                   \
  F(s2_codec, 0x11c8, ostype)                                              \
  F(s2_fourcc, 0x11cc, fourcc)                                             \
  F(s2_quality, 0x11d0, u32)                                               \
  F(s2_depth, 0x11d4, i16)                                                 \
  F(s2_data_rate, 0x11d8, u32)                                             \
  F(s2_limit_unit, 0x11dc, u8)                                             \
  F(s2_limit, 0x11e0, u32)                                                 \
  F(s2_frame_rate, 0x11e4, i32)                                            \
  F(s2_keyframe_mode, 0x11e8, i16)                                         \
  F(s2_keyframe_interval, 0x11ec, u32)                                     \
  F(s2_codec_maker, 0x11f4, ostype)                                        \
  F(s2_codec_choice, 0x11f8, u16)                                          \
  A(unnamed_11fa, 0x11fa, u16, 2, 2)                                       \
  /* layout version */                                                     \
  F(setting_version, 0x12f4, u32)

// Some fields share bytes on purpose. export_plugin_name covers 0x001 to 0x020 and so lies over
// export_subtype and export_manufacturer; setting the name overwrites both codes, and setting
// either code changes the name. output_format decides which reading applies, so write the format
// and the matching fields together. A byte array as the sole data member gives the struct an
// alignment of 1 and lets plain assignment copy the whole image.
struct setting_record {
  // There is no constructor or initialiser, so a local record starts with indeterminate bytes.
  // Fill it with clear(), a whole copy or a successful read before using a getter or operator==.
  uint8_t bytes[kSettingRecordSize];

// Turns one table row into an offset constant, a getter and a setter. F(video_data_rate, 0xb8c,
// u32) gives off_video_data_rate, video_data_rate() and set_video_data_rate(), the last two
// working on bytes 0xb8c to 0xb8f. The setter touches those bytes and no others, so reserved bytes
// around a field survive an edit. Values are not range-checked; what a field may hold is up to its
// callers.
#define SETTING_F(name, off, enc)                                                 \
  static constexpr size_t off_##name = off;                                       \
  setting_enc::enc::type name() const { return setting_enc::enc::get(bytes + (off)); } \
  void set_##name(setting_enc::enc::type v) { setting_enc::enc::put(bytes + (off), v); }
// Element i lies at offset + i * stride. The stride may be wider than the element, which lets two
// arrays interleave as pairs: ra_codec_per_audience(2) is at 0xac0 + 16 = 0xad0 and its partner
// ra_flavor_per_audience(2) at 0xac4 + 16 = 0xad4. An index past the count reads as zero and
// writes nothing, and a negative index becomes a huge size_t and is treated alike. A zero result
// therefore does not prove that the element exists.
#define SETTING_A(name, off, enc, count, stride)                                   \
  static constexpr size_t off_##name = off;                                        \
  static constexpr size_t count_##name = count;                                    \
  setting_enc::enc::type name(size_t i) const {                                    \
    return i < (count) ? setting_enc::enc::get(bytes + (off) + i * (stride))       \
                       : setting_enc::enc::type{};                                 \
  }                                                                                \
  void set_##name(size_t i, setting_enc::enc::type v) {                            \
    if (i < (count)) setting_enc::enc::put(bytes + (off) + i * (stride), v);       \
  }
// The plain getter returns a copy, while name_chars() points straight into the record. Code
// writing through that pointer gets no length check, terminator or zero fill, so it must keep
// within size_name bytes including the zero. One byte beyond file_extension, which ends at 0x040,
// is already the first letter of info_copyright at 0x041. The pointer lasts no longer than the
// record.
#define SETTING_T(name, off, size)                                               \
  static constexpr size_t off_##name = off;                                      \
  static constexpr size_t size_##name = size;                                    \
  std::string name() const { return text_at(off, size); }                        \
  void set_##name(std::string_view s) { set_text_at(off, size, s); }              \
  char* name##_chars() { return reinterpret_cast<char*>(bytes + (off)); }         \
  const char* name##_chars() const { return reinterpret_cast<const char*>(bytes + (off)); }
  // All accessors come from this one expansion, so adding a row adds its constants and methods
  // with no further edit here. The offsets are the file layout: a new row belongs in reserved
  // bytes, and moving a row or changing its encoding makes stored settings read differently. Array
  // rows have to keep offset + (count - 1) * stride + the element size inside the record.
  SETTING_RECORD_FIELDS(SETTING_F, SETTING_A, SETTING_T)
#undef SETTING_F
#undef SETTING_A
#undef SETTING_T

  // The text up to its terminator, never past the array.
  std::string text_at(size_t off, size_t size) const {
    const char* p = reinterpret_cast<const char*>(bytes + off);
    // The limit is tested before the byte is read, so an array with no zero in it ends the loop at
    // size without touching the next field. For file_extension, ".mov" followed by a zero gives n
    // = 4, and 32 non-zero bytes give n = 32.
    size_t n = 0;
    while (n < size && p[n]) ++n;
    // The explicit length matters: building the string from the pointer alone would run on past an
    // array that is full to its last byte.
    return std::string(p, n);
  }
  // Cut to size - 1 bytes; the rest of the array is zeroed.
  void set_text_at(size_t off, size_t size, std::string_view s) {
    // The size must be at least 1, because size - 1 would wrap round for 0; the smallest text in
    // the table has 30 bytes. With a 32-byte array, ".avi" gives n = 4 and a text of 40 characters
    // gives n = 31. The cut counts bytes, so it can fall inside a multi-byte character.
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    // memcpy needs separate source and target, so s must not view the very array that is being
    // written, for instance through the field's own name_chars() pointer. Take the std::string
    // copy from the getter first in that case.
    std::memcpy(bytes + off, s.data(), n);
    // Since n is at most size - 1, this writes at least one zero, the terminator. Clearing the
    // whole tail also keeps comparison honest: after "abcdef", storing "ab" with a single zero
    // would leave "def" behind it, and operator== would call two records with the same text
    // different.
    std::memset(bytes + off + n, 0, size - n);
  }

  // Covers the reserved bytes too, not just the named fields. Afterwards numbers read as 0, texts
  // as empty and setting_version as 0, which is a blank record and not the defaults;
  // setting_record_defaults() supplies those.
  void clear() { std::memset(bytes, 0, sizeof bytes); }
  bool operator==(const setting_record& o) const {
    // Compares the stored image and not the field values. Differences in reserved bytes or behind
    // a text's terminator count, 0.0f and -0.0f are unequal, and two identical NaN patterns are
    // equal. A record is equal to its byte copy, which makes this suited to detecting an edit.
    return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
  }
};
// Fails the build if a data member or padding is ever added, since the struct would then no longer
// match the image in the files. Data that should not be stored has to live outside the record.
static_assert(sizeof(setting_record) == kSettingRecordSize);

// One row of the field table, for code that walks the record (checks, dumps).
struct setting_field_info {
  const char* name;
  // Counted from the start of the record to element 0; element i is at offset + i * stride. Rows
  // can overlap, as the export plug-in name does with two codes, so a walker may meet the same
  // byte more than once.
  size_t offset;
  size_t size;    // bytes of one element (or of the whole text)
  size_t count;   // 1 for a plain field or a text
  // Do not take count * stride as one solid block. ra_codec_per_audience has elements of 4 bytes
  // at a stride of 8, and the 4 bytes between them belong to ra_flavor_per_audience.
  size_t stride;  // distance between elements
  // Tells a zero-terminated text from a number, which size alone cannot do. The row carries no
  // encoding, so a dump built on it knows where a number's bytes are but not whether they are
  // signed, fixed-point or a character code.
  bool text;
};
// Declared without a bound, so sizeof does not work on it outside its defining file; loops run to
// k_setting_field_count.
extern const setting_field_info k_setting_fields[];
extern const size_t k_setting_field_count;

// The setting being edited, shown and saved, and the copy in force while an item
// is processed (copied whole from the first when processing or a preview starts).
extern setting_record g_curr_setting;
// An edit to g_curr_setting does not show here until setting_copy_to_proc() runs again, so
// processing code that reads this record keeps a steady view of the setting while the user goes on
// editing.
extern setting_record g_proc_setting;

// g_proc_setting := g_curr_setting, all 5,112 bytes.
void setting_copy_to_proc();

// Resets g_curr_setting to the built-in defaults: zeroes the record, clears the
// enabled flag of every panel entry, drops the audio codec settings handle, names
// the setting "Untitled" and stores every default with the default panels on.
void set_curr_deflt();
// The record part of the defaults alone, into any record.
void setting_record_defaults(setting_record& s);

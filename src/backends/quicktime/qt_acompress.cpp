#include "backends/quicktime/qt_acompress.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backends/other/aiff_out.h"
#include "backends/quicktime/qdmc.h"
#include "backends/quicktime/qt_media_out.h"
#include "backends/quicktime/qt_video_out.h"
#include "engine/media.h"
#include "engine/perform.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/bytes.h"
#include "platform/toolbox/resources.h"
#include "shell/util/pstr.h"
#include "platform/quicktime/components.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/sound.h"
#include "processing/audio/audio.h"
#include "settings/panel_list.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/util.h"

qt_aconv_record g_qt_aconv;
qt_acompress_record g_qt_acompress;

namespace {

constexpr OSType kNone = FOUR_CC("NONE");

int16_t channels_of(const setting_record& s) { return s.audio_stereo() ? 2 : 1; }

bool is_uncompressed(OSType f) {
  return f == kNone || f == FOUR_CC("sowt") || f == FOUR_CC("twos") || f == FOUR_CC("raw ");
}

// The stored format of a setting's codec: 'NONE' is big-endian or offset PCM.
OSType stored_format(const setting_record& s) {
  if (s.audio_codec() != kNone) return s.audio_codec();
  return s.audio_sample_size() == 8 ? FOUR_CC("raw ") : FOUR_CC("twos");
}

bool compression_pass() { return g_process.pass_kind == kPassCompress; }

OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return -999;
}

void dispose(Handle* h) {
  if (*h) DisposeHandle(*h);
  *h = nullptr;
}

SoundDescriptionV1* desc_of() { return reinterpret_cast<SoundDescriptionV1*>(*g_qt_aconv.sound_desc); }

// The decoder's configuration that some formats need (AAC's 'esds') follows the
// description's fixed part as an atom.
OSErr add_decoder_config() {
  qt_aconv_record& a = g_qt_aconv;
  Handle config = nullptr;
  if (SoundConverterGetInfo(a.converter, siDecompressionParams, &config) != noErr || !config) return noErr;
  OSErr err = AddSoundDescriptionExtension(a.sound_desc, config, siDecompressionParams);
  DisposeHandle(config);
  return err;
}

// Gives the setting's codec settings to the open compressor; its answer is not
// checked, as a compressor that takes none keeps its own.
void give_settings(ComponentInstance ci) {
  HLock(g_setting_qtac);
  SoundComponentSetInfo(ci, nullptr, siCodecSettings, g_setting_qtac);
  HUnlock(g_setting_qtac);
}

// The handle is a chain of big-endian atoms {size, type, data} that fills it exactly.
bool atom_list_whole(Handle h) {
  const Size n = GetHandleSize(h);
  const auto* p = reinterpret_cast<const uint8_t*>(*h);
  Size at = 0;
  while (at < n) {
    if (n - at < 8) return false;
    const uint32_t size = bytes_get_u32be(p + at);
    if (size < 8 || size > uint32_t(n - at)) return false;
    at += Size(size);
  }
  return n > 0;
}

// Hands the converted bytes to the writer of the output format.
OSErr media_aud_out_wr() {
  if (g_proc_setting.output_format() == 1) return qt_acompress_out_write();
  if (g_proc_setting.output_format() == 201) return aiff_out_write();
  return -1;  // no other sound writer takes QuickTime-compressed sound
}

// Puts the leftover in front of the second's frames; `frames` grows by the
// leftover's frames. Outside the last second the frames short of a packet move
// back into the leftover; on the last second every frame is kept, and the
// converter pads the last packet with silence when the conversion ends.
OSErr aud_conv_leftover(int32_t* frames, const int16_t* second, bool last) {
  qt_aconv_record& a = g_qt_aconv;
  if (!a.leftover) return -1;
  const int32_t ch = a.in_format.numChannels;
  const int32_t left = int32_t(GetHandleSize(a.leftover)) / (ch * 2);
  const int32_t total = std::min(left + *frames, a.in_capacity);
  std::memcpy(a.in_data, *a.leftover, size_t(left) * size_t(ch) * 2);
  if (total > left) std::memcpy(a.in_data + size_t(left) * size_t(ch), second, size_t(total - left) * size_t(ch) * 2);
  *frames = total;
  int32_t rest = last ? 0 : total % a.samples_per_packet;
  SetHandleSize(a.leftover, Size(rest) * ch * 2);
  if (OSErr err = MemError()) return err;
  *frames -= rest;
  if (rest) std::memcpy(*a.leftover, a.in_data + size_t(*frames) * size_t(ch), size_t(rest) * size_t(ch) * 2);
  return noErr;
}

// The leftover and the IMA resync block live in the output file's resource fork
// while a suspended item waits; the trademark sign is the Mac Roman byte 0xAA.
constexpr ResType kLeftoverType = FOUR_CC("BaL\x9F");
constexpr ResType kResyncType = FOUR_CC("BRS\x9F");
constexpr SInt16 kAudioResId = 1127;
const char* const kLeftoverName = "Brixel\xAA Audio Leftover";
const char* const kResyncName = "Brixel\xAA IMA Resync";

// Runs `work` with the output file's resource fork current: the output movie's
// open fork, else the file opened here (and closed again).
template <typename F>
OSErr with_output_fork(F work) {
  SInt16 ref = g_media.out_refnum;
  bool opened = false;
  if (!ref) {
    ref = FSpOpenResFile(&g_media.out_spec, fsRdWrShPerm);
    if (ref == -1) return ResError() ? ResError() : OSErr(-1);
    opened = true;
  }
  const SInt16 saved = CurResFile();
  UseResFile(ref);
  OSErr err = work();
  if (opened) CloseResFile(ref);
  UseResFile(saved);
  return err;
}

void remove_named(ResType type, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  if (Handle h = Get1NamedResource(type, pname)) {
    RemoveResource(h);
    DisposeHandle(h);
  }
}

// Adds `h` under the type and name, writes it and takes it back as a plain handle.
OSErr add_detached(Handle h, ResType type, const char* name) {
  Str255 pname;
  pstr_set(pname, name);
  AddResource(h, type, kAudioResId, pname);
  if (OSErr err = ResError()) return err;
  WriteResource(h);
  OSErr err = ResError();
  DetachResource(h);
  return err;
}

bool resumes_ima() { return g_proc_setting.output_format() == 1 && g_proc_setting.audio_codec() == FOUR_CC("ima4"); }

OSErr aud_conv_wr_leftover() {
  if (g_proc_setting.output_format() != 1) return noErr;
  return with_output_fork([] {
    remove_named(kLeftoverType, kLeftoverName);
    return g_qt_aconv.leftover ? add_detached(g_qt_aconv.leftover, kLeftoverType, kLeftoverName) : noErr;
  });
}

OSErr aud_conv_rd_leftover() {
  const OSType c = g_proc_setting.audio_codec();
  if (g_proc_setting.output_format() != 1 || c == FOUR_CC("QDM2") || c == FOUR_CC("QDMC")) return noErr;
  return with_output_fork([] {
    Str255 pname;
    pstr_set(pname, kLeftoverName);
    Handle h = Get1NamedResource(kLeftoverType, pname);
    if (!h || ResError()) return noErr;
    DetachResource(h);
    g_qt_aconv.leftover = h;
    return noErr;
  });
}

OSErr aud_conv_wr_resync() {
  if (!resumes_ima()) return noErr;
  return with_output_fork([] {
    qt_aconv_record& a = g_qt_aconv;
    remove_named(kResyncType, kResyncName);
    if (a.resync_frames <= 0 || !a.in_data) return noErr;
    const size_t n = size_t(a.resync_frames) * size_t(a.in_format.numChannels) * 2;
    Handle h = nullptr;
    if (PtrToHand(a.in_data, &h, long(n)) != noErr) return OSErr(-1);
    OSErr err = add_detached(h, kResyncType, kResyncName);
    DisposeHandle(h);
    return err;
  });
}

// Primes a new encoder with the block converted last before the suspension, so
// that its running state is the one it had; the output is dropped.
OSErr aud_conv_resync() {
  if (!resumes_ima()) return noErr;
  qt_aconv_record& a = g_qt_aconv;
  a.resync_frames = g_resume_snapshot.i32(resume_snapshot::resync_frames);
  if (a.resync_frames <= 0) return noErr;
  return with_output_fork([&a] {
    Str255 pname;
    pstr_set(pname, kResyncName);
    Handle h = Get1NamedResource(kResyncType, pname);
    if (!h) return ResError() ? ResError() : OSErr(-1);
    const int32_t frames =
        std::min<int32_t>(a.resync_frames, int32_t(GetHandleSize(h) / (a.in_format.numChannels * 2)));
    uint32_t out_frames = 0, out_bytes = 0;
    OSErr err = SoundConverterConvertBuffer(a.converter, *h, uint32_t(frames), a.out_data, &out_frames, &out_bytes);
    ReleaseResource(h);
    return err;
  });
}

}  // namespace

OSErr qt_acomp_open(OSType type) {
  qt_acompress_record& r = g_qt_acompress;
  if (type == r.open_type && (r.open_instance || type == kNone)) return noErr;
  qt_acomp_close();
  if (type == kNone) return noErr;
  ComponentInstance ci = OpenDefaultComponent(kSoundCompressorType, type);
  if (!ci) return -1;
  r.open_type = type;
  r.open_instance = ci;
  return noErr;
}

void qt_acomp_close() {
  qt_acompress_record& r = g_qt_acompress;
  if (r.open_type && r.open_instance) CloseComponent(r.open_instance);
  r.open_type = 0;
  r.open_instance = nullptr;
}

OSErr qt_acompress_preflight(SInt32*) {
  trace_scope trace("qt_acompress_preflight");
  setting_record& s = g_proc_setting;
  OSType c = s.audio_codec();
  if (c == FOUR_CC("QDM2") || c == FOUR_CC("QDMC") || c == FOUR_CC("g728") || c == FOUR_CC("ima4"))
    s.set_audio_sample_size(16);
  if (uint32_t(s.lowpass_hz()) == 0xFFFFFFFFu) s.set_lowpass_hz(int32_t(util_sample_rate_hz(Fixed(s.audio_rate())) >> 1));
  return noErr;
}

OSErr qt_acompress_start() {
  trace_scope trace("qt_acompress_start");
  const setting_record& s = g_proc_setting;
  qt_aconv_record& a = g_qt_aconv;
  const OSType codec = s.audio_codec();
  const OSType format = stored_format(s);
  const int16_t ch = channels_of(s);
  const int16_t bits = s.audio_sample_size() == 8 ? 8 : 16;
  const uint32_t rate = s.audio_rate();
  const int32_t rate_hz = int32_t(util_sample_rate_hz(Fixed(rate)));
  if (qt_acomp_open(codec) != noErr) return fail(-1, "Unable to open output audio codec");

  dispose(&a.leftover);
  if (process_is_resuming() && compression_pass()) aud_conv_rd_leftover();
  if (!a.leftover) {
    a.leftover = NewHandle(0);
    if (!a.leftover) return fail(-1, "Allocating audio leftovers buffer");
    aud_conv_wr_leftover();  // replaces a stale leftover with an empty one
  }

  dispose(&a.sound_desc);
  a.sound_desc = NewHandleClear(sizeof(SoundDescriptionV1));
  if (!a.sound_desc) return fail(-1, "Allocating converted audio description");
  SoundDescriptionV1* d = desc_of();
  d->desc.descSize = int32_t(sizeof(SoundDescriptionV1));
  d->desc.dataFormat = format;
  d->desc.dataRefIndex = 1;
  d->desc.version = 1;
  d->desc.numChannels = ch;
  d->desc.sampleSize = bits;
  d->desc.sampleRate = rate;

  CompressionInfo info{};
  a.samples_per_packet = 1;
  if (!is_uncompressed(codec)) {
    OSErr err = GetCompressionInfo(fixedCompression, format, ch, bits, &info);
    if (err) return fail(err, "Unable to get audio compression info");
    a.samples_per_packet = std::max<int32_t>(1, info.samplesPerPacket);
    d->desc.compressionID = info.compressionID;
  }
  a.out_format = SoundComponentData{0, format, ch, bits, rate, 0, nullptr, 0};
  a.in_format = SoundComponentData{0, FOUR_CC("sowt"), ch, 16, rate, 0, nullptr, 0};

  // The setting's own codec settings go to the compressor before and after the
  // sound buffer is set up; what it then holds becomes the setting's settings.
  const bool own_settings = g_setting_qtac && g_setting_qtac_codec == codec;
  ComponentInstance ci = g_qt_acompress.open_instance;
  if (ci && own_settings) give_settings(ci);
  dispose(&a.out_buffer);
  a.out_buffer = NewHandle(1000);
  short header = 0;
  if (!a.out_buffer || SetupSndHeader(a.out_buffer, ch, Fixed(rate), bits, format, 60, 0, &header) != noErr)
    return fail(-1, "Unable to set up sound conversion buffer");
  a.header_len = header;
  if (ci && own_settings) give_settings(ci);
  const bool qdesign = codec == FOUR_CC("QDM2") || codec == FOUR_CC("QDMC");
  if (qdesign)
    if (OSErr e = qdmc_set_param(&g_proc_setting, 1)) return fail(e, "Unable to set up QDesign codec");

  if (ci) {
    uint32_t r = rate;
    int16_t n = ch;
    SoundComponentSetInfo(ci, nullptr, siCompressionSampleRate, &r);
    SoundComponentSetInfo(ci, nullptr, siCompressionChannels, &n);
    Handle settings = nullptr;
    if (SoundComponentGetInfo(ci, nullptr, siCodecSettings, &settings) == noErr) {
      dispose(&g_setting_qtac);
      g_setting_qtac = settings;
    }
  }
  g_setting_qtac_codec = codec;
  qt_acomp_close();

  OSErr err = SoundConverterOpen(&a.in_format, &a.out_format, &a.converter);
  if (err) return fail(err, "Unable to start SoundConverter");
  if (qdesign)
    if (OSErr e = qdmc_set_param(&g_proc_setting, 1)) return fail(e, "Unable to set QDesign info");
  // The codec settings reach the encoder before the decoder's configuration is
  // read from it, as they may choose its bit rate.
  if (audio_has_sm33() && g_setting_qtac) {
    HLock(g_setting_qtac);
    err = SoundConverterSetInfo(a.converter, siCodecSettings, g_setting_qtac);
    HUnlock(g_setting_qtac);
    if (err) return fail(err, "Unable to set SoundConverter info");
  }
  if ((err = add_decoder_config()) != noErr) return fail(err, "Allocating converted audio description");
  if (info.compressionID == variableCompression &&
      SoundConverterGetInfo(a.converter, siCompressionFactor, &info) == noErr)
    a.samples_per_packet = std::max<int32_t>(1, info.samplesPerPacket);  // the encoder's packet at this rate
  const uint32_t in_rate = uint32_t(rate_hz) * 2u * uint32_t(ch);
  const uint32_t target = 2 * std::max(in_rate, audio_calc_datarate_out(&g_proc_setting));
  uint32_t in_frames = 0, in_bytes = 0, out_bytes = 0;
  err = SoundConverterGetBufferSizes(a.converter, target, &in_frames, &in_bytes, &out_bytes);
  if (err) return fail(err, "Unable to get SoundConverter sizes");
  if (audio_has_sm33()) {
    if (!is_uncompressed(codec)) {
      err = SoundConverterGetInfo(a.converter, siCompressionFactor, &info);
      if (err) return fail(err, "Unable to get SoundConverter info");
      d = desc_of();
      d->samplesPerPacket = info.samplesPerPacket;
      d->bytesPerPacket = info.bytesPerPacket;
      d->bytesPerFrame = info.bytesPerFrame;
      d->bytesPerSample = info.bytesPerSample;
      a.samples_per_packet = std::max<int32_t>(1, info.samplesPerPacket);
    } else {
      d->samplesPerPacket = 1;
      d->bytesPerPacket = uint32_t(bits / 8);
      d->bytesPerFrame = uint32_t(ch) * d->bytesPerPacket;
      d->bytesPerSample = d->bytesPerPacket;
    }
    // A container that is not a whole list of atoms would make the description
    // unreadable, so only a well-formed one goes into it.
    if (g_setting_qtac && atom_list_whole(g_setting_qtac) &&
        (err = AddSoundDescriptionExtension(a.sound_desc, g_setting_qtac, siCodecSettings)) != noErr)
      return fail(err, "Unable to get SoundConverter info");
  }
  // Room for a second of input plus a packet of leftover, and what it converts to.
  a.in_capacity = rate_hz + a.samples_per_packet;
  delete[] a.in_data;
  a.in_data = new (std::nothrow) int16_t[size_t(a.in_capacity) * size_t(ch)];
  uint32_t room = std::max(out_bytes, uint32_t(rate_hz / a.samples_per_packet + 2) *
                                          std::max<uint32_t>(info.bytesPerFrame, uint32_t(ch) * 2u) +
                                          uint32_t(a.samples_per_packet) * uint32_t(ch) * 2u);
  SetHandleSize(a.out_buffer, Size(a.header_len) + Size(room) + 4 * a.samples_per_packet);
  if (MemError() || !a.in_data) return fail(-1, "Unable to adjust converted sound buffer");
  HLock(a.out_buffer);
  a.out_data = reinterpret_cast<uint8_t*>(*a.out_buffer) + a.header_len;
  err = SoundConverterBeginConversion(a.converter);
  if (err) return fail(err, "Unable to begin audio conversion");
  a.converted_frames = a.converted_bytes = 0;
  if (process_is_resuming() && compression_pass())
    if (OSErr e = aud_conv_resync()) {
      report_error_res(e, 2104);
      return -999;
    }
  return noErr;
}

OSErr audio_convert() {
  qt_aconv_record& a = g_qt_aconv;
  if (!a.in_data || !a.out_data || !a.converter || !g_process.audio_samples) return -1;
  const SInt32 ts = g_time.movie_in_timescale, dur = g_time.movie_in_duration;
  const SInt32 sec = g_audio.last_second;
  const int32_t rate_hz = int32_t(util_sample_rate_hz(Fixed(a.in_format.sampleRate)));
  int32_t frames = rate_hz;
  bool last = false;
  // A second that ends exactly at the source's end is the last one too, so its
  // frames short of a packet are converted (padded) rather than kept back.
  if (ts > 0 && int64_t(sec + 1) * ts >= dur) {
    last = true;
    frames = std::max(0, int32_t(double(int64_t(dur) - int64_t(sec) * ts) / ts * rate_hz));
  }
  frames = std::min(frames, g_process.audio_chunk_frames);
  aud_conv_leftover(&frames, g_process.audio_samples, last);
  if (!last) frames = frames / a.samples_per_packet * a.samples_per_packet;
  uint32_t out_frames = 0, out_bytes = 0;
  OSErr err = SoundConverterConvertBuffer(a.converter, a.in_data, uint32_t(frames), a.out_data, &out_frames, &out_bytes);
  if (err) return err;
  a.converted_frames = int32_t(out_frames);
  a.converted_bytes = int32_t(out_bytes);
  if ((err = media_aud_out_wr()) != noErr) return err;
  a.resync_frames = frames;
  g_resume_snapshot.set_i32(resume_snapshot::resync_frames, frames);
  return noErr;
}

OSErr qt_acompress_close(Boolean completed) {
  trace_scope trace("qt_acompress_close");
  qt_aconv_record& a = g_qt_aconv;
  if (!a.converter) return noErr;
  OSErr first = noErr;
  if (!completed && compression_pass()) first = aud_conv_wr_resync();
  uint32_t out_frames = 0, out_bytes = 0;
  OSErr err = SoundConverterEndConversion(a.converter, a.out_data, &out_frames, &out_bytes);
  if (err) first = err;
  if (!err && compression_pass()) {
    a.converted_frames = int32_t(out_frames);
    a.converted_bytes = int32_t(out_bytes);
    err = media_aud_out_wr();
    if (err && !first) first = err;
  }
  err = SoundConverterClose(a.converter);
  if (err && !first) first = err;
  a.converter = nullptr;
  if (compression_pass()) {
    if (a.leftover) {
      err = aud_conv_wr_leftover();
      if (err && !first) first = err;
    }
    if (completed) {
      a.resync_frames = 0;
      err = aud_conv_wr_resync();  // only removes the block
      if (err && !first) first = err;
    }
  }
  dispose(&a.leftover);
  delete[] a.in_data;
  a.in_data = nullptr;
  a.in_capacity = 0;
  a.resync_frames = 0;
  return first;
}

OSErr qt_acompress_out_create() {
  qt_acompress_record& r = g_qt_acompress;
  r.sound_track = nullptr;
  r.sound_media = nullptr;
  if (!process_out_audio()) return noErr;  // the job's output carries no sound
  Track t = NewMovieTrack(g_qt_out.movie, 0, 0, 0x100);
  if (!t) return GetMoviesError() ? GetMoviesError() : -1;
  r.sound_track = t;
  Media m = NewTrackMedia(t, SoundMediaType, TimeScale(util_sample_rate_hz(Fixed(g_proc_setting.audio_rate()))),
                          nullptr, 0);
  if (!m) return GetMoviesError() ? GetMoviesError() : -1;
  r.sound_media = m;
  return BeginMediaEdits(m);
}

OSErr qt_acompress_out_write_setup() {
  qt_acompress_record& r = g_qt_acompress;
  OSErr err = noErr;
  r.media_start_time = 0;
  g_audio.last_second = g_resume_snapshot.i32(resume_snapshot::audio_second);
  if (process_is_resuming() && compression_pass() && process_out_audio() && g_audio.last_second >= 0 && r.sound_media) {
    r.media_start_time = GetMediaDuration(r.sound_media);
    err = GetMoviesError();
  }
  r.written_duration = 0;
  return err;
}

OSErr qt_acompress_out_write() {
  qt_aconv_record& a = g_qt_aconv;
  qt_acompress_record& r = g_qt_acompress;
  if (a.converted_bytes == 0) return noErr;
  if (!r.sound_media || !a.out_buffer || !a.sound_desc) return -1;
  const int32_t samples = a.converted_frames * a.samples_per_packet;
  short header = 0;
  OSErr err = SetupSndHeader(a.out_buffer, a.out_format.numChannels, Fixed(a.out_format.sampleRate),
                             a.out_format.sampleSize, a.out_format.format, 60, uint32_t(a.converted_bytes), &header);
  if (err) {
    report_error_res(err, 2108);
    return -999;
  }
  if (header != a.header_len) {
    // A header of another length moves the converted bytes' start.
    std::memmove(*a.out_buffer + header, a.out_data, size_t(a.converted_bytes));
    a.header_len = header;
  }
  auto* desc = reinterpret_cast<SampleDescriptionHandle>(a.sound_desc);
  if (reinterpret_cast<SoundDescription*>(*a.sound_desc)->compressionID == variableCompression) {
    // Each packet is a sample of its own size.
    std::vector<uint32_t> sizes(size_t(std::max(a.converted_frames, 1)));
    uint32_t n = 0;
    err = SoundConverterGetPacketSizes(a.converter, sizes.data(), uint32_t(sizes.size()), &n);
    int32_t at = a.header_len;
    for (uint32_t k = 0; k < n && !err; at += int32_t(sizes[k]), ++k)
      err = AddMediaSample(r.sound_media, a.out_buffer, at, sizes[k], a.samples_per_packet, desc, 1, 0, nullptr);
  } else {
    err = AddMediaSample(r.sound_media, a.out_buffer, a.header_len, uint32_t(a.converted_bytes), 1, desc, samples, 0,
                         nullptr);
  }
  HLock(a.out_buffer);
  a.out_data = reinterpret_cast<uint8_t*>(*a.out_buffer) + a.header_len;
  if (err) return err;
  r.written_duration += samples;
  g_progress.audio_bytes += a.converted_bytes;
  return GetMoviesError();
}

OSErr qt_acompress_out_close() {
  qt_acompress_record& r = g_qt_acompress;
  Track t = r.sound_track;
  Media m = r.sound_media;
  if (!t || !m) return noErr;
  if (r.written_duration <= 0) return EndMediaEdits(m);
  OSErr err = noErr;
  if (compression_pass()) err = InsertMediaIntoTrack(t, -1, r.media_start_time, r.written_duration, 0x10000);
  OSErr end = EndMediaEdits(m);
  if (err) return err;
  if (end) return end;
  if (!compression_pass()) return noErr;
  const TimeScale movie_scale = GetMovieTimeScale(g_qt_out.movie);
  const TimeValue hold = g_process.first_hold;
  if (g_proc_setting.hold_first_secs() > 0 && process_get_error() == 0 && hold > 0) {
    SetTrackOffset(t, hold);
    if ((err = GetMoviesError()) != noErr) return err;
  }
  if (!process_is_suspending()) {
    if (g_time.movie_in_timescale > 0) {
      TimeValue end_time =
          TimeValue(double(g_time.movie_in_duration) / double(g_time.movie_in_timescale) * double(movie_scale));
      TimeValue have = GetTrackDuration(t);
      // The sound starts after the held first frame: what passes the source's end
      // lies beyond the hold, so the hold's length of sound is never cut.
      if (have > end_time + hold) DeleteTrackSegment(t, end_time + hold, have - end_time - hold);
    }
    if (g_qt_out.video_track && g_qt_out.video_media) {
      TimeValue video = GetTrackDuration(g_qt_out.video_track);
      TimeValue have = GetTrackDuration(t);
      if (video > 0 && have > video) DeleteTrackSegment(t, video, have - video);
    }
  }
  qt_media_track_load_settings(t, SoundMediaType);
  return noErr;
}

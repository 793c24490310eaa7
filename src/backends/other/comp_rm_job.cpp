// A RealMedia job's opening: the work file, the streams, the clip information, the
// target audiences with their codecs and rates, the input pins and the preview.
#include <cmath>
#include <cstdio>
#include <string>

#include "backends/other/comp_rm.h"
#include "backends/other/comp_rm_state.h"
#include "engine/batch.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "engine/process.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/osutils.h"
#include "processing/video/gworld.h"
#include "processing/video/vid_size.h"
#include "processing/video/video.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "shell/alert.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/trace.h"
#include "shell/util/util.h"

namespace {

setting_record& S() { return g_proc_setting; }
// SureStream with no audience chosen is encoded as a single stream: its audience 5
// with the single-stream codecs and rates, the same codec the sound was given.
bool surestream() {
  // The mask keeps the six audience bits, so a value of 0x40 alone counts as no audience chosen. A
  // player level below 5 also turns SureStream off, whatever the audiences say.
  return S().rm_surestream() && S().rm_player_level() >= 5 && (UInt8(S().rm_audiences()) & 0x3f) != 0;
}

// Shows the frames the engine encodes as the Output window's After picture.
class CVideoPreviewSink : public IRMAVideoPreviewSink {
 public:
  // Copies one frame into the After buffer and returns the engine's own status. With no After
  // buffer, or too little data for it, the frame is passed over and the picture stays as it was.
  PN_RESULT PreviewFrame(IRMAMediaSample* sample) override {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    const PN_RESULT r = sample->GetBuffer(&data, &size, nullptr, nullptr);
    if (r != PNR_OK || !g_vid_after_frame) return r;
    // The frame is read as three bytes a pixel: a 320 x 240 buffer needs 230400 bytes, and a
    // shorter sample would be read past its end.
    if (size < UInt32(gworld_get_width(g_vid_after_frame)) * UInt32(gworld_get_height(g_vid_after_frame)) * 3)
      return r;
    // The engine calls in while some other port may be current, so the port and device are put
    // back after the drawing.
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    gworld_set(g_vid_after_frame, nullptr);
    gworld_from_rm_frame(data, g_vid_after_frame);
    SetGWorld(port, device);
    return r;
  }
};

// A listed codec's record: the one the id names, or the first when it names none.
const rm_audio_codec_record& audio_record(UInt32 code, UInt32 flavor) {
  return g_rm_codecs.audio[comp_RM_audio_codec_index(code, flavor)];
}
const rm_video_codec_record& video_record(UInt32 code, UInt32 flavor) {
  return g_rm_codecs.video[comp_RM_video_codec_index(code, flavor)];
}

// The clip object stays in g_rm for the rest of the job. When the engine gives none, the job goes
// on without clip information.
void set_clip_info() {
  if (!g_rm.engine || g_rm.engine->GetClipProperties(&g_rm.clip) != PNR_OK || !g_rm.clip) return;
  IRMAClipProperties* c = g_rm.clip;
  const bool info = setting_enabled(1, 24);
  // With the information switched off the texts are set to empty strings rather than left unset.
  c->SetTitle(info ? S().info_title().c_str() : "");
  c->SetAuthor(info ? S().info_author().c_str() : "");
  c->SetCopyright(info ? S().info_copyright().c_str() : "");
  c->SetPerfectPlay(setting_enabled(1, 12));
  c->SetMobilePlay(S().rm_player_level() >= 4 && setting_enabled(1, 14));
  c->SetSelectiveRecord(setting_enabled(1, 13));
  c->SetDoOutputServer(false);
  c->SetDoOutputFile(true);
  c->SetOutputFilename(g_rm.output_path);
}

// Keeps the first pin of each wanted stream type. The do_ flags must already be decided, since a
// pin whose stream is off is passed over and its reference stays null.
void find_pins() {
  IRMAPinEnum* pins = nullptr;
  if (g_rm.engine->GetPinEnumerator(&pins) != PNR_OK || !pins) return;
  IRMAInputPin* pin = nullptr;
  PN_RESULT r = pins->GetFirst(&pin);
  while (pin && r != PNR_ENUM_END) {
    // The buffer is zeroed and one byte longer than the length passed, so the type read from it
    // ends in a zero.
    char mime[256] = {};
    pin->GetOutputMimeType(mime, 255);
    const std::string m = mime;
    IRMAInputPin** keep = nullptr;
    if (g_rm.do_audio && m == "audio/x-pn-realaudio") keep = &g_rm.audio_pin;
    else if (g_rm.do_video && m == "video/x-pn-realvideo") keep = &g_rm.video_pin;
    else if (g_rm.do_event && m == "application/x-pn-realevent") keep = &g_rm.event_pin;
    else if (g_rm.do_image_map && m == "application/x-pn-imagemap") keep = &g_rm.image_map_pin;
    if (keep && !*keep) {
      // The loop gives up its own reference below, so a kept pin needs a second one to outlive the
      // enumeration.
      pin->AddRef();
      *keep = pin;
    }
    // Releasing also nulls the pointer, so a GetNext that delivers no pin ends the loop even if
    // its result is not the end code.
    rm_release(pin);
    r = pins->GetNext(&pin);
  }
  rm_release(pin);
  rm_release(pins);
}

// Works on g_rm.audience, which configure_targets fills just before the call and releases after
// it. The same codec index serves the rate, the codec and the audio class, so the three agree.
void configure_audience(UInt32 audience) {
  IRMAAudienceInfo* info = g_rm.audience;
  // The per-audience settings have six entries; a higher number from the engine reads the last
  // one.
  const size_t a = audience < 6 ? audience : 5;
  const bool sure = surestream();
  const UInt32 ra_code = sure ? S().ra_codec_per_audience(a) : S().ra_codec();
  const UInt32 ra_flavor = sure ? S().ra_flavor_per_audience(a) : S().ra_codec_flavor();
  const SInt16 ra_index = comp_RM_audio_codec_index(ra_code, ra_flavor);
  float audio_kbps = 0;
  // Bits become kilobits with one added as headroom: 64000 gives 65.
  if (g_rm.do_audio) audio_kbps = float(audio_record(ra_code, ra_flavor).bit_rate / 1000 + 1);
  float total = audio_kbps;
  if (g_rm.do_video) {
    // The single-stream video rate is in bytes a second: 40000 gives 320 kbps, and with 65 for the
    // sound the total is 385. An audience's rate is already in kilobits.
    total = sure ? float(S().rm_audience_kbps(a)) + audio_kbps
                 : float(S().video_data_rate() * 8 / 1000) + audio_kbps;
    // The cap of 1000 kbps applies only when there is video; a sound-only total is passed on as it
    // is.
    if (total > 1000.0f) total = 1000.0f;
  }
  info->SetTotalBitRate(total);
  // The codec handed over is the listed one whose format the sound was given.
  if (g_rm.do_audio) {
    const rm_audio_codec_record& r = audio_record(ra_code, ra_flavor);
    info->SetAudioCodec(g_rm.do_video, comp_RM_audio_class(ra_index), comp_RM_reverse_code(r.code), r.flavor);
  }
  if (g_rm.do_video) {
    // A single stream's codec was settled by the preflight; an audience's unlisted
    // codec reads as the first one.
    if (sure) {
      const rm_video_codec_record& v = video_record(S().rv_codec_per_audience(a), S().rv_flavor_per_audience(a));
      info->SetVideoCodec(v.code, v.flavor);
    } else {
      info->SetVideoCodec(S().rv_codec(), S().rv_codec_flavor());
    }
    // The setting holds frames a second times 10000, and the fraction is dropped: 299700 gives a
    // maximum of 29.
    info->SetMaxFrameRate(sure ? float(S().rm_audience_fps(a))
                               : std::floor(float(S().video_frame_rate()) / 10000.0f));
  }
  if (g_rm.do_audio && g_rm.target) g_rm.target->SetAudioContent(comp_RM_audio_class(ra_index));
}

// Chooses the audiences first, then asks the engine for the resulting list and configures each
// entry. The target settings stay in g_rm, because configure_audience also sets the audio content
// on them.
void configure_targets() {
  if (g_rm.engine->GetTargetSettings(&g_rm.target) != PNR_OK || !g_rm.target) return;
  IRMATargetSettings* t = g_rm.target;
  if (g_rm.do_video) t->SetVideoQuality(S().rv_option());
  // The balance between sound and picture is a choice only when both exist. Video alone sets it to
  // 0, and sound alone leaves it untouched.
  if (g_rm.do_audio && g_rm.do_video) t->SetEmphasizeAudio(S().rv_option2());
  else if (!g_rm.do_audio) t->SetEmphasizeAudio(0);
  t->SetPlayerCompatibility(UInt32(S().rm_player_level()));
  t->SetVBR(0);
  // Audiences already in the engine's settings would otherwise be encoded beside the chosen ones.
  t->RemoveAllTargetAudiences();
  if (surestream()) {
    // Bit a stands for audience a: a mask of 0x05 adds audiences 0 and 2.
    for (UInt32 a = 0; a < 6; ++a)
      if (UInt8(S().rm_audiences()) & (1u << a)) t->AddTargetAudience(a);
  } else {
    t->AddTargetAudience(5);
  }
  UInt32 count = 0;
  t->GetTargetAudienceCount(&count);
  if (g_rm.engine->CreateAudienceManager(&g_rm.audiences) != PNR_OK || !g_rm.audiences) return;
  for (UInt32 k = 0; k < count; ++k) {
    UInt32 audience = 0;
    // An entry that can't be read is skipped and the remaining audiences are still configured.
    if (t->GetNthTargetAudience(k, &audience) != PNR_OK) continue;
    if (g_rm.audiences->GetAudienceInfo(audience, &g_rm.audience) == PNR_OK && g_rm.audience) {
      configure_audience(audience);
      // The reference is dropped on each turn, since the next GetAudienceInfo overwrites the
      // pointer.
      rm_release(g_rm.audience);
    }
  }
  rm_release(g_rm.audiences);
}

// The highest audience chosen for SureStream (5 for a single stream).
UInt32 top_audience() {
  if (!surestream()) return 5;
  // Searches downwards, so a mask of 0x05 gives audience 2.
  for (int a = 5; a >= 0; --a)
    if (UInt8(S().rm_audiences()) & (1u << a)) return UInt32(a);
  return 5;
}

void setup_audio_pin() {
  IRMAPinProperties* p = nullptr;
  if (g_rm.audio_pin->GetPinProperties(&p) != PNR_OK || !p) return;
  p->SetNumChannels(S().audio_stereo() ? 2 : 1);
  p->SetSampleRate(util_sample_rate_hz(Fixed(S().audio_rate())));
  p->SetSampleSize(16);
  p->Release();
}

// Tells the engine the size and rate of the frames it will be handed, then attaches the preview.
// The two halves are independent: without pin properties the preview is still tried.
void setup_video_pin() {
  IRMAPinProperties* p = nullptr;
  if (g_rm.video_pin->GetPinProperties(&p) == PNR_OK && p) {
    float fps = 0;
    // The pin has one rate for all audiences, so it takes the fastest chosen one. Audiences at 15
    // and 30 with a setting of 240000 give 30, which is then lowered to 24.
    if (surestream()) {
      for (size_t a = 0; a < 6; ++a)
        if ((UInt8(S().rm_audiences()) & (1u << a)) && float(S().rm_audience_fps(a)) > fps)
          fps = float(S().rm_audience_fps(a));
      // The engine is handed frames at the setting's rate: a faster stream would
      // only repeat them.
      const float given = float(S().video_frame_rate()) / 10000.0f;
      if (given > 0 && given < fps) fps = given;
    } else {
      fps = float(S().video_frame_rate()) / 10000.0f;
      // A rate of 0 keeps the source's frames: the engine is told their rate.
      if (fps <= 0 && g_media.src_frame_rate > 0) fps = float(g_media.src_frame_rate) / 10000.0f;
    }
    Point size{};
    vid_get_stored_size(&S(), &size);
    p->SetFrameSize(UInt32(size.h), UInt32(size.v));
    p->SetCroppingEnabled(false);
    p->SetColorFormat(0);
    p->SetFrameRate(fps);
    p->Release();
  }
  if (g_rm.video_pin->GetVideoPreview(&g_rm.preview) != PNR_OK || !g_rm.preview) return;
  // A sink left from before is released first, so the test below sees only one made for this job.
  rm_release(g_rm.sink);
  const SInt8 level = S().rm_player_level();
  const bool rv10_single = !S().rm_surestream() && S().rv_codec() == FOUR_CC("RV10");
  // The After picture is fed only for SureStream at level 5, or at level 6 unless the job is a
  // single RV10 stream, and not while the preview is minimized.
  if (!g_prefs.minimize_preview && ((level == 5 && S().rm_surestream()) || (level == 6 && !rv10_single)))
    g_rm.sink = new CVideoPreviewSink;
  // The sink follows the highest chosen audience.
  if (g_rm.sink) g_rm.preview->AddSink(g_rm.sink, 0, 0, top_audience());
}

// The status and registry objects are fetched before the engine prepares, the samples after it has
// succeeded. A plain -1 means nothing has been said to the user; kErrAlreadyReported means the
// engine's reason has been shown.
OSErr prepare_streams() {
  if (g_rm.do_video) {
    if (g_rm.engine->CreateBuildStatus(&g_rm.status) != PNR_OK || !g_rm.status) return -1;
    if (g_rm.engine->GetPropertyRegistry(&g_rm.registry) != PNR_OK || !g_rm.registry) return -1;
  }
  const PN_RESULT r = g_rm.engine->PrepareToEncode();
  if (r != PNR_OK) {
    switch (r) {
      // These codes add a beep; the report below is made for every failure.
      case 0x80040007: case 0x80040242: case 0x80040244: case 0x80040246:
      case 0x80040257: case 0x80040258: case 0x80040259: case 0x8004025A: SysBeep(1); break;
      default: break;
    }
    // The engine's reason is the user's only clue: it is said once.
    const std::string why = g_rm.engine->GetLastErrorText();
    report_error(-1, why.empty() ? "The RealMedia engine could not start encoding." : why.c_str());
    return kErrAlreadyReported;
  }
  // A sample counts as made only when the call succeeds and the pointer is filled in.
  auto sample = [](IRMAMediaSample** s) { return g_rm.engine->CreateMediaSample(s) == PNR_OK && *s; };
  if (g_rm.do_audio && !sample(&g_rm.audio_sample)) return -1;
  if (g_rm.do_video && !sample(&g_rm.video_sample)) return -1;
  if (g_rm.do_event && !sample(&g_rm.event_sample)) return -1;
  if (g_rm.do_image_map &&
      (g_rm.engine->CreateImageMapSample(&g_rm.image_map_sample) != PNR_OK || !g_rm.image_map_sample))
    return -1;
  if (g_rm.do_video) {
    // An id of 0 leaves the property name alone. Otherwise the id becomes part of the name: 3
    // gives "videostreams.3.bitrate".
    const int32_t n = g_rm.registry->GetId("videostreams");
    if (n != 0) {
      char name[64];
      std::snprintf(name, sizeof name, "videostreams.%d.bitrate", int(n));
      g_rm.bit_rate_property = name;
    }
  }
  return 0;
}

}  // namespace

// The order matters: the paths come first, then the stream flags, which the pins, targets and
// samples all depend on, and last the engine's preparation. A failure returns with the objects
// obtained so far still held in g_rm.
OSErr comp_RM_open() {
  trace_scope trace("comp_RM_open");
  if (!g_rm.installed || !g_rm.engine) return -1;
  const std::string out = fspath_of(g_media.out_spec);
  // The folder is taken from the output file before the next call turns out_spec into the work
  // file. It also serves as the engine's temporary directory.
  std::snprintf(g_rm.output_folder, sizeof g_rm.output_folder, "%s/", fspath_folder(out).c_str());
  if (OSErr err = media_out_make_spec(&g_media.out_spec, kOutWork)) return err;
  const std::string work = fspath_of(g_media.out_spec);
  // output_path has 256 bytes with its ending zero, so a longer path would be cut and name another
  // file.
  if (work.size() > 255) {
    alert_info("Directory pathname too long. Please move file to higher level directory");
    return -1;
  }
  batch_note_work_file(&g_media.out_spec);
  std::snprintf(g_rm.output_path, sizeof g_rm.output_path, "%s", work.c_str());

  const SInt8 level = S().rm_player_level();
  const SInt8 flags = S().rm_stream_flags();
  // Level 4 is sound only: it takes the audio without looking at the stream flags and can't have
  // video. Above it, bit 1 asks for sound and bit 2 for video.
  g_rm.do_audio = process_out_audio() && (level == 4 || (flags & 1));
  g_rm.do_video = process_out_video() && level > 4 && (flags & 2);
  // An image map needs the video stream, its panel switched on and a link to lead to.
  g_rm.do_image_map = g_rm.do_video && setting_enabled(9, 5) && !S().url_link().empty();
  // With events off, no event pin is kept and no event sample is made.
  g_rm.do_event = false;

  set_clip_info();
  find_pins();
  IRMABuildEngine* e = g_rm.engine;
  e->SetDoOutputMimeType("audio/x-pn-realaudio", g_rm.do_audio);
  e->SetDoOutputMimeType("video/x-pn-realvideo", g_rm.do_video);
  e->SetDoOutputMimeType("application/x-pn-realevent", g_rm.do_event);
  e->SetDoOutputMimeType("application/x-pn-imagemap", g_rm.do_image_map);
  e->SetTempDirectory(g_rm.output_folder);
  e->SetRealTimeEncoding(false);
  e->SetDoMultiRateEncoding(surestream());
  configure_targets();
  if (g_rm.do_video && g_rm.video_pin) setup_video_pin();
  if (g_rm.do_audio && g_rm.audio_pin) setup_audio_pin();
  // Any failure not yet reported becomes -1, so the caller has only two kinds to tell apart.
  if (OSErr err = prepare_streams()) return err == kErrAlreadyReported ? err : OSErr(-1);
  return 0;
}

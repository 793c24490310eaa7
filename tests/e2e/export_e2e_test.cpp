// The built-in export settings through the real program: one source, the setting,
// Start, the batch to its end; then ffprobe reads what the exporter wrote (container,
// codecs, picture size and rate, sound format) and ffmpeg decodes every frame. A
// stopped export leaves nothing behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backends/quicktime/export/qt_export.h"
#include "e2e_case.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

struct export_case {
  const char* setting;
  const char* source;  // "movie", "wav" or "png"
  const char* leaf;    // the output's name
  const char* format;  // ffprobe's format name
  const char* video_codec;
  int width, height;
  const char* frame_rate;
  const char* audio_codec;
  int sample_rate, channels;
  double length_slack = 0.15;  // seconds; a frame of the sound codec
};

void PrintTo(const export_case& c, std::ostream* os) { *os << c.setting; }

struct outcome {
  std::vector<SInt16> statuses;
  std::vector<std::string> dialogs;
  int exit_code = -1;
};

class ExportE2E : public e2e::sources_case<> {
 protected:
  // The harness's sources, and sources the program did not make: H.264/AAC .mp4,
  // MPEG-4/MP3 .avi, DV, an MPEG-2 elementary stream, AIFF, and an .mp4 cut short.
  std::string source(const std::string& kind) {
    if (kind == "wav") return src_.wav;
    if (kind == "png") return src_.png;
    if (kind == "movie") return src_.movie;
    const std::string pattern = "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
    std::string args;
    std::string path = folder_.scratch() + "/sources/outside." + kind;
    if (kind == "mp4") args = pattern + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac";
    if (kind == "avi") args = pattern + tone + "-c:v mpeg4 -c:a libmp3lame";
    if (kind == "dv") args = "-f lavfi -i testsrc=size=720x576:rate=25:duration=3 " + tone + "-target pal-dv -ac 2 -ar 48000";
    if (kind == "m2v") args = pattern + "-c:v mpeg2video";
    if (kind == "aiff") args = tone + "-ac 2 -c:a pcm_s16be";
    if (kind == "cut") {
      path = folder_.scratch() + "/sources/cut.mp4";
      args = pattern + tone + "-c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart";
    }
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y " + args + " " + test_env::shell_quote(path)), 0) << kind;
    if (kind == "cut") {
      // The second half of the media data is gone.
      const std::string whole = test_env::read_file(path);
      test_env::write_file(path, whole.substr(0, whole.size() * 6 / 10));
    }
    return path;
  }

  // Runs `file` through `setting`; `during` runs once while the job is busy.
  // `make_setting` runs before the setting is applied.
  outcome run(const std::string& file, const std::string& setting, const std::string& output,
              const std::function<void()>& during = nullptr, const std::function<void()>& make_setting = nullptr) {
    outcome r;
    std::vector<e2e::step> steps = {
        {"the file is a batch item", [&] { return batch_item_count() == 1; }},
        e2e::act("apply the setting", [&] {
          if (make_setting) make_setting();
          win_process_select_all();
          win_process_apply_named_setting(setting.c_str());
        }),
        e2e::act("start", [&] {
          responder_script("save", "", responder_answer{1, output, {}});
          responder_script("message", "", responder_answer{1, "", {}});
          responder_script("message", "", responder_answer{1, "", {}});
          cmd_start();
        }),
    };
    if (during)
      steps.push_back({"stop while exporting", [&] {
                         if (!process_export_running()) return g_batch.state == kBatchStopped;
                         during();
                         return true;
                       }});
    steps.push_back({"the batch ends", e2e::batch_ended});
    steps.push_back(e2e::act("read the batch", [&] {
      r.statuses = e2e::batch_statuses();
      r.dialogs = responder_log();
    }));
    r.exit_code = e2e::run_program({file}, steps, 240);
    return r;
  }

};

class ExportBuiltins : public ExportE2E, public ::testing::WithParamInterface<export_case> {};

TEST_P(ExportBuiltins, WritesWhatTheSettingSays) {
  const export_case& c = GetParam();
  const std::string output = out_ + "/" + c.leaf;
  outcome r = run(source(c.source), c.setting, output);
  EXPECT_EQ(r.exit_code, 0);
  std::string dialogs;
  for (const auto& d : r.dialogs) dialogs += d + "\n";
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << dialogs;
  auto p = e2e::probe(output);
  ASSERT_FALSE(p.empty()) << "ffprobe cannot read " << output;
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);
  EXPECT_NE(("," + p["format.format_name"] + ",").find(std::string(",") + c.format + ","), std::string::npos);
  if (*c.video_codec) {
    EXPECT_EQ(p["video.codec_name"], c.video_codec);
    EXPECT_EQ(p["video.width"], std::to_string(c.width));
    EXPECT_EQ(p["video.height"], std::to_string(c.height));
    if (*c.frame_rate) EXPECT_EQ(p["video.r_frame_rate"], c.frame_rate);
  } else {
    EXPECT_EQ(p.count("video.codec_name"), 0u);
  }
  if (*c.audio_codec) {
    EXPECT_EQ(p["audio.codec_name"], c.audio_codec);
    EXPECT_EQ(p["audio.sample_rate"], std::to_string(c.sample_rate));
    EXPECT_EQ(p["audio.channels"], std::to_string(c.channels));
  } else {
    EXPECT_EQ(p.count("audio.codec_name"), 0u);
  }
  // Moving output lasts as long as the 3-second source.
  if (std::string(c.source) != "png") EXPECT_NEAR(std::stod("0" + p["format.duration"]), 3.0, c.length_slack);
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors),
            0);
  EXPECT_EQ(errors, "") << "frames that do not decode";
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{c.leaf}) << "work files left";
}

const export_case kCases[] = {
    {"DV Stream (NTSC)", "movie", "pattern.dv", "dv", "dvvideo", 720, 480, "30000/1001", "pcm_s16le", 48000, 2},
    {"DV Stream (PAL)", "movie", "pattern.dv", "dv", "dvvideo", 720, 576, "25/1", "pcm_s16le", 48000, 2},
    {"MPEG 1x CD-ROM (NTSC)", "movie", "pattern.mpg", "mpeg", "mpeg1video", 352, 240, "30/1", "mp2", 44100, 2},
    {"MPEG 1x CD-ROM (PAL)", "movie", "pattern.mpg", "mpeg", "mpeg1video", 352, 288, "25/1", "mp2", 44100, 2},
    {"MPEG 2x CD-ROM (NTSC)", "movie", "pattern.mpg", "mpeg", "mpeg1video", 352, 240, "30/1", "mp2", 44100, 2},
    {"MPEG 2x CD-ROM (PAL)", "movie", "pattern.mpg", "mpeg", "mpeg1video", 352, 288, "25/1", "mp2", 44100, 2},
    {"AIFF (11kHz mono, 8bit)", "wav", "tone.aif", "aiff", "", 0, 0, "", "pcm_s8", 11025, 1},
    {"AIFF (22kHz mono, IMA)", "wav", "tone.aif", "aiff", "", 0, 0, "", "adpcm_ima_qt", 22050, 1},
    {"AIFF (44kHz stereo, IMA)", "wav", "tone.aif", "aiff", "", 0, 0, "", "adpcm_ima_qt", 44100, 2},
    {"AIFF Redbook (44-16-stereo)", "wav", "tone.aif", "aiff", "", 0, 0, "", "pcm_s16be", 44100, 2},
    // QDesign Music's packets are 8192 samples at 44.1 kHz: the last one padded.
    {"AIFF (44kHz stereo, QDesign)", "wav", "tone.aif", "aiff", "", 0, 0, "", "qdmc", 44100, 2, 8192.0 / 44100},
    {"WAV (11khz mono)", "wav", "tone.wav", "wav", "", 0, 0, "", "pcm_u8", 11025, 1},
    {"WAV (22khz mono)", "wav", "tone.wav", "wav", "", 0, 0, "", "pcm_u8", 22050, 1},
    {"WAV (44khz stereo)", "wav", "tone.wav", "wav", "", 0, 0, "", "pcm_u8", 44100, 2},
    {"WAV Redbook (44-16-stereo)", "wav", "tone.wav", "wav", "", 0, 0, "", "pcm_s16le", 44100, 2},
    {"MP3 high-end", "wav", "tone.mp3", "mp3", "", 0, 0, "", "mp3", 44100, 2},
    {"MP3 modem", "wav", "tone.mp3", "mp3", "", 0, 0, "", "mp3", 22050, 1},
    {"MP3 standard", "movie", "pattern.mp3", "mp3", "", 0, 0, "", "mp3", 44100, 2},
    {"BMP", "png", "still.bmp", "bmp_pipe", "bmp", 320, 240, "", "", 0, 0},
};

// A setting's name as a test's name: letters and digits, '_' for the rest.
std::string test_name(const char* setting) {
  std::string n;
  for (const char* p = setting; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// Export built-ins on sources made by other programs.
const export_case kOutsideCases[] = {
    {"MPEG 1x CD-ROM (PAL)", "mp4", "outside.mpg", "mpeg", "mpeg1video", 352, 288, "25/1", "mp2", 44100, 2},
    {"DV Stream (NTSC)", "avi", "outside.dv", "dv", "dvvideo", 720, 480, "30000/1001", "pcm_s16le", 48000, 2},
    {"WAV Redbook (44-16-stereo)", "dv", "outside.wav", "wav", "", 0, 0, "", "pcm_s16le", 44100, 2},
    {"MPEG 2x CD-ROM (NTSC)", "m2v", "outside.mpg", "mpeg", "mpeg1video", 352, 240, "30/1", "", 0, 0},
    {"MP3 modem", "aiff", "outside.mp3", "mp3", "", 0, 0, "", "mp3", 22050, 1},
    {"AIFF (44kHz stereo, QDesign)", "mp4", "outside.aif", "aiff", "", 0, 0, "", "qdmc", 44100, 2, 8192.0 / 44100},
};

INSTANTIATE_TEST_SUITE_P(OutsideSources, ExportBuiltins, ::testing::ValuesIn(kOutsideCases),
                         [](const ::testing::TestParamInfo<export_case>& i) {
                           return std::string(i.param.source) + "_" + test_name(i.param.setting);
                         });

INSTANTIATE_TEST_SUITE_P(Builtins, ExportBuiltins, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<export_case>& i) { return test_name(i.param.setting); });

// A source cut short: what the program writes is whole (every frame decodes) and
// no partial file is left beside it, or the item ends in Error with a report and
// nothing written.
TEST_F(ExportE2E, ASourceCutShortLeavesNothingBroken) {
  const std::string output = out_ + "/cut.mpg";
  outcome r = run(source("cut"), "MPEG 1x CD-ROM (PAL)", output);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.statuses.size(), 1u);
  std::string dialogs;
  for (const auto& d : r.dialogs) dialogs += d + "\n";
  if (r.statuses[0] == kStatusDone) {
    EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"cut.mpg"});
    std::string errors;
    test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors);
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(r.statuses[0], kStatusError) << dialogs;
    EXPECT_NE(dialogs, "") << "the failure is reported";
    EXPECT_TRUE(e2e::files_under(out_).empty()) << dialogs;
  }
}

// Stopped half-way: the item is suspended and no file is left under the output's
// name (nor a partial one beside it).
TEST_F(ExportE2E, StoppedExportLeavesNoOutput) {
  outcome r = run(src_.movie, "DV Stream (NTSC)", out_ + "/pattern.dv", [] { cmd_suspend(); });
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.statuses.size(), 1u);
  EXPECT_EQ(r.statuses[0], kStatusSuspended);
  EXPECT_TRUE(e2e::files_under(out_).empty());
}


// --- what the exporters' pictures show ---

// The mean grey level of each decoded frame of `path`, after `filter` (ffmpeg's).
std::vector<double> frame_means(const std::string& path, const std::string& filter, int width, int height) {
  std::string raw;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -an -vf " +
                    test_env::shell_quote((filter.empty() ? "" : filter + ",") + "format=gray") + " -f rawvideo -",
                &raw);
  std::vector<double> means;
  const size_t frame = size_t(width) * size_t(height);
  for (size_t at = 0; frame && at + frame <= raw.size(); at += frame) {
    double sum = 0;
    for (size_t i = 0; i < frame; ++i) sum += static_cast<unsigned char>(raw[at + i]);
    means.push_back(sum / double(frame));
  }
  return means;
}

struct picture_case {
  const char* setting;
  const char* source;  // as ExportE2E::source names them
  const char* leaf;
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.setting << " from " << c.source; }

class ExportPictures : public ExportE2E, public ::testing::WithParamInterface<picture_case> {};

// The same source through ffmpeg's own encoder of the output's codec, size, rate,
// pixel format and (for MPEG) bit rate: the floor an exporter's pictures are held to.
double ffmpeg_own_psnr(const std::string& output, const std::string& source, const std::string& folder) {
  auto p = e2e::probe(output);
  std::string fields;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries stream=pix_fmt,bit_rate -of csv=p=0 " +
                    test_env::shell_quote(output),
                &fields);
  const std::string pix_fmt = fields.substr(0, fields.find(',')), bits = fields.substr(fields.find(',') + 1);
  const std::string codec = p["video.codec_name"];
  const bool mpeg = codec != "dvvideo";
  const std::string ref = folder + (mpeg ? "/ffmpeg.mpg" : "/ffmpeg.dv");
  std::string args = " -an -vf fps=" + p["video.avg_frame_rate"] + ",scale=" + p["video.width"] + ":" +
                     p["video.height"] + " -c:v " + codec + " -pix_fmt " + pix_fmt;
  if (mpeg) args += " -b:v " + std::to_string(std::atol(bits.c_str())) + " -bf 2 -g 15";
  if (test_env::run("ffmpeg -nostdin -v error -y -i " + test_env::shell_quote(source) + args + " " +
                    test_env::shell_quote(ref)) != 0)
    return -1;
  return e2e::psnr_against_source(ref, source);
}

// Each exporter's frames show the source's picture: against ffmpeg's own scale of
// the source to the output's size and rate, within 3 dB of what ffmpeg's own
// encoder gives at the same size and rate (a frame read with the wrong geometry
// gives noise, 15 dB or less, or another picture's rows over the bottom ones).
TEST_P(ExportPictures, ShowTheSourcesPicture) {
  const picture_case& c = GetParam();
  const std::string file = source(c.source), output = out_ + "/" + c.leaf;
  outcome r = run(file, c.setting, output);
  std::string dialogs;
  for (const auto& d : r.dialogs) dialogs += d + "\n";
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << dialogs;
  const double floor = ffmpeg_own_psnr(output, file, folder_.scratch());
  ASSERT_GT(floor, 20.0) << "ffmpeg's own encoding of the source";
  EXPECT_GT(e2e::psnr_against_source(output, file), floor - 3.0) << "PSNR against the source";
  // The bottom rows alone: a picture stored in a larger buffer must not show the
  // rows the buffer kept below it.
  auto p = e2e::probe(output);
  const int w = std::atoi(p["video.width"].c_str()), h = std::atoi(p["video.height"].c_str());
  const int rows = h / 10 * 2;  // even, for 4:2:0 pictures
  const std::string bottom = "crop=" + std::to_string(w) + ":" + std::to_string(rows) + ":0:" +
                             std::to_string(h - rows);
  const std::string scaled = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",";
  std::string text;
  test_env::run("ffmpeg -nostdin -nostats -i " + test_env::shell_quote(output) + " -i " + test_env::shell_quote(file) +
                    " -lavfi " +
                    test_env::shell_quote("[1:v]fps=" + p["video.avg_frame_rate"] + "," + scaled + bottom +
                                          ",format=rgb24[ref];[0:v]" + bottom + ",format=rgb24[out];[out][ref]psnr") +
                    " -an -f null - 2>&1",
                &text);
  const size_t at = text.find("average:");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(std::atof(text.c_str() + at + 8), floor - 6.0) << "the bottom fifth of the picture";
}

const picture_case kPictureCases[] = {
    {"MPEG 1x CD-ROM (NTSC)", "movie", "wide.mpg"},       // 640x480 down to 352x240
    {"MPEG 2x CD-ROM (PAL)", "mp4", "small.mpg"},         // 320x240 up to 352x288
    {"MPEG 1x CD-ROM (PAL)", "dv", "dv.mpg"},             // 720x576 PAL DV
    {"DV Stream (NTSC)", "dv", "ntsc.dv"},                // PAL DV to NTSC: fewer rows
    {"DV Stream (PAL)", "movie", "pal.dv"},               // more rows than the source
};

INSTANTIATE_TEST_SUITE_P(Exporters, ExportPictures, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<picture_case>& i) {
                           return test_name(i.param.setting) + "_from_" + i.param.source;
                         });

// A fade in from black over the first second and out to white over the last, on
// an export: each frame is the mix of its picture and the colour that its time
// gives, the MPEG exporter's fade-out reaching white 0.2 s before the end.
struct fade_case {
  const char* setting;
  const char* leaf;
  double early;  // seconds the fade-out ends before the end
};

void PrintTo(const fade_case& c, std::ostream* os) { *os << c.setting; }

class ExportFades : public ExportE2E, public ::testing::WithParamInterface<fade_case> {};

TEST_P(ExportFades, MixEachFrameWithTheColourOfItsTime) {
  const fade_case& c = GetParam();
  const std::string output = out_ + "/" + c.leaf;
  const std::string name = std::string("Faded ") + c.setting;
  outcome r = run(src_.movie, name, output, nullptr, [&] {
    ASSERT_EQ(settings_load_named(c.setting), 0);
    setting_record& s = g_curr_setting;
    setting_set_enabled(9, 1, 1);
    s.set_vfade_in(1);
    s.set_vfade_in_kind(1);
    s.set_vfade_in_secs(10000);
    s.set_vfade_out(1);
    s.set_vfade_out_kind(2);
    s.set_vfade_out_secs(10000);
    ASSERT_EQ(settings_make_file_spec("", name.c_str()), 0);
  });
  std::string dialogs;
  for (const auto& d : r.dialogs) dialogs += d + "\n";
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << dialogs;
  auto p = e2e::probe(output);
  const int w = std::atoi(p["video.width"].c_str()), h = std::atoi(p["video.height"].c_str());
  const std::string rate = p["video.avg_frame_rate"];
  const size_t slash = rate.find('/');
  const double fps = slash == std::string::npos ? 0 : std::atof(rate.c_str()) / std::atof(rate.c_str() + slash + 1);
  ASSERT_GT(fps, 0) << rate;
  const std::vector<double> out = frame_means(output, "", w, h);
  const std::vector<double> src =
      frame_means(src_.movie, "fps=" + rate + ",scale=" + std::to_string(w) + ":" + std::to_string(h), w, h);
  ASSERT_GE(out.size(), size_t(fps * 2.5));
  ASSERT_GE(src.size(), out.size() - 1);
  const double duration = 3.0, start = duration - 1.0 - c.early;
  for (size_t n = 0; n + 1 < out.size() && n < src.size(); ++n) {
    const double t = double(n) / fps;
    double keep = 1.0, colour = 0.0;
    if (t < 1.0) {
      keep = t;
    } else if (t > start) {
      keep = std::max(0.0, 1.0 - (t - start));
      colour = 255.0;
    }
    const double want = src[n] * keep + colour * (1.0 - keep);
    EXPECT_NEAR(out[n], want, 10.0) << "frame " << n << " at " << t << " s keeps " << keep << " of its picture";
  }
  EXPECT_GT(out.back(), 235.0) << "the last frame is the fade's colour";
}

const fade_case kFadeCases[] = {
    {"MPEG 1x CD-ROM (NTSC)", "faded.mpg", 0.2},
    {"DV Stream (NTSC)", "faded.dv", 0.0},
};

INSTANTIATE_TEST_SUITE_P(Exporters, ExportFades, ::testing::ValuesIn(kFadeCases),
                         [](const ::testing::TestParamInfo<fade_case>& i) { return test_name(i.param.setting); });

// An MPEG export lasts as long as its source: the frames of the output's rate that
// fall within the source's duration, no more and no fewer.
struct length_case {
  const char* setting;
  const char* what;
  const char* source_args;  // ffmpeg's, for a .mov
  double fps;               // the setting's frame rate
};

void PrintTo(const length_case& c, std::ostream* os) { *os << c.setting << " from " << c.what; }

class ExportLengths : public ExportE2E, public ::testing::WithParamInterface<length_case> {};

TEST_P(ExportLengths, MatchTheSource) {
  const length_case& c = GetParam();
  const std::string file = folder_.scratch() + "/sources/short.mov", output = out_ + "/short.mpg";
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y " + std::string(c.source_args) + " " + test_env::shell_quote(file)),
            0);
  outcome r = run(file, c.setting, output);
  std::string dialogs;
  for (const auto& d : r.dialogs) dialogs += d + "\n";
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone}) << dialogs;
  const double seconds = std::atof(e2e::probe(file)["format.duration"].c_str());
  auto p = e2e::probe(output);
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);
  const double frames = std::atof(p["video.nb_read_frames"].c_str());
  EXPECT_NEAR(frames, seconds * c.fps, 1.0) << "frames for the source's " << seconds << " s";
  EXPECT_NEAR(std::atof(p["format.duration"].c_str()), seconds, 1.5 / c.fps) << "the file's duration";
}

const length_case kLengthCases[] = {
    {"MPEG 1x CD-ROM (NTSC)", "ten pictures a second", "-f lavfi -i testsrc=size=320x240:rate=10:duration=1 -c:v png", 30.0},
    {"MPEG 2x CD-ROM (PAL)", "a third of a second",
     "-f lavfi -i testsrc=size=320x240:rate=30:duration=0.334 -c:v mjpeg",
     25.0},
    {"MPEG 2x CD-ROM (PAL)", "an H.264/AAC movie",
     "-f lavfi -i testsrc=size=640x480:rate=30:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 "
     "-pix_fmt yuv420p -c:a aac -f mp4",
     25.0},
};

// An MP3 ends where its source ends: the encoder is given the last samples as they
// are (not a frame padded with silence), so the gapless information it writes makes
// a decoder give back exactly the source's samples.
TEST_F(ExportE2E, AnMp3DecodesToExactlyTheSourcesSamples) {
  const std::string file = folder_.scratch() + "/sources/odd.wav", output = out_ + "/odd.mp3";
  constexpr int kSamples = 33075;  // 1.5 s at 22050 Hz, not a whole number of frames
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:r=22050 -af atrim=end_sample=" +
                          std::to_string(kSamples) + " -c:a pcm_s16le " + test_env::shell_quote(file)),
            0);
  outcome r = run(file, "MP3 modem", output);
  ASSERT_EQ(r.statuses, std::vector<SInt16>{kStatusDone});
  std::string pcm;
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(output) + " -f s16le -ac 1 -", &pcm),
            0);
  EXPECT_EQ(pcm.size() / 2, size_t(kSamples));
}

// Ten numbered pictures opened as a sequence at ten a second make a movie of one
// second; its MPEG lasts that second.
TEST_F(ExportE2E, AnImageSequenceExportsForItsWholeDuration) {
  const std::string folder = folder_.scratch() + "/pictures", output = out_ + "/shot.mpg";
  test_env::run("mkdir -p " + test_env::shell_quote(folder));
  ASSERT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=10:duration=1 " +
                          test_env::shell_quote(folder + "/shot%04d.png")),
            0);
  SInt16 status = -1;
  std::vector<e2e::step> steps = {
      e2e::act("open the sequence",
               [&] {
                 responder_script("open", "", responder_answer{1, folder + "/shot0001.png", {}});
                 responder_script("rate", "", responder_answer{6, "", {}});  // 10 a second
                 cmd_open_sequence();
               }),
      {"the sequence is a batch item", [] { return batch_item_count() == 1; }},
      e2e::act("apply the setting and start",
               [&] {
                 win_process_select_all();
                 win_process_apply_named_setting("MPEG 1x CD-ROM (NTSC)");
                 responder_script("save", "", responder_answer{1, output, {}});
                 responder_script("message", "", responder_answer{1, "", {}});
                 cmd_start();
               }),
      {"the batch ends", e2e::batch_ended},
      e2e::act("read the batch", [&] { status = e2e::batch_statuses().empty() ? -1 : e2e::batch_statuses()[0]; }),
  };
  EXPECT_EQ(e2e::run_program({}, steps, 240), 0);
  ASSERT_EQ(status, kStatusDone);
  auto p = e2e::probe(output);
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);
  EXPECT_NEAR(std::atof(p["video.nb_read_frames"].c_str()), 30.0, 1.0);
  EXPECT_NEAR(std::atof(p["format.duration"].c_str()), 1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Exporters, ExportLengths, ::testing::ValuesIn(kLengthCases),
                         [](const ::testing::TestParamInfo<length_case>& i) {
                           return test_name(i.param.setting) + "_" + std::to_string(i.index);
                         });

}  // namespace

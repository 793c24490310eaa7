// Every built-in setting on one short movie with sound, each in a process of its
// own (ctest runs them side by side). A setting either ends Done with an output
// that an atom walk of our own and ffmpeg accept, made as the setting says and
// showing what the source shows (pictures, sound and lengths compared with the
// source, e2e_compare.h), or it ends with the refusal its row of the table below names.
//
// The table has two kinds of refusal row:
// - kNotBuiltYet: the program answers for a back end still to come ("... is not
//   available in this version of the program."). Work that builds one moves its rows to
//   kDone; no change may add a row of this kind.
// - kCannotBeBuiltHere: the setting names a codec that this system's codec library
//   has no encoder for; the program answers as for any missing codec. Permanent.
// - kRefusedForThisSource: a lossless conversion that cannot carry this source's
//   codec; the program warns and, declined, ends the item (BatchE2E converts a
//   source it can carry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_compare.h"
#include "e2e_harness.h"
#include "support/atom_walk.h"
#include "engine/batch.h"
#include "engine/media_out_name.h"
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

enum row_kind { kDone, kNotBuiltYet, kCannotBeBuiltHere, kRefusedForThisSource };

struct builtin_row {
  const char* setting;
  row_kind kind;
  const char* says;  // for a refusal: text the program's message holds
};

void PrintTo(const builtin_row& r, std::ostream* os) { *os << r.setting; }

constexpr const char* kNoVideoCodec = "You have specified a video codec which seems to be missing.";
constexpr const char* kNoAudioCodec = "You have specified an audio codec which seems to be missing.";
constexpr const char* kNoAviCodec = "AVI video codec is not available.";

// One row per built-in setting, in the order of the settings folder.
const builtin_row kBuiltins[] = {
    {"AVI-1X CDROM", kDone, ""},
    {"AVI-2X CDROM", kDone, ""},
    {"AVI-2X CDROM, Indeo 5", kCannotBeBuiltHere, kNoAviCodec},
    {"AVI-4X CDROM", kDone, ""},
    {"AVI-4X CDROM, Indeo 5", kCannotBeBuiltHere, kNoAviCodec},
    {"DV Stream (NTSC)", kDone, ""},
    {"DV Stream (PAL)", kDone, ""},
    {"Convert to ASF", kDone, ""},
    {"Convert to AVI", kRefusedForThisSource, "Codec type not supported"},
    {"Convert to QuickTime", kDone, ""},
    {"MP3 high-end", kDone, ""},
    {"MP3 modem", kDone, ""},
    {"MP3 standard", kDone, ""},
    {"MPEG 1x CD-ROM (NTSC)", kDone, ""},
    {"MPEG 1x CD-ROM (PAL)", kDone, ""},
    {"MPEG 2x CD-ROM (NTSC)", kDone, ""},
    {"MPEG 2x CD-ROM (PAL)", kDone, ""},
    {"QT-1X CDROM, Cinepak", kDone, ""},
    {"QT-2X CDROM, Cinepak", kDone, ""},
    {"QT-4X CDROM, Cinepak", kDone, ""},
    {"QT-CDROM, Sorenson", kDone, ""},
    {"QT-CDROM, Sorenson hi-end", kDone, ""},
    {"QT2-1X CDROM, Cinepak", kDone, ""},
    {"QT2-2X CDROM, Cinepak", kDone, ""},
    {"QT2-4X CDROM, Cinepak", kDone, ""},
    {"IMA audio, copy video", kDone, ""},
    {"QDesign audio, copy video", kDone, ""},
    {"Flatten only", kDone, ""},
    {"QTS audio-28.8", kDone, ""},
    {"QTS audio-28.8 (voice only)", kDone, ""},
    {"QTS audio-56K", kDone, ""},
    {"QTS audio-ISDN", kDone, ""},
    {"QTS-28.8", kDone, ""},
    {"QTS-28.8 Slideshow", kDone, ""},
    {"QTS-28.8 Talking", kDone, ""},
    {"QTS-56K", kDone, ""},
    {"QTS-ISDN", kDone, ""},
    {"QTS-T1 or LAN", kDone, ""},
    {"QT2 WWW audio (IMA)", kDone, ""},
    {"QT3-14.4 (voice only)", kDone, ""},
    {"QT3-28.8", kDone, ""},
    {"QT3-28.8 (voice only)", kDone, ""},
    {"QT3-56K", kDone, ""},
    {"QT3-ISDN", kDone, ""},
    {"QT4-14.4 (voice only)", kDone, ""},
    {"QT4-28.8", kDone, ""},
    {"QT4-28.8 (voice only)", kDone, ""},
    {"QT4-56K", kDone, ""},
    {"QT4-ISDN", kDone, ""},
    {"QT Still Fallback", kDone, ""},
    {"QT2 WWW movie (Cinepak)", kDone, ""},
    {"QT3-WWW movie (big)", kDone, ""},
    {"QT3-WWW movie (med)", kDone, ""},
    {"QT3-WWW movie (small)", kDone, ""},
    {"QT3-realtime 28.8", kDone, ""},
    {"QT3-realtime 56K", kDone, ""},
    {"QT3-realtime ISDN", kDone, ""},
    {"QT3-realtime LAN-Cable", kDone, ""},
    {"QT4-WWW movie (big)", kDone, ""},
    {"QT4-WWW movie (med)", kDone, ""},
    {"QT4-WWW movie (small)", kDone, ""},
    {"QT4-realtime 28.8", kDone, ""},
    {"QT4-realtime 28.8 slideshow", kDone, ""},
    {"QT4-realtime 28.8 talking", kDone, ""},
    {"QT4-realtime 56K", kDone, ""},
    {"QT4-realtime ISDN", kDone, ""},
    {"QT4-realtime LAN-Cable", kDone, ""},
    {"RM-14.4 (voice only)", kDone, ""},
    {"RM-28.8", kDone, ""},
    {"RM-28.8 (stereo music)", kDone, ""},
    {"RM-28.8 (voice only)", kDone, ""},
    {"RM-56K", kDone, ""},
    {"RM-56K (voice only)", kDone, ""},
    {"RM-Any audio SureStream", kDone, ""},
    {"RM-Dual ISDN", kDone, ""},
    {"RM-Dual ISDN (voice only)", kDone, ""},
    {"RM-ISDN (stereo music)", kDone, ""},
    {"RM-Stereo Music SureStream", kDone, ""},
    {"RM-T1 (stereo music)", kDone, ""},
    {"RM-Voice SureStream", kDone, ""},
    {"RM-SureSteam Video any", kDone, ""},
    {"RM-SureSteam Video music", kDone, ""},
    {"RM-SureSteam Video voice", kDone, ""},
    {"RM-WWW movie (big)", kDone, ""},
    {"RM-WWW movie (medium)", kDone, ""},
    {"RM-WWW movie (small)", kDone, ""},
    {"RM-realtime 28.8", kDone, ""},
    {"RM-realtime 56K", kDone, ""},
    {"RM-realtime ISDN", kDone, ""},
    {"RM-realtime LAN-Cable", kDone, ""},
    {"AIFF (11kHz mono, 8bit)", kDone, ""},
    {"AIFF (22kHz mono, IMA)", kDone, ""},
    {"AIFF (44kHz stereo, IMA)", kDone, ""},
    {"AIFF (44kHz stereo, QDesign)", kDone, ""},
    {"AIFF Redbook (44-16-stereo)", kDone, ""},
    {"WAV (11khz mono)", kDone, ""},
    {"WAV (22khz mono)", kDone, ""},
    {"WAV (44khz stereo)", kDone, ""},
    {"WAV Redbook (44-16-stereo)", kDone, ""},
    {"BMP", kDone, ""},
    {"Enhanced Still from movie", kDone, ""},
    {"GIF (high quality)", kDone, ""},
    {"GIF (smaller)", kDone, ""},
    {"JPEG (high quality)", kDone, ""},
    {"JPEG (smaller)", kDone, ""},
    {"PICT", kDone, ""},
    {"QTIF", kDone, ""},
    {"Untitled", kDone, ""},
    {"ASF Stream-28.8K", kDone, ""},
    {"ASF Stream-56.6K", kDone, ""},
    {"ASF Stream-ISDN", kDone, ""},
    {"ASF Stream-LAN-Cable", kDone, ""},
    {"ASF Web Movie (Big)", kDone, ""},
    {"ASF Web Movie (medium)", kDone, ""},
    {"ASF Web Movie (small)", kDone, ""},
};

// Rows whose output is wrong today by the comparison with the source, one line each
// with what is wrong. A listed row must stay wrong (take it off once it is mended)
// and a row not listed must be right.
struct known_wrong {
  const char* setting;
  const char* why;
};
const known_wrong kWrongToday[] = {
#include "builtins_wrong.inc"
};

// What ffmpeg's own encoder gives at each row's size and rate on the source below:
// the floors the row's output is held to.
struct row_floors {
  const char* setting;
  e2e::floors f;
};
const row_floors kFloors[] = {
#include "builtins_floors.inc"
};

constexpr double kSourceSeconds = 2.0;
constexpr int kSourceWidth = 640, kSourceHeight = 480;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

double fraction(const std::string& rate) {
  size_t slash = rate.find('/');
  if (slash == std::string::npos) return rate.empty() ? 0 : std::atof(rate.c_str());
  double d = std::atof(rate.c_str() + slash + 1);
  return d != 0 ? std::atof(rate.substr(0, slash).c_str()) / d : 0;
}

// What the setting says of its output, read from the setting itself.
struct said {
  int format = 0;
  bool video = false, audio = false;
  int width = 0, height = 0;
  double fps = 0;  // 0: the source's rate
  int sample_rate = 0, channels = 0;
  int video_streams = 0;  // Windows Media: the processed streams
};

int reduced(int side, double factor) { return int(side * factor * 0.25 + 0.99) * 4; }

said read_setting(const std::string& name) {
  said s;
  if (settings_load_named(name.c_str()) != noErr) return s;
  const setting_record& r = g_curr_setting;
  s.format = r.output_format();
  // A flattened copy keeps the source's tracks as they are.
  const bool processes = s.format == 1 && !setting_enabled(2, 1);
  s.video = processes && setting_enabled(2, 2) && (r.track_mode_video() & 2);
  s.audio = processes && setting_enabled(2, 3) && r.track_mode_audio() == 2 &&
            r.audio_codec() != FOUR_CC("NONE");
  // The display size, then the size the frames are stored at.
  const bool fixed = setting_enabled(3, 2) && r.size_mode() == 2;
  s.width = fixed ? r.output_size().h : kSourceWidth;
  s.height = fixed ? r.output_size().v : kSourceHeight;
  switch (r.resolution_mode()) {
    case 2: s.width = reduced(s.width, 0.75); s.height = reduced(s.height, 0.75); break;
    case 3: s.width = reduced(s.width, 0.5); s.height = reduced(s.height, 0.5); break;
    case 4: s.width = r.stored_size().h; s.height = r.stored_size().v; break;
    case 1: break;
    default: s.width = reduced(s.width, 1.0); s.height = reduced(s.height, 1.0); break;
  }
  s.fps = r.video_frame_rate() / 10000.0;
  s.sample_rate = int(r.audio_rate() >> 16);
  // PureVoice codes 8 kHz mono whatever rate the setting names.
  s.channels = r.audio_stereo() ? 2 : 1;
  if (r.audio_codec() == FOUR_CC("Qclp")) s.sample_rate = 8000, s.channels = 1;
  if (s.format == 8) {
    // Windows Media: one or two processed video streams; a copied picture is the
    // source's own, carried over.
    s.video = setting_enabled(2, 13) && r.track_mode_video() == 2;
    s.audio = setting_enabled(2, 15) && r.track_mode_audio() == 2;
    s.video_streams = s.video ? 1 + (setting_enabled(2, 14) && r.asf_video_mode() == 2) : 0;
  }
  if (s.format == 2) {
    // RealMedia: video from player level 5 up when its stream is chosen; the sound
    // is RealAudio 14.4, the engine's one sound codec, whatever codec is named.
    s.video = r.rm_player_level() > 4 && (r.rm_stream_flags() & 2);
    // SureStream: the highest audience's stream comes first.
    if (r.rm_surestream() && r.rm_player_level() >= 5)
      for (int a = 0; a < 6; ++a)
        if (UInt8(r.rm_audiences()) & (1u << a)) s.fps = std::max(s.fps, double(r.rm_audience_fps(a)));
    s.audio = true;
    s.sample_rate = 8000;
    s.channels = 1;
  }
  return s;
}

// A RealMedia file: every frame decoded at its stored time, and the sound's and the
// file's durations in the headers are the source's.
void expect_realmedia(const std::string& output, const said& want) {
  auto p = e2e::probe(output);
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);
  EXPECT_EQ(p["format.format_name"], "rm");
  std::string errors;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(output) +
                    " -map 0 -enc_time_base -1 -f null - 2>&1",
                &errors);
  EXPECT_EQ(errors, "") << "ffmpeg decoding every frame";
  EXPECT_EQ(p["audio.codec_name"], "ra_144");
  EXPECT_EQ(p["audio.sample_rate"], std::to_string(want.sample_rate));
  EXPECT_EQ(p["audio.channels"], std::to_string(want.channels));
  EXPECT_NEAR(std::atof(p["audio.duration"].c_str()), kSourceSeconds, 0.05) << "the sound lasts the source's duration";
  EXPECT_NEAR(std::atof(p["format.duration"].c_str()), kSourceSeconds, 0.15) << "the file says the source's duration";
  if (!want.video) {
    EXPECT_EQ(p.count("video.codec_name"), 0u);
    return;
  }
  EXPECT_EQ(p["video.codec_name"], "rv20");
  EXPECT_EQ(p["video.width"], std::to_string(want.width));
  EXPECT_EQ(p["video.height"], std::to_string(want.height));
  EXPECT_NEAR(std::atof(p["video.nb_read_frames"].c_str()), std::round(kSourceSeconds * want.fps), 1.0)
      << "frames for the duration at the setting's rate";
}

// A Windows Media file: its processed video streams in the AVI stage's codec at
// one size, and Windows Media Audio.
void expect_asf(const std::string& output, const said& want) {
  std::string text;
  test_env::run("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 " +
                    test_env::shell_quote(output),
                &text);
  SCOPED_TRACE(text);
  int video = 0, audio = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // ffprobe's columns: codec, type, width, height.
    if (line.find(",video,") != std::string::npos) {
      ++video;
      if (want.video_streams > 0)
        EXPECT_EQ(line, "msmpeg4v2,video," + std::to_string(want.width) + "," + std::to_string(want.height));
    }
    if (line.find(",audio") != std::string::npos) {
      ++audio;
      EXPECT_EQ(line, "wmav2,audio");
    }
  }
  if (want.video_streams > 0) EXPECT_EQ(video, want.video_streams);
  EXPECT_EQ(audio, 1);
}

// The output is made as the setting says: its format, tracks, size, rates and length.
void expect_made_as_said(const std::string& output, const said& want) {
  if (want.format == 2) {
    expect_realmedia(output, want);
    return;
  }
  const std::string errors = atom_walk::decode_problems(output);
  EXPECT_TRUE(errors.empty()) << "ffmpeg decoding every frame: " << errors;
  auto p = e2e::probe(output);
  ASSERT_FALSE(p.empty()) << "ffprobe cannot read the output";
  std::string all;
  for (auto& [k, v] : p) all += k + "=" + v + " ";
  SCOPED_TRACE(all);

  const bool one_picture = p["video.nb_read_frames"] == "1" && !p.count("audio.codec_name");
  if (want.format >= 101 || (want.format == 6 && one_picture)) {  // a still: one picture of the source's frame
    EXPECT_EQ(p["video.nb_read_frames"], "1");
    EXPECT_EQ(p.count("audio.codec_name"), 0u);
    return;
  }
  if (want.format == 8) {
    EXPECT_EQ(p["format.format_name"], "asf");
    expect_asf(output, want);
  }
  if (want.format == 1) {  // a QuickTime movie: its atoms tile the file
    const atom_walk::report walk = atom_walk::walk(output);
    EXPECT_TRUE(walk.ok()) << walk.text();
  }

  const double duration = std::atof(p["format.duration"].c_str());
  if (p.count("video.codec_name")) {
    const double rate = fraction(p["video.avg_frame_rate"]);
    const double frame = rate > 0 ? 1.0 / rate : 0.1;
    // A Windows Media file counts its duration from presentation times: a copied
    // picture with reordered frames ends its reordering delay later.
    const double slack = want.format == 8 ? 3 * frame : frame;
    EXPECT_NEAR(duration, kSourceSeconds, slack + 1e-3) << "the duration is the source's";
    const double frames = std::atof(p["video.nb_read_frames"].c_str());
    EXPECT_NEAR(frames, std::round(kSourceSeconds * rate), 1.0) << "frames for the duration at the rate";
    if (want.video && want.fps > 0) EXPECT_NEAR(rate, want.fps, 0.05) << "the setting's frame rate";
    if (want.video) {
      EXPECT_EQ(p["video.width"], std::to_string(want.width));
      EXPECT_EQ(p["video.height"], std::to_string(want.height));
    }
  } else {
    EXPECT_FALSE(want.video) << "the setting makes video, the output has none";
    // Within one frame of the sound codec (an MP3 frame at a low rate is ~70 ms).
    EXPECT_NEAR(duration, kSourceSeconds, 0.1);
  }
  if (want.audio) {
    EXPECT_EQ(p["audio.sample_rate"], std::to_string(want.sample_rate));
    EXPECT_EQ(p["audio.channels"], std::to_string(want.channels));
  }
}

const e2e::floors* floors_of(const std::string& setting) {
  for (const row_floors& r : kFloors)
    if (setting == r.setting) return &r.f;
  return nullptr;
}

const known_wrong* listed_wrong(const std::string& setting) {
  for (const known_wrong& r : kWrongToday)
    if (setting == r.setting) return &r;
  return nullptr;
}

void append_line(const char* file, const std::string& line) {
  if (FILE* f = std::fopen(file, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// The output against its source, held to the row's floors; the figures are printed
// (and appended to $BRIXEL_COMPARE_LOG when set). With $BRIXEL_MEASURE_FLOORS set the
// row's floors are measured again and appended there as a line of the floors table.
void expect_like_source(const std::string& setting, const std::string& output, const std::string& source) {
  if (const char* file = std::getenv("BRIXEL_MEASURE_FLOORS")) {
    std::string how;
    const e2e::floors m = e2e::ffmpeg_floors(output, source, &how);
    char line[512];
    std::snprintf(line, sizeof line, "    {\"%s\", {%.1f, %.1f, %.1f, %.1f}},  // %s", setting.c_str(), m.y, m.u, m.v,
                  m.snr, how.empty() ? "no encoder of this codec in ffmpeg" : how.c_str());
    append_line(file, line);
  }
  const e2e::floors* f = floors_of(setting);
  EXPECT_NE(f, nullptr) << "no floors measured for " << setting;
  const e2e::comparison c = e2e::judge(output, source, kSourceSeconds, f ? *f : e2e::floors{});
  std::printf("[compare] %s: %s\n", setting.c_str(), c.text().c_str());
  if (const char* file = std::getenv("BRIXEL_COMPARE_LOG")) append_line(file, setting + " | " + c.text());
  if (const known_wrong* w = listed_wrong(setting))
    EXPECT_FALSE(c.right()) << "listed as wrong (" << w->why << ") but right now: take it off the list\n" << c.text();
  else
    EXPECT_TRUE(c.right()) << c.text();
}

class BuiltinE2E : public ::testing::TestWithParam<builtin_row> {
 protected:
  void SetUp() override {
    if (!test_env::have_tool("ffmpeg") || !test_env::have_tool("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
    const std::string folder = folder_.scratch() + "/sources";
    test_env::run("mkdir -p " + test_env::shell_quote(folder));
    source_ = folder + "/movie.mp4";
    // An outside source: H.264 and AAC as the ffmpeg command makes them.
    ASSERT_EQ(test_env::run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=s=640x480:r=30:d=2 -f lavfi "
                            "-i sine=f=440:r=44100:d=2 -ac 2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                            test_env::shell_quote(source_)),
              0);
    out_ = folder_.scratch() + "/out";
    test_env::run("mkdir -p " + test_env::shell_quote(out_));
  }

  test_env::ProgramFolder folder_;
  std::string source_, out_;
};

TEST_P(BuiltinE2E, EndsDoneOrWithItsRefusal) {
  const builtin_row& row = GetParam();
  const std::string setting = row.setting;
  said want;
  const e2e::item_result r = e2e::run_builtin(source_, setting, out_, [&] { want = read_setting(setting); });
  const SInt16 status = SInt16(r.status);
  const std::vector<std::string> outputs = e2e::files_under(out_);
  SCOPED_TRACE(joined(e2e::log_lines(r.log)) + r.dialogs + "outputs: " + joined(outputs));

  if (row.kind != kDone) {
    EXPECT_TRUE(status == kStatusError || status == kStatusSettingError) << "status " << status;
    EXPECT_TRUE(r.dialogs.find(row.says) != std::string::npos) << "the refusal names: " << row.says;
    EXPECT_TRUE(outputs.empty()) << "a refused setting leaves files behind";
    return;
  }

  ASSERT_EQ(status, kStatusDone);
  ASSERT_EQ(outputs.size(), 1u) << "one output, and no work files or companions";
  const std::string output = out_ + "/" + outputs[0];
  expect_made_as_said(output, want);
  expect_like_source(setting, output, source_);
}

std::string row_name(const ::testing::TestParamInfo<builtin_row>& info) {
  std::string name;
  for (const char* c = info.param.setting; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltIn, BuiltinE2E, ::testing::ValuesIn(kBuiltins), row_name);

// The table names every built-in setting the program writes, once each.
TEST(BuiltinTable, NamesEveryBuiltInSettingOnce) {
  test_env::ProgramFolder folder;
  std::set<std::string> written;
  std::vector<e2e::step> steps = {e2e::act("list the settings folder", [&] {
    for (const std::string& f : e2e::files_under(folder.program() + "/Brixel Settings"))
      if (f.find("#res") == std::string::npos) written.insert(fspath_leaf("/" + f));
  })};
  EXPECT_EQ(e2e::run_program({}, steps, 60), 0);
  std::set<std::string> table, done;
  for (const builtin_row& r : kBuiltins) {
    EXPECT_TRUE(table.insert(r.setting).second) << "twice: " << r.setting;
    if (r.kind == kDone) done.insert(r.setting);
  }
  EXPECT_EQ(table, written);
  // The floors and the rows wrong today name rows that end Done, once each.
  std::set<std::string> floored, wrong;
  for (const row_floors& r : kFloors) EXPECT_TRUE(floored.insert(r.setting).second) << "floors twice: " << r.setting;
  EXPECT_EQ(floored, done);
  for (const known_wrong& r : kWrongToday) {
    EXPECT_TRUE(wrong.insert(r.setting).second) << "listed twice: " << r.setting;
    EXPECT_TRUE(done.count(r.setting)) << "listed as wrong, but not a row that ends Done: " << r.setting;
  }
}

}  // namespace

namespace e2e {

std::vector<builtin_setting> builtin_settings() {
  std::vector<builtin_setting> out;
  for (const builtin_row& r : kBuiltins) out.push_back({r.setting, r.kind == kCannotBeBuiltHere ? r.says : ""});
  return out;
}

}  // namespace e2e

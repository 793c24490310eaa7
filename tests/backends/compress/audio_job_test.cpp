// Sound compressed second by second into the output movie's sound track: ffprobe
// reads back the format, and the decoded sound follows the source; the frames
// short of a whole packet carry over to the next second, and the last ones are
// padded into a packet instead of being dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "backends/quicktime/qt_acompress.h"
#include "engine/media.h"
#include "backends/quicktime/qt_codecs.h"
#include "backends/quicktime/qt_media_out.h"
#include "compress_fixture.h"
#include "engine/process.h"
#include "engine/resume.h"
#include "platform/toolbox/resources.h"
#include "shell/util/pstr.h"
#include "platform/bytes.h"
#include "platform/toolbox/memory.h"
#include "processing/audio/audio.h"
#include "settings/setting_pack.h"
#include "settings/setting_record.h"

using namespace compress_test;

namespace {

struct sound_case {
  const char* codec;
  int16_t bits;
  bool stereo;
  const char* ffname;
  double max_error;  // of the decoded samples, in 16-bit steps (relative to the tone's 12000);
                     // below 0: a perceptual codec, whose loudness is compared instead
};

const sound_case k_sounds[] = {
    {"NONE", 16, false, "pcm_s16be", 0},  {"NONE", 8, false, "pcm_u8", 256},
    {"ima4", 16, true, "adpcm_ima_qt", 1200}, {"ulaw", 16, false, "pcm_mulaw", 600},
    {"alaw", 16, false, "pcm_alaw", 600},     {"mp4a", 16, true, "aac", -1},
    {".mp3", 16, false, "mp3", -1},
};

void PrintTo(const sound_case& c, std::ostream* os) { *os << c.codec << c.bits; }

class sound_jobs : public job_test, public ::testing::WithParamInterface<sound_case> {};

TEST_P(sound_jobs, sound_track_reads_back_and_follows_the_source) {
  const sound_case& c = GetParam();
  job_options o;
  o.audio_codec = bytes_get_u32be(c.codec);
  o.sample_size = c.bits;
  o.stereo = c.stereo;
  o.seconds = 2.5;  // the last second is a partial one
  const std::string path = run_job(home.scratch(), o);
  const std::string a = probe(path, "a:0", "codec_name,sample_rate,channels,duration");
  EXPECT_EQ(value_of(a, "codec_name"), c.ffname) << a;
  EXPECT_EQ(value_of(a, "sample_rate"), std::to_string(kRate));
  EXPECT_EQ(value_of(a, "channels"), c.stereo ? "2" : "1");
  EXPECT_NEAR(std::stod("0" + value_of(a, "duration")), 2.5, 0.0005) << "the track runs to the source's end";

  std::string pcm;
  test_env::run("ffmpeg -v error -i " + test_env::shell_quote(path) + " -map 0:a -f s16le -acodec pcm_s16le -", &pcm);
  const int ch = c.stereo ? 2 : 1;
  const size_t frames = pcm.size() / size_t(2 * ch);
  EXPECT_GE(double(frames), 2.5 * kRate - 1) << "the last frames are padded into a packet, not dropped";
  // A perceptual codec's decoder also gives its encoder's priming and last packet.
  EXPECT_LE(double(frames), 2.5 * kRate + (c.max_error < 0 ? 3 * 1152 : 64));
  if (c.max_error < 0) {
    // The middle second is as loud as the tone (a sine of 12000 has an RMS of 8485).
    double sum = 0;
    size_t count = 0;
    for (size_t i = kRate / 2; i < size_t(kRate) * 3 / 2 && i < frames; ++i, ++count) {
      const double v = int16_t(bytes_get_u16le(pcm.data() + i * size_t(ch) * 2));
      sum += v * v;
    }
    ASSERT_GT(count, 0u);
    EXPECT_NEAR(std::sqrt(sum / double(count)), 12000.0 / std::sqrt(2.0), 12000.0 / std::sqrt(2.0) * 0.15);
    return;
  }
  double worst = 0;
  for (size_t i = 0; i + 1 < frames; i += 97)
    for (int k = 0; k < ch; ++k) {
      const int16_t got = int16_t(bytes_get_u16le(pcm.data() + (i * size_t(ch) + size_t(k)) * 2));
      worst = std::max(worst, std::fabs(double(got) - tone_at(int64_t(i), k)));
    }
  EXPECT_LE(worst, c.max_error);
}

INSTANTIATE_TEST_SUITE_P(all, sound_jobs, ::testing::ValuesIn(k_sounds), [](const auto& info) {
  std::string name = info.param.codec;
  if (name[0] == '.') name = name.substr(1);
  return name + std::to_string(info.param.bits);
});

class sound_job : public job_test {};

// With IMA 4:1 (64 frames a packet) at 22,050 Hz the first second converts 344
// packets and keeps 34 frames back; the next converts 34 + 22,050 frames rounded
// down to whole packets.
TEST_F(sound_job, frames_short_of_a_packet_carry_over) {
  job_options o;
  o.video = false;
  o.audio_codec = FOUR_CC("ima4");
  o.seconds = 3.0;
  prepare_job(home.scratch(), o);
  ASSERT_EQ(qt_acompress_preflight(nullptr), noErr);
  g_process.audio_chunk_frames = kRate;
  g_process.audio_samples = new int16_t[size_t(kRate)]();
  ASSERT_EQ(qt_acompress_start(), noErr);
  EXPECT_EQ(g_qt_aconv.samples_per_packet, 64);
  g_audio.last_second = 0;
  ASSERT_NE(audio_convert(), noErr) << "no sound track: the writer refuses";
  EXPECT_EQ(g_qt_aconv.converted_frames, 344);
  EXPECT_EQ(GetHandleSize(g_qt_aconv.leftover), 34 * 2);
  g_audio.last_second = 1;
  audio_convert();
  EXPECT_EQ(g_qt_aconv.converted_frames, (34 + kRate) / 64);
  EXPECT_EQ(GetHandleSize(g_qt_aconv.leftover), ((34 + kRate) % 64) * 2);
  qt_acompress_close(0);
}

// Video and sound of one job in one movie.
TEST_F(sound_job, movie_holds_compressed_video_and_sound) {
  job_options o;
  o.video_codec = FOUR_CC("jpeg");
  o.audio_codec = FOUR_CC("ima4");
  const std::string path = run_job(home.scratch(), o);
  EXPECT_EQ(value_of(probe(path, "v:0", "codec_name"), "codec_name"), "mjpeg");
  EXPECT_EQ(value_of(probe(path, "a:0", "codec_name"), "codec_name"), "adpcm_ima_qt");
  EXPECT_NEAR(std::stod("0" + value_of(probe(path, "a:0", "duration"), "duration")), 2.0, 0.0005)
      << "a source of whole seconds keeps the frames of its last packet";
}

// The setting's codec settings ('QTAc') go to the compressor and come back from
// it: after the job the setting still holds them, and the movie's sound
// description carries them as its 'wave' atom. A container that is not a whole
// atom list is kept with the setting but never written into the movie.
TEST_F(sound_job, codec_settings_outlive_the_job_and_describe_the_sound) {
  const std::vector<uint8_t> wave = {0, 0, 0, 12, 'f', 'r', 'm', 'a', 'i', 'm', 'a', '4', 0, 0, 0, 8, 0, 0, 0, 0};
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "atom list" : "broken list");
    job_options o;
    o.video = false;
    o.audio_codec = FOUR_CC("ima4");
    o.audio_settings = wave;
    if (!whole) o.audio_settings[3] = 40;  // the first atom runs past the end
    const std::string dir = home.scratch() + (whole ? "/whole" : "/broken");
    test_env::run("mkdir -p " + test_env::shell_quote(dir));
    const std::string path = run_job(dir, o);
    ASSERT_TRUE(g_setting_qtac) << "the job threw the setting's codec settings away";
    EXPECT_EQ(std::vector<uint8_t>(*g_setting_qtac, *g_setting_qtac + GetHandleSize(g_setting_qtac)),
              o.audio_settings);
    EXPECT_EQ(g_setting_qtac_codec, FOUR_CC("ima4"));
    const std::string file = test_env::read_file(path);
    const std::string atom = std::string("\0\0\0\x1cwave", 8) + std::string(wave.begin(), wave.end());
    EXPECT_EQ(file.find(atom) != std::string::npos, whole);
    EXPECT_EQ(value_of(probe(path, "a:0", "codec_name"), "codec_name"), "adpcm_ima_qt");
    EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(path) + " -f null -"), 0);
  }
}

// The uncompressed formats: 'NONE' is stored as 'raw ' at 8 bits and 'twos' at
// 16, one frame a packet, nothing ever left over.
TEST_F(sound_job, uncompressed_sound_is_described_as_stored) {
  for (int16_t bits : {8, 16}) {
    job_options o;
    o.video = false;
    o.audio_codec = FOUR_CC("NONE");
    o.sample_size = bits;
    prepare_job(home.scratch(), o);
    g_process.audio_chunk_frames = kRate;
    g_process.audio_samples = new int16_t[size_t(kRate)]();
    ASSERT_EQ(qt_acompress_start(), noErr);
    const auto* d = reinterpret_cast<const SoundDescriptionV1*>(*g_qt_aconv.sound_desc);
    EXPECT_EQ(d->desc.dataFormat, bits == 8 ? FOUR_CC("raw ") : FOUR_CC("twos"));
    EXPECT_EQ(d->desc.sampleSize, bits);
    EXPECT_EQ(g_qt_aconv.samples_per_packet, 1);
    g_audio.last_second = 0;
    audio_convert();
    EXPECT_EQ(GetHandleSize(g_qt_aconv.leftover), 0);
    qt_acompress_close(0);
    delete[] g_process.audio_samples;
    g_process.audio_samples = nullptr;
  }
}

}  // namespace

namespace {

// The resource of the output file's fork under `type` and `name`: its size, or
// -1 when there is none.
long fork_resource_size(ResType type, const char* name) {
  const SInt16 saved = CurResFile();
  UseResFile(g_media.out_refnum);
  Str255 pname;
  pstr_set(pname, name);
  Handle h = Get1NamedResource(type, pname);
  long size = h ? long(GetHandleSize(h)) : -1;
  if (h) ReleaseResource(h);
  UseResFile(saved);
  return size;
}

const ResType kLeftover = FOUR_CC("BaL\x9F"), kResync = FOUR_CC("BRS\x9F");
const char* const kLeftoverName = "Brixel\xAA Audio Leftover";
const char* const kResyncName = "Brixel\xAA IMA Resync";

// Suspending keeps the frames short of a packet and the last converted block in
// the output's fork; resuming takes the leftover back and primes the encoder with
// the block without writing it; completing removes the block and empties the
// leftover.
TEST_F(sound_job, suspension_keeps_the_leftover_and_the_resync_block) {
  job_options o;
  o.video = false;
  o.audio_codec = FOUR_CC("ima4");
  o.seconds = 3.0;
  prepare_job(home.scratch(), o);
  ASSERT_EQ(qt_acompress_preflight(nullptr), noErr);
  ASSERT_EQ(qt_media_out_create(), noErr);
  if (!g_qt_acompress.sound_track) {
    ASSERT_EQ(qt_acompress_out_create(), noErr);
    ASSERT_EQ(qt_acompress_out_write_setup(), noErr);
  }
  g_process.audio_chunk_frames = kRate;
  g_process.audio_samples = new int16_t[size_t(kRate)]();
  ASSERT_EQ(qt_acompress_start(), noErr);
  EXPECT_EQ(fork_resource_size(kLeftover, kLeftoverName), 0) << "a fresh item stores an empty leftover";
  for (int32_t sec : {0, 1}) {
    g_audio.last_second = sec;
    ASSERT_EQ(audio_convert(), noErr);
  }
  const int32_t last_block = g_qt_aconv.resync_frames;
  EXPECT_EQ(last_block, (34 + kRate) / 64 * 64);
  g_process.suspending = 1;
  ASSERT_EQ(qt_acompress_close(0), noErr);
  EXPECT_EQ(fork_resource_size(kLeftover, kLeftoverName), long((34 + kRate) % 64) * 2);
  EXPECT_EQ(fork_resource_size(kResync, kResyncName), long(last_block) * 2);

  g_process.suspending = 0;
  g_process.resuming = 1;
  g_resume_snapshot.set_i32(resume_snapshot::audio_second, 1);
  ASSERT_EQ(qt_acompress_out_write_setup(), noErr);
  EXPECT_EQ(g_audio.last_second, 1);
  ASSERT_EQ(qt_acompress_start(), noErr);
  EXPECT_EQ(GetHandleSize(g_qt_aconv.leftover), long((34 + kRate) % 64) * 2) << "the leftover comes back";
  EXPECT_EQ(g_qt_acompress.written_duration, 0) << "priming writes nothing";
  g_audio.last_second = 2;
  ASSERT_EQ(audio_convert(), noErr);
  ASSERT_EQ(qt_acompress_close(1), noErr);
  EXPECT_EQ(fork_resource_size(kResync, kResyncName), -1);
  EXPECT_EQ(fork_resource_size(kLeftover, kLeftoverName), 0);
  g_process.resuming = 0;
}

}  // namespace

// The AIFF output file through the real program: a setting of that output format,
// a source, Start, the batch to its end. The file's header is compared byte for
// byte with one built here from the AIFF and AIFF-C layouts and the counts the
// file itself gives; ffprobe reads the format and ffmpeg decodes every sample,
// whose level matches ffmpeg's own decoding of the source (a wrong byte order or
// sign shows as noise or a large offset).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_case.h"
#include "e2e_harness.h"
#include "engine/batch.h"
#include "engine/process.h"
#include "engine/windows/win_process.h"
#include "platform/responder.h"
#include "platform/toolbox/fspath.h"
#include "settings/setting_record.h"
#include "settings/settings_file.h"
#include "settings/settings_group.h"
#include "shell/cmd.h"
#include "support/test_env.h"

namespace {

struct aiff_case {
  const char* name;
  const char* source;  // "wav", "mp4" (H.264/AAC) or "avi" (MPEG-4/MP3)
  const char* codec;   // the setting's sound compressor
  int bits, rate, channels;
  const char* probe_codec;
  const char* compressor_name;  // "" for the plain AIFF header
  int packet_bytes;             // bytes per sample frame (per packet for IMA), per channel
};

void PrintTo(const aiff_case& c, std::ostream* os) { *os << c.name; }

const aiff_case kCases[] = {
    // 3 s of 11,025 Hz mono 8-bit is an odd 33,075 bytes: the file is padded to even.
    {"Uncompressed8BitMono", "wav", "NONE", 8, 11025, 1, "pcm_s8", "", 1},
    {"Uncompressed16BitStereo", "wav", "NONE", 16, 44100, 2, "pcm_s16be", "", 2},
    {"UncompressedFromAnH264Movie", "mp4", "NONE", 16, 48000, 1, "pcm_s16be", "", 2},
    // "IMA 4:1" is 7 characters: no pad after the name.
    {"Ima4Stereo22k", "wav", "ima4", 16, 22050, 2, "adpcm_ima_qt", "IMA 4:1", 34},
    // "mu-Law 2:1" is 10 characters: one pad byte after the name.
    {"MuLawFromAnMpeg4Avi", "avi", "ulaw", 16, 22050, 1, "pcm_mulaw", "mu-Law 2:1", 1},
};

uint32_t be32(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return uint32_t(uint8_t(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void put32(std::string* s, uint32_t v) {
  for (int sh = 24; sh >= 0; sh -= 8) s->push_back(char(v >> sh));
}
void put16(std::string* s, uint16_t v) {
  s->push_back(char(v >> 8));
  s->push_back(char(v));
}
void put4cc(std::string* s, const char* t) { s->append(t, 4); }

// The 80-bit extended form of a whole rate: exponent 16383 + the top bit's
// position, then the rate shifted up to the mantissa's top bit.
std::string extended(int rate) {
  int top = 31;
  while (!(uint32_t(rate) >> top)) --top;
  std::string s;
  put16(&s, uint16_t(16383 + top));
  put32(&s, uint32_t(rate) << (31 - top));
  put32(&s, 0);
  return s;
}

// Mean and RMS of the file decoded as 16-bit mono at `rate`.
void level(const std::string& path, int rate, double* mean, double* rms) {
  std::string pcm;
  test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " -ac 1 -ar " + std::to_string(rate) +
                    " -f s16le -",
                &pcm);
  double sum = 0, sq = 0;
  const size_t n = pcm.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const double v = int16_t(uint16_t(uint8_t(pcm[2 * i])) | uint16_t(uint8_t(pcm[2 * i + 1])) << 8);
    sum += v;
    sq += v * v;
  }
  *mean = n ? sum / double(n) : 0;
  *rms = n ? std::sqrt(sq / double(n)) : 0;
}

class AiffE2E : public e2e::sources_case<::testing::TestWithParam<aiff_case>> {
 protected:
  std::string source(const std::string& kind) {
    if (kind == "wav") return src_.wav;
    const std::string path = folder_.scratch() + "/sources/other." + kind;
    const std::string codecs =
        kind == "mp4" ? "-c:v libx264 -pix_fmt yuv420p -c:a aac" : "-c:v mpeg4 -c:a libmp3lame";
    EXPECT_EQ(test_env::run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi "
                            "-i sine=frequency=440:sample_rate=44100 -t 3 " + codecs + " " +
                            test_env::shell_quote(path)),
              0);
    return path;
  }

  SInt16 run(const aiff_case& c, const std::string& input, const std::string& output) {
    const e2e::item_result r = e2e::run_item(input, "AIFF file", output, [&] {
      ASSERT_EQ(settings_read_curr_file("Untitled", 0), noErr);
      g_curr_setting.set_output_format(201);
      const char* t = c.codec;
      g_curr_setting.set_audio_codec(OSType(uint8_t(t[0])) << 24 | OSType(uint8_t(t[1])) << 16 |
                                     OSType(uint8_t(t[2])) << 8 | OSType(uint8_t(t[3])));
      g_curr_setting.set_audio_sample_size(int16_t(c.bits));
      g_curr_setting.set_audio_rate(uint32_t(c.rate) << 16);
      g_curr_setting.set_audio_stereo(c.channels == 2);
      char group[] = "", name[] = "AIFF file";
      settings_save_in_group(group, name);
    });
    log_ = r.log;
    return SInt16(r.status);
  }

  std::string log_;
};

TEST_P(AiffE2E, TheFileHasItsHeaderAndEverySampleDecodes) {
  const aiff_case& c = GetParam();
  const std::string input = source(c.source);
  const std::string output = out_ + "/tone.aif";
  ASSERT_EQ(run(c, input, output), kStatusDone) << log_;
  EXPECT_EQ(e2e::files_under(out_), std::vector<std::string>{"tone.aif"}) << "work files left";
  const std::string file = test_env::read_file(output);
  const bool plain = !*c.compressor_name;
  const size_t n = std::strlen(c.compressor_name);
  const size_t header_size = plain ? 54 : 71 + n + (n % 2 == 0 ? 1 : 0);
  ASSERT_GT(file.size(), header_size);

  // The counts: every byte after the header is sound, an even number of them, and
  // the frames fill them (with one pad byte after an odd count).
  const uint32_t bytes = uint32_t(file.size() - header_size);
  EXPECT_EQ(bytes % 2, 0u);
  const uint32_t frames = be32(file, plain ? 22 : 34);
  const uint64_t frame_bytes = uint64_t(c.packet_bytes) * uint64_t(c.channels);
  EXPECT_TRUE(frames * frame_bytes == bytes || frames * frame_bytes + 1 == bytes) << frames << " frames, " << bytes;
  const double samples = c.packet_bytes == 34 ? frames * 64.0 : frames;
  EXPECT_NEAR(samples / c.rate, 3.0, 0.1);

  std::string want;
  if (plain) {
    put4cc(&want, "FORM");
    put32(&want, 46 + bytes);
    put4cc(&want, "AIFF");
    put4cc(&want, "COMM");
    put32(&want, 18);
  } else {
    put4cc(&want, "FORM");
    put32(&want, uint32_t(63 + n + (n % 2 == 0) + bytes));
    put4cc(&want, "AIFC");
    put4cc(&want, "FVER");
    put32(&want, 4);
    put32(&want, 0xA2805140);
    put4cc(&want, "COMM");
    put32(&want, uint32_t(23 + n + (n % 2 == 0)));
  }
  put16(&want, uint16_t(c.channels));
  put32(&want, frames);
  put16(&want, uint16_t(c.bits));
  want += extended(c.rate);
  if (!plain) {
    put4cc(&want, c.codec);
    want.push_back(char(n));
    want += c.compressor_name;
    if (n % 2 == 0) want.push_back('\0');
  }
  put4cc(&want, "SSND");
  put32(&want, bytes + 8);
  put32(&want, 0);
  put32(&want, 0);
  ASSERT_EQ(want.size(), header_size);
  EXPECT_EQ(file.substr(0, header_size), want);

  auto p = e2e::probe(output);
  EXPECT_NE(("," + p["format.format_name"] + ",").find(",aiff,"), std::string::npos) << p["format.format_name"];
  EXPECT_EQ(p["audio.codec_name"], c.probe_codec);
  EXPECT_EQ(p["audio.sample_rate"], std::to_string(c.rate));
  EXPECT_EQ(p["audio.channels"], std::to_string(c.channels));
  std::string errors;
  EXPECT_EQ(test_env::run("ffmpeg -v error -nostdin -i " + test_env::shell_quote(output) + " -f null - 2>&1", &errors),
            0);
  EXPECT_EQ(errors, "") << "samples that do not decode";

  double mean = 0, rms = 0, src_mean = 0, src_rms = 0;
  level(output, c.rate, &mean, &rms);
  level(input, c.rate, &src_mean, &src_rms);
  ASSERT_GT(src_rms, 100.0);
  EXPECT_NEAR(rms / src_rms, 1.0, 0.2) << "the sound's level changed";
  // 8-bit samples are cut to their step (half a step of offset, 128 at 16 bits); a
  // sign left unconverted would be an offset of a half scale.
  EXPECT_LT(std::fabs(mean), 0.05 * src_rms + (c.bits == 8 ? 160 : 0)) << "the samples carry an offset";
}

INSTANTIATE_TEST_SUITE_P(Formats, AiffE2E, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<aiff_case>& i) { return std::string(i.param.name); });

}  // namespace

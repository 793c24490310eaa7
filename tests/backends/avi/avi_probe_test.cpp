// Files made by the writer from generated frames and samples, read back by ffprobe
// and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "avi_oracle.h"
#include "backends/avi/avi_output.h"
#include "backends/avi/converter.h"
#include "platform/bytes.h"
#include "platform/toolbox/fspath.h"
#include "avi_fixtures.h"

namespace {

// One row of the test table. A zero in `video_bits` or `sound` leaves that stream out of the file,
// and the test derives the stream count, the header fields and the checks to run from those two
// zeros.
struct file_case {
  const char* name;
  int video_bits;       // 0: no video; 24 or 32: QuickTime raw pixels
  OSType sound;         // 0: no sound; 'twos', 'sowt', 'raw '
  int bits, channels;
  uint32_t rate;
  // When true, the 16-bit samples go through the encoder before they are written. The row must
  // give 16 bits, since the encoder is fed 16-bit samples and the decoded result is compared as
  // such.
  bool ima;
  bool interleave;
  const char* codec;    // the sound codec ffprobe should name
};

constexpr int k_w = 16, k_h = 8, k_fps = 15, k_frames = 30;  // two seconds

std::string frame_of(int n, int bits) { return ::make_frame(n, bits, k_w, k_h); }

class AviFiles : public ::testing::TestWithParam<file_case> {
 protected:
  test_env::ProgramFolder folder;
};

// Writes one file from a table row, then reads it back with the external tools. Video is added
// before sound, so with both present video is stream 0 and sound stream 1; the later checks of the
// probed streams rely on that order.
TEST_P(AviFiles, ReadBackByFfmpeg) {
  if (!test_env::have_tool("ffprobe") || !test_env::have_tool("ffmpeg")) GTEST_SKIP();
  const file_case& c = GetParam();
  std::string path = folder.scratch() + "/" + c.name + ".avi";
  FSSpec spec{};
  ASSERT_TRUE(fspath_set(&spec, path));

  // Sound for one video frame: 22050 / 15 = 1470 sample frames. The table's sound rates all divide
  // evenly by 15, so thirty chunks make exactly two seconds. A video-only row has rate 0 and ends
  // up with no samples.
  const size_t frames_per_chunk = c.rate / k_fps;
  std::vector<int16_t> samples = make_sound(c.rate, c.channels, frames_per_chunk * k_frames);
  std::string source = c.sound ? sound_bytes(samples, c.sound, c.bits) : "";
  const uint16_t align = uint16_t(c.channels * c.bits / 8);

  avi_output w(spec);
  int streams = (c.video_bits ? 1 : 0) + (c.sound ? 1 : 0);
  // The first value is the frame time in microseconds, 1000000 / 15 = 66666 after integer
  // division.
  w.set_main_header({1000000 / k_fps,
                     avi_flag_has_index | (c.interleave ? avi_flag_interleaved : 0), 0,
                     uint32_t(streams), uint32_t(c.video_bits ? k_w : 0),
                     uint32_t(c.video_bits ? k_h : 0)});
  int32_t v = -1, a = -1;
  if (c.video_bits) {
    avi_stream_info vi;
    vi.type = FOUR_CC("vids");
    vi.handler = FOUR_CC("raw ");
    vi.scale = 1;
    vi.rate = k_fps;
    vi.frame = {0, 0, k_w, k_h};
    avi_bitmap_header bh;
    bh.width = k_w;
    bh.height = k_h;
    bh.bit_count = uint16_t(c.video_bits);
    bh.compression = FOUR_CC("raw ");
    w.add_stream(&v, vi, bh);
  }
  std::unique_ptr<msima_converter> ima;
  if (c.sound) {
    avi_stream_info si;
    si.type = FOUR_CC("auds");
    si.handler = c.ima ? FOUR_CC("trn4") : c.sound;
    si.scale = 1;
    si.rate = c.rate;
    si.sample_size = align;
    // Counted in sample frames, not single samples: two seconds of 22050 Hz stereo are 88200
    // samples but a length of 44100. For IMA the setup call below turns this into a count of
    // blocks, so it has to be set first.
    si.length = uint32_t(samples.size() / c.channels);
    avi_wave_format wf;
    wf.format_tag = 1;
    wf.channels = uint16_t(c.channels);
    wf.samples_per_sec = c.rate;
    wf.avg_bytes_per_sec = c.rate * align;
    wf.block_align = align;
    wf.bits_per_sample = uint16_t(c.bits);
    if (c.ima) {
      // Rewrites both structures for the compressed format, so it must run before they are handed
      // to `add_stream`. The result counts the samples of one block over all channels, such as
      // 1017 for 22050 Hz mono or 4082 for 44100 Hz stereo, which is what the encoder's
      // constructor expects.
      uint32_t n = setup_ima_format(si, wf);
      ima = std::make_unique<msima_converter>(uint16_t(c.channels), n, 1);
    }
    w.add_stream(&a, si, wf);
  }
  w.open();
  w.begin_movi();
  const size_t chunk_bytes = frames_per_chunk * align;
  for (int n = 0; n < k_frames; ++n) {
    if (c.interleave) w.begin_record();
    if (c.sound) {
      std::string chunk = source.substr(n * chunk_bytes, chunk_bytes);
      if (ima) {
        // The encoder reads little-endian samples, while `source` is big-endian for 'twos'. This
        // frame's share is therefore taken again from `samples` instead of from `chunk`.
        std::string le = sound_bytes(std::vector<int16_t>(samples.begin() + n * frames_per_chunk * c.channels,
                                                          samples.begin() + (n + 1) * frames_per_chunk * c.channels),
                                     FOUR_CC("sowt"), 16);
        std::string out;
        size_t fed = 0;
        char block[8192];
        // `put` accepts only what its buffer has room for, so finished blocks are drained after
        // each call. Without the drain a full buffer would accept nothing and the loop would not
        // end.
        while (fed < le.size()) {
          fed += ima->put(le.data() + fed, uint32_t(le.size() - fed));
          while (uint32_t got = ima->get(block, sizeof block)) out.append(block, got);
        }
        chunk = out;
      }
      // Blocks and video frames do not line up. Samples that do not fill a block stay in the
      // encoder for a later frame, and an empty result is not written as a chunk.
      if (!chunk.empty()) w.write_audio_chunk(a, uint32_t(chunk.size()), chunk.data());
    }
    if (c.video_bits) {
      std::string f = frame_of(n, c.video_bits);
      w.write_video_chunk(v, uint32_t(f.size()), f.data(), n % 10 == 0);
    }
    if (c.interleave) w.end_record();
  }
  if (ima) {
    // The last samples rarely end on a block boundary: 44100 mono samples fill 43 blocks of 1017
    // and leave 369. Padding turns that rest into a 44th block; if nothing is buffered, `get`
    // returns 0 and no chunk is added. One call is enough because at most one block remains.
    ima->fill_block();
    char block[8192];
    uint32_t got = ima->get(block, sizeof block);
    if (got) w.write_audio_chunk(a, got, block);
  }
  w.end_movi();
  w.close();

  auto probed = probe_streams(path);
  // Fatal on mismatch, because the checks below index `probed` by stream.
  ASSERT_EQ(probed.size(), size_t(streams)) << test_env::read_file(path).size();
  EXPECT_EQ(decode_errors(path), "");
  size_t si = 0;
  if (c.video_bits) {
    const probe_stream& p = probed[si++];
    EXPECT_EQ(p.at("codec_name"), "rawvideo");
    EXPECT_EQ(p.at("width"), std::to_string(k_w));
    EXPECT_EQ(p.at("height"), std::to_string(k_h));
    EXPECT_EQ(p.at("nb_frames"), std::to_string(k_frames));
    EXPECT_EQ(p.at("nb_read_packets"), std::to_string(k_frames));
    EXPECT_EQ(p.at("r_frame_rate"), "15/1");
    EXPECT_NEAR(std::stod(p.at("duration")), 2.0, 0.01);
    std::string decoded = decode_video(path, "rgb24");
    ASSERT_EQ(decoded.size(), size_t(k_frames * k_w * k_h * 3));
    for (int n = 0; n < k_frames; n += 7) {
      std::string src = frame_of(n, c.video_bits), rgb;
      // Reduces the source to R, G, B for the comparison. A 32-bit pixel carries its alpha byte
      // first, so three bytes are taken from offset 1; a 24-bit pixel is taken whole.
      for (size_t i = 0; i < src.size(); i += c.video_bits / 8)
        rgb += src.substr(i + (c.video_bits == 32 ? 1 : 0), 3);
      EXPECT_EQ(decoded.substr(n * rgb.size(), rgb.size()), rgb) << "frame " << n;
    }
  }
  if (c.sound) {
    const probe_stream& p = probed[si++];
    EXPECT_EQ(p.at("codec_name"), c.codec);
    EXPECT_EQ(p.at("sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(p.at("channels"), std::to_string(c.channels));
    const size_t frames = samples.size() / c.channels;
    // Bytes per block grow with the rate: 256, 512 or 1024 for each channel. 22050 Hz mono gives
    // 512, 44100 Hz stereo 2048.
    const uint16_t ima_align = uint16_t(c.channels * (c.rate < 22050 ? 256 : c.rate < 44100 ? 512 : 1024));
    if (c.ima) {
      // Whole blocks, the last one filled with silence.
      size_t per_block = (ima_align / c.channels - 4) * 2 + 1;
      // Rounded up to count the padded block. With 512 bytes, a block holds (512 - 4) * 2 + 1 =
      // 1017 samples, so 44100 need (44100 + 1016) / 1017 = 44 blocks.
      size_t blocks = (frames + per_block - 1) / per_block;
      EXPECT_EQ(p.at("nb_frames"), std::to_string(blocks));
      EXPECT_EQ(p.at("nb_read_packets"), std::to_string(blocks));
    } else {
      EXPECT_EQ(p.at("nb_frames"), std::to_string(frames));
    }
    if (c.ima) {
      std::string decoded = decode_sound(path, "s16le");
      // Longer than the input is fine, since the padding is decoded too; only the first
      // `samples.size()` values are compared.
      ASSERT_GE(decoded.size(), samples.size() * 2);
      // Within what IMA ADPCM keeps of a sine: a small error against the signal.
      // The step size starts at its smallest, so the first few samples lag behind.
      double err2 = 0, sig2 = 0, worst = 0;
      for (size_t i = 0; i < samples.size(); ++i) {
        double d = int16_t(bytes_get_u16le(decoded.data() + 2 * i)) - samples[i];
        err2 += d * d;
        sig2 += double(samples[i]) * samples[i];
        // The first 16 samples of each channel are left out of the peak check only; they still
        // count in `err2`.
        if (i >= size_t(16 * c.channels)) worst = std::max(worst, std::fabs(d));
      }
      // 30 dB means the summed squared error is below a thousandth of the signal's.
      EXPECT_GT(10 * std::log10(sig2 / err2), 30.0);
      EXPECT_LT(worst, 600);
    } else if (c.bits == 16) {
      std::string decoded = decode_sound(path, "s16le");
      // Uncompressed sound must survive bit for bit. The expected bytes are little-endian whatever
      // order the source had, so a 'twos' row also proves the byte swap.
      EXPECT_EQ(decoded, sound_bytes(samples, FOUR_CC("sowt"), 16));
    } else {
      std::string decoded = decode_sound(path, "u8");
      // Expected as unsigned bytes for signed 'twos' input as well, so that row also checks the
      // sign conversion.
      EXPECT_EQ(decoded, sound_bytes(samples, FOUR_CC("raw "), 8));
    }
    // The header's block align, as readers take it.
    std::string f = test_env::read_file(path);
    const riff_node* strf = riff_find(riff_walk(f), "strf", c.video_bits ? 1 : 0);
    ASSERT_TRUE(strf);
    EXPECT_EQ(le16(f, strf->offset + 8 + 12), c.ima ? ima_align : align);
  }
}

const file_case k_cases[] = {
    {"video32", 32, 0, 0, 0, 0, false, false, ""},
    {"video24", 24, 0, 0, 0, 0, false, false, ""},
    {"twos16_mono", 0, FOUR_CC("twos"), 16, 1, 22050, false, false, "pcm_s16le"},
    {"twos16_stereo", 0, FOUR_CC("twos"), 16, 2, 44100, false, false, "pcm_s16le"},
    {"twos8_mono", 0, FOUR_CC("twos"), 8, 1, 11025, false, false, "pcm_u8"},
    {"raw8_stereo", 0, FOUR_CC("raw "), 8, 2, 22050, false, false, "pcm_u8"},
    {"sowt16_stereo_video", 32, FOUR_CC("sowt"), 16, 2, 22050, false, false, "pcm_s16le"},
    {"twos16_video_interleaved", 24, FOUR_CC("twos"), 16, 1, 22050, false, true, "pcm_s16le"},
    {"ima_mono", 0, FOUR_CC("twos"), 16, 1, 22050, true, false, "adpcm_ima_wav"},
    {"ima_stereo_video", 32, FOUR_CC("twos"), 16, 2, 44100, true, true, "adpcm_ima_wav"},
};

// The row's name becomes both the test's name and the file's name, so it must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Writer, AviFiles, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

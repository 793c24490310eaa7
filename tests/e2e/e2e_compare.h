// Comparing an output with its source, through ffmpeg as the independent oracle:
// pictures by PSNR per plane against the source's frame at the same time scaled by
// ffmpeg to the output's size, sound by level, length and a tone's signal-to-noise
// ratio against the source's sound resampled to the output's rate, and the lengths
// the file's headers claim against what decoding finds. `judge` applies the floors
// (what ffmpeg's own encoder gives at the same size and rate) and says what is wrong.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// Pictures: PSNR (dB) per plane of 4:2:0 pictures, from the mean squared error over
// the frames compared; 100 stands for identical.
struct picture_match {
  bool measured = false;
  double y = 0, u = 0, v = 0;
  double worst = 0;   // the frame with the lowest PSNR over its three planes
  int frames = 0;
  int shifted = 0;    // frames whose best source frame is not the one at their time
  std::string text() const;
};

// Every picture of `output` against the source's frame shown at the same time (times
// counted from each stream's first frame), scaled by ffmpeg to the output's size; each
// frame takes the best of the source frames up to `before` earlier and `after` later,
// since files round their times differently. `source_filter` (ffmpeg's) is applied to
// the source first.
picture_match compare_pictures(const std::string& output, const std::string& source, int before = 2,
                               int after = 2, const std::string& source_filter = "");
// A still (one picture): against the best of the source's first `first` frames.
picture_match compare_still(const std::string& output, const std::string& source, int first = 5);

// Sound, as decoded by ffmpeg, each file's channels averaged; the source resampled to
// the output's rate.
struct sound_match {
  bool measured = false;
  int rate = 0, channels = 0;
  double seconds = 0, source_seconds = 0;  // decoded lengths
  double frame_seconds = 0;                // the output codec's longest packet
  double level_db = 0;                     // output's RMS level less the source's
  double tone_hz = 0;                      // the source's strongest tone
  double snr_db = 0;                       // the output's SNR about that tone
  std::string text() const;
};
sound_match compare_sound(const std::string& output, const std::string& source);

// The durations a file's headers claim (0 when it claims none) and what decoding finds.
struct lengths {
  double format = 0, video = 0, audio = 0;        // header: container, first video, first audio
  double decoded_video = 0, decoded_audio = 0;    // frames' and samples' span
  bool has_video = false, has_audio = false;
  double frame_seconds = 0;                       // one video frame at the stream's rate
  std::string text() const;
};
lengths measure_lengths(const std::string& path);

// What an output must reach: PSNR floors per plane and a tone SNR floor (0: not
// judged), from ffmpeg's own encoder at the output's size and rate on the same
// source. An output more than `kFloorMargin` below a floor is wrong.
struct floors {
  double y = 0, u = 0, v = 0;
  double snr = 0;
};
constexpr double kFloorMargin = 3.0;

// The whole comparison of one output with its source.
struct comparison {
  picture_match picture;
  sound_match sound;
  lengths length;
  std::vector<std::string> wrong;  // what is wrong, one short text each; empty: right
  bool right() const { return wrong.empty(); }
  std::string text() const;        // the figures, then what is wrong
};

// Compares `output` with `source`: pictures when both have them (a still output of
// one picture against the source's first frames), sound when both have it, and the
// lengths always. `source_seconds` is the source's length; floors of 0 are not judged.
comparison judge(const std::string& output, const std::string& source, double source_seconds,
                 const floors& f);

// The floors ffmpeg's own encoders give on `source` at the size, frame rate, picture
// codec and data rate of `output` (and the sample rate, channels, sound codec and
// data rate of its sound), compared as `judge` compares; `how` gets the ffmpeg
// arguments used. An output codec ffmpeg cannot encode leaves its floors 0.
floors ffmpeg_floors(const std::string& output, const std::string& source, std::string* how = nullptr);

}  // namespace e2e

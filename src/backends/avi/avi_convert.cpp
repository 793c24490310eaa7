/*
 * Writes an AVI file from the sound track of one movie and the video track of another. Each run
 * opens or borrows the sources, works out a fixed frame duration, describes the streams to the
 * writer, then alternates sound chunks and video frames by comparing their times until both tracks
 * end. Times live in two scales, the video movie's and the sound movie's, and sound is converted
 * before it is compared. The header step fixes values that both stream setups use, so the order in
 * run matters. Failures travel as riff_error and become a return code in avi_convert_movies.
 */
#include "backends/avi/avi_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "backends/avi/qtmovie.h"
#include "engine/media.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/memory.h"
#include "shell/report.h"
#include "shell/trace.h"

using riff_util::riff_error;

namespace {

avi_convert_progress_proc g_progress = nullptr;

constexpr OSType k_twos = FOUR_CC("twos");
constexpr OSType k_sowt = FOUR_CC("sowt");

// Sound whose stored bytes are PCM as the AVI stream holds it (the writer turns
// 'twos' around); every other format is decoded.
bool copied_as_stored(OSType format, uint16_t bits) {
  return (format == k_twos || format == k_sowt || format == FOUR_CC("raw ")) && (bits == 8 || bits == 16);
}

Media sound_media(Movie movie, int16_t index) {
  Track t = movie ? GetMovieIndTrack(movie, index) : nullptr;
  return t ? GetTrackMedia(t) : nullptr;
}

[[noreturn]] void fail(const char* message, int16_t code = riff_err_general) {
  throw riff_error(message, code);
}

// Runs a step, turning a failed allocation into the writer's own error.
template <typename F>
void guarded(F&& step, const char* message, int16_t code) {
  // Only bad_alloc is translated; a riff_error thrown inside the step passes through with its own
  // code, which read_decoded_sound depends on.
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw riff_error(message, code);
  }
}

// The first sample description of a track, read into a fresh handle.
Handle first_description(Movie movie, int16_t index) {
  Track t = movie ? GetMovieIndTrack(movie, index) : nullptr;
  Media m = t ? GetTrackMedia(t) : nullptr;
  // The caller owns the handle. Null means the allocation failed; a missing track still gives a
  // handle, so callers check its size before reading picture or sound fields.
  Handle h = NewHandle(sizeof(SampleDescription));
  if (!h) return nullptr;
  if (m) GetMediaSampleDescription(m, 1, reinterpret_cast<SampleDescriptionHandle>(h));
  return h;
}

}  // namespace

void avi_convert_set_progress_proc(avi_convert_progress_proc proc) { g_progress = proc; }

avi_convert_options avi_convert_options_for(int16_t option, uint8_t ima4) {
  avi_convert_options o;
  switch (option) {
    case 0:
      break;
    case 2:
      o.audio_chunk_seconds = 0.5f;
      break;
    case 3:
      o.audio_chunk_seconds = 1.0f;
      break;
    default:  // 1 and every other value
      o.interleave = 1;
      o.preload_seconds = 0.75f;
      break;
  }
  o.fixed_frame_rate = -1.0f;
  o.ima4 = ima4;
  return o;
}

avi_convert::avi_convert() = default;

avi_convert::~avi_convert() { clean_up(); }

void avi_convert::convert_movies(Movie sound, Movie video, const FSSpec* output,
                                 const avi_convert_options& options) {
  // These movies stay the caller's: with owns_movies_ false, clean_up only forgets them.
  sound_movie_ = sound;
  video_movie_ = video;
  sound_spec_ = video_spec_ = nullptr;
  owns_movies_ = false;
  have_output_ = output != nullptr;
  if (output) output_spec_ = *output;
  run(options);
}

void avi_convert::convert_files(const FSSpec* sound, const FSSpec* video, const FSSpec* output,
                                const avi_convert_options& options) {
  // The source specs are kept as pointers and must outlive the call; the output spec is copied.
  sound_spec_ = sound;
  video_spec_ = video;
  sound_movie_ = video_movie_ = nullptr;
  owns_movies_ = true;  // whatever open_sources opens is disposed by this object
  have_output_ = output != nullptr;
  if (output) output_spec_ = *output;
  run(options);
}

// setup_main_header has to come before the streams: it sets frame_duration_, time_scale_ and the
// initial frame count they build on. The streams are added before write_movie opens the file.
void avi_convert::run(const avi_convert_options& options) {
  options_ = options;
  try {
    open_sources();
    setup_main_header();
    if (video_movie_) setup_video_stream();
    if (sound_movie_) setup_audio_stream();
    write_movie();
    clean_up();
  } catch (const riff_error&) {
    clean_up();
    throw;
  } catch (const std::bad_alloc&) {
    clean_up();
    throw riff_error("Memory allocation error.", riff_err_memory);
  }
}

void avi_convert::open_sources() {
  if (!have_output_) fail("No output file specified.", riff_err_no_output);
  if (!sound_movie_ && !video_movie_ && !sound_spec_ && !video_spec_)
    fail("Neither audio nor video sources were specified.", riff_err_no_input);
  // If the second source fails to open, the first is already in its member and clean_up disposes
  // it.
  if (sound_spec_) {
    OSErr err = qtmovie_open_file(*sound_spec_, &sound_movie_);
    if (err != noErr) fail("Error opening input file.", err);
  }
  if (video_spec_) {
    OSErr err = qtmovie_open_file(*video_spec_, &video_movie_);
    if (err != noErr) fail("Error opening input file.", err);
  }
  guarded([&] { writer_ = std::make_unique<avi_output>(output_spec_); }, "Memory allocation error.",
          riff_err_memory);
  if (sound_movie_) sound_track_index_ = qtmovie_find_sound_track(sound_movie_);
  if (video_movie_) video_track_index_ = qtmovie_find_video_track(video_movie_);
}

void avi_convert::compute_frame_timing() {
  time_scale_ = video_rate_ = qtmovie_time_scale(video_movie_);
  if (options_.fixed_frame_rate > 0) {
    // At a scale of 600, 29.97 frames a second gives 20 units; very high rates still give at least
    // 1.
    frame_duration_ = std::max(1, int32_t(float(time_scale_) / options_.fixed_frame_rate));
    return;
  }
  int32_t d = qtmovie_track_duration(video_movie_, video_track_index_);
  if (d <= 0) fail("The movie has zero duration and cannot complete conversion.", riff_err_zero_duration);
  int32_t d0 = qtmovie_sample_duration_at(video_movie_, video_track_index_, 0);
  if (d0 <= 0) {
    // The first duration cannot be had: the track's average frame instead.
    int32_t n = qtmovie_sample_count(video_movie_, video_track_index_, 0, d);
    d0 = std::max(1, d / std::max(1, n));
  }
  std::vector<int32_t> durations;
  // Starts behind the first sample, whose duration is left out of the list. A duration that cannot
  // be had counts as d0, which is at least 1, so the loop always moves on.
  for (int32_t t = d0; t < d;) {
    int32_t e = qtmovie_sample_duration_at(video_movie_, video_track_index_, t);
    if (e <= 0) e = d0;
    durations.push_back(e);
    t += e;
  }
  if (durations.empty()) {
    // One sample: it is the one frame of the output.
    frame_duration_ = std::min(d0, d);
    return;
  }
  std::sort(durations.begin(), durations.end());
  // The median, so a few odd frames do not set the rate: 10, 20, 20, 20, 40 gives 20.
  frame_duration_ = durations[durations.size() / 2];
  // Tests the second shortest, so one short frame alone raises no question: 10, 20, 20 passes,
  // while 10, 10, 20, 20, 20 asks the user.
  if (durations.size() >= 2 && durations[1] < frame_duration_ &&
      report_error_ask(riff_err_frame_rate,
                       "Warning, some frames may be dropped due to conversion to fixed frame rate.") == 1)
    fail("User chose to cancel conversion due to possible frame rate dropping.",
         riff_err_unsupported_codec);
}

void avi_convert::setup_main_header() {
  preload_ = options_.preload_seconds < 0 ? 0.75f : options_.preload_seconds;
  if (video_movie_) {
    Track t = video_track_index_ ? GetMovieIndTrack(video_movie_, video_track_index_) : nullptr;
    if (!t) fail("Invalid video track.", riff_err_bad_video);
    compute_frame_timing();
    Fixed w = 0, h = 0;
    GetTrackDimensions(t, &w, &h);
    video_rect_[0] = 0;
    video_rect_[1] = 0;
    // The rectangle is top, left, bottom, right. Adding 0x8000 rounds the 16.16 size to the
    // nearest pixel, so 239.5 becomes 240.
    video_rect_[2] = int16_t((h + 0x8000) >> 16);
    video_rect_[3] = int16_t((w + 0x8000) >> 16);
  } else {
    std::fill(std::begin(video_rect_), std::end(video_rect_), int16_t(0));
    time_scale_ = qtmovie_time_scale(sound_movie_);
    // Without video the header still needs a frame length: a fifteenth of a second, 40 units at a
    // scale of 600.
    frame_duration_ = std::max(1, time_scale_ / 15);
  }
  if (time_scale_ <= 0) fail("The movie has zero duration and cannot complete conversion.", riff_err_zero_duration);
  // The product is taken in 64 bits, since 1000000 times a duration above 2147 overflows 32. A
  // frame of 20 at scale 600 gives 33333.
  main_info_.micro_sec_per_frame = uint32_t(int64_t(frame_duration_) * 1000000 / time_scale_);
  main_info_.flags = avi_flag_has_index | (options_.interleave ? avi_flag_interleaved : 0);
  // Whole frames only: 0.75 seconds with frames of 20 at scale 600 is 22.5, stored as 22.
  main_info_.initial_frames = uint32_t(double(preload_) / frame_duration_ * time_scale_);
  main_info_.streams = (video_movie_ ? 1 : 0) + (sound_movie_ ? 1 : 0);
  main_info_.width = uint32_t(video_rect_[3]);
  main_info_.height = uint32_t(video_rect_[2]);
  writer_->set_main_header(main_info_);
}

void avi_convert::setup_video_stream() {
  video_duration_ = qtmovie_track_duration(video_movie_, video_track_index_);
  video_step_ = frame_duration_;
  OSType format = qtmovie_sample_format(video_movie_, video_track_index_);
  int32_t width = video_rect_[3], height = video_rect_[2];
  video_info_ = avi_stream_info{};
  video_info_.type = FOUR_CC("vids");
  video_info_.handler = format;
  video_info_.scale = uint32_t(frame_duration_);
  video_info_.rate = uint32_t(video_rate_);
  video_info_.frame = {0, 0, width, height};

  Handle h = first_description(video_movie_, video_track_index_);
  if (!h) fail("Memory allocation error.", riff_err_memory);
  int16_t depth = 0;
  if (GetHandleSize(h) >= Size(sizeof(ImageDescription)))
    depth = reinterpret_cast<ImageDescription*>(*h)->depth;
  // AVI players read H.264 as a byte stream with its parameter sets in it, under
  // the handler 'H264'; a movie's 'avc1' keeps those sets in its 'avcC'.
  avc_ = false;
  Handle avcc = nullptr;
  if (format == FOUR_CC("avc1") &&
      GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(h), &avcc, FOUR_CC("avcC"), 1) == noErr) {
    // If the configuration cannot be parsed, avc_ stays false and the samples are copied unchanged
    // under their own format.
    avc_ = avi_avc_parse_config(reinterpret_cast<const uint8_t*>(*avcc), size_t(GetHandleSize(avcc)), &avc_config_);
    DisposeHandle(avcc);
    if (avc_) format = video_info_.handler = FOUR_CC("H264");
  }
  DisposeHandle(h);
  // Pictures stored out of order are shown from an edit that starts at the first
  // picture's composition time: read from the track's time 0, the copy would begin
  // after its key frame and decode to nothing. It is read from its first sample.
  video_shift_ = 0;
  // The sample at track time 0 is probed: if it is a key frame the shift stays 0, otherwise the
  // media time there becomes the shift for the later reads.
  if (avc_) {
    const int32_t first = qtmovie_sample_size_at(video_movie_, video_track_index_, 0);
    std::vector<uint8_t> sample(size_t(std::max(first, 0)));
    uint8_t key = 1;
    if (first > 0 &&
        qtmovie_read_sample(video_movie_, video_track_index_, 0, sample.data(), first, &key) == noErr && !key)
      video_shift_ = std::max(0, qtmovie_media_time(video_movie_, video_track_index_, 0));
  }
  video_format_ = avi_bitmap_header{};
  video_format_.width = width;
  video_format_.height = height;
  video_format_.bit_count = uint16_t(depth);
  video_format_.compression = format;
  writer_->add_stream(&video_stream_, video_info_, video_format_);
}

void avi_convert::setup_audio_stream() {
  if (!sound_track_index_) fail("Error reading from audio track, possible bad source.");
  Handle h = first_description(sound_movie_, sound_track_index_);
  if (!h) fail("Memory allocation error.");
  uint16_t channels = 0, bits = 0;
  OSType format = 0;
  if (GetHandleSize(h) >= Size(sizeof(SoundDescription))) {
    auto* d = reinterpret_cast<SoundDescription*>(*h);
    channels = uint16_t(d->numChannels);
    bits = uint16_t(d->sampleSize);
    format = d->dataFormat;
  }
  // Decoding is needed only for a known format that is not stored PCM and when no IMA output is
  // asked for. A description too short to read leaves channels at 0 and fails the check below.
  sound_decoded_ = format && !copied_as_stored(format, bits) && !options_.ima4;
  const bool decodable =
      sound_decoded_ && decode_supported(SoundMediaType, reinterpret_cast<SampleDescriptionHandle>(h));
  DisposeHandle(h);
  if (sound_decoded_) {
    if (!decodable) fail("Unsupported audio stream type");
    // The decoder's own channel count, which the description may not give.
    std::vector<int16_t> pcm;
    int got = 0;
    // One frame is decoded just to learn the channel count; the stream is then described as 16-bit
    // little-endian whatever the source was.
    if (media_read_pcm16(sound_media(sound_movie_, sound_track_index_), 0, 1, &pcm, &got) != noErr || got < 1)
      fail("Unable to retrieve audio samples from source.");
    channels = uint16_t(got);
    bits = 16;
    format = k_sowt;
    sound_media_start_ = std::max(0, qtmovie_media_time(sound_movie_, sound_track_index_, 0));
  }
  if (channels < 1 || bits < 8 || bits % 8)
    fail("Error reading from audio track, possible bad source.");

  sound_rate_ = qtmovie_media_time_scale(sound_movie_, sound_track_index_);
  sound_scale_ = qtmovie_time_scale(sound_movie_);
  sound_duration_ = qtmovie_track_duration(sound_movie_, sound_track_index_);
  if (sound_rate_ <= 0 || sound_scale_ <= 0 || sound_duration_ < 0)
    fail("Error reading from audio track, possible bad source.");
  // Chunks are measured in the sound movie's own time scale.
  sound_step_ = options_.audio_chunk_seconds > 0
                    ? int32_t(double(sound_scale_) * options_.audio_chunk_seconds)
                    : media_muldiv(frame_duration_, time_scale_, sound_scale_);
  // A step of 0 would leave sound_time_ standing still and write_movie looping.
  sound_step_ = std::max(1, sound_step_);

  const uint16_t align = uint16_t(channels * (bits / 8));
  // Chunks must have an even length: 8-bit mono frames of 1 byte are taken in pairs, while 16-bit
  // stereo keeps its 4.
  sound_unit_ = align % 2 ? uint16_t(align * 2) : align;
  sound_info_ = avi_stream_info{};
  sound_info_.type = FOUR_CC("auds");
  sound_info_.handler = format;
  sound_info_.initial_frames = main_info_.initial_frames;
  // One sample is one frame of all channels, counted at the sample rate.
  sound_info_.scale = 1;
  sound_info_.rate = uint32_t(sound_rate_);
  // 6000 units at scale 600 are 10 seconds, so 441000 frames at 44100.
  sound_info_.length = uint32_t(double(sound_duration_) / sound_scale_ * sound_rate_);
  sound_info_.sample_size = align;

  sound_format_ = avi_wave_format{};
  sound_format_.format_tag = 1;
  sound_format_.channels = channels;
  sound_format_.samples_per_sec = uint32_t(sound_rate_);
  sound_format_.block_align = align;
  sound_format_.avg_bytes_per_sec = uint32_t(sound_rate_) * align;
  sound_format_.bits_per_sample = bits;

  // The sound leads by the whole frames of the preload time.
  sound_offset_ = -media_muldiv(int64_t(main_info_.initial_frames) * frame_duration_, time_scale_, sound_scale_);

  if (options_.ima4) {
    // convert_audio_chunk swaps each byte pair for the converter, which only fits big-endian
    // 16-bit samples.
    if (format != k_twos)
      fail("IMA conversion only supports an uncompressed audio stream");
    if (bits != 16) fail("Unsupported audio stream type");
    sound_info_.handler = FOUR_CC("trn4");
    uint32_t n = setup_ima_format(sound_info_, sound_format_);
    ima_converter_ = std::make_unique<msima_converter>(channels, n, 1);
  }
  writer_->add_stream(&sound_stream_, sound_info_, sound_format_);
}

// Shifts the sound time by the preload and converts it to the video scale. sound_offset_ is not
// positive: with 22 frames of 20 and both scales at 600, sound time 0 gives -440 and 440 gives 0.
int32_t avi_convert::sound_in_video_time(int32_t sound_time) const {
  return media_muldiv(int64_t(sound_time) + sound_offset_, sound_scale_, time_scale_);
}

void avi_convert::write_movie() {
  try {
    // Set before open, so that avi_convert_movies also removes a file left by a failed open.
    output_started_ = true;
    writer_->open();
    writer_->begin_movi();
    const int32_t sound_total = sound_movie_ ? media_muldiv(sound_duration_, sound_scale_, time_scale_) : 0;
    while (video_time_ < video_duration_ || sound_time_ < sound_duration_) {
      if (g_progress)
        g_progress(sound_total + video_duration_,
                   (sound_movie_ ? media_muldiv(sound_time_, sound_scale_, time_scale_) : 0) + video_time_, 1);
      if (options_.interleave) writer_->begin_record();
      bool video_left = video_time_ < video_duration_;
      bool sound_left = sound_time_ < sound_duration_;
      if (video_left && sound_left) {
        // Sound goes first while its shifted time is not ahead of the picture; the second test
        // then uses the advanced sound time, so one turn may write both. At least one test always
        // holds, so each turn makes progress. With frames and chunks of 20 at a shared scale and
        // an offset of -440, 21 turns write sound alone and the 22nd also writes the first
        // picture.
        if (sound_in_video_time(sound_time_) <= video_time_) convert_audio_chunk();
        if (video_time_ <= sound_in_video_time(sound_time_)) convert_video_frame();
      } else if (sound_left) {
        convert_audio_chunk();
      } else {
        convert_video_frame();
      }
      if (options_.interleave) writer_->end_record();
    }
    // Flushes the IMA converter before end_movi closes the chunk list.
    finish_audio();
    carry_.clear();
    writer_->end_movi();
    writer_->close();
  } catch (const riff_error&) {
    carry_.clear();
    throw;
  } catch (const std::bad_alloc&) {
    carry_.clear();
    throw riff_error("Memory allocation error.", riff_err_memory);
  }
}

void avi_convert::convert_audio_chunk() {
  const int32_t start = sound_time_;
  const int32_t end = std::min(sound_duration_, sound_time_ + sound_step_);
  std::vector<uint8_t> data;
  if (sound_decoded_) {
    read_decoded_sound(start, end, &data);
  } else {
    int32_t count = qtmovie_sample_count(sound_movie_, sound_track_index_, start, end);
    int32_t size = qtmovie_data_size(sound_movie_, sound_track_index_, start, end);
    if (count < 0 || size < 0) fail("Error reading from audio track, possible bad source.");

    guarded([&] { data.resize(carry_.size() + size_t(size)); }, "Memory allocation failed.",
            riff_err_general);
    // Bytes carried from the chunk before come first, so that no byte of a sample is lost.
    std::copy(carry_.begin(), carry_.end(), data.begin());
    const size_t carried = carry_.size();
    carry_.clear();
    int32_t read = 0;
    if (size > 0 &&
        qtmovie_read_samples(sound_movie_, sound_track_index_, start, end, data.data() + carried,
                             size, &read) != noErr)
      fail("Unable to retrieve audio samples from source.");
    // Fewer bytes than asked for may arrive; the surplus is cut so that no filler reaches the
    // file.
    data.resize(carried + size_t(read));
  }

  // Every chunk holds whole sample frames of an even length; the rest waits.
  size_t keep = data.size() - data.size() % sound_unit_;
  // With a unit of 4, 1003 bytes give 1000 to write now and 3 to carry into the next chunk.
  guarded([&] { carry_.assign(data.begin() + long(keep), data.end()); }, "Memory allocation error.",
          riff_err_general);
  data.resize(keep);

  if (ima_converter_ && !data.empty()) {
    for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    const uint32_t b = ima_converter_->block_bytes();
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(b);
    size_t fed = 0;
    // put may take only part of the data, so finished blocks are drained with get after each call.
    while (fed < data.size()) {
      uint32_t took = ima_converter_->put(data.data() + fed, uint32_t(data.size() - fed));
      fed += took;
      uint32_t got_total = 0;
      while (uint32_t got = ima_converter_->get(block.data(), b)) {
        out.insert(out.end(), block.begin(), block.begin() + got);
        got_total += got;
      }
      // The converter neither takes nor gives: nothing further can happen.
      if (took == 0 && got_total == 0) break;
    }
    // May be empty when no block is complete yet; then nothing is written and the samples wait in
    // the converter until a later chunk or finish_audio.
    data.swap(out);
  }
  if (!data.empty()) writer_->write_audio_chunk(sound_stream_, uint32_t(data.size()), data.data());
  sound_time_ = end;
}

// The sound of track times [start, end) as little-endian 16-bit PCM. Frames are
// counted from the track's start, so that chunks meet without a gap or an overlap.
void avi_convert::read_decoded_sound(int32_t start, int32_t end, std::vector<uint8_t>* data) {
  // Both ends are converted, not the length: times 20 to 40 at scale 600 and rate 44100 are frames
  // 1470 to 2940.
  const int64_t first = media_muldiv(start, sound_scale_, sound_rate_);
  const int64_t frames = media_muldiv(end, sound_scale_, sound_rate_) - first;
  std::vector<int16_t> pcm;
  int channels = 0;
  guarded(
      [&] {
        if (media_read_pcm16(sound_media(sound_movie_, sound_track_index_), sound_media_start_ + first, frames,
                             &pcm, &channels) != noErr)
          fail("Unable to retrieve audio samples from source.");
      },
      "Memory allocation failed.", riff_err_general);
  // The stream's format is already fixed in the file, so a different channel count cannot be
  // written. An empty range may leave channels at 0 and is let through.
  if (frames > 0 && channels != sound_format_.channels) fail("Unsupported audio stream type");
  guarded([&] { data->resize(pcm.size() * 2); }, "Memory allocation failed.", riff_err_general);
  for (size_t i = 0; i < pcm.size(); ++i) {
    (*data)[2 * i] = uint8_t(uint16_t(pcm[i]) & 0xff);
    (*data)[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
  }
}

void avi_convert::convert_video_frame() {
  int32_t size = qtmovie_sample_size_at(video_movie_, video_track_index_, video_time_, video_shift_);
  if (size < 0) fail("Error reading from video track, possible bad source.");
  std::vector<uint8_t> data;
  guarded([&] { data.resize(size_t(size)); }, "Memory allocation failed.", riff_err_general);
  uint8_t key = 0;
  int32_t read = 0;
  if (size > 0 && qtmovie_read_sample(video_movie_, video_track_index_, video_time_, data.data(),
                                      size, &key, &read, video_shift_) != noErr)
    fail("Unable to retrieve samples from video source.");
  data.resize(size_t(read));
  if (avc_) {
    std::vector<uint8_t> stream;
    if (!avi_avc_to_byte_stream(avc_config_, data.data(), data.size(), key != 0, &stream))
      fail("Error reading from video track, possible bad source.");
    data.swap(stream);
  }
  writer_->write_video_chunk(video_stream_, uint32_t(data.size()), data.data(), key != 0);
  // Moves by the fixed step, not by the sample's duration, so a picture lasting 40 units with a
  // step of 20 is written twice, and a shorter one can be passed over.
  video_time_ = std::min(video_duration_, video_time_ + video_step_);
}

void avi_convert::finish_audio() {
  if (!ima_converter_) return;
  // Completes the partly filled block so that the last samples can be taken out.
  ima_converter_->fill_block();
  std::vector<uint8_t> block;
  guarded([&] { block.resize(ima_converter_->block_bytes()); }, "Memory allocation failed.",
          riff_err_general);
  uint32_t got = ima_converter_->get(block.data(), uint32_t(block.size()));
  if (got) writer_->write_audio_chunk(sound_stream_, got, block.data());
}

// Runs after success, after failure and from the destructor, so it leaves the pointers null and
// the ownership flag cleared for a second call. output_started_ is not reset, because
// avi_convert_movies reads it after a failure.
void avi_convert::clean_up() {
  if (owns_movies_) {
    qtmovie_dispose(sound_movie_);
    qtmovie_dispose(video_movie_);
  }
  sound_movie_ = video_movie_ = nullptr;
  owns_movies_ = false;
  carry_.clear();
  writer_.reset();
  ima_converter_.reset();
}

int16_t avi_convert_movies(Movie sound, Movie video, const FSSpec* output, int16_t option,
                           uint8_t ima4, std::string* message) {
  trace_scope trace("avi_convert_movies");
  avi_convert_options options = avi_convert_options_for(option, ima4);
  bool started = false;
  int16_t code = 0;
  try {
    // Declared inside the outer try, so that the inner handler can still ask it whether output had
    // begun before it is destroyed. By the time the file is removed, its writer is gone.
    avi_convert conv;
    try {
      conv.convert_movies(sound, video, output, options);
    } catch (...) {
      started = conv.output_started();
      throw;
    }
  } catch (const riff_error& e) {
    trace_printf("avi_convert_movies: %s (%d)", e.message().c_str(), e.code());
    code = e.code();
    if (message) *message = e.message();
  } catch (const std::bad_alloc&) {
    code = riff_err_memory;
    if (message) *message = "Memory allocation error.";
  }
  // A partial file is of no use; the sources are never touched.
  if (code != 0 && started && output) riff_file_manager().remove(*output);
  // 0 on success, with message left as it was.
  return code;
}

// Four-character codes of sample descriptions and the libavcodec codecs behind
// them, both ways: decoding a stored description, and describing imported streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/axis_weights.h"
#include "platform/toolbox/mactypes.h"

struct codec_params {
  int codec_id = 0;  // AVCodecID
  uint32_t codec_tag = 0;
  int bits_per_coded_sample = 0;
  int width = 0, height = 0;
  int sample_rate = 0, channels = 0, block_align = 0;
  std::vector<uint8_t> extradata;
};

// Decoder parameters for a native sample description; false when no codec fits.
bool codec_from_description(OSType media_type, Handle desc, codec_params* out);

// The four-character code under which a codec is described; 0 when it has none
// (then the description carries the codec's name in a 'BXcn' extension).
OSType codec_fourcc(int codec_id, bool video);

// The payload of an 'esds' atom (version and flags, then the ES descriptor) for
// an MPEG-4 stream: object type (0x20 MPEG-4 video, 0x40 AAC), stream type (4
// video, 5 audio), the decoder's specific information and the average bit rate.
std::vector<uint8_t> codec_esds(uint8_t object_type, uint8_t stream_type, const uint8_t* dsi, size_t n,
                                int32_t bit_rate);

struct SwsContext;
struct AVFrame;

// Converts (and scales) a decoded frame into `h` rows of `w` pixels of `dst_format`
// (an AVPixelFormat of one plane) at `row_bytes` apart. libswscale writes whole
// vectors from an aligned start and some of its converters write a byte or more
// past a row's last pixel (a packed 24-bit source into ARGB writes each pixel one
// byte on), so the rows are written in place only where they are whole 64-byte
// vectors on 16-byte boundaries and `room`, the bytes the caller owns from `dst`,
// holds kCodecWriteTail bytes past the last row's last pixel; otherwise they go
// through `scratch`, padded and aligned, and only the pixels are copied out. The
// bytes are the same either way. A picture of chroma subsampled by at most two
// each way kept at its size takes each chroma sample on its own pixels with
// accurate rounding (4:2:0 into
// ARGB in the program's own rows, BT.601 rounded to nearest), whatever `flags`
// say: the encoders' area average then gives its chroma back. The context is made
// or reused in `*sws`; false when no conversion exists.
constexpr size_t kCodecWriteTail = 64;
bool codec_scale_frame(SwsContext** sws, const AVFrame* frame, int dst_format, int bytes_per_pixel, int flags,
                       uint8_t* dst, int row_bytes, size_t room, int w, int h, std::vector<uint8_t>* scratch);

// The frame reduced to w x h (no larger than it either way) into A, R, G, B rows
// (alpha 255), each pixel the average of the area it covers: an even-sized 4:2:0
// picture's planes averaged exactly in integers (the chroma over the same areas, as
// if each chroma sample lay on its 2 x 2 pixels) to 1/16 of a level, then turned
// into pixels at the smaller size and rounded once; any other through the scaler in *sws. `r` keeps the axes'
// weights and the planes between frames. False when no conversion exists.
struct codec_reduction {
  axis_weights luma_x, luma_y, chroma_x, chroma_y;
  std::vector<uint16_t> planes;  // in 1/16 levels
  std::vector<uint8_t> scratch;
};
bool codec_reduce_frame(SwsContext** sws, codec_reduction* r, const AVFrame* frame, uint8_t* dst, int row_bytes,
                        int w, int h);

// A scaler from w x h pixels of `src_format` to the same size in `dst_format`; a
// large frame's rows are converted on several threads, each row as one thread
// would convert it. Null when no conversion exists.
SwsContext* codec_frame_scaler(int w, int h, int src_format, int dst_format, int flags);
// Converts `h` rows of one packed plane at `src` into `dst`'s buffers.
bool codec_frame_scale(SwsContext* sws, const uint8_t* src, int src_stride, int src_format, int w, int h,
                       AVFrame* dst);

// The encoders' scaler from w x h 0RGB rows to `dst_format`: accurate rounding,
// and each chroma sample the area average of its 2x2 block, which gives back the
// chroma of a picture decoded with each chroma sample on its own pixels.
SwsContext* codec_encoder_scaler(int w, int h, int dst_format);
// The same conversion to 4:2:0 planes (limited, or full range when `full`) in
// integers, giving that scaler's bytes: each luma sample from its own pixel, each
// chroma sample from its pair of columns over its two rows. Even sizes from 16x16
// only.
bool codec_rgb_to_yuv420_fits(int w, int h);
void codec_rgb_to_yuv420(const uint8_t* src, int src_stride, int w, int h, bool full, AVFrame* dst);
// Tests pin the lanes of this conversion and of 4:2:0 into ARGB: 16 bytes, or 0
// for the widest the processor has.
void codec_rgb_to_yuv420_set_lanes(int bytes);
// Whether codec_rgb_to_yuv420 gives `sws`'s bytes for w x h frames, from one
// frame of varied colours converted both ways; the library's own conversion
// stays wherever it does not (another version of the library may round apart).
bool codec_rgb_to_yuv420_agrees(SwsContext* sws, int w, int h, bool full);

// Planes for an encoder from 32-bit pixels, the conversion chosen picture by
// picture. A picture whose 2x2 blocks each hold one chroma (a 4:2:0 picture kept at
// its size, each chroma sample on its own pixels) gets each block's area average,
// its chroma given back as it came; any other (scaled, filtered, drawn) is resampled
// to the encoder's chroma with a windowed-sinc filter, which keeps chroma edges
// where the area average of a scaled picture smears them over a wider reach than
// a scaled 4:2:0 picture has: measured against ffmpeg's own scale of the source, a
// 640x480 source made 352x240 by the area average comes out U 42.3 / V 39.4 dB one
// way and 49.4 / 47.7 the other. `w` x `h` pixels of `src_format` (packed, rows
// `stride` apart, negative for bottom-up rows) into `dst`'s size and format.
class codec_picture_converter {
 public:
  codec_picture_converter() = default;
  codec_picture_converter(const codec_picture_converter&) = delete;
  codec_picture_converter& operator=(const codec_picture_converter&) = delete;
  ~codec_picture_converter() { reset(); }
  bool convert(const uint8_t* src, int stride, int src_format, int w, int h, AVFrame* dst);
  void reset();

 private:
  SwsContext* blocks_ = nullptr;
  SwsContext* resampled_ = nullptr;
  int w_ = 0, h_ = 0, src_format_ = -1, dst_w_ = 0, dst_h_ = 0, dst_format_ = -1;
  bool in_blocks_ = true;  // the last picture that told
};
// Whether the 2x2 blocks of a picture of 32-bit pixels (colour channels at byte
// `first` to `first` + 2 of each) each hold one chroma, near enough: -1 when the
// picture has too little colour to tell, else 0 or 1.
int codec_chroma_in_blocks(const uint8_t* src, int stride, int w, int h, int first);

// libav's own messages stay out of the program's output; failures come back as
// Movie Toolbox errors.
void codec_quiet_logs();

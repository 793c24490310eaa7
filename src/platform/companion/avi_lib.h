// The companion library's AVI services: the Video for Windows compressors and ACM
// sound codecs it reports, AVI files written with them (one file per stream `s`,
// 0 or 1), and AVI files read frame by frame. A function answering ok returns
// nonzero on success and 0 on failure.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

// The library's code for "no compression".
constexpr uint32_t kAviNoCompression = 0x01020304;

// Scan records, filled before each callback (byte offsets, 8-bit texts).
constexpr int kAviVideoScanRecordSize = 604;
constexpr int kAviVideoScanFourcc = 8, kAviVideoScanVersion = 16, kAviVideoScanName = 24,
              kAviVideoScanDescription = 56, kAviVideoScanDriver = 312, kAviVideoScanDatarate = 584,
              kAviVideoScanQuality = 588, kAviVideoScanMpeg4 = 592, kAviVideoScanOptions = 600;
constexpr int kAviAudioScanRecordSize = 72;
constexpr int kAviAudioScanTag = 0, kAviAudioScanName = 4, kAviAudioScanRatesStandard = 52,
              kAviAudioScanRatesAny = 56, kAviAudioScanRates8k16k = 60, kAviAudioScanRate8kOnly = 64,
              kAviAudioScanRateNot8k = 68;

using AVI_scan_proc = void (*)(uint8_t* record);
using AVI_datarate_proc = void (*)(uint8_t* record);

SInt32 AVI_init();
SInt32 AVI_exit();

// Inventories: the callback runs once per codec with `record` filled.
SInt32 AVI_codecs_video_scan(AVI_scan_proc callback, SInt32 flag, uint8_t* record);
SInt32 AVI_codecs_audio_scan(SInt32 flag, AVI_scan_proc callback, uint8_t* record);
// Calls back once per data rate (bits per second in the record's first u32).
SInt32 AVI_acompress_enum_datarate(UInt32 tag, SInt32 bits, SInt32 rate_hz, SInt32 channels,
                                   AVI_datarate_proc callback, uint8_t* record);

SInt32 AVI_vcompress_support_this_codec(UInt32 fourcc);
SInt32 AVI_vcompress_codec_check_bit_depth(UInt32 fourcc, SInt32 depth);
// 1 width bad at 24 bits, 2 width bad at all depths, 3 height bad at all depths, else 0.
SInt32 AVI_vcompress_codec_check_dimensions(UInt32 fourcc, SInt32 width, SInt32 height, SInt32 depth);
SInt32 AVI_acompress_supports_stereo(UInt32 tag);
SInt32 AVI_acompress_supports_depth(UInt32 tag, SInt32 bits);
// Bytes per second of the sound stream last set up (0 before any).
float AVI_acompress_compression_ratio(SInt32 stream);
SInt32 AVI_codecs_video_preflight(SInt32* bytes);

// The compressor's options dialog over its state (text lines "name=value"). ok =
// accepted; the new state is then `*new_size` bytes, copied by AVI_vcompress_options2.
SInt32 AVI_vcompress_options(UInt32 fourcc, void* parent, const void* state, SInt32 state_size,
                             SInt32* new_size);
SInt32 AVI_vcompress_options2(void* buffer);

// Writing.
SInt32 AVI_media_out_create(SInt32 s, UInt32 fourcc, const char* path, SInt32 flag);
// `header` is a 40-byte bitmap information header of `pixels`, bottom-up rows of
// `row_bytes` bytes (32 bits: B, G, R, x; 16 bits: x1-5-5-5 little-endian).
SInt32 AVI_vcompress_setup(SInt32 s, const uint8_t* header, uint8_t* pixels, SInt32 row_bytes,
                           SInt32 depth, SInt32 key_interval, float frame_rate, SInt32 quality,
                           SInt32 time_scale, SInt32 duration, SInt32 datarate_on, SInt32 datarate,
                           SInt32 mpeg4, const void* state, SInt32 state_size);
SInt32 AVI_vcompress_sequence_frame(SInt32 s);
SInt32 AVI_vcompress_sequence_frame_size(SInt32 s);
SInt32 AVI_vcompress_sequence_frame_stats(SInt32 s, SInt32, SInt32, SInt32* key, SInt32);
// Decodes the last compressed frame of stream 0 into `pixels` (the set-up's layout).
SInt32 AVI_decompress_sequence_frame(SInt32 s, uint8_t* pixels, SInt32* depth);
SInt32 AVI_video_out_write_frame(SInt32 s);
SInt32 AVI_video_out_set_ctable();
SInt32 AVI_video_out_close(SInt32 s);
SInt32 AVI_vcompress_teardown();
SInt32 AVI_acompress_setup(SInt32 s, SInt32 bits, SInt32 rate_hz, SInt32 seconds, SInt32 channels,
                           UInt32 tag, SInt32 bytes_per_second, float frame_rate, SInt32 time_scale,
                           SInt32 duration, SInt32, SInt32);
// Compresses `frames` 16-bit interleaved sample frames of second `second`.
SInt32 AVI_acompress_compress(SInt32 s, const int16_t* samples, SInt32 frames, SInt32 second);
SInt32 AVI_acompress_out_write(SInt32 s);
SInt32 AVI_acompress_out_write_size(SInt32 s);
SInt32 AVI_acompress_close(SInt32 s);
// Writes the index and closes the file; ok also when nothing was open.
SInt32 AVI_media_out_finish(SInt32 s);

// Reading. Open: 0, -993 when the file is not an AVI file with a video stream the
// library decodes, else an error (-8961 also answers a damaged header: a stream
// scale or rate of 0, or a chunk running past the file).
SInt32 AVI_read_open(const char* path, void** reader, SInt32* rate, SInt32* scale, UInt32* fourcc,
                     SInt32* width, SInt32* height, SInt32* frames, SInt32 flag);
// Frame `frame` as a bottom-up 32-bit bitmap (B, G, R, x), cropped to the rectangle
// when `crop` is set: 0, or an error.
SInt32 AVI_read_getframe(SInt32 frame, void** bitmap, void* reader, uint8_t** bits,
                         SInt32* row_bytes, SInt32* depth, SInt32 crop, SInt32 top, SInt32 left,
                         SInt32 bottom, SInt32 right);
// Frame `frame` reduced to `width` x `height` (no larger than it either way) into
// top-down A, R, G, B rows `row_bytes` apart at `pixels`, each pixel the average
// of the area it covers, as the movie reader's reduction: 0, or an error.
SInt32 AVI_read_getframe_reduced(SInt32 frame, void* reader, uint8_t* pixels, SInt32 row_bytes, SInt32 width,
                                 SInt32 height);
void AVI_read_getframe_delete_hbitmap(void* bitmap);
void AVI_read_close(void* reader);

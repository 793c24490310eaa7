// AVI 1.0 writer over the RIFF chunk writer. The caller describes every stream,
// opens the file (which reserves the header area up to the 'movi' list at 2036),
// writes the data chunks, ends the 'movi' list (which appends the 'idx1' index)
// and closes the file, which writes the headers into the reserved area.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backends/avi/riff.h"

// Caller's main header values for `set_main_header`.
struct avi_main_info {
  uint32_t micro_sec_per_frame = 0;
  uint32_t flags = 0;
  uint32_t initial_frames = 0;
  uint32_t streams = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

constexpr uint32_t avi_flag_has_index = 0x10;
constexpr uint32_t avi_flag_interleaved = 0x100;
constexpr uint32_t avi_index_key_frame = 0x10;
constexpr uint32_t avi_index_list = 0x01;

// Where the 'movi' list begins; the header area (with its 'JUNK' filler) ends here.
constexpr int32_t avi_movi_list_pos = 2036;
constexpr int32_t avi_movi_code_pos = avi_movi_list_pos + 8;
constexpr int32_t avi_record_align = 2048;

struct avi_rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Caller's description of a stream for `add_stream`.
struct avi_stream_info {
  OSType type = 0;     // 'vids' or 'auds'
  OSType handler = 0;  // codec or sample format
  uint32_t flags = 0;  // not written: stream flags are always 0
  uint32_t initial_frames = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t length = 0;
  uint32_t sample_size = 0;
  avi_rect frame;
};

// The wave format of an audio stream.
struct avi_wave_format {
  uint16_t format_tag = 0;
  uint16_t channels = 0;
  uint32_t samples_per_sec = 0;
  uint32_t avg_bytes_per_sec = 0;
  uint16_t block_align = 0;
  uint16_t bits_per_sample = 0;
  std::vector<uint8_t> extra;  // written after a 16-bit extra size when not empty
};

// The bitmap information header of a video stream.
struct avi_bitmap_header {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  OSType compression = 0;  // written in reading order; 0 for uncompressed pixels
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
};

// The writer's record of one stream.
struct avi_stream {
  OSType type = 0;
  OSType handler = 0;
  uint32_t flags = 0;
  uint16_t priority = 0;
  uint16_t language = 0;
  uint32_t initial_frames = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t suggested_buffer_size = 0;
  uint32_t quality = 10000;
  uint32_t sample_size = 0;
  avi_rect frame;
  OSType chunk_id = 0;
  int32_t strl_pos = 0;
  int32_t index = 0;
  avi_wave_format wave;       // 'auds'
  avi_bitmap_header bitmap;   // 'vids'
};

// "00db", "01wb", "1Adb": the stream index as two hex digits, then wb or db.
OSType avi_chunk_id(int32_t index, OSType type);

// True for the handlers the writer takes without asking.
bool avi_handler_supported(OSType handler);

class avi_output : public riff_output {
 public:
  explicit avi_output(const FSSpec& spec, riff_file* file = nullptr);
  ~avi_output() override;

  void open() override;
  void close() override;

  virtual void set_main_header(const avi_main_info& info);
  // `index` receives the stream's index at once, also when a later step fails.
  virtual void add_stream(int32_t* index, const avi_stream_info& info, const avi_wave_format& format);
  virtual void add_stream(int32_t* index, const avi_stream_info& info, const avi_bitmap_header& format);

  virtual void begin_movi();
  virtual void end_movi();
  // The data is converted in place before it is written.
  virtual void write_video_chunk(int32_t index, uint32_t length, void* data, bool key);
  virtual void write_audio_chunk(int32_t index, uint32_t length, void* data);
  virtual void begin_record();
  virtual void end_record();
  virtual void add_index_entry(OSType id, uint32_t flags, int32_t start, int32_t end);
  virtual void write_index();

  virtual void write_headers();
  virtual void write_main_header();
  virtual void write_stream_lists();
  virtual void write_audio_format(avi_stream& stream);
  virtual void write_video_format(avi_stream& stream);
  virtual void prepare_audio_data(avi_stream& stream, uint32_t length, void* data);
  virtual void prepare_video_data(avi_stream& stream, uint32_t length, void* data);
  virtual void flip_32bit_frame(uint32_t width, uint32_t height, void* pixels);
  virtual void flip_24bit_frame(uint32_t width, uint32_t height, void* pixels);
  virtual void write_rect(const avi_rect& rect);
  virtual void write_u16(uint16_t value);
  virtual void reserve_headers();
  virtual void reserve_main_header();
  virtual void reserve_stream_lists();

  uint32_t total_frames() const { return total_frames_; }
  const avi_stream* stream(int32_t index) const;

 private:
  struct index_entry {
    OSType id;
    uint32_t flags;
    uint32_t offset;
    uint32_t length;
  };
  avi_stream* new_stream(int32_t* index, const avi_stream_info& info);
  avi_stream& stream_at(int32_t index);
  void write_chunk(avi_stream& s, uint32_t length, void* data, uint32_t index_flags);
  static bool pad_dib_rows(const avi_stream& s, uint32_t length, const void* data,
                           std::vector<uint8_t>* out);

  int32_t hdrl_pos_ = 12;
  int32_t avih_pos_ = 24;
  avi_main_info main_;
  uint32_t max_bytes_per_sec_ = 0;
  uint32_t padding_granularity_ = 0;
  uint32_t total_frames_ = 0;
  uint32_t suggested_buffer_size_ = 0;
  std::vector<std::unique_ptr<avi_stream>> streams_;
  int32_t next_index_ = 0;
  std::vector<index_entry> index_;
  int32_t record_start_ = 0;
};

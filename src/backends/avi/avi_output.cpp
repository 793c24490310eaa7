/*
 * Writes the sample data first and the headers last, because frame counts and buffer sizes are
 * known only once the data is written. Streams are added while the file is closed; open() then
 * measures the room their headers need and notes each position, and close() seeks back to fill it.
 * In between, every data chunk goes through write_chunk, which may convert the caller's buffer,
 * updates the stream's totals and notes an index entry. end_movi() must come before close(), since
 * it puts the collected index after the data. Failures detected here are thrown as riff_error.
 */
#include "backends/avi/avi_output.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <new>

#include "platform/bytes.h"
#include "shell/report.h"

using riff_util::riff_error;

namespace {

constexpr OSType k_vids = FOUR_CC("vids");
constexpr OSType k_auds = FOUR_CC("auds");
constexpr OSType k_raw = FOUR_CC("raw ");
constexpr OSType k_twos = FOUR_CC("twos");

const char* const k_not_all_streams = "Began writing file before all streams had been defined.";

}  // namespace

// Only the low 8 bits of the index are used, so index 256 would get the digits of index 0 again.
// Index 26 is 0x1A and gives '1' and 'A'; types other than 'auds' get 'db'.
OSType avi_chunk_id(int32_t index, OSType type) {
  static const char hex[] = "0123456789ABCDEF";
  uint8_t low = uint8_t(index);
  bool audio = type == k_auds;
  return (OSType(uint8_t(hex[low >> 4])) << 24) | (OSType(uint8_t(hex[low & 15])) << 16) |
         (OSType(audio ? 'w' : 'd') << 8) | OSType('b');
}

bool avi_handler_supported(OSType handler) {
  static const OSType accepted[] = {
      0,                FOUR_CC("IV32"), FOUR_CC("IV41"), FOUR_CC("IV50"), FOUR_CC("IV51"),
      FOUR_CC("MJPG"), FOUR_CC("WRAW"), FOUR_CC("YVU9"), FOUR_CC("cvid"), FOUR_CC("dmb1"),
      FOUR_CC("dvs "), FOUR_CC("dvsd"), FOUR_CC("raw "), FOUR_CC("rle "), FOUR_CC("sowt"),
      FOUR_CC("trn4"), FOUR_CC("twos")};
  return std::find(std::begin(accepted), std::end(accepted), handler) != std::end(accepted);
}

avi_output::avi_output(const FSSpec& spec, riff_file* file)
    : riff_output(spec, FOUR_CC("AVI "), file) {}

avi_output::~avi_output() = default;

const avi_stream* avi_output::stream(int32_t index) const {
  if (index < 0 || size_t(index) >= streams_.size()) return nullptr;
  return streams_[size_t(index)].get();
}

avi_stream& avi_output::stream_at(int32_t index) {
  if (index < 0 || size_t(index) >= streams_.size() || !streams_[size_t(index)])
    throw riff_error("Stream index names no stream.", riff_err_general);
  return *streams_[size_t(index)];
}

// Also restarts the file's frame count, so it has to be called before the first video chunk; a
// later call would lose the frames counted so far.
void avi_output::set_main_header(const avi_main_info& info) {
  main_ = info;
  max_bytes_per_sec_ = 0;
  padding_granularity_ = 0;
  total_frames_ = 0;
  suggested_buffer_size_ = 0;
}

avi_stream* avi_output::new_stream(int32_t* index, const avi_stream_info& info) {
  // The header room is reserved when the file opens: a later stream has none, and
  // its headers would be written over the start of the file.
  if (is_open()) throw riff_error(k_not_all_streams, riff_err_general);
  int32_t i = next_index_++;
  *index = i;
  if (streams_.size() <= size_t(i)) streams_.resize(size_t(i) + 1);
  auto s = std::make_unique<avi_stream>();
  s->type = info.type;
  s->handler = info.handler;
  s->initial_frames = info.initial_frames;
  s->scale = info.scale;
  s->rate = info.rate;
  // For video this is a starting value, as write_chunk adds one for each frame written; for audio
  // it goes into the header as given.
  s->length = info.length;
  s->sample_size = info.sample_size;
  s->frame = info.frame;
  s->chunk_id = avi_chunk_id(i, info.type);
  s->index = i;
  streams_[size_t(i)] = std::move(s);
  if (!streams_[size_t(i)]) throw riff_error("Error allocating memory.", riff_err_general);
  return streams_[size_t(i)].get();
}

// Lets a riff_error through unchanged, so its message and code reach the caller, and turns
// anything else thrown while adding a stream into a riff_error. The specific handlers have to
// stand before the catch-all.
template <typename F>
static void guarded_add(F&& step) {
  try {
    step();
  } catch (const riff_error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw riff_error("Memory allocation error.", riff_err_memory);
  } catch (...) {
    throw riff_error("Error adding stream.", riff_err_general);
  }
}

// Answer 1 cancels by throwing; any other answer carries on. The stream is already stored when
// this runs, so a cancelled one stays in the table.
static void check_codec(OSType handler) {
  if (avi_handler_supported(handler)) return;
  if (report_error_ask(riff_err_unsupported_codec,
              "Warning, Codec type not supported.  File may not be correctly converted.") == 1)
    throw riff_error("User chose to cancel conversion due to lack of support for Codec type.",
                     riff_err_unsupported_codec);
}

void avi_output::add_stream(int32_t* index, const avi_stream_info& info,
                            const avi_wave_format& format) {
  guarded_add([&] {
    new_stream(index, info)->wave = format;
    check_codec(info.handler);
  });
}

void avi_output::add_stream(int32_t* index, const avi_stream_info& info,
                            const avi_bitmap_header& format) {
  guarded_add([&] {
    new_stream(index, info)->bitmap = format;
    check_codec(info.handler);
  });
}

void avi_output::open() {
  file_type_ = FOUR_CC("VfW ");
  creator_ = FOUR_CC("TVOD");
  riff_output::open();
  reserve_headers();
}

void avi_output::reserve_headers() {
  hdrl_pos_ = position("Error getting file position.");
  skip(12);
  reserve_main_header();
  reserve_stream_lists();
  // The filler brings the position to 2036, where the caller begins the 'movi' list. That list's
  // 12-byte header then ends at 2048, a multiple of avi_record_align, so the first record starts
  // on a boundary.
  write_junk(uint32_t(avi_movi_list_pos - position("Error getting file position.")));
}

void avi_output::reserve_main_header() {
  avih_pos_ = position("Error getting file position.");
  skip(64);
}

// An audio 'strf' with an odd extra size is followed by a pad byte, which is
// reserved with it so that the headers written at closing never overrun the room.
static uint32_t audio_strf_room(const avi_wave_format& w) {
  uint32_t extra = uint32_t(w.extra.size());
  // The 36 completes the 64 skipped before it: list header 12, 'strh' 8 + 56 and 'strf' 8 + 16
  // make 100. With 7 extra bytes the result is 36 + 7 + 2 + 1 = 46, the 2 being the size field.
  return 36 + extra + (extra > 0 ? 2 : 0) + (extra & 1);
}

void avi_output::reserve_stream_lists() {
  for (auto& s : streams_) {
    if (!s) throw riff_error(k_not_all_streams, riff_err_general);
    s->strl_pos = position("Error getting file position.");
    // The split between the two skips follows no chunk border; only the sum counts. A video stream
    // takes 64 + 60 = 124 bytes: list header 12, 'strh' 8 + 56, 'strf' 8 + 40.
    skip(64);
    skip(s->type == k_auds ? audio_strf_room(s->wave) : 60);
  }
  // The 'movi' list must begin at its fixed place, after a 'JUNK' of at least 8 bytes.
  if (position("Error getting file position.") > avi_movi_list_pos - 8)
    throw riff_error("Too many streams for the header area.", riff_err_general);
}

void avi_output::close() {
  // The file's buffer size is the sum of each stream's largest chunk: 40000 for video and 4410 for
  // audio give 44410.
  uint32_t sum = 0;
  for (auto& s : streams_)
    if (s) sum += s->suggested_buffer_size;
  suggested_buffer_size_ = sum;
  write_headers();
  riff_output::close();
  streams_.clear();
}

void avi_output::write_headers() {
  // The end of the data is kept and returned to, so that closing goes on from there and not from
  // the middle of the header area.
  int32_t end = position("Error getting file position.");
  seek(hdrl_pos_, "Error seeking to position in file.");
  descend_list(FOUR_CC("hdrl"));
  write_main_header();
  write_stream_lists();
  ascend_list();
  seek(end, "Error seeking to position in file.");
}

void avi_output::write_main_header() {
  seek(avih_pos_, "Error seeking to position in file.");
  descend(FOUR_CC("avih"));
  const uint32_t fields[14] = {main_.micro_sec_per_frame,
                               max_bytes_per_sec_,
                               padding_granularity_,
                               main_.flags,
                               total_frames_,
                               main_.initial_frames,
                               main_.streams,
                               suggested_buffer_size_,
                               main_.width,
                               main_.height,
                               0,
                               0,
                               0,
                               0};
  for (uint32_t f : fields) write_u32(f);
  ascend(FOUR_CC("avih"));
}

// Sample formats AVI names by the format tag alone, and QuickTime's raw pixels.
static void rename_handler(avi_stream& s) {
  // Done only at closing: prepare_video_data, pad_dib_rows and prepare_audio_data look at the
  // original handler, and renaming it earlier would turn their conversions off.
  switch (s.handler) {
    case FOUR_CC("raw "):
      s.handler = 0;
      if (s.type == k_auds)
        s.wave.extra.clear();
      else
        s.bitmap.compression = 0;
      break;
    case FOUR_CC("twos"):
    case FOUR_CC("sowt"):
    case FOUR_CC("trn4"):
      s.handler = 0;
      break;
    case FOUR_CC("WRAW"):
      s.handler = FOUR_CC("DIB ");
      s.bitmap.compression = 0;
      break;
    default:
      break;
  }
}

void avi_output::write_stream_lists() {
  for (auto& sp : streams_) {
    if (!sp) throw riff_error(k_not_all_streams, riff_err_general);
    avi_stream& s = *sp;
    rename_handler(s);
    seek(s.strl_pos, "Error setting file position.");
    descend_list(FOUR_CC("strl"));
    descend(FOUR_CC("strh"));
    write_fourcc(s.type);
    write_fourcc(s.handler);
    write_u32(s.flags);
    write_u32(uint32_t(s.priority) | (uint32_t(s.language) << 16));
    write_u32(s.initial_frames);
    write_u32(s.scale);
    write_u32(s.rate);
    write_u32(s.start);
    write_u32(s.length);
    write_u32(s.suggested_buffer_size);
    write_u32(s.quality);
    write_u32(s.sample_size);
    write_rect(s.frame);
    ascend(FOUR_CC("strh"));
    if (s.type == k_auds) {
      write_audio_format(s);
      // The extra bytes are dropped once written, so an audio stream's headers can be written in
      // full only once.
      s.wave.extra.clear();
      s.wave.extra.shrink_to_fit();
    } else if (s.type == k_vids) {
      write_video_format(s);
    }
    ascend_list();
  }
}

void avi_output::write_audio_format(avi_stream& s) {
  const avi_wave_format& w = s.wave;
  descend(FOUR_CC("strf"));
  write_u16(w.format_tag);
  write_u16(w.channels);
  write_u32(w.samples_per_sec);
  write_u32(w.avg_bytes_per_sec);
  write_u16(w.block_align);
  write_u16(w.bits_per_sample);
  // Plain formats get a 16-byte body. With 32 extra bytes it grows to 16 + 2 + 32 = 50; the count
  // fits 16 bits because reserve_stream_lists rejects headers that outgrow the area before 2036.
  if (!w.extra.empty()) {
    write_u16(uint16_t(w.extra.size()));
    write(uint32_t(w.extra.size()), w.extra.data());
  }
  ascend(FOUR_CC("strf"));
}

void avi_output::write_video_format(avi_stream& s) {
  const avi_bitmap_header& b = s.bitmap;
  descend(FOUR_CC("strf"));
  write_u32(b.size);
  write_u32(uint32_t(b.width));
  write_u32(uint32_t(b.height));
  write_u16(b.planes);
  write_u16(b.bit_count);
  write_fourcc(b.compression);
  write_u32(b.image_size);
  write_u32(uint32_t(b.x_pels_per_meter));
  write_u32(uint32_t(b.y_pels_per_meter));
  write_u32(b.clr_used);
  write_u32(b.clr_important);
  ascend(FOUR_CC("strf"));
}

void avi_output::write_rect(const avi_rect& r) {
  uint8_t b[8];
  bytes_put_u16le(b, uint16_t(r.left));
  bytes_put_u16le(b + 2, uint16_t(r.top));
  bytes_put_u16le(b + 4, uint16_t(r.right));
  bytes_put_u16le(b + 6, uint16_t(r.bottom));
  put_bytes(8, b);
}

void avi_output::write_u16(uint16_t value) {
  uint8_t b[2];
  bytes_put_u16le(b, value);
  put_bytes(2, b);
}

// ---- movie data, records and index

void avi_output::begin_movi() { descend_list(FOUR_CC("movi")); }

// The list is closed first, so that 'idx1' follows 'movi' and does not end up inside it.
void avi_output::end_movi() {
  ascend_list();
  write_index();
}

void avi_output::write_chunk(avi_stream& s, uint32_t length, void* data, uint32_t index_flags) {
  // Taken before the chunk header is written, as the index entry points at the header, not the
  // data.
  int32_t start = position("Error getting file position.");
  descend(s.chunk_id);
  if (s.type == k_auds)
    prepare_audio_data(s, length, data);
  else
    prepare_video_data(s, length, data);
  // Declared out here because data may point into it until the write is done. Padding comes after
  // prepare_video_data, which flips rows that are still packed.
  std::vector<uint8_t> padded;
  if (s.type != k_auds && pad_dib_rows(s, length, data, &padded)) {
    length = uint32_t(padded.size());
    data = padded.data();
  }
  write(length, data);
  if (s.type != k_auds) {
    // Only video frames count as frames of the file.
    ++total_frames_;
    ++s.length;
  }
  s.suggested_buffer_size = std::max(s.suggested_buffer_size, length);
  ascend(s.chunk_id);
  int32_t end = position("Error getting file position.");
  add_index_entry(s.chunk_id, index_flags, start, end);
}

void avi_output::write_video_chunk(int32_t index, uint32_t length, void* data, bool key) {
  write_chunk(stream_at(index), length, data, key ? avi_index_key_frame : 0);
}

void avi_output::write_audio_chunk(int32_t index, uint32_t length, void* data) {
  write_chunk(stream_at(index), length, data, avi_index_key_frame);
}

void avi_output::prepare_video_data(avi_stream& s, uint32_t length, void* data) {
  if (s.handler != k_raw) return;
  const avi_bitmap_header& b = s.bitmap;
  // Raw frames can be flipped at 32 and 24 bits; other depths throw. A packed 640 x 480 frame at
  // 24 bits must bring at least 921600 bytes, and the product is made in 64 bits so that large
  // sizes do not wrap at 32.
  uint32_t bytes_per_pixel = b.bit_count == 32 ? 4 : b.bit_count == 24 ? 3 : 0;
  if (!bytes_per_pixel) throw riff_error("Unsupported video stream type", riff_err_general);
  // The frame is turned in place: it must hold every row the header promises.
  if (b.width < 0 || b.height < 0 ||
      uint64_t(b.width) * uint64_t(b.height) * bytes_per_pixel > length)
    throw riff_error("Video frame is smaller than its dimensions.", riff_err_general);
  if (bytes_per_pixel == 4)
    flip_32bit_frame(uint32_t(b.width), uint32_t(b.height), data);
  else
    flip_24bit_frame(uint32_t(b.width), uint32_t(b.height), data);
}

// Rows of an uncompressed bitmap are stored padded to four bytes; frames come with
// their rows packed. True with the padded copy when the rows need padding.
bool avi_output::pad_dib_rows(const avi_stream& s, uint32_t length, const void* data,
                              std::vector<uint8_t>* out) {
  const avi_bitmap_header& b = s.bitmap;
  if (s.handler != k_raw || b.bit_count != 24 || b.width <= 0 || b.height <= 0) return false;
  size_t row = size_t(b.width) * 3;
  // A width of 5 gives rows of 15 bytes stored in 16; a width of 4 gives 12, already a multiple of
  // four, and needs no copy.
  size_t stride = (row + 3) & ~size_t(3);
  if (stride == row || size_t(length) < row * size_t(b.height)) return false;
  out->assign(stride * size_t(b.height), 0);
  auto* src = static_cast<const uint8_t*>(data);
  for (int32_t y = 0; y < b.height; ++y)
    std::memcpy(out->data() + stride * size_t(y), src + row * size_t(y), row);
  return true;
}

// Turns a frame upside down and reverses the bytes of every pixel.
static void flip_frame(uint32_t width, uint32_t height, uint8_t* pixels, uint32_t bpp) {
  size_t row = size_t(width) * bpp;
  // Works inward from both ends: with 3 rows, 0 and 2 change places and row 1 meets itself; with
  // 4, it stops after 1 and 2. A height of 0 does not enter the loop, so bottom cannot wrap below
  // 0.
  for (uint32_t top = 0, bottom = height; top < bottom;) {
    --bottom;
    uint8_t* a = pixels + row * top;
    uint8_t* b = pixels + row * bottom;
    // The middle row of an odd height only has its pixels reversed, as swap_ranges does not allow
    // overlapping ranges.
    if (a == b) {
      for (size_t x = 0; x < row; x += bpp) std::reverse(a + x, a + x + bpp);
    } else {
      for (size_t x = 0; x < row; x += bpp) {
        std::swap_ranges(a + x, a + x + bpp, b + x);
        std::reverse(a + x, a + x + bpp);
        std::reverse(b + x, b + x + bpp);
      }
    }
    ++top;
  }
}

void avi_output::flip_32bit_frame(uint32_t width, uint32_t height, void* pixels) {
  flip_frame(width, height, static_cast<uint8_t*>(pixels), 4);
}

void avi_output::flip_24bit_frame(uint32_t width, uint32_t height, void* pixels) {
  flip_frame(width, height, static_cast<uint8_t*>(pixels), 3);
}

void avi_output::prepare_audio_data(avi_stream& s, uint32_t length, void* data) {
  if (s.handler != k_twos) return;
  auto* p = static_cast<uint8_t*>(data);
  // Big-endian signed samples become what AVI stores: little-endian 16-bit,
  // unsigned 8-bit.
  switch (s.wave.bits_per_sample) {
    case 16:
      // Testing i + 1 against length leaves an odd last byte alone and also holds for a length of
      // 0.
      for (uint32_t i = 0; i + 1 < length; i += 2) std::swap(p[i], p[i + 1]);
      break;
    case 8:
      // Flipping the top bit moves the zero level: signed 0 becomes 128, -128 becomes 0 and 127
      // becomes 255.
      for (uint32_t i = 0; i < length; ++i) p[i] ^= 0x80;
      break;
    default:
      throw riff_error("Unsupported audio stream type", riff_err_general);
  }
}

void avi_output::begin_record() {
  record_start_ = position("Error getting file position.");
  descend_list(FOUR_CC("rec "));
}

void avi_output::end_record() {
  ascend_list();
  int32_t pos = position("Error getting file position.");
  // The filler up to the next boundary is a chunk of its own, so that readers
  // walking the 'movi' list skip it; a 'JUNK' chunk needs 8 bytes at least.
  int32_t fill = (avi_record_align - pos % avi_record_align) % avi_record_align;
  // A list ending at 5000 gets 1144 bytes to reach 6144. One ending at 6140 lacks only 4, so it
  // gets 2052 and the filler ends at 8192.
  if (fill > 0 && fill < 8) fill += avi_record_align;
  if (fill > 0) write_junk(uint32_t(fill));
  add_index_entry(FOUR_CC("rec "), avi_index_list, record_start_, pos + fill);
  record_start_ = 0;
}

void avi_output::add_index_entry(OSType id, uint32_t flags, int32_t start, int32_t end) {
  try {
    // Offsets count from the 'movi' code at 2044, so a chunk at 2048 has offset 4. The length
    // leaves out the 8 bytes of id and size: a chunk from 2048 to 3056 has 1000.
    index_.push_back({id, flags, uint32_t(start - avi_movi_code_pos), uint32_t(end - start - 8)});
  } catch (const std::bad_alloc&) {
    throw riff_error("Error alllocating memory.", riff_err_general);
  }
}

void avi_output::write_index() {
  // Entries stand in the order they were added, so a record's own entry comes after those of its
  // chunks.
  descend(FOUR_CC("idx1"));
  for (const index_entry& e : index_) {
    write_fourcc(e.id);
    write_u32(e.flags);
    write_u32(e.offset);
    write_u32(e.length);
  }
  index_.clear();
  ascend(FOUR_CC("idx1"));
}

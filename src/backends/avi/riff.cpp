/*
 * Writes nested chunks whose sizes are unknown until their contents are complete. `descend` writes
 * the code, leaves room for the size and remembers where; `ascend` goes back to fill it in and
 * returns to the end. `open` starts the outermost RIFF chunk and `close` ends it, so everything
 * else is written between the two, with each `descend` matched by an `ascend` in reverse order.
 * Failures are raised as `riff_error`.
 */
#include "backends/avi/riff.h"

#include <cstdint>
#include <cstring>

#include "platform/bytes.h"
#include "platform/toolbox/macerrors.h"

using riff_util::riff_error;

riff_output::riff_output(const FSSpec& spec, OSType form_type, riff_file* file)
    : spec_(spec), form_type_(form_type), file_(file ? file : &riff_file_manager()) {}

riff_output::~riff_output() {
  stack_.clear();
  // The sizes of chunks still open stay unpatched; the file is only closed.
  if (open_) file_->close(ref_);
}

// Replaces any file already at the spec: an old one is deleted first, and only "file not found"
// lets creation go ahead without that.
void riff_output::open() {
  OSErr err = file_->exists(spec_);
  if (err == noErr) {
    err = file_->remove(spec_);
    if (err != noErr) throw riff_error("Unable to delete existing file.", err);
  } else if (err != fnfErr) {
    throw riff_error("Unable to delete existing file.", err);
  }
  err = file_->create(spec_, creator_, file_type_);
  if (err != noErr) throw riff_error("File creation failed during initialization.", err);
  err = file_->open(spec_, &ref_);
  if (err != noErr) throw riff_error("Unable to open newly created file.", err);
  // Set before the first write, so that the destructor closes the file if writing the header
  // raises.
  open_ = true;
  seek(0, "Error seeking in output file.");
  begin_riff();
}

// Inner chunks must be closed already, or `end_riff` finds another chunk on top and raises. The
// end of file is then set to the current position, cutting off anything beyond it.
void riff_output::close() {
  end_riff();
  int32_t end = position("Error getting file position.");
  OSErr err = file_->set_eof(ref_, end);
  if (err != noErr) throw riff_error("Error resizing output file.", err);
  err = file_->close(ref_);
  if (err != noErr) throw riff_error("Error closing output file.", err);
  open_ = false;
}

int32_t riff_output::position(const char* message) {
  int32_t pos = 0;
  OSErr err = file_->get_pos(ref_, &pos);
  if (err != noErr) throw riff_error(message, err);
  return pos;
}

void riff_output::seek(int32_t pos, const char* message) {
  OSErr err = file_->set_pos(ref_, riff_pos_start, pos);
  if (err != noErr) throw riff_error(message, err);
}

void riff_output::descend(OSType id) {
  write_fourcc(id);
  int32_t size_pos = position("Error getting file position.");
  reserve_size();
  stack_.push_back({id, size_pos});
}

// The size leaves out the code and the size field itself. With the size field at 4 and the data
// ending at 17, 17 - 4 - 4 = 9 is stored.
void riff_output::ascend(OSType id) {
  if (stack_.empty() || stack_.back().id != id)
    throw riff_error("Error ascending from RIFF layer.  Matching descend not found.",
                     riff_err_general);
  int32_t end = position("Error saving the file position.");
  int32_t size_pos = stack_.back().size_pos;
  stack_.pop_back();
  seek(size_pos, "Error seeking in output file.");
  write_u32(uint32_t(end - size_pos - 4));
  seek(end, "Error seeking in output file.");
  // Chunks start on even offsets. The pad byte comes after the size is patched, so it is not
  // counted in this chunk, though it is in the enclosing ones.
  if (end & 1) pad_byte();
}

void riff_output::descend_list(OSType list_type) {
  descend(FOUR_CC("LIST"));
  // Written after the size field, so the list type counts as part of the list's data.
  write_fourcc(list_type);
}

void riff_output::ascend_list() { ascend(FOUR_CC("LIST")); }

void riff_output::write_junk(uint32_t total) {
  descend(FOUR_CC("JUNK"));
  // The data is total - 8 bytes rounded up to even, written in blocks of zeros.
  static const uint8_t zeros[4096] = {};
  // `total` includes the 8-byte chunk header: 4096 gives 4088 bytes of data, 11 gives 4, and 8 or
  // less gives an empty chunk.
  uint32_t data = total > 8 ? (total - 8 + 1) & ~1u : 0;
  while (data > 0) {
    uint32_t n = data < sizeof zeros ? data : uint32_t(sizeof zeros);
    write(n, zeros);
    data -= n;
  }
  ascend(FOUR_CC("JUNK"));
}

// Positions and sizes are 32-bit: a file that grew past 2 GB would get wrapped
// sizes and offsets, so it is refused before it does.
static void check_room(int64_t pos, uint32_t count) {
  // Added in 64 bits, as the sum itself could overflow 32.
  if (pos + int64_t(count) > INT32_MAX)
    throw riff_error("The file would grow past the largest size it can have.", riff_err_general);
}

void riff_output::put_bytes(uint32_t count, const void* bytes) {
  // Checked before writing, so a refused write leaves the file as it was; it also keeps `count`
  // within the signed 32-bit range used below.
  check_room(position("Error getting file position."), count);
  int32_t n = int32_t(count);
  OSErr err = file_->write(ref_, &n, bytes);
  // `n` comes back as the bytes really written. A short write without an error code is reported as
  // ioErr.
  if (err != noErr || n != int32_t(count))
    throw riff_error("Error writing to file.", err != noErr ? err : OSErr(ioErr));
}

void riff_output::write_fourcc(OSType code) {
  uint8_t b[4];
  bytes_put_u32be(b, code);
  put_bytes(4, b);
}

void riff_output::write_u32(uint32_t value) {
  uint8_t b[4];
  bytes_put_u32le(b, value);
  put_bytes(4, b);
}

void riff_output::write(uint32_t count, const void* bytes) { put_bytes(count, bytes); }

void riff_output::write_string(const char* text) { write(uint32_t(std::strlen(text)), text); }

void riff_output::begin_riff() {
  descend(FOUR_CC("RIFF"));
  write_fourcc(form_type_);
}

void riff_output::end_riff() { ascend(FOUR_CC("RIFF")); }

// Moves forward without writing data. The file is lengthened first when needed, because the File
// Manager does not place the mark past the end of file.
void riff_output::skip(uint32_t count) {
  int32_t pos = 0, length = 0;
  OSErr err = file_->get_pos(ref_, &pos);
  if (err != noErr) throw riff_error("Error getting file marker location.", err);
  err = file_->get_eof(ref_, &length);
  if (err != noErr) throw riff_error("Error getting EOF.", err);
  check_room(pos, count);
  if (int64_t(length) < int64_t(pos) + count) {
    err = file_->set_eof(ref_, int32_t(pos + count));
    if (err != noErr) throw riff_error("Error extending file.", err);
  }
  err = file_->set_pos(ref_, riff_pos_current, int32_t(count));
  if (err != noErr && err != eofErr) throw riff_error("Error advancing file marker.", err);
}

// These four bytes hold no meaningful value until `ascend` overwrites them with the size.
void riff_output::reserve_size() { skip(4); }

void riff_output::pad_byte() { skip(1); }

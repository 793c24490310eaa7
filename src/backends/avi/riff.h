// RIFF chunk writer: writes one RIFF file front to back, opening and closing
// chunks and lists in nesting order and patching each size field on close.
// Four-character codes are held with the first character in the most significant
// byte and written in reading order; every other number is little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"

// Codes of the writer and the conversion besides the File Manager's results.
enum riff_error_code : int16_t {
  riff_err_general = 10100,
  riff_err_unsupported_codec = 10101,
  riff_err_frame_rate = 10102,
  riff_err_no_output = 10103,
  riff_err_no_input = 10104,
  riff_err_memory = 10105,
  riff_err_bad_video = 10106,
  riff_err_zero_duration = 10107,
};

namespace riff_util {

class riff_error {
 public:
  riff_error(const char* message, int16_t code) : message_(message ? message : ""), code_(code) {}
  const std::string& message() const { return message_; }
  int16_t code() const { return code_; }

 private:
  std::string message_;
  int16_t code_;
};

}  // namespace riff_util

// The file operations the writer makes, shaped like the File Manager calls
// (FSpGetFInfo, FSpDelete, FSpCreate, FSpOpenDF, GetFPos, SetFPos, GetEOF, SetEOF,
// FSWrite, FSClose). Each answers a File Manager result code.
class riff_file {
 public:
  virtual ~riff_file() = default;
  virtual OSErr exists(const FSSpec& spec) = 0;  // noErr, fnfErr, or another error
  virtual OSErr remove(const FSSpec& spec) = 0;
  virtual OSErr create(const FSSpec& spec, OSType creator, OSType type) = 0;
  virtual OSErr open(const FSSpec& spec, int16_t* ref) = 0;
  virtual OSErr get_pos(int16_t ref, int32_t* pos) = 0;
  // mode 1 from the start, 3 from the current position
  virtual OSErr set_pos(int16_t ref, int16_t mode, int32_t offset) = 0;
  virtual OSErr get_eof(int16_t ref, int32_t* length) = 0;
  virtual OSErr set_eof(int16_t ref, int32_t length) = 0;
  virtual OSErr write(int16_t ref, int32_t* count, const void* bytes) = 0;
  virtual OSErr close(int16_t ref) = 0;
};

// The File Manager itself.
riff_file& riff_file_manager();

constexpr int16_t riff_pos_start = 1;
constexpr int16_t riff_pos_current = 3;

class riff_output {
 public:
  // `file` defaults to the File Manager; it must outlive the writer.
  riff_output(const FSSpec& spec, OSType form_type, riff_file* file = nullptr);
  virtual ~riff_output();
  riff_output(const riff_output&) = delete;
  riff_output& operator=(const riff_output&) = delete;

  virtual void open();
  virtual void close();
  virtual void descend(OSType id);
  virtual void ascend(OSType id);
  virtual void descend_list(OSType list_type);
  virtual void ascend_list();
  virtual void write_junk(uint32_t total);
  virtual void write_fourcc(OSType code);
  virtual void write_u32(uint32_t value);
  virtual void write(uint32_t count, const void* bytes);
  virtual void write_string(const char* text);
  virtual bool is_open() const { return open_; }
  virtual void begin_riff();
  virtual void end_riff();
  virtual void skip(uint32_t count);
  virtual void reserve_size();
  virtual void pad_byte();

  // The current file position; raises `message` with the File Manager's code.
  int32_t position(const char* message);
  // Moves to `pos` from the start of the file; raises `message` on failure.
  void seek(int32_t pos, const char* message);
  size_t open_chunks() const { return stack_.size(); }

 protected:
  // One FSWrite of `count` bytes; a short or failed write raises "Error writing to file.".
  void put_bytes(uint32_t count, const void* bytes);

  FSSpec spec_;
  int16_t ref_ = 0;
  OSType file_type_ = 0;
  OSType creator_ = FOUR_CC("TVOD");
  bool open_ = false;
  OSType form_type_;
  riff_file* file_;

 private:
  struct chunk {
    OSType id;
    int32_t size_pos;
  };
  std::vector<chunk> stack_;
};

// The quantizer's exception: an error code, a second code (always -1) and a text.
// The quantizer's entry points turn it into their status; it never leaves them.
#pragma once

#include <cstdint>
#include <string>

struct ov_exception {
  int16_t code;
  int16_t code2 = -1;
  std::string message;
  ov_exception(int16_t c, std::string m) : code(c), message(std::move(m)) {}
  virtual ~ov_exception() = default;
};

struct video_exception : ov_exception {
  using ov_exception::ov_exception;
};

constexpr int16_t kQuantMemErr = -108;

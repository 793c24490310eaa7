// Generated pictures and sound, and scripted answers to the writer's questions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolbox/mactypes.h"
#include "riff_walk.h"
#include "shell/report.h"
#include "support/test_env.h"

// QuickTime raw pixels of frame n, top row first: A R G B (32 bits) or R G B (24).
inline std::string make_frame(int n, int bits, int width, int height) {
  std::string f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (bits == 32) f.push_back(0);
      f.append({char(x * 16), char(y * 32), char(n * 8)});
    }
  return f;
}

// Interleaved signed samples: a sine per channel, each channel at its own pitch.
inline std::vector<int16_t> make_sound(uint32_t rate, int channels, size_t frames) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(int16_t(12000 * std::sin(2 * M_PI * (440.0 + 220 * c) * double(i) / rate)));
  return s;
}

// The samples in a stored layout: 'twos' (big-endian, signed 8-bit), 'sowt'
// (little-endian), 'raw ' (unsigned 8-bit).
inline std::string sound_bytes(const std::vector<int16_t>& s, OSType format, int bits) {
  std::string b;
  for (int16_t v : s) {
    if (bits == 8) {
      int8_t v8 = int8_t(v >> 8);
      b.push_back(format == FOUR_CC("raw ") ? char(uint8_t(v8) ^ 0x80) : char(v8));
    } else if (format == FOUR_CC("twos")) {
      b.append({char(uint16_t(v) >> 8), char(v)});
    } else {
      b.append({char(v), char(uint16_t(v) >> 8)});
    }
  }
  return b;
}

// A fresh program folder, with the questions of the writer answered by script.
class AviTest : public ::testing::Test {
 protected:
  static inline int questions = 0;
  static inline bool answer_yes = true;
  static Boolean scripted_answer(const char*) {
    ++questions;
    return answer_yes;
  }
  void SetUp() override {
    report_hooks h{};
    h.alert_yes_no = scripted_answer;
    report_set_hooks(&h);
    questions = 0;
    answer_yes = true;
  }
  void TearDown() override { report_set_hooks(nullptr); }
  std::string scratch(const std::string& name) const { return folder.scratch() + "/" + name; }

  test_env::ProgramFolder folder;
};

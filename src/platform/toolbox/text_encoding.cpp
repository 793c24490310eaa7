/*
 * Converts text between Mac Roman and UTF-8 through one table, indexed by byte minus 0x80, that
 * serves both directions. Going out, a byte is looked up and its character written as UTF-8;
 * coming in, each sequence is decoded and the table searched for its character. Bytes below 0x80
 * skip the table both ways.
 */
#include "platform/toolbox/text_encoding.h"

#include <cstdint>

namespace {

// The characters of bytes 0x80 to 0xFF.
constexpr char16_t kHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Three bytes are the longest form needed, since the table's values are 16-bit. 0x00C4 takes the
// second branch and becomes C3 84.
void put_utf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[*i]; answers -1 (and steps one byte) for a
// malformed, overlong or surrogate sequence.
int32_t next_utf8(std::string_view s, size_t* i) {
  auto b = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t c = b(*i);
  // The lead byte's high bits give the length. 0 marks a byte that cannot start a sequence, such
  // as a stray continuation byte; a sequence cut off by the end of the text is refused before its
  // missing bytes are read.
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || *i + len > s.size()) {
    ++*i;
    return -1;
  }
  uint32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((b(*i + k) & 0xC0) != 0x80) {
      ++*i;
      return -1;
    }
    v = (v << 6) | (b(*i + k) & 0x3F);
  }
  // The smallest value that needs each length, which catches overlong forms: C0 80 decodes to 0,
  // below the 0x80 minimum for two bytes, and is refused.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    ++*i;
    return -1;
  }
  *i += len;
  return int32_t(v);
}

}  // namespace

std::string text_encoding_macroman_to_utf8(std::string_view macroman) {
  std::string out;
  out.reserve(macroman.size());
  for (char ch : macroman) {
    uint8_t c = uint8_t(ch);
    put_utf8(&out, c < 0x80 ? c : kHigh[c - 0x80]);
  }
  return out;
}

// Each pass consumes at least one byte and writes exactly one, so the reserved size is enough.
// Malformed input gives one '?' for each byte stepped over: a lone E2 82 becomes two.
std::string text_encoding_utf8_to_macroman(std::string_view utf8, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  bool exact = true;
  for (size_t i = 0; i < utf8.size();) {
    int32_t c = next_utf8(utf8, &i);
    if (c >= 0 && c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    int found = -1;
    for (int k = 0; c > 0 && k < 128; ++k) {
      // The upper bound matters because the cast keeps just 16 bits: without it U+100C4 would
      // match the entry for 0x00C4.
      if (kHigh[k] == char16_t(c) && c <= 0xFFFF) {
        found = k;
        break;
      }
    }
    if (found < 0) {
      out.push_back('?');
      exact = false;
    } else {
      out.push_back(char(0x80 + found));
    }
  }
  if (lossless) *lossless = exact;
  return out;
}

// Basic Toolbox types shared by every stand-in and by the program's own code.
#pragma once

#include <cstddef>
#include <cstdint>

using SInt8 = int8_t;
using UInt8 = uint8_t;
using SInt16 = int16_t;
using UInt16 = uint16_t;
using SInt32 = int32_t;
using UInt32 = uint32_t;
using SInt64 = int64_t;
using UInt64 = uint64_t;

using Boolean = uint8_t;
using OSErr = int16_t;
using OSStatus = int32_t;
using OSType = uint32_t;
using ResType = uint32_t;
using Fixed = int32_t;          // 16.16
using Fract = int32_t;          // 2.30
using Size = long;
using TimeValue = int32_t;
using TimeScale = int32_t;

using Ptr = char*;
using Handle = char**;
using StringPtr = unsigned char*;
using ConstStringPtr = const unsigned char*;

// Length-prefixed strings: byte 0 holds the length.
using Str255 = unsigned char[256];
using Str63 = unsigned char[64];
using Str31 = unsigned char[32];
using Str32 = unsigned char[33];
using Str15 = unsigned char[16];
using ConstStr255Param = const unsigned char*;

constexpr OSErr noErr = 0;

struct Point {
  int16_t v;
  int16_t h;
};

struct Rect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// A file specification. On this platform `name` holds the absolute native path
// with '/' separators (length-prefixed, at most 255 bytes); vRefNum and parID
// come from the directory-id table so that (volume, folder id, leaf) forms resolve.
struct FSSpec {
  int16_t vRefNum;
  int32_t parID;
  Str255 name;
};
using FSSpecPtr = FSSpec*;

// Four-character code from its text: the first character is the most significant byte.
constexpr OSType FOUR_CC(const char (&s)[5]) {
  return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
         (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}

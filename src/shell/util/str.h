// Text formatting shared by the windows, the log and the settings panels. Each
// routine writes a zero-terminated text into a caller's buffer of 256 bytes unless
// stated otherwise.
#pragma once

#include <cstddef>

#include "platform/toolbox/mactypes.h"

// A duration in ticks (1/60 s) without separators: 1h2m5s, 5m0s, 42s.
void str_format_ticks(SInt32 ticks, char* out);

// Byte counts and data rates. mode 2 shows bits (value x 8), any other bytes;
// unit style 0 "bits"/"Bytes", 1 "b"/"B", other none; base 1000 uses k, m, g, any
// other base K, M, G with unit 1024.
void str_format_data_size(float value, char* out, UInt8 mode, UInt8 unit_style, SInt32 base);

// The code's four bytes in the order they lie in memory, and a zero (5 bytes).
void str_from_ostype(UInt32 code, char* out);
// The first four characters of `text` in memory order, padded with blanks.
void str_to_ostype(const char* text, UInt32* code);

// "%d.%d" of the high and the low 16 bits.
void str_version(UInt32 version, char* out);

// The current local time and date as short texts.
void str_time_now(char* out);
void str_date_now(char* out);

// Copies `s` (null: empty) into `out` of `size` bytes, cut to fit and always
// zero-terminated; nothing when `out` is null or `size` is 0.
void str_copy_cut(char* out, size_t size, const char* s);

// Removes a trailing ", ".
void str_strip_comma(char* s);
// A non-empty text ends with exactly one ", " afterwards; an empty text stays empty.
void str_add_comma(char* s);

// Length of the well-formed multi-byte UTF-8 character that starts at s (2 to 4),
// else 0.
size_t str_utf8_sequence(const unsigned char* s);

// Every byte that is not A-Z, a-z or 0-9 becomes '_'.
void str_sanitize_name(char* s);

// "hh:mm:ss:ff" at 30 frames per second of `time` in units of `scale` per second.
// `out` holds at least 12 bytes; nothing happens when it is null.
void str_format_timecode(SInt32 time, SInt32 scale, char* out);
// Reads "[[[h:]m:]s:]f"; 0 and the time, or -1 (time 0) when the text holds no
// number. A null text or time answers -1.
SInt16 str_parse_timecode(const char* text, SInt32* time, SInt32 scale);

// The system's text comparison: 0 when equal, else -1 or 1 by byte order (a
// shorter text that is a prefix of the other sorts first).
SInt16 str_compare_text(const void* text1, const void* text2, SInt16 length1, SInt16 length2);

// The texts of the Process list: media kinds and batch item statuses (with the
// status's QuickDraw colour number).
void str_media_kind_name(char* out, SInt16 kind);
void str_batch_status_name(char* out, SInt16 status, SInt16* colour);

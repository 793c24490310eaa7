// Text, number and time formatting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "shell/util/dec4.h"
#include "shell/util/dlg.h"
#include "shell/util/num.h"
#include "shell/util/str.h"
#include "shell/util/util.h"

namespace {

// Ticks run at 60 to the second, so 3725 * 60 gives "1h2m5s". Leading zero units are left out, but
// once hours appear the minutes do too: 216000 + 300 ticks give "1h0m5s". The seconds are cut, so
// 59 ticks are still "0s".
std::string ticks(SInt32 t) {
  char out[256];
  str_format_ticks(t, out);
  return out;
}
// The value is a count of bytes. Mode 2 turns it into bits before scaling, so 1500000 with base
// 1000 becomes 12000000 and then "12.0 mbits". A result below the base prints as a whole number,
// one above it with one decimal. Style 0 gives the long unit and 1 the short one, while 7 and 9 in
// the table give none.
std::string size(float v, UInt8 mode, UInt8 style, SInt32 base) {
  char out[256];
  str_format_data_size(v, out, mode, style, base);
  return out;
}
// The buffer is an exact fit: "01:02:03:15" takes 11 characters plus the terminator. The last
// field counts thirtieths of a second, so a remainder of 300 at scale 600 gives 300 * 30 / 600 =
// 15. A zero scale must give all zeros rather than divide.
std::string timecode(SInt32 t, SInt32 scale) {
  char out[12];
  str_format_timecode(t, scale, out);
  return out;
}
// Returns the result code and the parsed time in one string, so a single table row checks both.
// Fields are read from the right as frames, seconds, minutes and hours: "1:00" at scale 600 is one
// second, or 600, and "15" is 15 * 600 / 30 = 300.
std::string parse(const char* text, SInt32 scale) {
  // The odd starting value shows whether the parser wrote its output. Text without a number sets
  // the time to 0, while a null text leaves 12345 in place.
  SInt32 t = 12345;
  SInt16 r = str_parse_timecode(text, &t, scale);
  return std::to_string(r) + " " + std::to_string(t);
}
// A dec4 counts ten-thousandths in an integer, so 299700 is 29.97 and 5 is 0.0005. Trailing zeros
// and a bare point are dropped, but zeros after the point stay: 10500 gives "1.05".
std::string d2t(dec4 v) {
  char out[16];
  dec4_to_text(v, out);
  return out;
}
// Goes through the four-byte code and back, so the result shows what the code kept. Short text is
// padded with spaces to four characters and longer text is cut there; the fifth byte of the buffer
// is for the terminator.
std::string ostype_round_trip(const char* text) {
  UInt32 code;
  char out[5];
  str_to_ostype(text, &code);
  str_from_ostype(code, out);
  return out;
}
// The high 16 bits are the part before the point and the low 16 bits the part after it, both
// printed in decimal: 0x000A0010 reads as 10 and 16.
std::string version(UInt32 v) {
  char out[256];
  str_version(v, out);
  return out;
}
// The function edits its argument in place and may add two bytes, so the literal is first copied
// into a larger, writable buffer. Empty text and text that already ends in ", " come back
// unchanged.
std::string with_comma(const char* s) {
  char out[256];
  std::strcpy(out, s);
  str_add_comma(out);
  return out;
}
// Only a ", " at the very end is removed; separators inside the text stay.
std::string strip_comma(const char* s) {
  char out[256];
  std::strcpy(out, s);
  str_strip_comma(out);
  return out;
}
// Works byte by byte and keeps the length. The two UTF-8 bytes of the accented letter and the
// space after it each become an underscore, hence three in "Caf___1".
std::string sanitize(const char* s) {
  char out[256];
  std::strcpy(out, s);
  str_sanitize_name(out);
  return out;
}
// Joins the text and the colour number so that one row checks both outputs. An unknown status such
// as 7 still gets a text and a colour.
std::string status(SInt16 s) {
  char out[256];
  SInt16 colour = 0;
  str_batch_status_name(out, s, &colour);
  return std::string(out) + " " + std::to_string(colour);
}
// The buffer starts with a known text because a kind out of range must leave it alone, which an
// empty buffer could not show.
std::string kind(SInt16 k) {
  char out[256] = "untouched";
  str_media_kind_name(out, k);
  return out;
}
// Twelve bytes are just enough for the longest value, "-2147483648", and its terminator. The table
// writes that number as -2147483647 - 1 because 2147483648 does not fit an int.
std::string num(SInt32 n) {
  char out[12];
  num_to_cstr(n, out);
  return out;
}
// Rounds to two decimals and then drops trailing zeros, so 2.999 ends up as "3".
std::string f2(float v) {
  char out[256];
  dlg_float2_text(v, out);
  return out;
}
// Cuts after five decimals instead of rounding. The float nearest to 0.7 is slightly below it,
// about 0.69999999, so the text is "0.69999".
std::string f5(float v) {
  char out[256];
  dlg_float5_text(v, out);
  return out;
}
// A bool is promoted to int here and gives "1" or "0", which is how the table checks conditions. A
// float gives six decimals, as in "2.500000".
template <typename T>
std::string s(T v) {
  return std::to_string(v);
}

// The result is held as a callable, so the conversion runs inside the test and not while the table
// is being built during static initialisation.
struct format_case {
  const char* what;
  std::function<std::string()> got;
  std::string want;
};

// Some expected numbers come from 16.16 fixed-point arithmetic. 29.97 becomes 299700 * 65536 /
// 10000 = 1964113.92, cut to 1964113. A rate of 44100 shifted left by 16 is 2890137600, which sets
// the sign bit of a 32-bit integer, so it has to be read as unsigned.
const format_case kCases[] = {
    {"ticks below a second", [] { return ticks(59); }, "0s"},
    {"ticks 42 s", [] { return ticks(42 * 60); }, "42s"},
    {"ticks one minute", [] { return ticks(3600); }, "1m0s"},
    {"ticks 5 minutes", [] { return ticks(300 * 60); }, "5m0s"},
    {"ticks one hour", [] { return ticks(216000); }, "1h0m0s"},
    {"ticks 1h2m5s", [] { return ticks(3725 * 60); }, "1h2m5s"},
    {"ticks hour with zero minutes", [] { return ticks(216000 + 5 * 60); }, "1h0m5s"},

    {"size below a K", [] { return size(1023, 1, 0, 1024); }, "1023 Bytes"},
    {"size one K", [] { return size(1024, 1, 0, 1024); }, "1.0 KBytes"},
    {"size 1.5 K", [] { return size(1536, 1, 0, 1024); }, "1.5 KBytes"},
    {"size bits, base 1000", [] { return size(1500000, 2, 0, 1000); }, "12.0 mbits"},
    {"size 16 kbit/s as 128.0 kbits", [] { return size(16000, 2, 0, 1000); }, "128.0 kbits"},
    {"size short unit", [] { return size(2048, 1, 1, 1024); }, "2.0 KB"},
    {"size short bits", [] { return size(10, 2, 1, 1024); }, "80 b"},
    {"size no unit", [] { return size(3 * 1024 * 1024, 1, 7, 1024); }, "3.0"},
    {"size no unit below K", [] { return size(100.9f, 1, 9, 1024); }, "100"},
    {"size giga", [] { return size(2.5f * 1024 * 1024 * 1024, 0, 0, 1024); }, "2.5 GBytes"},

    {"timecode one second fifteen frames", [] { return timecode(900, 600); }, "00:00:01:15"},
    {"timecode 1:02:03:15", [] { return timecode((3723) * 600 + 300, 600); }, "01:02:03:15"},
    {"timecode zero scale", [] { return timecode(900, 0); }, "00:00:00:00"},
    {"parse m:s as seconds and frames", [] { return parse("1:00", 600); }, "0 600"},
    {"parse four fields", [] { return parse("0:0:1:15", 600); }, "0 900"},
    {"parse frames only", [] { return parse("15", 600); }, "0 300"},
    {"parse hours", [] { return parse("1:0:0:0", 30); }, "0 108000"},
    {"parse empty", [] { return parse("", 600); }, "-1 0"},
    {"parse no number", [] { return parse("abc", 600); }, "-1 0"},
    {"parse null", [] { return parse(nullptr, 600); }, "-1 12345"},
    {"timecode reads back", [] { return parse(timecode(3723 * 2997 + 999, 2997).c_str(), 2997); },
     "0 11158830"},

    {"ostype short text padded", [] { return ostype_round_trip("ab"); }, "ab  "},
    {"ostype empty", [] { return ostype_round_trip(""); }, "    "},
    {"ostype long text", [] { return ostype_round_trip("SVQ1x"); }, "SVQ1"},
    {"ostype text in memory order",
     [] {
       UInt32 c;
       str_to_ostype("Sett", &c);
       // The first character sits in the lowest byte, so the text lies in reading order in
       // little-endian memory.
       return s(c == (UInt32('t') << 24 | UInt32('t') << 16 | UInt32('e') << 8 | 'S'));
     },
     "1"},
    {"ostype of a code, lowest byte first",
     [] {
       char out[5];
       // FOUR_CC puts its first character in the highest byte, so writing from the lowest byte up
       // reverses the letters.
       str_from_ostype(FOUR_CC("BXDM"), out);
       return std::string(out);
     },
     "MDXB"},
    {"version", [] { return version(0x00040002); }, "4.2"},
    {"version high", [] { return version(0x000A0010); }, "10.16"},

    {"add comma to one character", [] { return with_comma("a"); }, "a, "},
    {"add comma keeps one separator", [] { return with_comma("a, b, "); }, "a, b, "},
    {"add comma to empty", [] { return with_comma(""); }, ""},
    {"strip comma", [] { return strip_comma("a, b, "); }, "a, b"},
    {"strip comma without one", [] { return strip_comma("a,b"); }, "a,b"},
    {"sanitize", [] { return sanitize("My Movie-1.mov"); }, "My_Movie_1_mov"},
    {"sanitize replaces every byte of a non-ASCII letter", [] { return sanitize("Caf\xC3\xA9 1"); }, "Caf___1"},
    {"sanitize stray high bytes", [] { return sanitize("a\xA9" "b\xC3"); }, "a_b_"},

    {"status ready", [] { return status(1); }, "Ready... 33"},
    {"status done", [] { return status(13); }, "Done 341"},
    {"status suspended", [] { return status(11); }, "Suspended 205"},
    {"status unknown", [] { return status(7); }, "Unknown 205"},
    {"media kind picture", [] { return kind(4); }, "(Picture)"},
    {"media kind out of range writes nothing", [] { return kind(5); }, "untouched"},
    {"num negative", [] { return num(-2147483647 - 1); }, "-2147483648"},

    {"dec4 to text whole", [] { return d2t(300000); }, "30"},
    {"dec4 to text 29.97", [] { return d2t(299700); }, "29.97"},
    {"dec4 to text 1.05", [] { return d2t(10500); }, "1.05"},
    {"dec4 to text smallest", [] { return d2t(5); }, "0.0005"},
    {"dec4 to text zero", [] { return d2t(0); }, "0"},
    {"dec4 to text negative", [] { return d2t(-15000); }, "-1.5"},
    {"text to dec4 29.97", [] { return s(text_to_dec4("29.97")); }, "299700"},
    {"text to dec4 whole", [] { return s(text_to_dec4("30")); }, "300000"},
    {"text to dec4 30.0", [] { return s(text_to_dec4("30.0")); }, "300000"},
    {"text to dec4 leading point", [] { return s(text_to_dec4(".5")); }, "5000"},
    {"text to dec4 trailing zero", [] { return s(text_to_dec4("2.50")); }, "25000"},
    {"text to dec4 1.05", [] { return s(text_to_dec4("1.05")); }, "10500"},
    {"text to dec4 smallest", [] { return s(text_to_dec4("0.0005")); }, "5"},
    {"text to dec4 23.976", [] { return s(text_to_dec4("23.976")); }, "239760"},
    {"text to dec4 many decimals", [] { return s(text_to_dec4("1.23456")); }, "12345"},
    {"text to dec4 negative", [] { return s(text_to_dec4("-1.5")); }, "-15000"},
    {"text to dec4 no number", [] { return s(text_to_dec4("fps")); }, "0"},
    {"text to dec4 huge is clamped", [] { return s(text_to_dec4("1e12")); }, "2147483647"},

    {"dec4 to int truncates", [] { return s(dec4_to_int(299700)); }, "29"},
    {"dec4 to int negative toward zero", [] { return s(dec4_to_int(-299700)); }, "-29"},
    {"dec4 to fixed 29.97", [] { return s(dec4_to_fixed(299700)); }, "1964113"},
    {"dec4 to fixed 44100", [] { return s(UInt32(dec4_to_fixed(int_to_dec4(44100)))); }, "2890137600"},
    {"fixed to dec4 22050", [] { return s(fixed_to_dec4(Fixed(22050u << 16))); }, "220500000"},
    {"fixed to dec4 half", [] { return s(fixed_to_dec4(0x8000)); }, "5000"},
    {"float to dec4 truncates", [] { return s(float_to_dec4(2.5f)); }, "25000"},
    {"int to dec4", [] { return s(int_to_dec4(30)); }, "300000"},
    {"dec4 to float", [] { return s(dec4_to_float(299700) == 29.97f); }, "1"},

    {"two decimals 2.5", [] { return f2(2.5f); }, "2.5"},
    {"two decimals 2.999", [] { return f2(2.999f); }, "3"},
    {"two decimals 1.234", [] { return f2(1.234f); }, "1.23"},
    {"two decimals 29.97", [] { return f2(29.97f); }, "29.97"},
    {"two decimals zero", [] { return f2(0); }, "0"},
    {"five decimals 0.7 in single precision", [] { return f5(0.7f); }, "0.69999"},
    {"five decimals whole", [] { return f5(30.0f); }, "30"},
    {"five decimals 0.5", [] { return f5(0.5f); }, "0.5"},
    {"five decimals 0.25", [] { return f5(0.25f); }, "0.25"},
    {"five decimals 0.125", [] { return f5(0.125f); }, "0.125"},
    {"five decimals 0.0625", [] { return f5(0.0625f); }, "0.0625"},
    {"field text", [] { return s(dlg_text_float(" 2.5x")); }, "2.500000"},
    {"field text without a number", [] { return s(dlg_text_float("abc")); }, "0.000000"},

    {"nothing cancels", [] { return s(util_user_cancelled() || util_drop_clears_batch()); }, "0"},
    {"sample rate 11024 is 11025", [] { return s(util_sample_rate_hz(Fixed(11024u << 16))); }, "11025"},
    {"sample rate 22050", [] { return s(util_sample_rate_hz(Fixed(22050u << 16))); }, "22050"},
    {"sample rate whole part", [] { return s(util_sample_rate_hz(Fixed(44100u << 16) + 0x8000)); },
     "44100"},
    {"sample rate 44100 above 32767", [] { return s(util_sample_rate_hz(Fixed(44100u << 16))); },
     "44100"},
};

TEST(Formatting, TableOfCases) {
  // EXPECT_EQ carries on after a failure, so one run reports every wrong row by its name.
  for (const format_case& c : kCases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// Every text dec4_to_text writes reads back to the same value.
TEST(Formatting, Dec4TextRoundTrip) {
  // The values sit on both sides of each change in digit count, with zeros inside the fraction
  // (10001, 10500), negative values and the largest 32-bit number.
  const dec4 values[] = {0, 1, 5, 9, 10, 99, 100, 999, 1000, 9999, 10000, 10001, 10500, 123456,
                         239760, 299700, 300000, 1234567, 2147483647, -1, -299700, -2147483647};
  for (dec4 v : values) EXPECT_EQ(text_to_dec4(d2t(v).c_str()), v) << v;
  // A step of 7 goes through all ten last digits while sampling 0 to 20. ASSERT_EQ stops at the
  // first mismatch, so a broken conversion does not print thousands of failures.
  for (dec4 v = 0; v < 200000; v += 7) ASSERT_EQ(text_to_dec4(d2t(v).c_str()), v) << v;
}

// There is nothing to compare: the test passes if the call returns without writing through the
// null pointer.
TEST(Formatting, TimecodeNullOutputIsIgnored) { str_format_timecode(900, 600, nullptr); }

// The clock decides the digits, so only the shape is checked: eight characters with a colon after
// the first two, and ten characters with a dash after the first four.
TEST(Formatting, TimeAndDateTexts) {
  char t[64], d[64];
  str_time_now(t);
  str_date_now(d);
  EXPECT_EQ(std::strlen(t), 8u) << t;
  EXPECT_EQ(t[2], ':');
  EXPECT_EQ(std::strlen(d), 10u) << d;
  EXPECT_EQ(d[4], '-');
}

}  // namespace

/*
 * Feeds resource source text from string literals to rescomp_parse and compares what comes back:
 * data bytes, header fields or error messages. Sources that must compile mostly go through
 * parse_ok, which reports any error as a test failure and returns the resources. Sources that must
 * fail call the parser directly and look at the error list. The parser adds to the vectors it is
 * given, which the duplicate test relies on when it parses two sources into one list before
 * checking them together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rescomp.h"

namespace {

// Converting char by char maps a negative char such as '\xFF' to 255, so high bytes compare
// correctly with the resource data.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failure the result may be short, so callers check its size before
// indexing.
std::vector<rescomp_resource> parse_ok(const std::string& src) {
  std::vector<rescomp_resource> out;
  rescomp_errors errors;
  EXPECT_TRUE(rescomp_parse(src, "t.r", ".", &out, &errors)) << src;
  for (const std::string& e : errors) ADD_FAILURE() << e;
  return out;
}

// Each type written in its byte order, from the forms the sources use.
TEST(RescompParse, Encodings) {
  struct Case {
    const char* what;
    const char* src;
    // A std::string, since many expected values hold zero bytes that would end a C string; those
    // rows pass an explicit length. Literals are split where a hex escape meets letters: "\x03"
    // "abc" is four bytes, while \x03abc would be read as one long escape. In the integer row, -2
    // as i16le gives FE FF and 'Sett' as u32le gives "tteS", 16 bytes in all.
    std::string data;
  } cases[] = {
      {"string list: count little-endian, then length-prefixed strings",
       "resource 'STR#' 3000\n  \"Output\"\n  \"\"\n  \"Tracks\"\nend\n",
       std::string("\x03\x00", 2) + "\x06Output" + std::string(1, '\0') + "\x06Tracks"},
      {"empty string list keeps its count", "resource 'STR#' 1\nend\n", std::string(2, '\0')},
      {"one-line error text is zero-terminated",
       "resource 'ERRs' 1004: \"Needs QuickTime 3.0.\"", "Needs QuickTime 3.0." + std::string(1, '\0')},
      {"message text over several lines, one terminator",
       "resource 'MSGs' 1011\n  \"Drop files \"\n  \"here.\"\nend", "Drop files here." + std::string(1, '\0')},
      {"TXTs: title and help, each zero-terminated",
       "resource 'TXTs' 1500\n  \"New\"\n  \"Makes a new setting.\"\nend",
       std::string("New\0Makes a new setting.\0", 25)},
      {"STR is one length-prefixed string", "resource 'STR ' 5: \"abc\"", "\x03" "abc"},
      {"TEXT has no terminator", "resource 'TEXT' 11000\n  \"Title\\r\"\n  \"Body\"\nend", "Title\rBody"},
      {"text converts to Mac Roman", "resource 'TEXT' 2: \"caf\xC3\xA9 \xE2\x80\x94 \xE2\x88\x9A\"",
       "caf\x8E \xD1 \xC3"},
      {"escapes give raw bytes", "resource 'TEXT' 3: \"a\\tb\\n\\\\\\\"\\x00\\xFF\\0\"",
       std::string("a\tb\n\\\"\0\xFF\0", 9)},
      {"integers in both byte orders",
       "resource 'xxxx' 1\n  i16le -2 0x7fff\n  u16be 0x1234\n  u32le 'Sett'\n  i32be -1\n  u8 255\n  i8 -128\nend",
       std::string("\xFE\xFF\xFF\x7F\x12\x34" "tteS" "\xFF\xFF\xFF\xFF\xFF\x80", 16)},
      {"a rectangle as the Toolbox reads it", "resource 'xxxx' 2: i16le 10 20 110 220",
       std::string("\x0A\x00\x14\x00\x6E\x00\xDC\x00", 8)},
      {"hex", "resource 'xxxx' 3\n  hex 00ff 10\n  hex DEADbeef\nend",
       std::string("\x00\xFF\x10\xDE\xAD\xBE\xEF", 7)},
      {"mixed items", "resource 'xxxx' 4\n  pstring \"ab\"\n  cstring \"c\"\n  line \"d\"\n  text \"e\"\nend",
       std::string("\x02" "abc\0d\re", 8)},
      {"a byte-order mark and CR LF line ends", "\xEF\xBB\xBFresource 'TEXT' 6\r\n  \"x\"\r\nend\r\n", "x"},
      {"comments and blank lines", "# top\n\nresource 'TEXT' 5 # here\n  \"a#b\" # not in the string\n\nend # done\n",
       "a#b"},
  };
  for (const Case& c : cases) {
    std::vector<rescomp_resource> out = parse_ok(c.src);
    // Guards the index below; a row that yields no resource ends the whole test here.
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].data, bytes(c.data)) << c.what;
  }
}

TEST(RescompParse, HeaderFields) {
  std::vector<rescomp_resource> out = parse_ok(
      "resource 'B\xC2\xAESt' -5 \"Caf\xC3\xA9 setting\" purgeable preload\n  hex 01\nend\n"
      "resource 'STR ' 32767: \"x\"\n");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].type, 0x42A85374u);  // 'B', 0xA8, 'S', 't'
  EXPECT_EQ(out[0].id, -5);
  EXPECT_EQ(out[0].name, "Caf\x8E setting");
  // In the Resource Manager's attribute bits purgeable is 32 and preload is 4, so both together
  // make 36.
  EXPECT_EQ(out[0].attrs, 32 | 4);
  EXPECT_EQ(out[0].where, "t.r:1");
  EXPECT_EQ(out[1].id, 32767);
  EXPECT_EQ(out[1].name, "");
  EXPECT_EQ(out[1].where, "t.r:4");
}

// Every error names the file and line and says what is wrong.
TEST(RescompParse, ErrorsNameTheLine) {
  // Only the first error of a row is examined, and the message needs to be just a part of it, so a
  // row can give as little as "t.r:1:". A resource that never ends is reported at its header line,
  // not at the end of the text.
  struct Case {
    const char* src;
    const char* message;  // expected to appear in the first error
  } cases[] = {
      {"resource 'STR#' 1\n  \"a\"\n  \"b", "t.r:3: missing closing \""},
      {"\n\nstring \"x\"", "t.r:3: expected 'resource TYPE ID'"},
      {"resource 'STR' 1: \"x\"", "t.r:1: a resource type has four characters"},
      {"resource STR# 1", "t.r:1: expected a resource type in single quotes"},
      {"resource 'STR#' 40000\nend", "t.r:1: a resource id lies between -32768 and 32767"},
      {"resource 'STR#' abc\nend", "t.r:1: not a number: abc"},
      {"resource 'STR#' 1 shiny\nend", "t.r:1: unknown attribute 'shiny'"},
      {"resource 'TEXT' 1\n  \"a\"\n", "t.r:1: the resource has no 'end'"},
      {"resource 'xxxx' 1\n  i16le 1 70000\nend", "t.r:2: 70000 does not fit i16le"},
      {"resource 'xxxx' 1\n  u8 -1\nend", "t.r:2: -1 does not fit u8"},
      {"resource 'xxxx' 1\n  hex 0g\nend", "t.r:2: hex takes pairs of hex digits: 0g"},
      {"resource 'xxxx' 1\n  hex 123\nend", "t.r:2: hex takes pairs"},
      {"resource 'xxxx' 1\n  \"bare\"\nend", "t.r:2: a bare string needs a type with a string form"},
      {"resource 'xxxx' 1\n  wibble 3\nend", "t.r:2: unknown body item 'wibble'"},
      {"resource 'STR ' 1\n  \"a\"\n  \"b\"\nend", "t.r:3: 'STR ' holds one string"},
      {"resource 'TEXT' 1\n  \"a\"\n  text \"b\"\nend", "t.r:3: a body holds either bare strings or items"},
      {"resource 'TEXT' 1\n  \"\xE6\xBC\xA2\"\nend", "t.r:2: \"\xE6\xBC\xA2\" holds a character that Mac Roman lacks"},
      {"resource 'TEXT' 1\n  \"\\q\"\nend", "t.r:2: unknown escape \\q"},
      {"resource 'STR ' 1\n  pstring \"a\" \"b\"\nend", "t.r:2: 'pstring' takes one string"},
      {"resource 'STR#' 1\n  \"a\" \"b\"\nend", "t.r:2: one string per line"},
      {"resource 'STR#' 1\n  \"a\"\nend extra", "t.r:3: nothing may follow 'end'"},
      {"resource 'xxxx' 1\n  file \"no/such/file.bin\"\nend", "t.r:2: cannot read ./no/such/file.bin"},
      {"resource 'PICT' 128: pict \"no/such.png\"", "t.r:1:"},
      {"resource 'xxxx' 1 :", "t.r:1: expected ':' and one body item"},
  };
  for (const Case& c : cases) {
    std::vector<rescomp_resource> out;
    rescomp_errors errors;
    EXPECT_FALSE(rescomp_parse(c.src, "t.r", ".", &out, &errors)) << c.src;
    // Stops before errors[0] is read from an empty list.
    ASSERT_FALSE(errors.empty()) << c.src;
    EXPECT_NE(errors[0].find(c.message), std::string::npos) << errors[0];
  }
  // A long pstring, and a long STR# entry.
  std::string long_text(256, 'x');
  // A length-prefixed string counts its text in one byte, so 255 is the longest and 256 must be
  // refused. The count would otherwise wrap to 0. Only the refusal is checked here, not the
  // wording.
  for (std::string src : {"resource 'STR#' 1\n  \"" + long_text + "\"\nend",
                          "resource 'xxxx' 1: pstring \"" + long_text + "\""}) {
    std::vector<rescomp_resource> out;
    rescomp_errors errors;
    EXPECT_FALSE(rescomp_parse(src, "t.r", ".", &out, &errors));
  }
}

TEST(RescompParse, ParsingGoesOnAfterAnError) {
  std::vector<rescomp_resource> out;
  rescomp_errors errors;
  EXPECT_FALSE(rescomp_parse("resource 'xxxx' 1\n  u8 300\n  u8 400\nend\nbogus\n", "t.r", ".",
                             &out, &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].rfind("t.r:2:", 0), 0u);
  EXPECT_EQ(errors[1].rfind("t.r:3:", 0), 0u);
  EXPECT_EQ(errors[2].rfind("t.r:5:", 0), 0u);
}

TEST(RescompParse, DuplicatesAcrossFiles) {
  std::vector<rescomp_resource> all;
  rescomp_errors errors;
  // Both calls share the same two vectors, so the second source joins the first one's resources.
  // Neither call fails, since clashes are looked for only by rescomp_check_unique.
  ASSERT_TRUE(rescomp_parse("resource 'ERRs' 1004 \"qt\": \"a\"\nresource 'ERRs' 1005: \"b\"",
                            "shell.r", ".", &all, &errors));
  ASSERT_TRUE(rescomp_parse("\nresource 'ERRs' 1004: \"c\"\nresource 'MSGs' 1004: \"d\"\n"
                            "resource 'ERRs' 7 \"qt\": \"e\"",
                            "engine.r", ".", &all, &errors));
  EXPECT_FALSE(rescomp_check_unique(all, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "engine.r:2: 'ERRs' 1004 is already defined at shell.r:1");
  EXPECT_EQ(errors[1], "engine.r:4: 'ERRs' \"qt\" is already named at shell.r:1");
}

}  // namespace

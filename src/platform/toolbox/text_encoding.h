// The program's texts are Mac Roman bytes; the world outside (Qt, resource sources,
// UTF-8 file names shown to the user) is UTF-8. These are the one conversion between
// the two.
#pragma once

#include <string>
#include <string_view>

// Every byte has a character, so this never fails. Bytes below 0x80 are ASCII.
std::string text_encoding_macroman_to_utf8(std::string_view macroman);

// Characters Mac Roman lacks, and bytes that are not valid UTF-8, become '?';
// `lossless` (may be null) is set to false when that happened, else true.
std::string text_encoding_utf8_to_macroman(std::string_view utf8, bool* lossless = nullptr);

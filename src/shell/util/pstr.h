// Length-prefixed strings: one length byte (0 to 255), then the characters.
#pragma once

#include "platform/toolbox/mactypes.h"

// Copies the length byte and the characters (length + 1 bytes).
void pstr_copy(ConstStr255Param source, StringPtr destination);

// Appends `suffix`; a result longer than 255 characters is cut at 255.
void pstr_append(StringPtr s, ConstStr255Param suffix);

// 0 when equal; 1 when the lengths differ; else the position (from 1) of the first
// differing character.
UInt8 pstr_compare(ConstStr255Param a, ConstStr255Param b);

// In-place conversions between zero-terminated and length-prefixed forms. A text
// longer than 255 characters keeps its first 255. A null pointer is ignored.
StringPtr pstr_from_cstr(char* s);
char* pstr_to_cstr(StringPtr s);

// Copies a zero-terminated text into a length-prefixed buffer of 256 bytes (cut at
// 255 characters), and back into a zero-terminated buffer of 256 bytes.
void pstr_set(StringPtr out, const char* text);
void pstr_get(ConstStr255Param s, char* out);

// Equality in the system's text comparison (exact, byte for byte).
Boolean pstr_equal(ConstStr255Param a, ConstStr255Param b);

// Shortens a path to its folder part, up to and including the last separator;
// unchanged when it holds none.
void pstr_strip_to_folder(StringPtr path);

// The part after the last separator (the whole text when it has none; empty when
// it ends with one).
void pstr_path_leaf(ConstStr255Param path, StringPtr out);

/*
 * Converts, joins, compares and cuts strings whose first byte holds their length, so a result has
 * at most 255 characters and needs at most 256 bytes. The routines keep no state and work directly
 * in the caller's buffers.
 */
#include "shell/util/pstr.h"

#include <cstring>

void pstr_copy(ConstStr255Param source, StringPtr destination) {
  std::memmove(destination, source, size_t(source[0]) + 1);
}

void pstr_append(StringPtr s, ConstStr255Param suffix) {
  size_t have = s[0];
  size_t add = suffix[0];
  // The length byte cannot exceed 255: 250 characters plus a suffix of 10 keep only 5 of the
  // suffix.
  if (have + add > 255) add = 255 - have;
  std::memmove(s + 1 + have, suffix + 1, add);
  s[0] = static_cast<unsigned char>(have + add);
}

UInt8 pstr_compare(ConstStr255Param a, ConstStr255Param b) {
  if (a[0] != b[0]) return 1;
  for (int i = 1; i <= a[0]; ++i)
    if (a[i] != b[i]) return static_cast<UInt8>(i);
  return 0;
}

StringPtr pstr_from_cstr(char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  if (n > 255) n = 255;
  // The ranges overlap, hence memmove. The text shifts up over its own terminator, so a buffer of
  // strlen + 1 bytes is enough.
  std::memmove(s + 1, s, n);
  s[0] = static_cast<char>(n);
  return reinterpret_cast<StringPtr>(s);
}

char* pstr_to_cstr(StringPtr s) {
  if (!s) return nullptr;
  size_t n = s[0];
  // Moving down over the length byte frees the last byte for the zero.
  std::memmove(s, s + 1, n);
  s[n] = 0;
  return reinterpret_cast<char*>(s);
}

void pstr_set(StringPtr out, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > 255) n = 255;
  std::memmove(out + 1, text, n);
  out[0] = static_cast<unsigned char>(n);
}

void pstr_get(ConstStr255Param s, char* out) {
  size_t n = s[0];
  std::memmove(out, s + 1, n);
  out[n] = 0;
}

Boolean pstr_equal(ConstStr255Param a, ConstStr255Param b) {
  return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0;
}

// FSSpec names hold native paths with '/' separators.
void pstr_strip_to_folder(StringPtr path) {
  for (int i = path[0]; i >= 1; --i) {
    if (path[i] == '/') {
      path[0] = static_cast<unsigned char>(i);
      return;
    }
  }
}

void pstr_path_leaf(ConstStr255Param path, StringPtr out) {
  int start = 1;
  for (int i = path[0]; i >= 1; --i) {
    if (path[i] == '/') {
      start = i + 1;
      break;
    }
  }
  // For "a/b.txt" the length is 7 and start is 3, so n is 5; a trailing separator gives n = 0.
  size_t n = size_t(path[0]) + 1 - size_t(start);
  std::memmove(out + 1, path + start, n);
  out[0] = static_cast<unsigned char>(n);
}

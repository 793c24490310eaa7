// Reading and writing integers at byte offsets in either byte order. Every file
// format the program reads or writes goes through these, never through a struct's
// layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Built from single bytes, so the pointer needs no alignment and the host's byte order does not
// matter: 0x12, 0x34 reads as 0x1234.
inline uint16_t bytes_get_u16be(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return uint16_t((b[0] << 8) | b[1]);
}
inline uint32_t bytes_get_u32be(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  // Widened before the shift: a top byte of 0x80 or more would otherwise be shifted into the sign
  // bit of an int.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
inline uint64_t bytes_get_u64be(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return (uint64_t(bytes_get_u32be(b)) << 32) | bytes_get_u32be(b + 4);
}
inline uint16_t bytes_get_u16le(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t bytes_get_u32le(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t bytes_get_u64le(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return uint64_t(bytes_get_u32le(b)) | (uint64_t(bytes_get_u32le(b + 4)) << 32);
}

inline void bytes_put_u16be(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  // The casts keep the low eight bits, so 0x1234 is stored as 0x12, 0x34.
  b[0] = uint8_t(v >> 8);
  b[1] = uint8_t(v);
}
inline void bytes_put_u32be(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}
inline void bytes_put_u64be(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  bytes_put_u32be(b, uint32_t(v >> 32));
  bytes_put_u32be(b + 4, uint32_t(v));
}
inline void bytes_put_u16le(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
inline void bytes_put_u32le(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
  b[2] = uint8_t(v >> 16);
  b[3] = uint8_t(v >> 24);
}
inline void bytes_put_u64le(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  bytes_put_u32le(b, uint32_t(v));
  bytes_put_u32le(b + 4, uint32_t(v >> 32));
}

// A bounded cursor over bytes read from outside: every read checks that the bytes
// are there; after a short read `ok()` is false and every further read answers 0.
class bytes_reader {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the reader.
  bytes_reader(const void* data, size_t size)
      : p_(static_cast<const uint8_t*>(data)), size_(size) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  // Answers 0 after a failure, which also ends a loop that runs while bytes are left.
  size_t left() const { return ok_ ? size_ - pos_ : 0; }
  bool ok() const { return ok_; }
  // Checks nothing itself; left() tells how many bytes may be read from here.
  const uint8_t* here() const { return p_ + pos_; }

  // The end itself is a valid position. Going past it fails the reader for good, and a later seek
  // to a valid position does not revive it.
  bool seek(size_t pos) {
    if (!ok_ || pos > size_) return ok_ = false;
    pos_ = pos;
    return true;
  }
  bool skip(size_t n) { return take(n) != nullptr; }

  uint8_t u8() {
    const uint8_t* b = take(1);
    return b ? b[0] : 0;
  }
  uint16_t u16be() { return get(2, bytes_get_u16be); }
  uint32_t u32be() { return get(4, bytes_get_u32be); }
  uint64_t u64be() { return get(8, bytes_get_u64be); }
  uint16_t u16le() { return get(2, bytes_get_u16le); }
  uint32_t u32le() { return get(4, bytes_get_u32le); }
  uint64_t u64le() { return get(8, bytes_get_u64le); }

  // On a short read the output is left untouched. The copy is skipped for n = 0, as memcpy may not
  // be given null pointers even then.
  bool bytes(void* out, size_t n) {
    const uint8_t* b = take(n);
    if (!b) return false;
    if (n) std::memcpy(out, b, n);
    return true;
  }

  // A length-prefixed string (one length byte).
  bool pstring(std::string* out) {
    // A missing length byte reads as 0 but clears ok_, so the take below still fails. When only
    // the text is short, the length byte stays consumed and the output keeps its old value.
    uint8_t n = u8();
    const uint8_t* b = take(n);
    if (!b) return false;
    out->assign(reinterpret_cast<const char*>(b), n);
    return true;
  }

 private:
  // The gate that all reads and skips pass through. Comparing n with the bytes remaining avoids
  // the overflow that pos_ + n could have. With size 10 and position 8, a request for 4 fails and
  // the position stays 8.
  const uint8_t* take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* b = p_ + pos_;
    pos_ += n;
    return b;
  }
  template <typename T>
  auto get(size_t n, T (*fn)(const void*)) -> T {
    const uint8_t* b = take(n);
    return b ? fn(b) : T(0);
  }

  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  // Once false, no method sets it back, so a caller may read a whole header and test ok() once at
  // the end.
  bool ok_ = true;
};

/*
 * Turns length-prefixed H.264 units into start-code units. The parsed configuration supplies the
 * length size and the ready-made parameter sets that the sample rewriter needs, so parsing comes
 * first. Both check lengths against the bytes left before reading.
 */
#include "backends/avi/avi_avc.h"

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

void put_unit(std::vector<uint8_t>* out, const uint8_t* p, size_t n) {
  out->insert(out->end(), kStartCode, kStartCode + 4);
  out->insert(out->end(), p, p + n);
}

// Each unit of a stored sample in turn; false when a length runs past the end.
template <typename F>
bool each_unit(int length_size, const uint8_t* p, size_t n, F&& f) {
  size_t at = 0;
  while (at < n) {
    if (n - at < size_t(length_size)) return false;
    size_t len = 0;
    for (int i = 0; i < length_size; ++i) len = len << 8 | p[at + size_t(i)];
    at += size_t(length_size);
    // Compared with the bytes left, not as at + len, which a huge length could wrap.
    if (len > n - at) return false;
    if (len) f(p + at, len);
    at += len;
  }
  return true;
}

}  // namespace

bool avi_avc_parse_config(const uint8_t* p, size_t n, avi_avc_config* out) {
  // version 1, profile, compatibility, level, 6 bits set + length size - 1,
  // 3 bits set + sequence set count, the sets, picture set count, the sets.
  if (!p || n < 7 || p[0] != 1) return false;
  // Filled locally, so out stays untouched on failure.
  avi_avc_config c;
  // The low two bits hold the size minus one: 0xFF gives 4 bytes.
  c.length_size = (p[4] & 3) + 1;
  size_t at = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (at >= n) return false;
    const int count = kind == 0 ? p[at] & 31 : p[at];
    ++at;
    for (int i = 0; i < count; ++i) {
      if (n - at < 2) return false;
      const size_t len = size_t(p[at]) << 8 | p[at + 1];
      at += 2;
      if (len > n - at) return false;
      put_unit(&c.parameter_sets, p + at, len);
      at += len;
    }
  }
  *out = c;
  return true;
}

bool avi_avc_to_byte_stream(const avi_avc_config& config, const uint8_t* p, size_t n, bool key,
                            std::vector<uint8_t>* out) {
  out->clear();
  bool has_sets = false;
  // A first pass checks the lengths, so out is still empty on failure, and looks for type 7, the
  // sequence set.
  if (!each_unit(config.length_size, p, n, [&](const uint8_t* u, size_t) { has_sets |= (u[0] & 31) == 7; }))
    return false;
  out->reserve(n + config.parameter_sets.size() + 16);
  if (key && !has_sets) out->insert(out->end(), config.parameter_sets.begin(), config.parameter_sets.end());
  return each_unit(config.length_size, p, n, [&](const uint8_t* u, size_t len) { put_unit(out, u, len); });
}

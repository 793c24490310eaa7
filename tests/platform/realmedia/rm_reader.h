// A small RealMedia reader for the tests, written from the format's description
// and independent of the writer: the headers' figures, each stream's header, the
// logical streams' groups and properties, every packet, and the index.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace rm_read {

struct packet {
  // Position in the file of the packet's first header byte, so an index entry's offset can be
  // matched to it directly.
  uint16_t stream;
  uint32_t ms, offset;
  uint8_t flags;
  std::vector<uint8_t> data;
};
struct stream {
  uint16_t number = 0;
  uint32_t max_rate = 0, avg_rate = 0, start = 0, preroll = 0, duration = 0;
  std::string name, mime;
  std::vector<uint8_t> type_data;
  // A logical stream's physical streams, rules' streams and properties.
  std::vector<uint16_t> physical, rules;
  std::map<std::string, std::string> properties;
};
struct index_entry {
  uint16_t stream;
  uint32_t ms, offset, packet;
};
struct file {
  // Stays false on each early return, where error holds the reason; set only at the end of read().
  bool ok = false;
  std::string error;
  uint32_t max_rate = 0, avg_rate = 0, packets = 0, duration = 0, preroll = 0, index_offset = 0, data_offset = 0;
  uint16_t flags = 0;
  std::string title, author, copyright, comment;
  std::vector<stream> streams;
  std::vector<packet> data;
  std::vector<index_entry> index;
};

// Reads big-endian fields in sequence from a buffer it only refers to, so the buffer must outlive
// it. Running past the end doesn't throw: it yields zeros, leaves the position still and clears
// ok() for good, so a caller can read several fields and check once.
class cursor {
 public:
  cursor(const std::vector<uint8_t>& b, size_t at) : b_(b), at_(at) {}
  bool ok() const { return ok_; }
  size_t at() const { return at_; }
  uint32_t u(int n) {
    uint32_t v = 0;
    // Earlier bytes move up as later ones arrive: 0x01 then 0x2C gives 1 * 256 + 44 = 300.
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
  std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(byte());
    return s;
  }
  std::vector<uint8_t> raw(size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(byte());
    return v;
  }

 private:
  uint8_t byte() {
    if (at_ >= b_.size()) return ok_ = false, 0;
    return b_[at_++];
  }
  const std::vector<uint8_t>& b_;
  size_t at_;
  bool ok_ = true;
};

inline void read_logical(stream& s) {
  cursor c(s.type_data, 0);
  c.u(4);
  // A nonzero word here ends the parse, leaving the stream's lists and properties empty.
  if (c.u(2) != 0) return;
  const uint32_t n = c.u(2);
  for (uint32_t i = 0; i < n; ++i) s.physical.push_back(uint16_t(c.u(2)));
  // One 4-byte value per physical stream is passed over to bring the cursor to the rules.
  for (uint32_t i = 0; i < n; ++i) c.u(4);
  const uint32_t rules = c.u(2);
  for (uint32_t i = 0; i < rules; ++i) s.rules.push_back(uint16_t(c.u(2)));
  const uint32_t props = c.u(2);
  for (uint32_t i = 0; i < props && c.ok(); ++i) {
    c.u(4), c.u(2);
    const std::string name = c.text(c.u(1));
    const uint32_t type = c.u(4);
    const std::string value = c.text(c.u(2));
    // Values of other types are still read above, because the next property starts after them; a
    // repeated name keeps its last value.
    if (type == 2) s.properties[name] = value;
  }
}

inline file read(const std::string& path) {
  file f;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  cursor c(b, 0);
  // A file that can't be opened gives an empty buffer and ends here too, as the cursor returns
  // four zero characters.
  if (c.text(4) != ".RMF") return f.error = "no .RMF", f;
  // The file header starts at 0, so its size field is also the offset of the first chunk after it.
  for (size_t at = c.u(4);;) {
    cursor chunk(b, at);
    const size_t start = at;
    const std::string id = chunk.text(4);
    const uint32_t size = chunk.u(4);
    chunk.u(2);
    // Id, size and version take 4 + 4 + 2 = 10 bytes. Refusing less also stops a zero size from
    // holding the walk at the same chunk forever.
    if (!chunk.ok() || size < 10) return f.error = "bad chunk at " + std::to_string(start), f;
    if (id == "PROP") {
      f.max_rate = chunk.u(4), f.avg_rate = chunk.u(4);
      chunk.u(4), chunk.u(4);
      f.packets = chunk.u(4), f.duration = chunk.u(4), f.preroll = chunk.u(4);
      f.index_offset = chunk.u(4), f.data_offset = chunk.u(4);
      chunk.u(2);
      f.flags = uint16_t(chunk.u(2));
    } else if (id == "CONT") {
      f.title = chunk.text(chunk.u(2)), f.author = chunk.text(chunk.u(2));
      f.copyright = chunk.text(chunk.u(2)), f.comment = chunk.text(chunk.u(2));
    } else if (id == "MDPR") {
      stream s;
      s.number = uint16_t(chunk.u(2));
      s.max_rate = chunk.u(4), s.avg_rate = chunk.u(4);
      chunk.u(4), chunk.u(4);
      s.start = chunk.u(4), s.preroll = chunk.u(4), s.duration = chunk.u(4);
      s.name = chunk.text(chunk.u(1));
      s.mime = chunk.text(chunk.u(1));
      s.type_data = chunk.raw(chunk.u(4));
      if (s.mime.rfind("logical-", 0) == 0) read_logical(s);
      f.streams.push_back(s);
    } else if (id == "DATA") {
      const uint32_t n = chunk.u(4);
      chunk.u(4);
      for (uint32_t i = 0; i < n; ++i) {
        packet p;
        p.offset = uint32_t(chunk.at());
        chunk.u(2);
        const uint32_t len = chunk.u(2);
        p.stream = uint16_t(chunk.u(2));
        p.ms = chunk.u(4);
        chunk.u(1);
        p.flags = uint8_t(chunk.u(1));
        // The length counts the 12 header bytes just read, so 112 means 100 of data; a smaller one
        // would wrap in the subtraction. Past the end of the buffer the length reads as 0, so a
        // truncated file stops here whatever the packet count says.
        if (len < 12) return f.error = "short packet", f;
        p.data = chunk.raw(len - 12);
        f.data.push_back(p);
      }
      if (chunk.at() != start + size) return f.error = "DATA size", f;
      // The walk ends with the packets; the index is reached through the offset from PROP.
      break;
    }
    at = start + size;
  }
  // Index chunks form a chain, each giving the offset of the next; 0 ends it, or means no index at
  // all.
  for (uint32_t at = f.index_offset; at;) {
    cursor x(b, at);
    if (x.text(4) != "INDX") return f.error = "no INDX", f;
    x.u(4), x.u(2);
    const uint32_t n = x.u(4);
    const uint16_t stream_no = uint16_t(x.u(2));
    at = x.u(4);
    for (uint32_t i = 0; i < n; ++i) {
      x.u(2);
      // Braces guarantee left-to-right evaluation, which keeps time, offset and packet number in
      // file order.
      index_entry e{stream_no, x.u(4), x.u(4), x.u(4)};
      f.index.push_back(e);
    }
    if (!x.ok()) return f.error = "short INDX", f;
  }
  f.ok = c.ok();
  return f;
}

}  // namespace rm_read

// The RealMedia file writer: chunks and packets laid out byte by byte.
#include "platform/realmedia/rm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace rm {

// Builds a RealMedia file from big-endian fields and merges the packets of its streams in time
// order. Streams are added first, then open writes a provisional header, packet queues and
// releases data, and finish drains the queue, appends the indexes and writes the header again over
// the first. That second header must have the same length as the first, or it would overwrite
// packets, so the streams and clip texts have to be settled before open. Per-stream totals
// gathered while packets are written supply its final figures. A file that finish has not
// completed is deleted by abandon.
bytes& bytes::u8(uint32_t v) {
  b.push_back(uint8_t(v));
  return *this;
}
// High byte first: 0x1234 goes out as 12 34, and u32 builds on the same order. Bits above the
// field's width are dropped without notice.
bytes& bytes::u16(uint32_t v) { return u8(v >> 8).u8(v); }
bytes& bytes::u32(uint32_t v) { return u16(v >> 16).u16(v); }
bytes& bytes::raw(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + n);
  return *this;
}
// The length has one byte, so longer text is cut to 255 bytes to keep the count and the text in
// step.
bytes& bytes::str8(const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 255);
  return u8(uint32_t(n)).raw(s.data(), n);
}
bytes& bytes::str16(const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 65535);
  return u16(uint32_t(n)).raw(s.data(), n);
}

namespace {

constexpr size_t kPacketHeader = 12;
constexpr size_t kIndexHeader = 20, kIndexRecord = 14;
constexpr size_t kDataHeader = 18;
constexpr uint8_t kKeyFlag = 2;

// A block that starts with its own length.
bytes& sized(bytes& d) {
  const uint32_t n = uint32_t(d.size());
  d.b[0] = uint8_t(n >> 24), d.b[1] = uint8_t(n >> 16), d.b[2] = uint8_t(n >> 8), d.b[3] = uint8_t(n);
  return d;
}

uint32_t clamp32(double v) { return v <= 0 ? 0 : v >= 4294967295.0 ? 0xffffffffu : uint32_t(std::lround(v)); }

}  // namespace

bytes video_type_data(const char code[4], uint16_t width, uint16_t height, double fps, uint32_t version) {
  bytes d;
  d.u32(0).raw("VIDO", 4).raw(code, 4).u16(width).u16(height);
  d.u16(12);  // bits per pixel of the 4:2:0 pictures
  d.u32(0);
  // Frame rate as 16.16 fixed point: 15 fps becomes 983040.
  d.u32(clamp32(fps * 65536.0));
  // The codec's own two words: no extra picture sizes, then its version.
  d.u32(0).u32(version);
  return sized(d);
}

bytes ra144_type_data(uint32_t bytes_per_minute) {
  constexpr uint16_t kFrame = 20;
  bytes d;
  d.raw(".ra\xfd", 4).u16(4).u16(0);
  d.raw(".ra4", 4);
  d.u32(0);   // data size: not known to a stream
  d.u16(4);   // version again
  d.u32(0);   // header size, as readers skip it
  d.u16(0);   // flavour
  d.u32(kFrame);  // coded frame size
  d.u32(0).u32(bytes_per_minute).u32(0);
  d.u16(1);       // interleave height: none
  d.u16(kFrame);  // frame size
  d.u16(0).u16(0);
  d.u16(8000).u16(0).u16(16);  // sample rate, sample size
  d.u16(1);                    // channels
  d.str8("Int0").str8("lpcJ");
  // Returned without sized(), since this layout opens with a tag rather than a length that could
  // be patched.
  return d;
}

bytes logical_type_data(const std::vector<uint16_t>& physical, const std::vector<uint16_t>& rule_to_physical,
                        const std::vector<std::pair<std::string, std::string>>& properties) {
  bytes d;
  d.u32(0).u16(0);
  d.u16(uint32_t(physical.size()));
  for (uint16_t p : physical) d.u16(p);
  // One offset per physical stream, so this count must match the list just written.
  for (size_t i = 0; i < physical.size(); ++i) d.u32(0);  // data offsets: one DATA chunk for all
  d.u16(uint32_t(rule_to_physical.size()));
  for (uint16_t p : rule_to_physical) d.u16(p);
  d.u16(uint32_t(properties.size()));
  for (const auto& [name, value] : properties) {
    bytes p;
    p.u32(0).u16(0).str8(name).u32(2).str16(value);
    d.append(sized(p));
  }
  return sized(d);
}

// After a successful finish the handle is null, so this leaves the completed file alone.
writer::~writer() { abandon(); }

int writer::add_stream(const std::string& name, const std::string& mime, const bytes& type_data, bool sparse) {
  stream s;
  s.name = name, s.mime = mime, s.type_data = type_data, s.sparse = sparse;
  streams_.push_back(std::move(s));
  // The index returned is the stream number written in packets, stream headers and indexes.
  return int(streams_.size() - 1);
}

bytes writer::header_bytes() const {
  // Figures of the whole file from its streams.
  uint64_t all_bytes = 0;
  uint32_t max_packet = 0, duration = 0, preroll = 0;
  double avg_rate = 0, max_rate = 0;
  struct figures {
    uint32_t max_rate, avg_rate, max_packet, avg_packet, start, preroll, duration;
  };
  std::vector<figures> per;
  for (const stream& s : streams_) {
    figures f{};
    if (s.wrote_any) {
      // At least 1 ms, so a stream whose end equals its start does not divide by zero.
      const uint32_t span = std::max<uint32_t>(s.end_ms - s.first_ms, 1);
      // Bytes over milliseconds to bits per second: 25000 bytes in 10000 ms give 20000.
      const double avg = double(s.written) * 8000.0 / span;
      uint64_t top = 0;
      for (const auto& [sec, n] : s.per_second) top = std::max(top, n);
      // The wait before playing at the average rate so that no packet comes late.
      double ahead = 0;
      // The bytes up to and including a packet need a certain time to arrive at the average rate;
      // what exceeds the packet's own play time must be waited out. At 20000 bits per second, a
      // first packet of 5000 bytes needs 2000 ms.
      if (avg > 0)
        for (const auto& [ms, upto] : s.times_bytes)
          ahead = std::max(ahead, double(upto) * 8000.0 / avg - double(ms - s.first_ms));
      f = {clamp32(std::max(double(top) * 8, avg)), clamp32(avg), s.max_packet,
           clamp32(double(s.written) / std::max<uint32_t>(s.packets, 1)), s.first_ms, clamp32(std::ceil(ahead)),
           s.end_ms};
      avg_rate += avg, max_rate += f.max_rate;
      all_bytes += s.written;
      max_packet = std::max(max_packet, s.max_packet);
      duration = std::max(duration, s.end_ms);
      preroll = std::max(preroll, f.preroll);
    }
    // Streams without packets add zeros too, which keeps this list aligned with streams_.
    per.push_back(f);
  }

  bytes h;
  h.raw(".RMF", 4).u32(18).u16(0).u32(0);
  size_t indexes = 0;
  // The same condition as in finish, so the chunk count announced here matches the indexes written
  // there.
  for (const stream& s : streams_) indexes += !s.sparse && !s.index.empty();
  h.u32(uint32_t(3 + streams_.size() + indexes));  // PROP, CONT, MDPRs, DATA, INDXs
  h.raw("PROP", 4).u32(50).u16(0);
  h.u32(clamp32(max_rate)).u32(clamp32(avg_rate)).u32(max_packet);
  h.u32(clamp32(double(all_bytes) / std::max<uint32_t>(packets_, 1))).u32(packets_).u32(duration).u32(preroll);
  h.u32(uint32_t(index_offset_)).u32(uint32_t(data_offset_)).u16(uint32_t(streams_.size())).u16(flags_);

  bytes c;
  c.str16(content_.title).str16(content_.author).str16(content_.copyright).str16(content_.comment);
  h.raw("CONT", 4).u32(uint32_t(10 + c.size())).u16(0).append(c);

  for (size_t i = 0; i < streams_.size(); ++i) {
    const stream& s = streams_[i];
    const figures& f = per[i];
    bytes m;
    m.u16(uint32_t(i)).u32(f.max_rate).u32(f.avg_rate).u32(f.max_packet).u32(f.avg_packet);
    m.u32(f.start).u32(f.preroll).u32(f.duration);
    m.str8(s.name).str8(s.mime).u32(uint32_t(s.type_data.size())).append(s.type_data);
    h.raw("MDPR", 4).u32(uint32_t(10 + m.size())).u16(0).append(m);
  }
  // Until finish sets data_end_, the chunk is declared as empty, just its own header.
  const uint64_t data_size = data_end_ ? data_end_ - data_offset_ : kDataHeader;
  h.raw("DATA", 4).u32(uint32_t(data_size)).u16(0).u32(packets_).u32(0);
  return h;
}

bool writer::put(const void* p, size_t n) {
  if (failed_ || !f_) return false;
  // A short write sets failed_, and from then on put refuses, so nothing lands after a gap.
  if (std::fwrite(p, 1, n, f_) != n) return !(failed_ = true);
  offset_ += n;
  return true;
}

bool writer::open(const std::string& path, std::string* error) {
  abandon();
  path_ = path;
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    if (error) *error = "The output file " + path + " cannot be created.";
    return false;
  }
  failed_ = false;
  offset_ = index_offset_ = data_end_ = 0;
  held_.clear();
  held_bytes_ = 0;
  packets_ = 0;
  // The first call serves just to measure: the fields holding offsets have fixed width, so the
  // second call has the same length with the right offset in it. The DATA header comes last, hence
  // the subtraction.
  data_offset_ = header_bytes().size() - kDataHeader;
  const bytes h = header_bytes();
  if (!put(h.b.data(), h.size())) {
    if (error) *error = "The RealMedia file header could not be written.";
    abandon();
    return false;
  }
  return true;
}

bool writer::write_one(const held& p) {
  stream& s = streams_[size_t(p.stream)];
  // Taken before the packet header is written, because index entries point at that header.
  const uint32_t at = uint32_t(offset_);
  bytes h;
  h.u16(0).u16(uint32_t(kPacketHeader + p.data.size())).u16(uint32_t(p.stream)).u32(p.ms).u8(0);
  h.u8(p.key ? kKeyFlag : 0);
  if (!put(h.b.data(), h.size()) || !put(p.data.data(), p.data.size())) return false;
  if (!s.wrote_any) s.first_ms = p.ms;
  s.wrote_any = true;
  s.written += p.data.size();
  s.max_packet = std::max(s.max_packet, uint32_t(p.data.size()));
  s.per_second[p.ms / 1000] += p.data.size();
  s.times_bytes.emplace_back(p.ms, s.written);
  // Index entries are at least a second apart: key packets at 0, 400, 1000, 1900 and 2100 ms give
  // entries at 0, 1000 and 2100.
  if (p.key && !s.sparse && (s.index.empty() || p.ms >= s.last_index_ms + 1000)) {
    s.index.push_back({p.ms, at, packets_});
    s.last_index_ms = p.ms;
  }
  ++s.packets;
  ++packets_;
  return true;
}

bool writer::write_held(bool all) {
  // Everything no stream still going can come before.
  uint64_t until = UINT64_MAX;
  if (!all)
    for (const stream& s : streams_)
      if (!s.sparse && !s.ended) until = std::min<uint64_t>(until, s.queued_any ? s.last_queued_ms : 0);
  std::stable_sort(held_.begin(), held_.end(),
                   [](const held& a, const held& b) { return a.ms != b.ms ? a.ms < b.ms : a.order < b.order; });
  size_t n = 0;
  // Past the byte limit the oldest packets go out regardless, so a silent stream cannot make the
  // queue grow without bound.
  while (n < held_.size() && (all || held_[n].ms <= until || held_bytes_ > kMaxHeldBytes)) {
    if (!write_one(held_[n])) return false;
    held_bytes_ -= held_[n].data.size();
    ++n;
  }
  held_.erase(held_.begin(), held_.begin() + ptrdiff_t(n));
  return true;
}

bool writer::packet(int stream_no, uint32_t ms, uint32_t duration_ms, bool key, const uint8_t* data, size_t size) {
  if (!f_ || failed_ || stream_no < 0 || size_t(stream_no) >= streams_.size() || size > kMaxPacketPayload)
    return false;
  stream& s = streams_[size_t(stream_no)];
  s.last_queued_ms = std::max(s.last_queued_ms, ms);
  s.queued_any = true;
  s.end_ms = std::max(s.end_ms, ms + duration_ms);
  held_.push_back({ms, order_++, stream_no, key, std::vector<uint8_t>(data, data + size)});
  held_bytes_ += size;
  return write_held(false);
}

void writer::end_stream(int stream_no, uint32_t end_ms) {
  if (stream_no >= 0 && size_t(stream_no) < streams_.size()) {
    stream& s = streams_[size_t(stream_no)];
    s.ended = true;
    // A given end replaces the one derived from packet durations, even if shorter, but stays after
    // the last packet's start: last packet at 980 lasting 40, end 1000, gives 1000 instead of
    // 1020.
    if (end_ms) s.end_ms = std::max(end_ms, s.last_queued_ms + 1);
  }
  // The ended stream may have been the one holding others back.
  write_held(false);
}

bool writer::finish(std::string* error) {
  auto fail = [&](const char* text) {
    if (error) *error = text;
    abandon();
    return false;
  };
  if (!f_) return fail("The RealMedia file is not open.");
  if (!write_held(true)) return fail("The RealMedia file could not be written.");
  // Packet offsets are stored in 32 bits, so a larger file could not be indexed correctly.
  if (offset_ > 0xffffffffu) return fail("The RealMedia file is larger than the format can say.");
  // Taken before the indexes are appended, as they lie outside the DATA chunk.
  data_end_ = offset_;
  // An index for each stream with packets to seek to, chained.
  std::vector<size_t> indexed;
  for (size_t i = 0; i < streams_.size(); ++i)
    if (!streams_[i].sparse && !streams_[i].index.empty()) indexed.push_back(i);
  index_offset_ = indexed.empty() ? 0 : offset_;
  for (size_t k = 0; k < indexed.size(); ++k) {
    const stream& s = streams_[indexed[k]];
    // Where the following index will start: one at 100000 with 10 records takes 20 + 140 bytes, so
    // the next is at 100160. Zero ends the chain.
    const uint64_t next = k + 1 == indexed.size() ? 0 : offset_ + kIndexHeader + s.index.size() * kIndexRecord;
    bytes x;
    x.raw("INDX", 4).u32(uint32_t(kIndexHeader + s.index.size() * kIndexRecord)).u16(0);
    x.u32(uint32_t(s.index.size())).u16(uint32_t(indexed[k])).u32(uint32_t(next));
    for (const auto& e : s.index) x.u16(0).u32(e.ms).u32(e.offset).u32(e.packet);
    if (!put(x.b.data(), x.size())) return fail("The RealMedia index could not be written.");
  }
  const bytes h = header_bytes();
  if (std::fseek(f_, 0, SEEK_SET) != 0 || std::fwrite(h.b.data(), 1, h.size(), f_) != h.size() || failed_)
    return fail("The RealMedia file header could not be written.");
  // Buffered bytes may reach the disk just now, so a failed close counts as a failed file. It is
  // unlinked here because abandon does nothing once f_ is null.
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!closed) {
    unlink(path_.c_str());
    if (error) *error = "The RealMedia file could not be finished.";
    return false;
  }
  return true;
}

void writer::abandon() {
  if (!f_) return;
  std::fclose(f_);
  f_ = nullptr;
  if (!path_.empty()) unlink(path_.c_str());
}

}  // namespace rm

// A RealMedia file, written by byte offset: the .RMF header, PROP, CONT, one MDPR
// per stream, DATA packets in time order, and an INDX chunk per stream for seeking.
// The header is written first with empty figures and written again, at the same
// size, once the packets are known: the file's and each stream's duration, average
// and largest bit rate (over any whole second), packet sizes and preroll all come
// from what was written.
//
// Multi-rate clips add "logical-*" streams: a logical stream names the physical
// streams it groups and maps each rule of its ASM rule book to one of them, so a
// reader picks one stream of the group by the bandwidth it has. A "logical-fileinfo"
// stream carries the clip's properties as name/value pairs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace rm {

// Big-endian byte building, as every field of the format is.
struct bytes {
  std::vector<uint8_t> b;
  bytes& u8(uint32_t v);
  bytes& u16(uint32_t v);
  bytes& u32(uint32_t v);
  bytes& raw(const void* data, size_t n);
  bytes& raw(const std::string& s) { return raw(s.data(), s.size()); }
  bytes& str8(const std::string& s);   // length byte, text (cut to 255)
  bytes& str16(const std::string& s);  // length word, text (cut to 65535)
  bytes& append(const bytes& o) { return raw(o.b.data(), o.b.size()); }
  size_t size() const { return b.size(); }
};

// Type-specific data of the streams this program writes.
// RealVideo: 'VIDO', the codec's code, size, frame rate (16.16) and the codec's
// version word the decoder reads.
bytes video_type_data(const char code[4], uint16_t width, uint16_t height, double fps, uint32_t version);
// RealAudio 14.4 in a RealAudio version 4 header: 20-byte frames, no interleaving.
bytes ra144_type_data(uint32_t bytes_per_minute);
// A logical stream: its physical streams and each rule's physical stream, then
// name/value properties (strings).
bytes logical_type_data(const std::vector<uint16_t>& physical, const std::vector<uint16_t>& rule_to_physical,
                        const std::vector<std::pair<std::string, std::string>>& properties);

// The largest packet's payload: the length field counts the 12-byte packet header.
constexpr size_t kMaxPacketPayload = 65535 - 12;
// Packets held for the time order at most: past it the earliest go out anyway (a
// stream that has stopped sending without ending would otherwise hold all the rest).
constexpr size_t kMaxHeldBytes = size_t(8) << 20;

class writer {
 public:
  ~writer();
  struct content {
    std::string title, author, copyright, comment;
  };
  // Streams are numbered in the order they are added, from 0. The packets of a
  // sparse stream (an image map) wait on nothing and are not waited on nor indexed.
  int add_stream(const std::string& name, const std::string& mime, const bytes& type_data, bool sparse = false);
  void set_content(const content& c) { content_ = c; }
  void set_flags(uint16_t flags) { flags_ = flags; }

  // Creates the file and writes the header; false with `error` when it cannot.
  bool open(const std::string& path, std::string* error);
  // A packet of a stream: its time and duration (milliseconds); held until every
  // stream still going has reached its time, so the file stays in time order.
  bool packet(int stream, uint32_t ms, uint32_t duration_ms, bool key, const uint8_t* data, size_t size);
  // A stream that will send no more, ending at `end_ms` when that is later than its
  // last packet's time: packets of the others no longer wait on it.
  void end_stream(int stream, uint32_t end_ms = 0);
  // Writes what is held, the index and the final header; false with `error`.
  bool finish(std::string* error);
  // Closes and removes the file.
  void abandon();
  bool is_open() const { return f_ != nullptr; }

  // What was written of a stream so far (for the engine's running figures).
  uint64_t stream_bytes(int stream) const { return streams_[size_t(stream)].written; }
  uint32_t stream_end_ms(int stream) const { return streams_[size_t(stream)].end_ms; }

 private:
  struct stream {
    std::string name, mime;
    rm::bytes type_data;
    bool sparse = false, ended = false;
    uint32_t last_queued_ms = 0;
    bool queued_any = false;
    // Written.
    uint64_t written = 0;
    uint32_t packets = 0, max_packet = 0, first_ms = 0, end_ms = 0;
    bool wrote_any = false;
    std::map<uint32_t, uint64_t> per_second;                 // bytes by whole second of time
    std::vector<std::pair<uint32_t, uint64_t>> times_bytes;  // (time, bytes up to it)
    struct index_entry {
      uint32_t ms, offset, packet;
    };
    std::vector<index_entry> index;
    uint32_t last_index_ms = 0;
  };
  struct held {
    uint32_t ms;
    uint64_t order;
    int stream;
    bool key;
    std::vector<uint8_t> data;
  };
  bytes header_bytes() const;
  bool put(const void* p, size_t n);
  bool write_held(bool all);
  bool write_one(const held& h);

  std::FILE* f_ = nullptr;
  std::string path_;
  content content_;
  uint16_t flags_ = 0;
  std::vector<stream> streams_;
  std::vector<held> held_;
  size_t held_bytes_ = 0;
  uint64_t order_ = 0;
  uint64_t offset_ = 0, data_offset_ = 0, data_end_ = 0, index_offset_ = 0;
  uint32_t packets_ = 0;
  bool failed_ = false;
};

}  // namespace rm

/*
 * Loads a whole movie file into memory and walks its nested atoms, filling a report with what it
 * reads and a list of faults. One splitter turns a byte range into child records, a lookup picks
 * one by type, and the walk repeats that pair level by level from the file down to each track's
 * sample tables. The movie atom's body is copied, or inflated, into a buffer of its own, while
 * chunk offsets remain file positions and are checked against the mdat ranges. The remaining
 * functions read samples back by the offsets found, or run ffmpeg and ffprobe for a second opinion
 * on the same file.
 */
#include "support/atom_walk.h"

#include <zlib.h>

#include "support/test_env.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace atom_walk {
namespace {

using bytes = std::vector<uint8_t>;

// Big-endian read. The caller must already know that at + 3 lies inside b.
uint32_t be32(const bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint64_t be64(const bytes& b, size_t at) { return uint64_t(be32(b, at)) << 32 | be32(b, at + 4); }

// Positions count from the start of the buffer that was split, so a child found in the file's
// bytes must not be used to index the movie atom's copy.
struct child {
  std::string type;
  size_t start = 0, body = 0, end = 0;  // header, body and end, within the buffer
};

// The atoms inside [from, to); false when one runs past `to`.
bool children(const bytes& b, size_t from, size_t to, std::vector<child>* out) {
  // Appends to *out without clearing it. When a bad atom stops the walk, the ones before it stay
  // in the list, and callers go on with those.
  for (size_t p = from; p < to;) {
    if (to - p < 8) return false;
    uint64_t size = be32(b, p);
    size_t head = 8;
    // A size field of 1 means that the real size is a 64-bit number after the type, which makes
    // the header 16 bytes long.
    if (size == 1) {
      if (to - p < 16) return false;
      size = be64(b, p + 8);
      head = 16;
    } else if (size == 0) {
      // A size of 0 means that the atom runs to the end of the enclosing range.
      size = to - p;
    }
    // The size counts the header too, so a smaller one is malformed, and refusing it ensures that
    // p moves forward. Comparing with to - p rather than adding to p keeps a huge 64-bit size from
    // wrapping round.
    if (size < head || size > to - p) return false;
    out->push_back({std::string(reinterpret_cast<const char*>(&b[p + 4]), 4), p, p + head, size_t(p + size)});
    p += size_t(size);
  }
  return true;
}

// Gives the first match. The pointer leads into the list, so it holds only until that list is
// changed or destroyed.
const child* find(const std::vector<child>& list, const char* type) {
  for (const auto& c : list)
    if (c.type == type) return &c;
  return nullptr;
}

}  // namespace

std::string report::text() const {
  std::string s;
  for (const auto& a : atoms) s += "'" + a.type + "' @" + std::to_string(a.offset) + "+" + std::to_string(a.size) + " ";
  for (const auto& f : faults) s += "\n  fault: " + f;
  return s;
}

report walk(const std::string& path) {
  report r;
  std::ifstream in(path, std::ios::binary);
  bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.empty()) {
    r.faults.push_back("the file is empty or missing");
    return r;
  }
  std::vector<child> top;
  // A fault here does not end the walk: the atoms read before the break are still reported and
  // searched for a movie atom.
  if (!children(file, 0, file.size(), &top)) r.faults.push_back("a top-level atom runs past the end of the file");
  std::vector<std::pair<uint64_t, uint64_t>> data;  // mdat payloads
  // Points into top, which must not change from here on. With two movie atoms the later one is
  // used.
  const child* moov = nullptr;
  for (const auto& c : top) {
    r.atoms.push_back({c.type, (long long)c.start, (long long)(c.end - c.start)});
    if (c.type == "mdat") data.push_back({c.body, c.end});
    if (c.type == "moov") {
      if (moov) r.faults.push_back("two 'moov' atoms");
      moov = &c;
    }
  }
  if (!moov) {
    r.faults.push_back("no 'moov' atom");
    return r;
  }
  // From here on, positions in list count from the start of mv, not of the file.
  bytes mv(file.begin() + long(moov->body), file.begin() + long(moov->end));
  std::vector<child> list;
  if (!children(mv, 0, mv.size(), &list)) r.faults.push_back("an atom inside 'moov' runs past its end");
  if (const child* cmov = find(list, "cmov")) {
    r.compressed_header = true;
    std::vector<child> parts;
    children(mv, cmov->body, cmov->end, &parts);
    const child* dcom = find(parts, "dcom");
    const child* cmvd = find(parts, "cmvd");
    // Each body must hold at least the four bytes that come first in it; for cmvd these are the
    // inflated size read below.
    if (!dcom || !cmvd || dcom->end - dcom->body < 4 || cmvd->end - cmvd->body < 4) {
      r.faults.push_back("'cmov' without 'dcom' and 'cmvd'");
      return r;
    }
    // len goes in as the room available and comes back as the number of bytes really inflated,
    // hence the resize afterwards.
    uLongf len = be32(mv, cmvd->body);
    bytes out(len);
    if (uncompress(out.data(), &len, &mv[cmvd->body + 4], uLong(cmvd->end - cmvd->body - 4)) != Z_OK ||
        len < 8) {
      r.faults.push_back("the compressed movie atom does not inflate");
      return r;
    }
    out.resize(len);
    std::vector<child> inner;
    // What inflates is a complete movie atom with its own header, so it is split once more to
    // reach the body.
    if (!children(out, 0, out.size(), &inner) || !find(inner, "moov")) {
      r.faults.push_back("the inflated movie atom is not a 'moov'");
      return r;
    }
    const child* m = find(inner, "moov");
    mv = bytes(out.begin() + long(m->body), out.begin() + long(m->end));
    // The old children describe the compressed bytes that mv no longer holds, and the splitter
    // appends, so the list has to be emptied first.
    list.clear();
    if (!children(mv, 0, mv.size(), &list)) r.faults.push_back("an atom inside the inflated 'moov' runs past its end");
  }
  if (const child* mvhd = find(list, "mvhd")) {
    // These positions fit version 0, whose times are 32-bit. With another version or a short body
    // the fields keep their zeros, and no fault is added.
    if (mvhd->end - mvhd->body >= 100 && mv[mvhd->body] == 0) {
      r.movie_scale = be32(mv, mvhd->body + 12);
      r.movie_duration = be32(mv, mvhd->body + 16);
      r.poster_time = be32(mv, mvhd->body + 72);
    }
  } else {
    r.faults.push_back("no 'mvhd'");
  }
  if (const child* udta = find(list, "udta"))
    r.movie_user_data = atoms_in(bytes(mv.begin() + long(udta->body), mv.begin() + long(udta->end)));
  // The range must fit within a single mdat. Ends are exclusive: with data at [100, 200), 50 bytes
  // at 150 pass and 51 do not.
  auto inside = [&](uint64_t at, uint64_t len) {
    for (auto& d : data)
      if (at >= d.first && at + len <= d.second) return true;
    return false;
  };
  for (const auto& trak : list) {
    if (trak.type != "trak") continue;
    ++r.tracks;
    r.track_list.emplace_back();
    // The reference stays good for this pass only, since adding the next track may move the
    // vector's elements.
    track& info = r.track_list.back();
    std::vector<child> t, md, mi, st;
    children(mv, trak.body, trak.end, &t);
    // 84 bytes reach just past the height, the last field read here. Layer is the upper half of
    // its word, and width and height are 16.16 fixed point: 0x01400000 gives 320.
    if (const child* tkhd = find(t, "tkhd"); tkhd && tkhd->end - tkhd->body >= 84 && mv[tkhd->body] == 0) {
      info.id = be32(mv, tkhd->body + 12);
      info.layer = int16_t(be32(mv, tkhd->body + 32) >> 16);
      info.width = be32(mv, tkhd->body + 76) / 65536.0;
      info.height = be32(mv, tkhd->body + 80) / 65536.0;
    }
    if (const child* tref = find(t, "tref")) {
      std::vector<child> refs;
      children(mv, tref->body, tref->end, &refs);
      // Each child's type is the kind of reference and its body a row of 4-byte track ids, so one
      // child can add several pairs.
      for (const child& c : refs)
        for (size_t k = c.body; k + 4 <= c.end; k += 4) info.references.push_back({c.type, be32(mv, k)});
    }
    if (const child* imap = find(t, "imap")) info.input_map.assign(mv.begin() + long(imap->body), mv.begin() + long(imap->end));
    if (const child* udta = find(t, "udta")) {
      info.user_data = atoms_in(bytes(mv.begin() + long(udta->body), mv.begin() + long(udta->end)));
      for (const auto& [type, body] : info.user_data)
        if (type == "name") info.name.assign(body.begin(), body.end());
      while (!info.name.empty() && info.name.back() == 0) info.name.pop_back();
    }
    if (const child* edts = find(t, "edts")) {
      std::vector<child> e;
      children(mv, edts->body, edts->end, &e);
      if (const child* elst = find(e, "elst"); elst && mv[elst->body] == 0) {
        // Entries are 12 bytes: duration, media time, rate. A negative media time marks an empty
        // edit, so durations add up until the first real one. Entries (600, -1) and (3000, 0) give
        // a start of 600.
        int64_t at = 0;
        for (uint32_t k = 0, n = be32(mv, elst->body + 4); k < n && elst->body + 8 + 12 * (k + 1) <= elst->end; ++k) {
          const int32_t media_time = int32_t(be32(mv, elst->body + 12 + 12 * k));
          if (media_time >= 0) break;
          at += be32(mv, elst->body + 8 + 12 * k);
        }
        info.first_edit_start = at;
      }
    }
    const child* mdia = find(t, "mdia");
    // A track without this or a later container keeps what was read so far and is still counted,
    // with no fault added.
    if (!mdia) continue;
    children(mv, mdia->body, mdia->end, &md);
    if (const child* mdhd = find(md, "mdhd"); mdhd && mv[mdhd->body] == 0) {
      info.media_scale = be32(mv, mdhd->body + 12);
      info.media_duration = be32(mv, mdhd->body + 16);
    }
    if (const child* hdlr = find(md, "hdlr"); hdlr && hdlr->end - hdlr->body >= 12)
      info.handler.assign(reinterpret_cast<const char*>(&mv[hdlr->body + 8]), 4);
    const child* minf = find(md, "minf");
    if (!minf) continue;
    children(mv, minf->body, minf->end, &mi);
    if (const child* vmhd = find(mi, "vmhd"); vmhd && vmhd->end - vmhd->body >= 6)
      info.graphics_mode = int(be32(mv, vmhd->body + 4) >> 16);
    if (const child* gmhd = find(mi, "gmhd")) {
      std::vector<child> g;
      children(mv, gmhd->body, gmhd->end, &g);
      if (const child* gmin = find(g, "gmin"); gmin && gmin->end - gmin->body >= 6)
        info.graphics_mode = int(be32(mv, gmin->body + 4) >> 16);
    }
    const child* stbl = find(mi, "stbl");
    if (!stbl) continue;
    children(mv, stbl->body, stbl->end, &st);
    if (const child* stsd = find(st, "stsd"); stsd && stsd->end - stsd->body >= 24) {
      // The first description starts after the version and the entry count. Its stated length is
      // cut to the atom's end; an 86-byte entry leaves 70 bytes of description after its 16-byte
      // header.
      const size_t e = stsd->body + 8;
      const size_t len = std::min<size_t>(be32(mv, e), stsd->end - e);
      info.format.assign(reinterpret_cast<const char*>(&mv[e + 4]), 4);
      if (len > 16) info.description.assign(mv.begin() + long(e + 16), mv.begin() + long(e + len));
    }
    const child* stsc = find(st, "stsc");
    const child* stsz = find(st, "stsz");
    const child* stco = find(st, "stco");
    const child* co64 = find(st, "co64");
    // Chunks can be placed only when all three tables are there; otherwise the track adds none to
    // the count.
    if (!stsc || !stsz || (!stco && !co64)) continue;
    std::vector<uint64_t> offsets;
    const child* co = stco ? stco : co64;
    uint32_t n = be32(mv, co->body + 4);
    for (uint32_t i = 0; i < n; ++i)
      offsets.push_back(stco ? be32(mv, co->body + 8 + 4 * i) : be64(mv, co->body + 8 + 8 * i));
    // A nonzero first value is the size of every sample, and no list of sizes follows it.
    uint32_t fixed = be32(mv, stsz->body + 4), count = be32(mv, stsz->body + 8);
    info.fixed_sample_size = fixed;
    uint32_t entries = be32(mv, stsc->body + 4);
    // The 0-based index of the current chunk's first sample, carried on from chunk to chunk across
    // the entries.
    size_t sample = 0;
    for (uint32_t e = 0; e < entries; ++e) {
      uint32_t first = be32(mv, stsc->body + 8 + 12 * e), per = be32(mv, stsc->body + 12 + 12 * e);
      // An entry holds from its first chunk up to the next entry's, and the last one through chunk
      // n. With entries (1, 3) and (4, 2) and five chunks, chunks 1 to 3 hold three samples and 4
      // and 5 hold two, so they begin at samples 0, 3, 6, 9 and 11.
      uint32_t next = e + 1 < entries ? be32(mv, stsc->body + 8 + 12 * (e + 1)) : n + 1;
      for (uint32_t c = first; c < next && c <= n; ++c) {
        // Chunk numbers in the table start at 1, the offsets vector at 0.
        info.chunk_list.push_back({offsets[c - 1], uint64_t(sample), per});
        uint64_t len = 0;
        // Sizes are known per sample only when the table lists them (sound samples
        // of a fixed size count frames, not bytes).
        if (fixed != 0 && info.handler != "soun")
          for (uint32_t k = 0; k < per && sample + k < count; ++k) {
            info.sample_offsets.push_back(offsets[c - 1] + uint64_t(k) * fixed);
            info.sample_sizes.push_back(fixed);
          }
        if (fixed == 0)
          for (uint32_t k = 0; k < per && sample + k < count; ++k) {
            const uint32_t one = be32(mv, stsz->body + 12 + 4 * (sample + k));
            // Samples lie back to back in a chunk, so each one starts where the sizes before it
            // end.
            info.sample_offsets.push_back(offsets[c - 1] + len);
            info.sample_sizes.push_back(one);
            len += one;
          }
        sample += per;
        ++r.chunks;
        // len is summed only from listed sizes. With one fixed size it stays 0, and the test then
        // covers just the chunk's first byte.
        if (!inside(offsets[c - 1], len ? len : 1))
          r.faults.push_back("track " + std::to_string(r.tracks) + " chunk " + std::to_string(c) + " at " +
                             std::to_string(offsets[c - 1]) + "+" + std::to_string(len) + " lies outside 'mdat'");
      }
    }
  }
  return r;
}

// Bodies are copied, so the result outlives b. If an atom runs past the end, the ones before it
// are still returned.
std::vector<std::pair<std::string, std::vector<uint8_t>>> atoms_in(const std::vector<uint8_t>& b) {
  std::vector<child> list;
  children(b, 0, b.size(), &list);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  for (const child& c : list) out.push_back({c.type, bytes(b.begin() + long(c.body), b.begin() + long(c.end))});
  return out;
}

std::vector<uint8_t> sample_bytes(const std::string& path, const track& t, size_t n) {
  // Also the result for sound of a fixed sample size, for which the walk lists no offsets.
  if (n >= t.sample_offsets.size()) return {};
  std::ifstream in(path, std::ios::binary);
  in.seekg(std::streamoff(t.sample_offsets[n]));
  std::vector<uint8_t> out(t.sample_sizes[n]);
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  // A read that stops short gives an empty vector, not a partly filled one.
  if (!in) return {};
  return out;
}

// The null output decodes without writing a file, and 2>&1 brings the error text into the result.
// maps goes in unquoted so that the shell splits it into separate options.
std::string decode_problems(const std::string& path, const std::string& maps) {
  std::string out;
  int rc = test_env::run("ffmpeg -nostdin -v error -i " + test_env::shell_quote(path) + " " + maps + " -f null - 2>&1",
                         &out);
  if (rc != 0 && out.empty()) return "ffmpeg failed";
  return rc != 0 ? "ffmpeg failed: " + out : out;
}

long decoded_video_frames(const std::string& path) {
  // The output options strip section wrappers and keys, leaving a bare number for atol.
  std::string out;
  if (test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of default=nw=1:nk=1 " + test_env::shell_quote(path), &out) != 0 || out.empty())
    return -1;
  return std::atol(out.c_str());
}

std::vector<double> video_figures(const std::string& path, const std::string& entry) {
  std::string out;
  test_env::run("ffprobe -v error -select_streams v:0 -show_entries " + entry + " -of csv=p=0 " +
                    test_env::shell_quote(path),
                &out);
  std::vector<double> v;
  std::istringstream in(out);
  // Lines without a figure are skipped, so the result can be shorter than the number of packets or
  // frames. A run that prints nothing gives an empty vector.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "N/A") v.push_back(std::atof(line.c_str()));
  return v;
}

}  // namespace atom_walk

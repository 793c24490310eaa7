// Writing the movie model as big-endian atoms.
#include "platform/quicktime/movie_write.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <zlib.h>

#include "platform/bytes.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

// Turns a movie record into the bytes of one 'moov' atom in memory, optionally packed with zlib.
// atoms_build_moov checks the runs' description indexes, writes the movie header and passes each
// track to put_track, which nests the media atoms and has put_stbl derive the sample tables from
// the runs. They all append to one atom_out: begin reserves a size field and returns its position,
// end fills it in once the contents are there. So each begin needs its end, inner atoms closed
// before outer ones.
class atom_out {
 public:
  std::vector<uint8_t> buf;
  // The result is an offset, not a pointer, because the buffer may move as it grows. The zero size
  // stands until end replaces it.
  size_t begin(OSType type) {
    size_t at = buf.size();
    u32(0);
    u32(type);
    return at;
  }
  // The size counts the 8-byte header too: an atom begun at 100 with 12 bytes of contents leaves
  // the buffer at 120 and gets size 20.
  void end(size_t at) { bytes_put_u32be(buf.data() + at, uint32_t(buf.size() - at)); }
  void u8(uint8_t v) { buf.push_back(v); }
  void u16(uint16_t v) {
    size_t at = grow(2);
    bytes_put_u16be(buf.data() + at, v);
  }
  void u32(uint32_t v) {
    size_t at = grow(4);
    bytes_put_u32be(buf.data() + at, v);
  }
  void u64(uint64_t v) {
    size_t at = grow(8);
    bytes_put_u64be(buf.data() + at, v);
  }
  void raw(const void* p, size_t n) {
    size_t at = grow(n);
    if (n) std::memcpy(buf.data() + at, p, n);
  }
  void zeros(size_t n) { buf.resize(buf.size() + n, 0); }
  void matrix(const MatrixRecord& m) {
    for (auto& row : m.matrix)
      for (Fixed v : row) u32(uint32_t(v));
  }

 private:
  // Callers must take buf.data() after this returns, since the resize can reallocate and leave an
  // earlier pointer dangling.
  size_t grow(size_t n) {
    size_t at = buf.size();
    buf.resize(at + n);
    return at;
  }
};

// Decides between 32-bit and 64-bit fields: 4294967295 still fits, 4294967296 does not. A negative
// value does not fit either and so selects the wide form.
bool fits32(int64_t v) { return v >= 0 && v <= int64_t(UINT32_MAX); }

// A minimal alias record: the leaf at offset 50 and the POSIX path as tag 18.
std::vector<uint8_t> alias_record(const std::string& path) {
  std::vector<uint8_t> a(150, 0);
  bytes_put_u16be(a.data() + 6, 2);  // version
  std::string leaf = fspath_leaf(path);
  // The name is a length byte and at most 63 bytes, so it ends by offset 113, inside the 150 bytes
  // laid out above.
  size_t n = std::min<size_t>(leaf.size(), 63);
  a[50] = uint8_t(n);
  std::memcpy(a.data() + 51, leaf.data(), n);
  size_t plen = std::min<size_t>(path.size(), 0xffff);
  a.resize(a.size() + 4);
  bytes_put_u16be(a.data() + 150, 18);
  bytes_put_u16be(a.data() + 152, uint16_t(plen));
  a.insert(a.end(), path.begin(), path.begin() + ptrdiff_t(plen));
  // Tag data is padded to an even length, while the stored length stays the unpadded one: a 9-byte
  // path is recorded as 9 and takes 10 bytes.
  if (plen & 1) a.push_back(0);
  // A tag of -1 with length 0 ends the tag list.
  a.push_back(0xff);
  a.push_back(0xff);
  a.push_back(0);
  a.push_back(0);
  // The record's own size can only be set now that the path is in: an 8-byte path gives 150 + 4 +
  // 8 + 4 = 166.
  bytes_put_u16be(a.data() + 4, uint16_t(std::min<size_t>(a.size(), 0xffff)));
  return a;
}

// A native description as its big-endian 'stsd' entry.
void put_description(atom_out& o, OSType media_type, Handle h, uint16_t dref) {
  size_t n = size_t(GetHandleSize(h));
  const auto* sd = reinterpret_cast<const SampleDescription*>(*h);
  size_t at = o.begin(sd->dataFormat);
  o.zeros(6);
  o.u16(dref);
  size_t fixed = sizeof(SampleDescription);
  if (media_type == VideoMediaType && n >= sizeof(ImageDescription)) {
    ImageDescription d;
    std::memcpy(&d, *h, sizeof d);
    o.u16(uint16_t(d.version));
    o.u16(uint16_t(d.revisionLevel));
    o.u32(d.vendor);
    o.u32(d.temporalQuality);
    o.u32(d.spatialQuality);
    o.u16(uint16_t(d.width));
    o.u16(uint16_t(d.height));
    o.u32(uint32_t(d.hRes));
    o.u32(uint32_t(d.vRes));
    o.u32(uint32_t(d.dataSize));
    o.u16(uint16_t(d.frameCount));
    o.raw(d.name, 32);
    o.u16(uint16_t(d.depth));
    o.u16(uint16_t(d.clutID));
    fixed = sizeof d;
  } else if (media_type == SoundMediaType && n >= sizeof(SoundDescription)) {
    SoundDescriptionV1 v{};
    std::memcpy(&v, *h, std::min(n, sizeof v));
    // Version 1 is written only if the handle really holds the four extra fields. A shorter one
    // goes out as version 0, with its surplus bytes copied below.
    bool v1 = v.desc.version == 1 && n >= sizeof(SoundDescriptionV1);
    o.u16(v1 ? 1 : 0);
    o.u16(uint16_t(v.desc.revlevel));
    o.u32(v.desc.vendor);
    o.u16(uint16_t(v.desc.numChannels));
    o.u16(uint16_t(v.desc.sampleSize));
    o.u16(uint16_t(v.desc.compressionID));
    o.u16(uint16_t(v.desc.packetSize));
    o.u32(v.desc.sampleRate);
    fixed = sizeof(SoundDescription);
    if (v1) {
      o.u32(v.samplesPerPacket);
      o.u32(v.bytesPerPacket);
      o.u32(v.bytesPerFrame);
      o.u32(v.bytesPerSample);
      fixed = sizeof(SoundDescriptionV1);
    }
  }
  // Extensions after the fixed part are copied byte for byte, with no change of byte order.
  if (n > fixed) o.raw(*h + fixed, n - fixed);
  o.end(at);
}

// One run of the media becomes one chunk. `samples` counts sound frames, not packets, when
// put_stbl uses its frame table.
struct chunk {
  int64_t offset;
  uint32_t samples;
  uint32_t desc;  // written index
};

// `desc_order` lists the (description, data reference) pairs in written order and `desc_map` gives
// their 1-based positions. Every run's pair must be in the map, or at() throws.
void put_stbl(atom_out& o, Media m, const std::map<std::pair<uint16_t, uint16_t>, uint32_t>& desc_map,
              const std::vector<std::pair<uint16_t, uint16_t>>& desc_order) {
  size_t stbl = o.begin(FOUR_CC("stbl"));
  size_t a = o.begin(FOUR_CC("stsd"));
  o.u32(0);
  o.u32(uint32_t(desc_order.size()));
  for (auto [di, dr] : desc_order) put_description(o, m->type, m->descriptions[di - 1], dr);
  o.end(a);

  uint32_t fpp = 0, bpp = 0;
  bool frames_table = m->type == SoundMediaType && !m->descriptions.empty() &&
                      desc_is_sound_fixed_geometry(m->descriptions[0], &fpp, &bpp);
  std::vector<chunk> chunks;
  std::vector<std::pair<uint32_t, uint32_t>> stts, ctts;  // (count, value)
  std::vector<uint32_t> sizes, sync;
  bool any_comp = false, all_sync = true;
  uint64_t total = 0;
  // Extends the last entry when the value repeats: (10, 100) then 5 more of 100 gives (15, 100). A
  // count that would pass 32 bits starts a new entry instead of wrapping.
  auto add_rle = [](std::vector<std::pair<uint32_t, uint32_t>>& v, uint32_t count, uint32_t value) {
    if (!v.empty() && v.back().second == value && v.back().first <= UINT32_MAX - count) v.back().first += count;
    else v.push_back({count, value});
  };
  for (const sample_run& r : m->runs) {
    uint32_t di = desc_map.at({r.desc_index, r.data_ref});
    // With a frame table, a run of 4 packets lasting 1024 units each counts as 4096 samples.
    uint32_t in_chunk = frames_table ? r.count * r.duration : r.count;
    bool joins = !chunks.empty() && chunks.back().desc == di &&
                 chunks.back().offset + 0 == chunks.back().offset;  // placeholder, refined below
    (void)joins;
    chunks.push_back({r.offset, in_chunk, di});
    // Each frame is one sample of duration 1, so no sizes, sync numbers or display offsets are
    // gathered, and 'ctts' and 'stss' are left out below.
    if (frames_table) {
      add_rle(stts, in_chunk, 1);
      total += in_chunk;
      continue;
    }
    add_rle(stts, r.count, r.duration);
    add_rle(ctts, r.count, uint32_t(r.comp_offset));
    any_comp = any_comp || r.comp_offset != 0;
    for (uint32_t k = 0; k < r.count; ++k) {
      sizes.push_back(r.size);
      // Sync samples are numbered from 1 across the whole media. After 30 earlier samples a run's
      // first is 31, which is why `total` grows only after this loop.
      if (r.sync) sync.push_back(uint32_t(total + k + 1));
    }
    all_sync = all_sync && r.sync;
    total += r.count;
  }
  a = o.begin(FOUR_CC("stts"));
  o.u32(0);
  o.u32(uint32_t(stts.size()));
  for (auto [c, v] : stts) o.u32(c), o.u32(v);
  o.end(a);
  // Left out when every offset is zero. Once one is not, the table still covers all samples,
  // because zero offsets were recorded too.
  if (any_comp) {
    a = o.begin(FOUR_CC("ctts"));
    o.u32(0);
    o.u32(uint32_t(ctts.size()));
    for (auto [c, v] : ctts) o.u32(c), o.u32(v);
    o.end(a);
  }
  // A missing 'stss' means every sample is a sync sample, whereas an empty one means none is, so
  // the table is written even if `sync` is empty.
  if (!all_sync) {
    a = o.begin(FOUR_CC("stss"));
    o.u32(0);
    o.u32(uint32_t(sync.size()));
    for (uint32_t s : sync) o.u32(s);
    o.end(a);
  }
  a = o.begin(FOUR_CC("stsc"));
  o.u32(0);
  // The number of entries is known only after the loop, so its place is kept and filled in
  // afterwards.
  size_t count_at = o.buf.size();
  o.u32(0);
  uint32_t entries = 0, prev_n = 0, prev_d = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    // An entry holds until the next one starts. Chunks of 10, 10 and 4 samples with description 1
    // give (1, 10, 1) and (3, 4, 1).
    if (i == 0 || chunks[i].samples != prev_n || chunks[i].desc != prev_d) {
      o.u32(uint32_t(i + 1));
      o.u32(chunks[i].samples);
      o.u32(chunks[i].desc);
      prev_n = chunks[i].samples;
      prev_d = chunks[i].desc;
      ++entries;
    }
  }
  bytes_put_u32be(o.buf.data() + count_at, entries);
  o.end(a);
  a = o.begin(FOUR_CC("stsz"));
  o.u32(0);
  bool same = frames_table || std::all_of(sizes.begin(), sizes.end(), [&](uint32_t s) { return s == sizes[0]; });
  o.u32(frames_table ? 1 : same && !sizes.empty() ? sizes[0] : 0);
  o.u32(uint32_t(total));
  if (!same)
    for (uint32_t s : sizes) o.u32(s);
  o.end(a);
  // Offsets in one table share a width, so a single chunk past 32 bits moves them all to 'co64'.
  bool wide = std::any_of(chunks.begin(), chunks.end(), [](const chunk& c) { return !fits32(c.offset); });
  a = o.begin(wide ? FOUR_CC("co64") : FOUR_CC("stco"));
  o.u32(0);
  o.u32(uint32_t(chunks.size()));
  for (const chunk& c : chunks) {
    if (wide) o.u64(uint64_t(c.offset));
    else o.u32(uint32_t(c.offset));
  }
  o.end(a);
  o.end(stbl);
}

void put_udta(atom_out& o, const UserDataRecord& ud) {
  if (ud.items.empty()) return;
  size_t a = o.begin(FOUR_CC("udta"));
  for (const user_data_item& it : ud.items) {
    size_t b = o.begin(it.type);
    o.raw(it.data.data(), it.data.size());
    o.end(b);
  }
  o.u32(0);
  o.end(a);
}

void put_hdlr(atom_out& o, OSType comp, OSType sub, const std::string& name) {
  size_t a = o.begin(FOUR_CC("hdlr"));
  o.u32(0);
  o.u32(comp);
  o.u32(sub);
  o.u32(FOUR_CC("appl"));
  o.u32(0);
  o.u32(0);
  size_t n = std::min<size_t>(name.size(), 255);
  o.u8(uint8_t(n));
  o.raw(name.data(), n);
  o.end(a);
}

// `target` is the path data references are compared with to tell which point into the movie's own
// file. A track without media gets its header, edits and user data but no 'mdia'.
void put_track(atom_out& o, Movie mv, Track t, const std::string& target) {
  Media m = t->media.get();
  size_t trak = o.begin(FOUR_CC("trak"));
  int64_t dur = track_duration64(t);
  bool v1 = !fits32(dur);
  size_t a = o.begin(FOUR_CC("tkhd"));
  o.u8(v1 ? 1 : 0);
  // An enabled track used in the movie but not in preview or poster gets 1 + 2 = 3. The flags fill
  // the 24 bits after the version byte.
  uint32_t flags = (t->enabled ? 1 : 0) | (t->in_movie ? 2 : 0) | (t->in_preview ? 4 : 0) | (t->in_poster ? 8 : 0);
  o.u8(uint8_t(flags >> 16));
  o.u16(uint16_t(flags));
  if (v1) o.u64(0), o.u64(0), o.u32(uint32_t(t->id)), o.u32(0), o.u64(uint64_t(dur));
  else o.u32(0), o.u32(0), o.u32(uint32_t(t->id)), o.u32(0), o.u32(uint32_t(dur));
  o.zeros(8);
  o.u16(uint16_t(t->layer));
  o.u16(uint16_t(t->alt_group));
  o.u16(uint16_t(t->volume));
  o.u16(0);
  o.matrix(t->matrix);
  o.u32(uint32_t(t->width));
  o.u32(uint32_t(t->height));
  o.end(a);
  if (!t->edits.empty()) {
    size_t e = o.begin(FOUR_CC("edts"));
    // One large edit widens the whole list. Media time is signed, so its limit is INT32_MAX, and
    // the -1 of an empty edit fits the narrow form.
    bool wide = std::any_of(t->edits.begin(), t->edits.end(),
                            [](const track_edit& x) { return !fits32(x.duration) || x.media_time > INT32_MAX; });
    a = o.begin(FOUR_CC("elst"));
    o.u32(wide ? 0x01000000u : 0);
    o.u32(uint32_t(t->edits.size()));
    for (const track_edit& x : t->edits) {
      if (wide) o.u64(uint64_t(x.duration)), o.u64(uint64_t(x.media_time));
      else o.u32(uint32_t(x.duration)), o.u32(uint32_t(int32_t(x.media_time)));
      o.u32(uint32_t(x.rate));
    }
    o.end(a);
    o.end(e);
  }
  // Copied without begin and end, so these bytes must already be complete atoms with their
  // headers.
  o.raw(t->extra_atoms.data(), t->extra_atoms.size());
  if (m) {
    size_t mdia = o.begin(FOUR_CC("mdia"));
    bool mv1 = !fits32(m->duration);
    a = o.begin(FOUR_CC("mdhd"));
    o.u32(mv1 ? 0x01000000u : 0);
    if (mv1) o.u64(0), o.u64(0), o.u32(uint32_t(m->time_scale)), o.u64(uint64_t(m->duration));
    else o.u32(0), o.u32(0), o.u32(uint32_t(m->time_scale)), o.u32(uint32_t(m->duration));
    o.u16(uint16_t(m->language));
    o.u16(uint16_t(m->quality));
    o.end(a);
    put_hdlr(o, FOUR_CC("mhlr"), m->type, m->handler_name.empty() ? "Brixel Media Handler" : m->handler_name);
    size_t minf = o.begin(FOUR_CC("minf"));
    if (m->type == VideoMediaType) {
      a = o.begin(FOUR_CC("vmhd"));
      o.u32(1);
      o.u16(uint16_t(m->graphics_mode));
      o.u16(m->op_color[0]), o.u16(m->op_color[1]), o.u16(m->op_color[2]);
      o.end(a);
    } else if (m->type == SoundMediaType) {
      a = o.begin(FOUR_CC("smhd"));
      o.u32(0);
      o.u32(0);
      o.end(a);
    } else if (m->type == FOUR_CC("hint")) {
      a = o.begin(FOUR_CC("hmhd"));  // PDU sizes and bit rates are left for servers to measure
      o.u32(0);
      o.u16(0), o.u16(0);
      o.u32(0), o.u32(0), o.u32(0);
      o.end(a);
    } else {
      a = o.begin(FOUR_CC("gmhd"));
      size_t g = o.begin(FOUR_CC("gmin"));
      o.u32(0);
      o.u16(uint16_t(m->graphics_mode));
      o.u16(m->op_color[0]), o.u16(m->op_color[1]), o.u16(m->op_color[2]);
      o.u16(0), o.u16(0);
      o.end(g);
      o.end(a);
    }
    put_hdlr(o, FOUR_CC("dhlr"), FOUR_CC("alis"), "Brixel Alias Data Handler");
    size_t dinf = o.begin(FOUR_CC("dinf"));
    a = o.begin(FOUR_CC("dref"));
    o.u32(0);
    // A media with no data references still gets one entry, the self reference written after the
    // loop, so the count is at least 1.
    o.u32(uint32_t(std::max<size_t>(m->data_refs.size(), 1)));
    for (size_t i = 0; i < m->data_refs.size(); ++i) {
      std::string path = media_data_path(m, uint16_t(i + 1));
      const data_ref& d = m->data_refs[i];
      // With a target, the resolved path decides, whatever the stored flag says. Without one, the
      // flag decides.
      bool self = (!target.empty() && path == target) || (target.empty() && d.self) ||
                  (d.self && path == target);
      size_t e = o.begin(self ? FOUR_CC("alis") : d.type == FOUR_CC("url ") && path.empty() ? d.type : FOUR_CC("alis"));
      o.u32(self ? 1 : 0);
      if (!self) {
        if (!path.empty()) {
          std::vector<uint8_t> al = alias_record(path);
          o.raw(al.data(), al.size());
        } else {
          o.raw(d.raw.data(), d.raw.size());  // a reference we could not follow stays as it was
        }
      }
      o.end(e);
    }
    if (m->data_refs.empty()) {
      size_t e = o.begin(FOUR_CC("alis"));
      o.u32(1);
      o.end(e);
    }
    o.end(a);
    o.end(dinf);
    // Each (description, data reference) pair the samples use is one entry.
    std::map<std::pair<uint16_t, uint16_t>, uint32_t> desc_map;
    // An 'stsd' entry names its data reference, so one description used with two files needs two
    // entries. Runs with (1,1), (2,1), (1,1), (1,2) give entries 1, 2 and 3.
    std::vector<std::pair<uint16_t, uint16_t>> order;
    for (const sample_run& r : m->runs) {
      auto key = std::make_pair(r.desc_index, r.data_ref);
      if (!desc_map.count(key)) {
        order.push_back(key);
        desc_map[key] = uint32_t(order.size());
      }
    }
    // A media without samples keeps its descriptions, each tied to data reference 1. The map stays
    // empty, which is fine as there are no runs to look up.
    if (order.empty())
      for (size_t i = 0; i < m->descriptions.size(); ++i) order.push_back({uint16_t(i + 1), 1});
    put_stbl(o, m, desc_map, order);
    o.end(minf);
    o.end(mdia);
  }
  put_udta(o, t->user_data);
  o.end(trak);
  (void)mv;
}

}  // namespace

// `*out` is assigned only on success; every error return leaves it as it was.
OSErr atoms_build_moov(Movie mv, const std::string& target, bool compress, std::vector<uint8_t>* out) {
  if (!mv) return invalidMovie;
  // Checked before anything is written, because put_stbl indexes the descriptions with these
  // 1-based numbers directly.
  for (auto& t : mv->tracks)
    if (t->media)
      for (const sample_run& r : t->media->runs)
        if (r.desc_index < 1 || r.desc_index > t->media->descriptions.size()) return invalidSampleDescIndex;
  atom_out o;
  size_t moov = o.begin(FOUR_CC("moov"));
  int64_t dur = movie_duration64(mv);
  bool v1 = !fits32(dur);
  size_t a = o.begin(FOUR_CC("mvhd"));
  o.u32(v1 ? 0x01000000u : 0);
  if (v1) o.u64(0), o.u64(0), o.u32(uint32_t(mv->time_scale)), o.u64(uint64_t(dur));
  else o.u32(0), o.u32(0), o.u32(uint32_t(mv->time_scale)), o.u32(uint32_t(dur));
  o.u32(uint32_t(mv->preferred_rate));
  o.u16(uint16_t(mv->preferred_volume));
  o.zeros(10);
  o.matrix(mv->matrix);
  o.u32(uint32_t(mv->preview_time));
  o.u32(uint32_t(mv->preview_duration));
  o.u32(uint32_t(mv->poster_time));
  o.u32(uint32_t(mv->selection_time));
  o.u32(uint32_t(mv->selection_duration));
  o.u32(uint32_t(mv->current_time));
  o.u32(uint32_t(mv->next_track_id));
  o.end(a);
  if (!mv->color_table.empty()) {
    const size_t c = o.begin(FOUR_CC("ctab"));
    o.u32(0);  // seed
    o.u16(0x8000);
    // The table stores the last index, not the count: 256 colours are written as 255. An empty
    // table would wrap here, hence the test above.
    o.u16(uint16_t(mv->color_table.size() - 1));
    for (const auto& e : mv->color_table) {
      o.u16(e.value);
      o.u16(e.red);
      o.u16(e.green);
      o.u16(e.blue);
    }
    o.end(c);
  }
  for (auto& t : mv->tracks) put_track(o, mv, t.get(), target);
  put_udta(o, mv->user_data);
  o.end(moov);
  if (!compress) {
    *out = std::move(o.buf);
    return noErr;
  }
  // `zlen` goes in as the room available, the worst case for this input, and comes back as the
  // bytes used; only those are copied below.
  uLongf zlen = compressBound(uLong(o.buf.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, o.buf.data(), uLong(o.buf.size()), Z_BEST_COMPRESSION) != Z_OK)
    return memFullErr;
  atom_out c;
  size_t cm = c.begin(FOUR_CC("moov"));
  size_t cmov = c.begin(FOUR_CC("cmov"));
  a = c.begin(FOUR_CC("dcom"));
  c.u32(FOUR_CC("zlib"));
  c.end(a);
  a = c.begin(FOUR_CC("cmvd"));
  // The unpacked size comes before the data so that a reader knows how much room to make. What is
  // packed is the whole inner 'moov', header included.
  c.u32(uint32_t(o.buf.size()));
  c.raw(z.data(), zlen);
  c.end(a);
  c.end(cmov);
  c.end(cm);
  *out = std::move(c.buf);
  return noErr;
}

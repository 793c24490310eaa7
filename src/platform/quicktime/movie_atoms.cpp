// Reading 'moov' atoms into the movie model. Every size and count read from the
// file is checked against the bytes that hold it before it is used.
#include "platform/quicktime/movie_atoms.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/bytes.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

namespace {

// About 268 million. A constant-size 'stsz' states its count with no table behind it, so the
// atom's length cannot bound the count and this limit has to.
constexpr int64_t k_max_samples = int64_t(1) << 28;

// One atom inside a parent's payload.
struct atom {
  // A view that owns nothing: the buffer it points into must outlive it, so whatever the movie
  // keeps is copied out.
  OSType type = 0;
  const uint8_t* data = nullptr;  // payload
  size_t size = 0;                // payload bytes
};

// Walks the child atoms of a payload. A child whose size is below its header,
// runs past the parent or is 0 (anywhere but as a trailing terminator) ends the
// walk with `bad` set.
class atom_walk {
 public:
  atom_walk(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // False means either the end or damage; a caller that cares asks bad() afterwards. After damage
  // each further call also gives false.
  bool next(atom* a) {
    if (bad_ || pos_ >= n_) return false;
    size_t left = n_ - pos_;
    if (left < 8) {
      // A 32-bit zero terminator ends user data lists; anything else is damage.
      if (!(left == 4 && bytes_get_u32be(p_ + pos_) == 0)) bad_ = true;
      pos_ = n_;
      return false;
    }
    // The stated size counts the header too. A size of 1 says that the real one follows the type
    // as 64 bits, making the header 16 bytes long.
    uint64_t size = bytes_get_u32be(p_ + pos_);
    size_t header = 8;
    if (size == 1) {
      if (left < 16) return fail();
      size = bytes_get_u64be(p_ + pos_ + 8);
      header = 16;
    }
    if (size == 0 && left == 4) return false;
    // Comparing with the bytes left, without adding to the position, cannot overflow even for a
    // huge 64-bit size. The lower bound ensures that each step moves on by at least 8 bytes, so
    // the walk ends.
    if (size < header || size > left) return fail();
    a->type = bytes_get_u32be(p_ + pos_ + 4);
    a->data = p_ + pos_ + header;
    a->size = size_t(size) - header;
    pos_ += size_t(size);
    return true;
  }
  bool bad() const { return bad_; }

 private:
  bool fail() {
    bad_ = true;
    return false;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool bad_ = false;
};

// Gives the first child of that type and stops there, so damage behind it goes unseen. `bad` is
// set when the walk broke before a match and is not cleared otherwise, so callers start it at
// false.
bool find_child(const atom& parent, OSType type, atom* out, bool* bad = nullptr) {
  atom_walk w(parent.data, parent.size);
  atom a;
  while (w.next(&a))
    if (a.type == type) {
      *out = a;
      return true;
    }
  if (bad && w.bad()) *bad = true;
  return false;
}

// Takes the values row by row in file order; whether they were all there is left to the caller's
// check of the reader.
void read_matrix(bytes_reader& r, MatrixRecord* m) {
  for (auto& row : m->matrix)
    for (Fixed& v : row) v = Fixed(r.u32be());
}

// The file's times are unsigned 32-bit and the model's are signed: 0xFFFFFFFF becomes 2147483647
// instead of turning negative.
int32_t clamp32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); }

struct parse_ctx {
  std::string self_path;
  // The movie file's folder, against which alias_target and url_target resolve names that are not
  // full paths.
  std::string folder;
};

// ---- sample descriptions ----

// Converts one big-endian 'stsd' entry (whole, header included) into a native handle.
OSErr description_from_atom(OSType media_type, const uint8_t* e, size_t n, Handle* out) {
  bytes_reader r(e, n);
  // The common part takes 16 bytes: size and format of 4 each, 6 reserved, and a 2-byte data
  // reference index.
  if (n < 16) return invalidSampleDescription;
  uint32_t size = r.u32be();
  OSType fmt = r.u32be();
  r.skip(6);
  uint16_t dref = r.u16be();
  (void)size;
  std::vector<uint8_t> native;
  auto put_common = [&](size_t fixed) {
    native.assign(fixed, 0);
    auto* sd = reinterpret_cast<SampleDescription*>(native.data());
    sd->dataFormat = fmt;
    sd->dataRefIndex = int16_t(dref);
  };
  // Where the extension atoms begin in the file's entry. It is kept apart from the size of the
  // native structure because the two differ for version 2 sound.
  size_t tail_from = 16;
  if (media_type == VideoMediaType) {
    if (n < sizeof(ImageDescription)) return badImageDescription;
    put_common(sizeof(ImageDescription));
    ImageDescription id{};
    // Brings over the format and reference index that put_common stored; without this the copy of
    // the whole structure back into `native` would wipe them.
    std::memcpy(&id, native.data(), sizeof(SampleDescription));
    id.version = int16_t(r.u16be());
    id.revisionLevel = int16_t(r.u16be());
    id.vendor = r.u32be();
    id.temporalQuality = r.u32be();
    id.spatialQuality = r.u32be();
    id.width = int16_t(r.u16be());
    id.height = int16_t(r.u16be());
    // Decoders make their frames at this size.
    if (qd_picture_too_large(uint16_t(id.width), uint16_t(id.height))) return invalidRect;
    id.hRes = Fixed(r.u32be());
    id.vRes = Fixed(r.u32be());
    id.dataSize = int32_t(r.u32be());
    id.frameCount = int16_t(r.u16be());
    r.bytes(id.name, 32);
    // The name is length-prefixed in a 32-byte field, so a larger length byte would send later
    // readers past its end.
    if (id.name[0] > 31) id.name[0] = 31;
    id.depth = int16_t(r.u16be());
    id.clutID = int16_t(r.u16be());
    std::memcpy(native.data(), &id, sizeof id);
    tail_from = sizeof(ImageDescription);
  } else if (media_type == SoundMediaType) {
    if (n < sizeof(SoundDescription)) return invalidSampleDescription;
    // The version 1 structure begins with the plain one, so it is filled for every version and
    // just its first `fixed` bytes are copied out.
    SoundDescriptionV1 v{};
    v.desc.dataFormat = fmt;
    v.desc.dataRefIndex = int16_t(dref);
    int16_t version = int16_t(r.u16be());
    v.desc.revlevel = int16_t(r.u16be());
    v.desc.vendor = r.u32be();
    v.desc.numChannels = int16_t(r.u16be());
    v.desc.sampleSize = int16_t(r.u16be());
    v.desc.compressionID = int16_t(r.u16be());
    v.desc.packetSize = int16_t(r.u16be());
    v.desc.sampleRate = r.u32be();
    tail_from = sizeof(SoundDescription);
    size_t fixed = sizeof(SoundDescription);
    if (version == 1) {
      if (n < sizeof(SoundDescriptionV1)) return invalidSampleDescription;
      v.samplesPerPacket = r.u32be();
      v.bytesPerPacket = r.u32be();
      v.bytesPerFrame = r.u32be();
      v.bytesPerSample = r.u32be();
      tail_from = fixed = sizeof(SoundDescriptionV1);
    } else if (version == 2) {
      // Version 2 keeps its numbers in a wider layout; memory holds version 1.
      if (n < 72) return invalidSampleDescription;
      // The reader stands at byte 36 here. The fields from this skip to the frames per packet take
      // 36 more, which gives the 72 bytes required above.
      r.skip(4);
      uint64_t bits = r.u64be();
      double rate;
      std::memcpy(&rate, &bits, sizeof rate);
      uint32_t channels = r.u32be();
      r.skip(4);
      uint32_t bits_per_ch = r.u32be();
      uint32_t lpcm_flags = r.u32be();
      uint32_t bytes_per_packet = r.u32be();
      uint32_t frames_per_packet = r.u32be();
      // Written as a negated range so that a NaN rate, which fails both comparisons, is refused
      // too.
      if (!(rate > 0 && rate < 1e7) || channels == 0 || channels > 64) return invalidSampleDescription;
      uint32_t hz = uint32_t(rate + 0.5);
      // The rate is 16.16 fixed point: 44100 becomes 0xAC440000. Rates above 65535 do not fit and
      // are held at 0xffff0000.
      v.desc.sampleRate = hz > 0xffff ? 0xffff0000u : hz << 16;
      v.desc.numChannels = int16_t(channels);
      v.desc.sampleSize = int16_t(bits_per_ch);
      if (fmt == FOUR_CC("lpcm")) {
        // For 'lpcm' the flags carry the sample layout, which version 1 expresses through the
        // format code: 16-bit integers become 'twos' when big-endian and 'sowt' when
        // little-endian.
        bool is_float = lpcm_flags & 1, big = lpcm_flags & 2;
        if (is_float) fmt = bits_per_ch == 64 ? FOUR_CC("fl64") : FOUR_CC("fl32");
        else if (bits_per_ch == 24) fmt = FOUR_CC("in24");
        else if (bits_per_ch == 32) fmt = FOUR_CC("in32");
        else fmt = big ? FOUR_CC("twos") : FOUR_CC("sowt");
        v.desc.dataFormat = fmt;
      }
      v.samplesPerPacket = frames_per_packet;
      // Version 1 counts a packet per channel and a frame across all channels. For 16-bit stereo
      // with 4-byte packets this gives 4 bytes per frame, 2 per packet and 2 per sample.
      v.bytesPerFrame = bytes_per_packet;
      v.bytesPerPacket = channels ? bytes_per_packet / channels : 0;
      v.bytesPerSample = bits_per_ch / 8;
      fixed = sizeof(SoundDescriptionV1);
      tail_from = 72;
    }
    // The version states which structure is in memory, not what the file said: a version 2 entry
    // is marked 1 here.
    v.desc.version = fixed == sizeof(SoundDescriptionV1) ? 1 : 0;
    native.assign(fixed, 0);
    std::memcpy(native.data(), &v, fixed);
  } else {
    put_common(sizeof(SampleDescription));
  }
  // One check covers all the reads above, and it comes before the handle is made, so nothing has
  // to be freed on failure.
  if (!r.ok()) return invalidSampleDescription;
  // Extensions stay big-endian atoms after the fixed part.
  if (n > tail_from) native.insert(native.end(), e + tail_from, e + n);
  // Replaces the entry's size from the file, which no longer fits when the fixed part changed
  // length.
  reinterpret_cast<SampleDescription*>(native.data())->descSize = int32_t(native.size());
  Handle h = NewHandle(Size(native.size()));
  if (!h) return memFullErr;
  std::memcpy(*h, native.data(), native.size());
  *out = h;
  return noErr;
}

OSErr parse_stsd(Media m, const atom& a) {
  bytes_reader r(a.data, a.size);
  r.skip(4);
  uint32_t count = r.u32be();
  // An entry takes at least 16 bytes, so a larger count cannot be real; this bounds the loop
  // before it starts.
  if (!r.ok() || count > a.size / 16) return invalidSampleTable;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = r.pos();
    uint32_t sz = r.u32be();
    if (!r.ok() || sz < 16 || sz > a.size - at) return invalidSampleTable;
    Handle h;
    OSErr e = description_from_atom(m->type, a.data + at, sz, &h);
    if (e) return e;
    // The media holds each handle as soon as it is made, so an error in a later entry leaves none
    // without an owner.
    m->descriptions.push_back(h);
    // Moves by the entry's stated size, whatever its content was, so the next entry starts in the
    // right place.
    r.seek(at + sz);
  }
  return noErr;
}

// ---- data references ----

std::string alias_target(const uint8_t* p, size_t n, const parse_ctx& c) {
  // A classic alias record: the file name at offset 50 (length-prefixed), and
  // tagged extras from offset 150, of which 18 is the POSIX path.
  if (n < 150) return {};
  std::string name;
  uint8_t len = p[50];
  // A length of up to 63 stays within the 150 bytes already checked; a longer one leaves the name
  // empty.
  if (len <= 63) name.assign(reinterpret_cast<const char*>(p + 51), len);
  size_t pos = 150;
  while (pos + 4 <= n) {
    int16_t tag = int16_t(bytes_get_u16be(p + pos));
    uint16_t l = bytes_get_u16be(p + pos + 2);
    if (tag == -1 || pos + 4 + l > n) break;
    if (tag == 18 && l > 0) {
      std::string path(reinterpret_cast<const char*>(p + pos + 4), l);
      // A full path wins over the file name at once; the name is a fallback for records without
      // one.
      if (!path.empty() && path[0] == '/') return path;
    }
    // Extras are padded to an even length: one of 7 bytes takes 4 + 7 + 1 = 12.
    pos += 4 + l + (l & 1);
  }
  if (name.empty()) return {};
  return c.folder.empty() ? name : c.folder + "/" + name;
}

std::string url_target(const uint8_t* p, size_t n, const parse_ctx& c) {
  // The payload may lack its terminating zero, so the search for it stops at the payload's end.
  std::string s(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
  if (s.rfind("file://", 0) == 0) s = s.substr(7);
  if (s.empty()) return {};
  if (s[0] == '/') return s;
  if (s.find("://") != std::string::npos) return {};
  return c.folder.empty() ? s : c.folder + "/" + s;
}

OSErr parse_dref(Media m, const atom& a, const parse_ctx& c) {
  bytes_reader r(a.data, a.size);
  r.skip(4);
  uint32_t count = r.u32be();
  // 12 bytes is the least an entry can take: size, type, and a word with version and flags.
  if (!r.ok() || count > a.size / 12) return invalidDataRef;
  m->data_refs.clear();
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = r.pos();
    uint32_t sz = r.u32be();
    if (!r.ok() || sz < 12 || sz > a.size - at) return invalidDataRef;
    data_ref d;
    d.type = r.u32be();
    uint32_t flags = r.u32be() & 0xffffff;
    const uint8_t* payload = a.data + at + 12;
    size_t plen = sz - 12;
    d.raw.assign(payload, payload + plen);
    // The lowest flag bit says that the samples are in the movie file itself, so the payload is
    // not looked at for a path.
    if (flags & 1) {
      d.self = true;
    } else if (d.type == FOUR_CC("alis")) {
      d.path = alias_target(payload, plen, c);
    } else if (d.type == FOUR_CC("url ")) {
      d.path = url_target(payload, plen, c);
    }
    // A reference the reader cannot follow keeps an empty path; its samples
    // then answer couldNotResolveDataRef when read.
    m->data_refs.push_back(std::move(d));
    r.seek(at + sz);
  }
  // Sample descriptions refer to this list by number from 1, so it must not be empty: a lone self
  // reference makes index 1 valid.
  if (m->data_refs.empty()) {
    data_ref self;
    self.self = true;
    m->data_refs.push_back(self);
  }
  return noErr;
}

// ---- sample tables ----

struct table {
  // A view of big-endian entries inside the atom; the count has been checked against the atom's
  // bytes once table_of returns true.
  const uint8_t* p = nullptr;
  uint32_t count = 0;
};

// A full-atom table of `count` entries of `entry` bytes after `head` bytes.
bool table_of(const atom& a, size_t head, size_t entry, table* t) {
  if (a.size < head) return false;
  // The count is the last four bytes of the head, so `head` must be at least 4.
  uint32_t count = bytes_get_u32be(a.data + head - 4);
  // The product is formed in 64 bits: 0x20000000 entries of 8 bytes would wrap to 0 in 32 bits and
  // pass.
  if (uint64_t(count) * entry > a.size - head) return false;
  t->p = a.data + head;
  t->count = count;
  return true;
}

OSErr parse_stbl(Media m, const atom& stbl) {
  atom a;
  bool bad = false;
  // A table without sample descriptions is an empty media and no error, unless the search ended in
  // damage.
  if (!find_child(stbl, FOUR_CC("stsd"), &a, &bad)) return bad ? invalidSampleTable : noErr;
  if (OSErr e = parse_stsd(m, a)) return e;
  table stts{}, ctts{}, stsc{}, stco{}, stss{};
  bool co64 = false, have_stss = false;
  if (find_child(stbl, FOUR_CC("stts"), &a) && !table_of(a, 8, 8, &stts)) return invalidSampleTable;
  if (find_child(stbl, FOUR_CC("ctts"), &a) && !table_of(a, 8, 8, &ctts)) return invalidSampleTable;
  if (find_child(stbl, FOUR_CC("stsc"), &a) && !table_of(a, 8, 12, &stsc)) return invalidSampleTable;
  if (find_child(stbl, FOUR_CC("stss"), &a)) {
    if (!table_of(a, 8, 4, &stss)) return invalidSampleTable;
    // An absent sync table means that every sample is a key frame, while a present but empty one
    // means that none is, so the count alone cannot tell them apart.
    have_stss = true;
  }
  if (find_child(stbl, FOUR_CC("stco"), &a)) {
    if (!table_of(a, 8, 4, &stco)) return invalidSampleTable;
  } else if (find_child(stbl, FOUR_CC("co64"), &a)) {
    if (!table_of(a, 8, 8, &stco)) return invalidSampleTable;
    // Both kinds of chunk offset share the `stco` view; this flag tells the readers below to step
    // by 8 bytes instead of 4.
    co64 = true;
  }
  // Sample sizes: 'stsz' (constant or a table) or the packed 'stz2'.
  uint32_t const_size = 0, nsamples = 0;
  const uint8_t* sizes = nullptr;
  int field_bits = 32;
  if (find_child(stbl, FOUR_CC("stsz"), &a)) {
    if (a.size < 12) return invalidSampleTable;
    const_size = bytes_get_u32be(a.data + 4);
    nsamples = bytes_get_u32be(a.data + 8);
    // A nonzero constant size leaves `sizes` null, which is how the code below knows that all
    // samples are the same size.
    if (const_size == 0) {
      if (uint64_t(nsamples) * 4 > a.size - 12) return invalidSampleTable;
      sizes = a.data + 12;
    }
  } else if (find_child(stbl, FOUR_CC("stz2"), &a)) {
    if (a.size < 12) return invalidSampleTable;
    field_bits = a.data[7];
    nsamples = bytes_get_u32be(a.data + 8);
    if (field_bits != 4 && field_bits != 8 && field_bits != 16) return invalidSampleTable;
    // Rounds up to whole bytes: five 4-bit sizes are 20 bits and need 3 bytes.
    if ((uint64_t(nsamples) * field_bits + 7) / 8 > a.size - 12) return invalidSampleTable;
    sizes = a.data + 12;
  }
  // With no samples, chunks or chunk map there is nothing to place, so the media stays empty and
  // the call succeeds.
  if (nsamples == 0 || stco.count == 0 || stsc.count == 0) return noErr;
  if (nsamples > k_max_samples) return invalidSampleTable;
  if (m->descriptions.empty()) return invalidSampleDescription;
  auto size_of = [&](uint32_t i) -> uint32_t {
    if (!sizes) return const_size;
    switch (field_bits) {
      // Two sizes share a byte, the even-numbered sample in the high half.
      case 4: return (i & 1) ? (sizes[i / 2] & 0x0f) : (sizes[i / 2] >> 4);
      case 8: return sizes[i];
      case 16: return bytes_get_u16be(sizes + 2 * i);
      default: return bytes_get_u32be(sizes + 4 * i);
    }
  };
  // Cursors over the run-length tables.
  uint32_t stts_i = 0, stts_left = stts.count ? bytes_get_u32be(stts.p) : 0;
  uint32_t delta = stts.count ? bytes_get_u32be(stts.p + 4) : 1;
  uint32_t ctts_i = 0, ctts_left = ctts.count ? bytes_get_u32be(ctts.p) : 0;
  int32_t comp = ctts.count ? int32_t(bytes_get_u32be(ctts.p + 4)) : 0;
  uint32_t stss_i = 0;
  // Must be called once per sample and in order, as it uses up the run. Runs (2, 100) and (1, 50)
  // give 100, 100, 50 and then 50 for good; runs with a count of 0 are stepped over.
  auto next_delta = [&]() {
    while (stts_left == 0 && stts_i + 1 < stts.count) {
      ++stts_i;
      stts_left = bytes_get_u32be(stts.p + 8 * stts_i);
      delta = bytes_get_u32be(stts.p + 8 * stts_i + 4);
    }
    if (stts_left) --stts_left;
    return delta;  // past the table the last delta goes on
  };
  // The same cursor for composition offsets, which are signed and are 0 for every sample when the
  // table is absent.
  auto next_comp = [&]() {
    if (!ctts.count) return int32_t(0);
    while (ctts_left == 0 && ctts_i + 1 < ctts.count) {
      ++ctts_i;
      ctts_left = bytes_get_u32be(ctts.p + 8 * ctts_i);
      comp = int32_t(bytes_get_u32be(ctts.p + 8 * ctts_i + 4));
    }
    if (ctts_left) --ctts_left;
    return comp;
  };
  // The cursor moves forward only, so sample numbers must come in rising order. With entries 1 and
  // 31, asking for sample 30 moves it to 31 and answers false, and the next call answers true.
  auto is_sync = [&](uint32_t n1) {  // 1-based
    if (!have_stss) return true;
    while (stss_i < stss.count && bytes_get_u32be(stss.p + 4 * stss_i) < n1) ++stss_i;
    return stss_i < stss.count && bytes_get_u32be(stss.p + 4 * stss_i) == n1;
  };
  // Sound whose table counts PCM frames (constant size 1): one run per chunk.
  uint32_t fpp = 0, bpp = 0;
  bool frames_table = m->type == SoundMediaType && !sizes && const_size <= 1 &&
                      desc_is_sound_fixed_geometry(m->descriptions[0], &fpp, &bpp);
  uint32_t sample = 0;
  for (uint32_t ci = 0; ci < stsc.count && sample < nsamples; ++ci) {
    uint32_t first = bytes_get_u32be(stsc.p + 12 * ci);
    uint32_t per_chunk = bytes_get_u32be(stsc.p + 12 * ci + 4);
    uint32_t desc = bytes_get_u32be(stsc.p + 12 * ci + 8);
    // An entry holds from its first chunk up to the next entry's, and the last one to the end.
    // With 10 chunks and entries starting at 1 and 5, they cover chunks 1 to 4 and 5 to 10.
    uint32_t last = ci + 1 < stsc.count ? bytes_get_u32be(stsc.p + 12 * (ci + 1)) : stco.count + 1;
    // The chunk numbers must rise and stay within the offset table, which is what makes the offset
    // reads below stay in bounds.
    if (first < 1 || last <= first || last > stco.count + 1) return invalidSampleTable;
    if (desc < 1 || desc > m->descriptions.size()) return invalidSampleDescIndex;
    if (per_chunk == 0) continue;
    if (frames_table) {
      uint32_t dfpp = fpp, dbpp = bpp;
      // Descriptions may differ in frames and bytes per packet, so the geometry is asked for again
      // for the one this entry names.
      desc_is_sound_fixed_geometry(m->descriptions[desc - 1], &dfpp, &dbpp);
      uint16_t dref = uint16_t(reinterpret_cast<SampleDescription*>(*m->descriptions[desc - 1])->dataRefIndex);
      for (uint32_t chunk = first; chunk < last && sample < nsamples; ++chunk) {
        int64_t off = co64 ? int64_t(bytes_get_u64be(stco.p + 8 * (chunk - 1)))
                           : int64_t(bytes_get_u32be(stco.p + 4 * (chunk - 1)));
        // The last chunk may be stated fuller than the samples that remain.
        uint32_t frames = std::min(per_chunk, nsamples - sample);
        sample_run r;
        r.offset = off;
        // The table counts frames but a run counts packets: 6000 frames at 6 per packet make 1000.
        // A chunk shorter than one packet still gives one.
        r.count = std::max<uint32_t>(1, frames / std::max<uint32_t>(dfpp, 1));
        r.size = dbpp;
        // The duration comes from the packet's frame count, so this branch does not use the
        // duration table at all.
        r.duration = std::max<uint32_t>(dfpp, 1);
        r.desc_index = uint16_t(desc);
        // An index of 0 names no reference and is taken as the first.
        r.data_ref = dref ? dref : 1;
        m->runs.push_back(r);
        // Counted in frames, as nsamples is here, not in the packets just stored.
        sample += frames;
      }
      continue;
    }
    for (uint32_t chunk = first; chunk < last && sample < nsamples; ++chunk) {
      int64_t off = co64 ? int64_t(bytes_get_u64be(stco.p + 8 * (chunk - 1)))
                         : int64_t(bytes_get_u32be(stco.p + 4 * (chunk - 1)));
      uint16_t dref = uint16_t(reinterpret_cast<SampleDescription*>(*m->descriptions[desc - 1])->dataRefIndex);
      uint32_t k = 0;
      // Needs all three conditions: any size table, composition offset or sync table could make
      // neighbouring samples differ.
      if (!sizes && !ctts.count && !have_stss) {
        // Equal sizes: whole stretches of equal durations go in at once, so a
        // table of many small samples costs one step per chunk and delta run.
        while (k < per_chunk && sample < nsamples) {
          uint32_t d = next_delta();
          // next_delta has already taken one sample from the run, hence the 1 added back. For a
          // run of 100 and a chunk of 30 it leaves 99, n becomes 30, and taking off the other 29
          // leaves 70.
          uint32_t n = std::min({per_chunk - k, nsamples - sample, stts_left + 1});
          // Once the last run is used up its duration goes on for the rest, so the remainder of
          // the chunk goes in with one step instead of one sample at a time.
          if (stts_i + 1 >= stts.count && stts_left == 0) n = std::min(per_chunk - k, nsamples - sample);
          stts_left -= std::min(stts_left, n - 1);
          media_append_sample(m, off, const_size, d, 0, true, uint16_t(desc), dref ? dref : 1, n);
          off += int64_t(const_size) * n;
          sample += n;
          k += n;
        }
      }
      // Does nothing after the stretch loop, which ends with the chunk full or the samples used
      // up. Otherwise each cursor moves exactly once per sample here, which keeps durations,
      // offsets and sync marks in step.
      for (; k < per_chunk && sample < nsamples; ++k) {
        uint32_t sz = size_of(sample);
        uint32_t d = next_delta();
        int32_t c = next_comp();
        bool sync = is_sync(sample + 1);
        media_append_sample(m, off, sz, d, c, sync, uint16_t(desc), dref ? dref : 1);
        // Samples of a chunk lie end to end, so each offset follows from the size before it.
        off += sz;
        ++sample;
      }
    }
  }
  media_index(m);
  return noErr;
}

// ---- containers ----

void parse_udta(UserDataRecord* ud, const atom& a) {
  // Copies each item in file order. Damage just ends the list: user data is not worth refusing a
  // movie for, and the items read so far stay.
  atom_walk w(a.data, a.size);
  atom c;
  while (w.next(&c)) ud->items.push_back({c.type, std::vector<uint8_t>(c.data, c.data + c.size)});
}

OSErr parse_mdia(Track t, const atom& mdia, const parse_ctx& c) {
  auto m = std::make_unique<MediaRecord>();
  m->track = t;
  atom a;
  if (!find_child(mdia, FOUR_CC("mdhd"), &a) || a.size < 4) return invalidMedia;
  {
    bytes_reader r(a.data, a.size);
    uint8_t version = r.u8();
    r.skip(3);
    uint64_t dur;
    if (version == 1) {
      // Skips the creation and modification times, which take 8 bytes each in version 1 and 4 each
      // otherwise.
      r.skip(16);
      m->time_scale = int32_t(r.u32be());
      dur = r.u64be();
    } else {
      r.skip(8);
      m->time_scale = int32_t(r.u32be());
      dur = r.u32be();
    }
    (void)dur;
    m->language = int16_t(r.u16be());
    m->quality = int16_t(r.u16be());
    if (!r.ok()) return invalidMedia;
    // parse_trak divides by this scale, so it must not be zero.
    if (m->time_scale <= 0) m->time_scale = 600;
  }
  if (find_child(mdia, FOUR_CC("hdlr"), &a)) {
    bytes_reader r(a.data, a.size);
    r.skip(8);
    m->type = r.u32be();
    // Skips the maker, flags and mask that stand between the handler type and its name.
    r.skip(12);
    if (r.ok() && r.left()) {
      // QuickTime stores a length-prefixed name, MP4 a zero-terminated one.
      const uint8_t* p = r.here();
      size_t n = r.left();
      // A first byte equal to the length of the rest marks a length-prefixed name. So does a small
      // one from 1 to 31 that fits, as those are control codes and no text starts with them.
      if (p[0] == n - 1 || (p[0] < n && p[0] > 0 && p[0] < 0x20))
        m->handler_name.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], n - 1));
      else
        m->handler_name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    }
    if (!r.ok()) return invalidMedia;
  }
  // The type decides how parse_stsd reads its entries, so a media without one cannot go on.
  if (!m->type) return invalidMedia;
  atom minf;
  if (find_child(mdia, FOUR_CC("minf"), &minf)) {
    atom dinf, dref, stbl;
    if (find_child(minf, FOUR_CC("dinf"), &dinf) && find_child(dinf, FOUR_CC("dref"), &dref)) {
      if (OSErr e = parse_dref(m.get(), dref, c)) return e;
    }
    // Covers a media without a data reference atom; parse_dref does the same for an empty one.
    if (m->data_refs.empty()) {
      data_ref self;
      self.self = true;
      m->data_refs.push_back(self);
    }
    atom vmhd;
    // 12 bytes hold the version and flags, the graphics mode and the three colour words.
    if (find_child(minf, FOUR_CC("vmhd"), &vmhd) && vmhd.size >= 12) {
      bytes_reader r(vmhd.data, vmhd.size);
      r.skip(4);
      m->graphics_mode = int16_t(r.u16be());
      for (uint16_t& c : m->op_color) c = r.u16be();
      if (!r.ok()) m->graphics_mode = 0x40;
    }
    // The track takes the media before its samples are read, so `m` is null from here on and an
    // error in the tables frees the media together with the track.
    t->media = std::move(m);
    if (find_child(minf, FOUR_CC("stbl"), &stbl))
      if (OSErr e = parse_stbl(t->media.get(), stbl)) return e;
    return noErr;
  }
  t->media = std::move(m);
  return noErr;
}

OSErr parse_trak(Movie mv, const atom& trak, const parse_ctx& c) {
  // Owned here until the end, so each early return frees the track and its media; the movie
  // receives a track once all of it has been read.
  auto t = std::make_unique<TrackRecord>();
  t->movie = mv;
  SetIdentityMatrix(&t->matrix);
  atom a;
  bool bad = false;
  if (!find_child(trak, FOUR_CC("tkhd"), &a, &bad)) return bad ? badPublicMovieAtom : invalidTrack;
  uint64_t tk_duration = 0;
  {
    bytes_reader r(a.data, a.size);
    uint8_t version = r.u8();
    uint32_t flags = (uint32_t(r.u8()) << 16) | r.u16be();
    if (version == 1) {
      r.skip(16);
      t->id = int32_t(r.u32be());
      r.skip(4);
      tk_duration = r.u64be();
    } else {
      r.skip(8);
      t->id = int32_t(r.u32be());
      r.skip(4);
      tk_duration = r.u32be();
    }
    r.skip(8);
    t->layer = int16_t(r.u16be());
    t->alt_group = int16_t(r.u16be());
    t->volume = int16_t(r.u16be());
    r.skip(2);
    read_matrix(r, &t->matrix);
    t->width = Fixed(r.u32be());
    t->height = Fixed(r.u32be());
    if (!r.ok()) return invalidTrack;
    // The track is drawn at this size (its poster as soon as the file is added).
    if (qd_picture_too_large((int64_t(t->width) + 0xFFFF) >> 16, (int64_t(t->height) + 0xFFFF) >> 16))
      return invalidRect;
    t->enabled = flags & 1;
    t->in_movie = flags & 2;
    t->in_preview = flags & 4;
    t->in_poster = flags & 8;
  }
  atom mdia;
  if (!find_child(trak, FOUR_CC("mdia"), &mdia)) return invalidTrack;
  // Has to come before the edit list, whose durations are worked out from the media's duration and
  // time scale.
  if (OSErr e = parse_mdia(t.get(), mdia, c)) return e;
  atom edts, elst;
  if (find_child(trak, FOUR_CC("edts"), &edts) && find_child(edts, FOUR_CC("elst"), &elst)) {
    bytes_reader r(elst.data, elst.size);
    uint8_t version = r.u8();
    r.skip(3);
    uint32_t count = r.u32be();
    // Version 1 has a 64-bit duration and media time and a 32-bit rate, 20 bytes; version 0 has
    // three 32-bit fields, 12 bytes.
    size_t entry = version == 1 ? 20 : 12;
    if (!r.ok() || uint64_t(count) * entry > r.left()) return badEditList;
    for (uint32_t i = 0; i < count; ++i) {
      track_edit e;
      if (version == 1) {
        e.duration = int64_t(r.u64be());
        e.media_time = int64_t(r.u64be());
      } else {
        e.duration = r.u32be();
        // The media time is signed although the duration beside it is not: 0xFFFFFFFF means -1, an
        // empty edit, which the check below lets through.
        e.media_time = int32_t(r.u32be());
      }
      e.rate = Fixed(r.u32be());
      if (e.duration < 0 || e.media_time < -1) return badEditList;
      if (e.rate <= 0) e.rate = 0x10000;
      if (e.duration == 0 && e.media_time >= 0 && count == 1) {
        // A lone edit of no length means "the whole media" in some writers.
        e.duration = int64_t((__int128(t->media->duration - e.media_time) * mv->time_scale) /
                             t->media->time_scale);
      }
      t->edits.push_back(e);
    }
  } else if (t->media) {
    // Without an edit list the whole media plays from its start as a single edit. A media with no
    // length falls back to the track header's duration, which is already in the movie's scale.
    int64_t d = int64_t((__int128(t->media->duration) * mv->time_scale) / t->media->time_scale);
    if (d == 0 && tk_duration) d = int64_t(tk_duration);
    if (d > 0) t->edits.push_back(track_edit{d, 0, 0x10000});
  }
  atom udta;
  if (find_child(trak, FOUR_CC("udta"), &udta)) parse_udta(&t->user_data, udta);
  // Track atoms we carry through unchanged.
  atom_walk w(trak.data, trak.size);
  atom child;
  while (w.next(&child)) {
    if (child.type == FOUR_CC("tref") || child.type == FOUR_CC("load") || child.type == FOUR_CC("imap")) {
      const uint8_t* start = child.data - 8;
      t->extra_atoms.insert(t->extra_atoms.end(), start, child.data + child.size);
    }
  }
  if (w.bad()) return badPublicMovieAtom;
  movie_note_track_id(mv, t->id);
  mv->tracks.push_back(std::move(t));
  return noErr;
}

// A compressed movie names its method in 'dcom' and holds the unpacked size followed by the packed
// bytes in 'cmvd'; the result is a complete 'moov' atom.
OSErr inflate_cmov(const atom& cmov, std::vector<uint8_t>* out) {
  atom dcom, cmvd;
  if (!find_child(cmov, FOUR_CC("dcom"), &dcom) || dcom.size < 4) return badPublicMovieAtom;
  if (bytes_get_u32be(dcom.data) != FOUR_CC("zlib")) return featureUnsupported;
  if (!find_child(cmov, FOUR_CC("cmvd"), &cmvd) || cmvd.size < 4) return badPublicMovieAtom;
  uint32_t want = bytes_get_u32be(cmvd.data);
  // The size comes from the file and is allocated at once, so it is bounded first; below 8 there
  // would be no room for an atom header.
  if (want < 8 || want > k_atoms_max_moov) return badPublicMovieAtom;
  out->assign(want, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return memFullErr;
  z.next_in = const_cast<Bytef*>(cmvd.data + 4);
  z.avail_in = uInt(cmvd.size - 4);
  z.next_out = out->data();
  // The output buffer has exactly the stated size and inflate is called once, so a longer stream
  // cannot end properly and is refused below.
  z.avail_out = want;
  int r = inflate(&z, Z_FINISH);
  uLong got = z.total_out;
  inflateEnd(&z);
  // The stream must end exactly at the stated size: more output is refused
  // rather than grown into.
  if (r != Z_STREAM_END || got != want) return badPublicMovieAtom;
  return noErr;
}

OSErr parse_moov_payload(Movie mv, const atom& moov, const parse_ctx& c, int depth) {
  atom a;
  bool bad = false;
  if (find_child(moov, FOUR_CC("cmov"), &a, &bad)) {
    // An unpacked movie may not be packed again, which limits the recursion to one level.
    if (depth > 0) return badPublicMovieAtom;
    std::vector<uint8_t> plain;
    if (OSErr e = inflate_cmov(a, &plain)) return e;
    // The atoms read from here point into `plain`, which lives until the inner call has returned.
    atom_walk w(plain.data(), plain.size());
    atom inner;
    if (!w.next(&inner) || inner.type != FOUR_CC("moov")) return badPublicMovieAtom;
    return parse_moov_payload(mv, inner, c, depth + 1);
  }
  // Most movies have no 'cmov', so that search has just walked every child; damage at this level
  // is refused before any track is read.
  if (bad) return badPublicMovieAtom;
  // The header is fetched by search, ahead of the walk below, because parse_trak needs the movie's
  // time scale even if a track comes first in the file.
  if (!find_child(moov, FOUR_CC("mvhd"), &a)) return badPublicMovieAtom;
  {
    bytes_reader r(a.data, a.size);
    uint8_t version = r.u8();
    r.skip(3);
    if (version == 1) {
      r.skip(16);
      mv->time_scale = int32_t(r.u32be());
      // Held to half the 64-bit range, so that a stored value with its top bit set does not turn
      // negative.
      mv->stored_duration = int64_t(std::min<uint64_t>(r.u64be(), INT64_MAX / 2));
    } else {
      r.skip(8);
      mv->time_scale = int32_t(r.u32be());
      mv->stored_duration = r.u32be();
    }
    mv->preferred_rate = Fixed(r.u32be());
    mv->preferred_volume = int16_t(r.u16be());
    r.skip(10);
    read_matrix(r, &mv->matrix);
    mv->preview_time = clamp32(r.u32be());
    mv->preview_duration = clamp32(r.u32be());
    mv->poster_time = clamp32(r.u32be());
    mv->selection_time = clamp32(r.u32be());
    mv->selection_duration = clamp32(r.u32be());
    mv->current_time = clamp32(r.u32be());
    uint32_t next_id = r.u32be();
    if (!r.ok() && r.pos() < 100) {
      // Short headers from some writers end before the times; keep the basics.
      if (mv->time_scale <= 0) return badPublicMovieAtom;
    }
    mv->next_track_id = int32_t(std::min<uint32_t>(next_id, INT32_MAX));
    if (mv->time_scale <= 0) mv->time_scale = 600;
    // A matrix with neither scale set would draw nothing, so it is taken as not filled in.
    if (mv->matrix.matrix[0][0] == 0 && mv->matrix.matrix[1][1] == 0) SetIdentityMatrix(&mv->matrix);
  }
  atom_walk w(moov.data, moov.size);
  atom child;
  while (w.next(&child)) {
    if (child.type == FOUR_CC("trak")) {
      if (OSErr e = parse_trak(mv, child, c)) return e;
    } else if (child.type == FOUR_CC("udta")) {
      parse_udta(&mv->user_data, child);
    } else if (child.type == FOUR_CC("ctab") && child.size >= 8) {
      // Entries beyond the atom's bytes are not read; a table of more than 256 is not one.
      const size_t count = size_t(bytes_get_u16be(child.data + 6)) + 1;
      if (count <= 256 && 8 + count * 8 <= child.size)
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* e = child.data + 8 + i * 8;
          mv->color_table.push_back({bytes_get_u16be(e), bytes_get_u16be(e + 2), bytes_get_u16be(e + 4),
                                     bytes_get_u16be(e + 6)});
        }
    }
  }
  if (w.bad()) return badPublicMovieAtom;
  return noErr;
}

}  // namespace

OSErr atoms_parse_movie(const uint8_t* moov, size_t size, const std::string& self_path, Movie* out) {
  *out = nullptr;
  atom_walk w(moov, size);
  atom a;
  // The buffer must start with the 'moov' header itself, as atoms_find_moov delivers it.
  if (!w.next(&a) || a.type != FOUR_CC("moov")) return badPublicMovieAtom;
  parse_ctx c;
  c.self_path = self_path;
  // The folder has to be set before parsing, because data references are resolved while the media
  // are read.
  c.folder = fspath_folder(self_path);
  Movie mv = movie_new_record();
  mv->default_path = self_path;
  OSErr e = parse_moov_payload(mv, a, c, 0);
  // Matrices can make a picture of small tracks too large to draw.
  if (!e && movie_box_too_large(mv)) e = invalidRect;
  if (e) {
    // Parsing fills the record as it goes, so a failure has to dispose of the tracks already
    // added; `out` stays null then.
    DisposeMovie(mv);
    return e;
  }
  // The header's saved position has been read by now; a movie starts at its beginning regardless.
  mv->current_time = 0;
  *out = mv;
  return noErr;
}

namespace {
// pread may return less than asked, so it is repeated until all bytes are in. An error and the end
// of the file both give false.
bool pread_all(int fd, void* buf, size_t n, int64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, static_cast<uint8_t*>(buf) + done, n - done, off + int64_t(done));
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

bool known_top_level(OSType t) {
  switch (t) {
    case FOUR_CC("moov"): case FOUR_CC("mdat"): case FOUR_CC("free"): case FOUR_CC("skip"):
    case FOUR_CC("wide"): case FOUR_CC("ftyp"): case FOUR_CC("pnot"): case FOUR_CC("PICT"):
    case FOUR_CC("uuid"): case FOUR_CC("junk"): case FOUR_CC("pdin"): case FOUR_CC("moof"):
    case FOUR_CC("mfra"): case FOUR_CC("meta"):
      return true;
    default:
      return false;
  }
}
}  // namespace

// Judges by the first 8 bytes alone, a known atom type with a possible size; sizes 0 and 1 have
// special meanings, and 2 to 7 are shorter than a header.
bool atoms_looks_like_movie_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t h[8];
  bool ok = pread_all(fd, h, 8, 0);
  close(fd);
  if (!ok) return false;
  uint32_t size = bytes_get_u32be(h);
  return known_top_level(bytes_get_u32be(h + 4)) && (size == 0 || size == 1 || size >= 8);
}

// Steps from header to header without reading the atoms between, so large media data costs
// nothing. The result is the whole first 'moov' atom with its header.
OSErr atoms_find_moov(const std::string& path, std::vector<uint8_t>* moov) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fnfErr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ioErr;
  }
  int64_t file_size = st.st_size, pos = 0;
  // Stays as it is when the walk reaches the end of the file without a 'moov'.
  OSErr result = noMovieFound;
  while (pos + 8 <= file_size) {
    uint8_t h[16];
    if (!pread_all(fd, h, 8, pos)) {
      result = ioErr;
      break;
    }
    uint64_t size = bytes_get_u32be(h);
    OSType type = bytes_get_u32be(h + 4);
    uint64_t header = 8;
    if (size == 1) {
      if (pos + 16 > file_size || !pread_all(fd, h + 8, 8, pos + 8)) {
        result = badPublicMovieAtom;
        break;
      }
      size = bytes_get_u64be(h + 8);
      header = 16;
    } else if (size == 0) {
      size = uint64_t(file_size - pos);  // the last atom runs to the end of the file
    }
    // Refuses an atom shorter than its own header, which also ensures that the position moves on
    // each time round.
    if (size < header) {
      result = badPublicMovieAtom;
      break;
    }
    if (size > uint64_t(file_size - pos)) {
      // A cut-off atom: fatal only when it is the movie itself.
      result = type == FOUR_CC("moov") ? badPublicMovieAtom : result;
      break;
    }
    if (type == FOUR_CC("moov")) {
      // Checked before the buffer is made, so a size stated in the file cannot ask for more memory
      // than the limit.
      if (size > k_atoms_max_moov) {
        result = badPublicMovieAtom;
        break;
      }
      moov->resize(size_t(size));
      if (!pread_all(fd, moov->data(), size_t(size), pos)) {
        result = ioErr;
        break;
      }
      if (header == 16) {
        // Re-express a 64-bit header as a plain one for the parser.
        std::vector<uint8_t> plain(size_t(size) - 8);
        // The header shrinks from 16 to 8 bytes, so an atom of 1000 bytes becomes one of 992 with
        // the same 984 bytes of payload.
        bytes_put_u32be(plain.data(), uint32_t(size - 8));
        bytes_put_u32be(plain.data() + 4, FOUR_CC("moov"));
        std::memcpy(plain.data() + 8, moov->data() + 16, size_t(size) - 16);
        moov->swap(plain);
      }
      result = noErr;
      break;
    }
    pos += int64_t(size);
  }
  close(fd);
  return result;
}

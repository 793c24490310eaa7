/*
 * Reads, searches and rewrites resource forks kept in files of their own. Opening a fork checks
 * its map and turns it into res_entry records; load reads a resource's bytes later, when its
 * handle is wanted. g_files holds the open forks in opening order, g_cur names the one where a
 * search begins, and g_by_handle leads from a handle back to its entry. Edits stay in memory until
 * commit appends them with a new map, or compact rewrites the fork. Results go through the shared
 * g_err, so ResError must be read before the next call replaces it.
 */
#include "platform/toolbox/resources.h"

#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/process.h"

// Fork layout, all big-endian:
//   header   data offset, map offset, data length, map length (4 bytes each)
//   16..255  reserved; type, creator and Finder flags at 16 (see files.cpp)
//   data     each resource as a 4-byte length and its bytes
//   map      a header copy (16), next-map handle (4), file ref (2), attributes (2),
//            type-list offset (2), name-list offset (2); the type list: count - 1,
//            then type, count - 1, reference-list offset (from the type list) for
//            each type; the reference lists: id, name offset (0xFFFF none),
//            attributes + 3-byte data offset, handle slot (written 0); the names,
//            each length-prefixed.
namespace {

// New forks and compacted ones start their data here, after the 16-byte header and the reserved
// area.
constexpr uint32_t kDataStart = 256;
constexpr uint32_t kMapHeaderSize = 28;
// The fixed map header plus a type count: 28 + 2 = 30 bytes, the least a valid map can have.
constexpr uint32_t kEmptyMapSize = kMapHeaderSize + 2;
constexpr uint32_t kTypeEntrySize = 8;
constexpr uint32_t kRefEntrySize = 12;
constexpr uint16_t kNoName = 0xFFFF;
// Dead space is compacted away once it passes half the fork and this much.
constexpr uint64_t kCompactFloor = 64 * 1024;

struct res_file;

// One resource of an open fork. Its bytes may be on disk, in h, or in kept. A non-null h with
// loaded false is an empty placeholder, handed out while loading was switched off. Entries are
// held by unique_ptr because g_by_handle stores their addresses, which must survive sorting and
// insertion.
struct res_entry {
  ResType type = 0;
  SInt16 id = 0;
  bool has_name = false;
  std::string name;
  UInt8 attrs = 0;
  bool on_disk = false;
  uint64_t disk_off = 0;  // of the 4-byte length, from the start of the fork
  uint32_t disk_len = 0;
  Handle h = nullptr;
  bool loaded = false;
  bool changed = false;           // data to write at the next update
  bool has_kept = false;          // a changed resource detached before it was written:
  std::vector<char> kept;         // its bytes, so the update still writes them
  res_file* file = nullptr;
};

struct res_file {
  SInt16 ref = 0;
  std::string path;  // the fork's own file
  int fd = -1;
  bool writable = false;
  UInt16 attrs = 0;
  uint32_t data_off = kDataStart;
  // End of the fork as last read or written; commit appends from here.
  uint64_t size = 0;
  bool map_changed = false;
  std::vector<std::unique_ptr<res_entry>> entries;  // in map order, grouped by type
};

// The order matters: search_chain walks from the current file towards the front.
std::vector<std::unique_ptr<res_file>> g_files;  // in the order they were opened
SInt16 g_cur = -1;
SInt16 g_next_ref = 1000;
OSErr g_err = noErr;
bool g_load = true;
bool g_exit_before_header = false;
// Owns nothing. A handle has to be taken out before it is disposed of or given away, and before
// its entry is destroyed, or a later lookup would reach a dead entry.
std::unordered_map<Handle, res_entry*> g_by_handle;

OSErr set_err(OSErr e) { return g_err = e; }

res_file* file_of(SInt16 ref) {
  for (auto& f : g_files)
    if (f->ref == ref) return f.get();
  return nullptr;
}

long index_of(SInt16 ref) {
  for (size_t i = 0; i < g_files.size(); ++i)
    if (g_files[i]->ref == ref) return long(i);
  return -1;
}

res_entry* entry_of(Handle h) {
  if (!h) return nullptr;
  auto it = g_by_handle.find(h);
  return it == g_by_handle.end() ? nullptr : it->second;
}

// Lengths must match; the comparison then ignores case. b is length-prefixed and must not be null.
bool names_equal(const std::string& a, ConstStr255Param b) {
  return a.size() == b[0] && strncasecmp(a.data(), reinterpret_cast<const char*>(b + 1), a.size()) == 0;
}

// Continues after short reads and interrupted calls. Reaching the end of the file before n bytes
// counts as failure. pread leaves the descriptor's own position alone.
bool read_all(int fd, uint64_t off, void* out, size_t n) {
  auto* p = static_cast<char*>(out);
  while (n) {
    ssize_t r = pread(fd, p, n, off_t(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += uint64_t(r);
    n -= size_t(r);
  }
  return true;
}

// A write of 0 bytes is treated as failure and need not set errno, which is why callers fall back
// to EIO when errno is 0.
bool write_all(int fd, uint64_t off, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n) {
    ssize_t w = pwrite(fd, p, n, off_t(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    off += uint64_t(w);
    n -= size_t(w);
  }
  return true;
}

// ---- reading a fork ----

OSErr parse_fork(const std::vector<uint8_t>& buf, res_file* f) {
  // Collects entries in a local vector and fills f only at the end, so a refused fork leaves f as
  // it was. Offsets and lengths are widened to 64 bits so that the sum of two 32-bit values cannot
  // wrap past a bounds check.
  uint64_t size = buf.size();
  if (size == 0) return eofErr;
  if (size < 16 || size > uint64_t(kResForkMaxSize)) return mapReadErr;
  uint64_t d_off = bytes_get_u32be(&buf[0]), m_off = bytes_get_u32be(&buf[4]);
  uint64_t d_len = bytes_get_u32be(&buf[8]), m_len = bytes_get_u32be(&buf[12]);
  if (d_off < 16 || m_off < 16 || d_off + d_len > size || m_off + m_len > size) return mapReadErr;
  if (m_len < kEmptyMapSize) return mapReadErr;
  // Data and map may touch but not overlap: data at 256 to 356 with the map at 356 passes. Empty
  // data is exempt, since a newly created fork puts both at 256.
  if (d_len && m_off < d_off + d_len && d_off < m_off + m_len) return mapReadErr;

  bytes_reader map(&buf[m_off], size_t(m_len));
  // Skips the header copy (16), the next-map handle (4) and the file reference (2) to reach the
  // attributes.
  map.seek(22);
  UInt16 attrs = map.u16be();
  uint32_t tl = map.u16be(), nl = map.u16be();
  if (!map.ok() || tl + 2 > m_len || nl > m_len) return mapReadErr;
  map.seek(tl);
  // The file stores the count less one, so an empty fork holds 0xFFFF; adding 1 and masking to 16
  // bits gives 0.
  uint32_t ntypes = (uint32_t(map.u16be()) + 1) & 0xFFFF;
  std::vector<std::unique_ptr<res_entry>> entries;
  for (uint32_t t = 0; t < ntypes; ++t) {
    if (!map.seek(tl + 2 + t * kTypeEntrySize)) return mapReadErr;
    ResType type = map.u32be();
    // Not masked, unlike the type count: a listed type has at least one resource, and 0xFFFF means
    // 65536.
    uint32_t count = uint32_t(map.u16be()) + 1;
    uint32_t refs = tl + map.u16be();
    if (!map.ok()) return mapReadErr;
    for (uint32_t i = 0; i < count; ++i) {
      if (!map.seek(refs + i * kRefEntrySize)) return mapReadErr;
      auto e = std::make_unique<res_entry>();
      e->type = type;
      e->id = SInt16(map.u16be());
      uint16_t name_off = map.u16be();
      // The changed bit is dropped because unsaved edits are tracked in the changed field;
      // GetResAttrs puts it back.
      e->attrs = uint8_t(map.u8() & ~resChanged);
      uint32_t rel = (uint32_t(map.u8()) << 16) | map.u16be();
      if (!map.skip(4)) return mapReadErr;
      if (name_off != kNoName) {
        bytes_reader names(&buf[m_off], size_t(m_len));
        if (!names.seek(nl + name_off) || !names.pstring(&e->name)) return mapReadErr;
        e->has_name = true;
      }
      uint64_t at = d_off + rel;
      // The 4-byte length must itself lie inside the data before it may be read; the next check
      // then bounds the bytes it announces.
      if (at + 4 > d_off + d_len) return mapReadErr;
      uint32_t len = bytes_get_u32be(&buf[at]);
      if (len > d_off + d_len - at - 4) return mapReadErr;
      e->on_disk = true;
      e->disk_off = at;
      e->disk_len = len;
      e->file = f;
      entries.push_back(std::move(e));
    }
  }
  // Keep one group per type even if the file listed a type twice.
  std::unordered_map<ResType, size_t> first;
  // emplace keeps the first position seen for a type, and the stable sort then orders by it. Types
  // A, B, A become A, A, B with both A entries in file order. build_map, types_of and insert_entry
  // rely on this grouping.
  for (size_t i = 0; i < entries.size(); ++i) first.emplace(entries[i]->type, i);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const auto& a, const auto& b) { return first[a->type] < first[b->type]; });
  f->attrs = attrs;
  f->data_off = uint32_t(d_off);
  f->size = size;
  f->entries = std::move(entries);
  return noErr;
}

// ---- writing a fork ----

struct map_image {
  std::vector<uint8_t> bytes;
  std::vector<size_t> data_fields;  // where each entry's 3-byte data offset goes
};

// Builds the map for the entries; the header copy and data offsets are filled later.
OSErr build_map(const res_file& f, map_image* out) {
  // Lays out the header, type list, reference lists and names in that order. Two types with three
  // resources put the references at 28 + 2 + 16 = 46 and the names at 46 + 36 = 82.
  std::vector<ResType> types;
  for (auto& e : f.entries)
    if (types.empty() || types.back() != e->type) types.push_back(e->type);
  uint64_t refs_at = kMapHeaderSize + 2 + uint64_t(types.size()) * kTypeEntrySize;
  uint64_t names_at = refs_at + uint64_t(f.entries.size()) * kRefEntrySize;
  // The name-list offset has only 16 bits. With a single type that allows 5458 resources: 38 +
  // 5458 * 12 = 65534.
  if (names_at > 0xFFFF || types.size() > 0x10000) return addResFailed;
  std::vector<uint8_t>& m = out->bytes;
  m.assign(size_t(names_at), 0);
  bytes_put_u16be(&m[22], UInt16(f.attrs & ~mapChanged));
  bytes_put_u16be(&m[24], kMapHeaderSize);
  bytes_put_u16be(&m[26], UInt16(names_at));
  // With no types this wraps to 0xFFFF, the value parse_fork reads as zero types.
  bytes_put_u16be(&m[kMapHeaderSize], UInt16(types.size() - 1));
  size_t ref = size_t(refs_at), i = 0;
  out->data_fields.clear();
  for (size_t t = 0; t < types.size(); ++t) {
    size_t first = i;
    while (i < f.entries.size() && f.entries[i]->type == types[t]) ++i;
    if (i - first > 0x10000) return addResFailed;
    // Use te only before the names are appended below: growing m may move its buffer. The later
    // writes index into m afresh for the same reason.
    uint8_t* te = &m[kMapHeaderSize + 2 + t * kTypeEntrySize];
    bytes_put_u32be(te, types[t]);
    bytes_put_u16be(te + 4, UInt16(i - first - 1));
    // Reference lists are located from the start of the type list, not of the map: in a map with
    // two types the first is at 46 - 28 = 18.
    bytes_put_u16be(te + 6, UInt16(ref - kMapHeaderSize));
    for (size_t k = first; k < i; ++k, ref += kRefEntrySize) {
      const res_entry& e = *f.entries[k];
      uint16_t name_off = kNoName;
      if (e.has_name) {
        size_t at = m.size() - size_t(names_at);
        // 0xFFFF marks a resource without a name, so a real name offset has to stay below it.
        if (at >= kNoName) return addResFailed;
        name_off = uint16_t(at);
        m.push_back(uint8_t(e.name.size()));
        m.insert(m.end(), e.name.begin(), e.name.end());
      }
      bytes_put_u16be(&m[ref], UInt16(e.id));
      bytes_put_u16be(&m[ref + 2], name_off);
      m[ref + 4] = uint8_t(e.attrs & ~resChanged);
      out->data_fields.push_back(ref + 5);
    }
  }
  return noErr;
}

// Stores the offset in three big-endian bytes: 0x012345 becomes 01 23 45. The entry index must
// match the order of f.entries used by build_map.
void put_data_offset(map_image* map, size_t entry, uint32_t rel) {
  uint8_t* p = &map->bytes[map->data_fields[entry]];
  p[0] = uint8_t(rel >> 16);
  bytes_put_u16be(p + 1, uint16_t(rel));
}

void put_header(uint8_t* h, uint32_t d_off, uint32_t m_off, uint32_t d_len, uint32_t m_len) {
  bytes_put_u32be(h, d_off);
  bytes_put_u32be(h + 4, m_off);
  bytes_put_u32be(h + 8, d_len);
  bytes_put_u32be(h + 12, m_len);
}

// The bytes a changed entry will write.
const char* new_bytes(const res_entry& e, size_t* n) {
  // Kept bytes take precedence, since a detached entry may have no handle. An entry without kept
  // bytes must have its handle loaded. The pointer is good only until the handle is resized or
  // kept is cleared.
  if (e.has_kept) {
    *n = e.kept.size();
    return e.kept.data();
  }
  *n = size_t(GetHandleSize(e.h));
  return *e.h;
}

bool fsync_folder(const std::string& path) {
  std::string folder = fspath_folder(path);
  int d = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  // A rename is recorded in the folder, so the folder is synced as well as the file.
  fsync(d);
  close(d);
  return true;
}

void stop_if_asked() {
  // Leaves at once, without destructors or buffered output, so the disk stays exactly as it is
  // just before the step that makes the new fork current.
  if (g_exit_before_header) _exit(77);
}

void mark_written(res_file* f, const std::vector<uint64_t>& offsets) {
  for (size_t i = 0; i < f->entries.size(); ++i) {
    res_entry& e = *f->entries[i];
    if (offsets[i] == 0) continue;
    if (e.changed) {
      size_t n;
      // The length is taken while the kept bytes are still there; they are cleared below.
      new_bytes(e, &n);
      e.disk_len = uint32_t(n);
    }
    e.disk_off = offsets[i];
    e.on_disk = true;
    e.changed = false;
    e.has_kept = false;
    e.kept.clear();
  }
  f->map_changed = false;
}

// Writes every entry afresh into a temporary file that then replaces the fork.
OSErr compact(res_file* f, map_image& map) {
  // The temporary file is made in the fork's own folder because rename replaces a file in one step
  // only within a file system. Until then the old fork is untouched, and each failure path removes
  // the temporary file.
  std::string folder = fspath_folder(f->path);
  std::string tmpl = (folder.empty() ? std::string(".") : folder) + "/.#res-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return files_errno_to_oserr(errno);
  auto fail = [&](OSErr e) {
    close(fd);
    unlink(name.data());
    return e;
  };
  struct stat st;
  // mkostemp creates the file for its owner only, so the old fork's permission bits are copied
  // over.
  if (fstat(f->fd, &st) == 0) fchmod(fd, st.st_mode & 07777);

  std::vector<uint8_t> head(kDataStart, 0);
  // Carries over bytes 16 to 255, which hold the type, creator and Finder flags. If the old data
  // began before 256, that range is not all reserved space and is zeroed instead.
  if (f->data_off >= kDataStart && !read_all(f->fd, 16, &head[16], kDataStart - 16))
    std::fill(head.begin() + 16, head.end(), 0);
  std::vector<uint64_t> offsets(f->entries.size());
  std::vector<uint8_t> data;
  for (size_t i = 0; i < f->entries.size(); ++i) {
    res_entry& e = *f->entries[i];
    // Offsets in the entries count from the start of the fork, those in the map from the start of
    // the data. A first resource of 10 bytes sits at 256, relative 0; the next at 270, relative
    // 14.
    offsets[i] = kDataStart + data.size();
    size_t n = e.disk_len;
    const char* src = nullptr;
    std::vector<char> old;
    if (e.changed) {
      src = new_bytes(e, &n);
    } else {
      old.resize(n);
      if (n && !read_all(f->fd, e.disk_off + 4, old.data(), n)) return fail(ioErr);
      src = old.data();
    }
    // Checked before data grows, counting the length prefix and the map that must still follow.
    if (kDataStart + data.size() + 4 + n + map.bytes.size() > uint64_t(kResForkMaxSize))
      return fail(dskFulErr);
    size_t at = data.size();
    data.resize(at + 4 + n);
    bytes_put_u32be(&data[at], uint32_t(n));
    if (n) std::memcpy(&data[at + 4], src, n);
    put_data_offset(&map, i, uint32_t(offsets[i] - kDataStart));
  }
  uint32_t m_off = uint32_t(kDataStart + data.size());
  put_header(head.data(), kDataStart, m_off, uint32_t(data.size()), uint32_t(map.bytes.size()));
  std::memcpy(map.bytes.data(), head.data(), 16);
  // Everything is synced before the rename, so a crash cannot leave the fork's name on a
  // half-written file.
  if (!write_all(fd, 0, head.data(), head.size()) || !write_all(fd, kDataStart, data.data(), data.size()) ||
      !write_all(fd, m_off, map.bytes.data(), map.bytes.size()) || fsync(fd) != 0)
    return fail(files_errno_to_oserr(errno ? errno : EIO));
  stop_if_asked();
  if (rename(name.data(), f->path.c_str()) != 0) return fail(files_errno_to_oserr(errno));
  fsync_folder(f->path);
  // The new descriptor still refers to the file after its rename, so it takes the old one's place
  // without reopening.
  close(f->fd);
  f->fd = fd;
  f->data_off = kDataStart;
  f->size = m_off + map.bytes.size();
  mark_written(f, offsets);
  return noErr;
}

// True when the fork's path still names the file we hold open (a compaction must not
// land on a file that was renamed or deleted under us).
bool path_is_ours(const res_file& f) {
  struct stat a, b;
  return fstat(f.fd, &a) == 0 && stat(f.path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// Writes changed data and a new map after everything in the fork, then the header.
OSErr commit(res_file* f) {
  // Leaves the existing bytes alone and appends changed data and a map, then syncs, and only then
  // overwrites the header. Until that last write the old header still leads to the old map. When
  // nothing is dirty, the call succeeds even on a read-only file.
  bool dirty = f->map_changed;
  for (auto& e : f->entries) dirty = dirty || e->changed;
  if (!dirty) return noErr;
  if (!f->writable) return wrPermErr;
  map_image map;
  OSErr err = build_map(*f, &map);
  if (err) return err;

  // Counts what a compacted fork would need; the rest of the grown file is dead space. A new size
  // of 300,000 with 100,000 live leaves 200,000 dead, which is over half and over 65,536, so the
  // fork is compacted.
  uint64_t live = kDataStart + map.bytes.size(), added = 0;
  for (auto& e : f->entries) {
    size_t n = e->disk_len;
    if (e->changed) {
      new_bytes(*e, &n);
      added += 4 + n;
    }
    live += 4 + n;
  }
  uint64_t end = f->size;
  uint64_t new_size = end + added + map.bytes.size();
  // min keeps the unsigned subtraction from wrapping when live comes out larger, as it can for a
  // fork whose data starts before 256.
  uint64_t dead = new_size - std::min(new_size, live);
  bool too_big = new_size > uint64_t(kResForkMaxSize);
  if ((too_big || (dead > new_size / 2 && dead >= kCompactFloor)) && path_is_ours(*f))
    return compact(f, map);
  if (too_big) return dskFulErr;

  std::vector<uint64_t> offsets(f->entries.size());
  std::vector<uint8_t> data;
  data.reserve(size_t(added));
  for (size_t i = 0; i < f->entries.size(); ++i) {
    res_entry& e = *f->entries[i];
    uint64_t at;
    if (e.changed) {
      size_t n;
      const char* src = new_bytes(e, &n);
      at = end + data.size();
      size_t p = data.size();
      data.resize(p + 4 + n);
      bytes_put_u32be(&data[p], uint32_t(n));
      if (n) std::memcpy(&data[p + 4], src, n);
    } else {
      at = e.disk_off;
    }
    offsets[i] = at;
    // data_off stays what it was when the fork was opened, so unchanged resources keep their
    // place.
    put_data_offset(&map, i, uint32_t(at - f->data_off));
  }
  uint64_t m_off = end + data.size();
  uint8_t head[16];
  // The data length runs from data_off up to the new map, so it takes in the old map and replaced
  // resources as unused bytes. parse_fork accepts this because it reads only what the map refers
  // to.
  put_header(head, f->data_off, uint32_t(m_off), uint32_t(m_off - f->data_off), uint32_t(map.bytes.size()));
  std::memcpy(map.bytes.data(), head, 16);
  if (!write_all(f->fd, end, data.data(), data.size()) ||
      !write_all(f->fd, m_off, map.bytes.data(), map.bytes.size()) || fsync(f->fd) != 0) {
    // Saved first, since ftruncate may change errno.
    int e = errno;
    if (ftruncate(f->fd, off_t(end)) != 0) { /* the old header still describes the old fork */ }
    return files_errno_to_oserr(e ? e : EIO);
  }
  stop_if_asked();
  // This write switches the fork to the new map. If it fails, size and the changed flags are left
  // alone, so the next update tries again.
  if (!write_all(f->fd, 0, head, sizeof head) || fsync(f->fd) != 0) return files_errno_to_oserr(errno ? errno : EIO);
  f->size = m_off + map.bytes.size();
  mark_written(f, offsets);
  return noErr;
}

// The fork file for a spec: the companion, or for the program's own module the
// application's resource file installed beside the executable.
OSErr fork_path_of(const FSSpec* spec, std::string* data_path, std::string* fork_path, bool* is_app) {
  OSErr err = files_spec_path(spec, data_path);
  if (err) return err;
  *is_app = *data_path == platform_module_path();
  *fork_path = *is_app ? platform_app_resource_path() : fspath_companion(*data_path);
  return noErr;
}

// Frees the handles still attached to the file, so callers must not use them afterwards. Detached
// handles are no longer recorded in an entry and survive.
void dispose_entries(res_file* f) {
  for (auto& e : f->entries) {
    if (e->h) {
      g_by_handle.erase(e->h);
      DisposeHandle(e->h);
      e->h = nullptr;
    }
  }
}

// Reads a resource's bytes into its handle (made when missing).
bool load(res_entry* e) {
  // Fills an existing placeholder in place, so a handle given out while loading was off stays the
  // same handle. Kept bytes are preferred to the disk, which does not have them yet. On failure
  // the error is set and loaded stays false.
  if (e->h && e->loaded) return true;
  size_t n = e->has_kept ? e->kept.size() : e->disk_len;
  if (!e->h) {
    e->h = NewHandle(Size(n));
    if (!e->h) return set_err(memFullErr), false;
    g_by_handle[e->h] = e;
  } else {
    SetHandleSize(e->h, Size(n));
    if (MemError()) return set_err(memFullErr), false;
  }
  if (e->has_kept) {
    if (n) std::memcpy(*e->h, e->kept.data(), n);
  } else if (n && !read_all(e->file->fd, e->disk_off + 4, *e->h, n)) {
    return set_err(ioErr), false;
  }
  e->loaded = true;
  return true;
}

// Turns a search result into what the caller receives; null means not found. With loading on, the
// bytes are read if needed. With loading off, an existing handle is returned as it is, and
// otherwise an empty one is registered for LoadResource to fill later.
Handle give(res_entry* e) {
  if (!e) {
    set_err(resNotFound);
    return nullptr;
  }
  if (!g_load && !e->h) {
    e->h = NewHandle(0);
    if (!e->h) return set_err(memFullErr), nullptr;
    g_by_handle[e->h] = e;
    e->loaded = false;
    set_err(noErr);
    return e->h;
  }
  if (!g_load || load(e)) {
    set_err(noErr);
    return e->h;
  }
  return nullptr;
}

res_entry* find_id(res_file* f, ResType type, SInt16 id) {
  for (auto& e : f->entries)
    if (e->type == type && e->id == id) return e.get();
  return nullptr;
}

res_entry* find_name(res_file* f, ResType type, ConstStr255Param name) {
  for (auto& e : f->entries)
    if (e->type == type && e->has_name && names_equal(e->name, name)) return e.get();
  return nullptr;
}

// Counts from 1 within the type, so an index of 0 or less matches nothing.
res_entry* find_index(res_file* f, ResType type, SInt16 index) {
  SInt16 n = 0;
  for (auto& e : f->entries)
    if (e->type == type && ++n == index) return e.get();
  return nullptr;
}

SInt16 count_of(res_file* f, ResType type) {
  long n = 0;
  for (auto& e : f->entries) n += e->type == type;
  return SInt16(std::min(n, 32767L));
}

std::vector<ResType> types_of(res_file* f) {
  std::vector<ResType> types;
  for (auto& e : f->entries)
    if (types.empty() || types.back() != e->type) types.push_back(e->type);
  return types;
}

// The current file, then every file opened before it.
template <typename Fn>
res_entry* search_chain(Fn fn) {
  // Files opened after the current one are not searched. With A, B and C opened in that order and
  // B current, B is searched and then A.
  long i = index_of(g_cur);
  for (; i >= 0; --i)
    if (res_entry* e = fn(g_files[size_t(i)].get())) return e;
  return nullptr;
}

// Sets the error itself, so callers can simply return when it answers null.
res_file* current() {
  res_file* f = file_of(g_cur);
  if (!f) set_err(resFNotFound);
  return f;
}

void insert_entry(res_file* f, std::unique_ptr<res_entry> e) {
  // After the last of its type, so each type stays one group.
  auto at = f->entries.end();
  for (auto it = f->entries.begin(); it != f->entries.end(); ++it)
    if ((*it)->type == e->type) at = it + 1;
  f->entries.insert(at, std::move(e));
}

void put_pstring(StringPtr out, const std::string& s) {
  size_t n = std::min<size_t>(s.size(), 255);
  out[0] = uint8_t(n);
  std::memcpy(out + 1, s.data(), n);
}

}  // namespace

// ---- files ----

SInt16 FSpOpenResFile(const FSSpec* spec, SInt8 permission) {
  std::string data_path, fork_path;
  bool is_app = false;
  OSErr err = fork_path_of(spec, &data_path, &fork_path, &is_app);
  if (err) return set_err(err), -1;
  struct stat st;
  if (!is_app && stat(data_path.c_str(), &st) != 0) return set_err(files_errno_to_oserr(errno)), -1;
  if (stat(fork_path.c_str(), &st) != 0) {
    // A file without a companion has an empty fork.
    return set_err(errno == ENOENT ? OSErr(eofErr) : files_errno_to_oserr(errno)), -1;
  }
  // Compares device and inode, not paths, so a fork reached through a link is recognised too. It
  // becomes current again under its existing reference number, and the permission asked for is not
  // considered.
  for (auto& f : g_files) {
    struct stat o;
    if (fstat(f->fd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino) {
      g_cur = f->ref;
      set_err(noErr);
      return f->ref;
    }
  }
  if (st.st_size > kResForkMaxSize) return set_err(mapReadErr), -1;

  bool writable = permission != fsRdPerm;
  int fd = open(fork_path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // Only fsCurPerm falls back to reading when writing is refused; an explicit request to write
  // fails instead.
  if (fd < 0 && writable && permission == fsCurPerm && (errno == EACCES || errno == EROFS)) {
    writable = false;
    fd = open(fork_path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return set_err(files_errno_to_oserr(errno)), -1;
  auto f = std::make_unique<res_file>();
  f->fd = fd;
  f->path = fork_path;
  f->writable = writable;
  std::vector<uint8_t> buf(size_t(st.st_size));
  if (!buf.empty() && !read_all(fd, 0, buf.data(), buf.size())) err = ioErr;
  if (!err) err = parse_fork(buf, f.get());
  if (err) {
    close(fd);
    return set_err(err), -1;
  }
  while (file_of(g_next_ref) || g_next_ref < 1000) g_next_ref = SInt16(g_next_ref < 32000 ? g_next_ref + 1 : 1000);
  f->ref = g_next_ref++;
  // The fork's own attribute can forbid writing even though the descriptor allows it.
  if (f->attrs & mapReadOnly) f->writable = false;
  g_cur = f->ref;
  g_files.push_back(std::move(f));
  set_err(noErr);
  return g_cur;
}

void FSpCreateResFile(const FSSpec* spec, OSType creator, OSType fileType, ScriptCode script) {
  std::string path;
  OSErr err = files_spec_path(spec, &path);
  if (err) return void(set_err(err));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if ((err = FSpCreate(spec, creator, fileType, script))) return void(set_err(err));
  } else if (S_ISDIR(st.st_mode)) {
    return void(set_err(notAFileErr));
  }
  std::string fork = fspath_companion(path);
  // An empty companion counts as no fork and is overwritten; one with contents is refused.
  if (stat(fork.c_str(), &st) == 0 && st.st_size > 0) return void(set_err(dupFNErr));
  // An empty fork is 256 + 30 = 286 bytes, with data and map both at 256 and a data length of 0.
  std::vector<uint8_t> b(kDataStart + kEmptyMapSize, 0);
  put_header(b.data(), kDataStart, kDataStart, 0, kEmptyMapSize);
  bytes_put_u32be(&b[16], fileType);
  bytes_put_u32be(&b[20], creator);
  uint8_t* m = &b[kDataStart];
  std::memcpy(m, b.data(), 16);
  bytes_put_u16be(m + 24, kMapHeaderSize);
  bytes_put_u16be(m + 26, kEmptyMapSize);
  bytes_put_u16be(m + kMapHeaderSize, 0xFFFF);
  int fd = open(fork.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return void(set_err(files_errno_to_oserr(errno)));
  bool ok = write_all(fd, 0, b.data(), b.size()) && fsync(fd) == 0;
  close(fd);
  if (!ok) {
    // Removes the partial file so that it is not taken for a fork later.
    unlink(fork.c_str());
    return void(set_err(ioErr));
  }
  set_err(noErr);
}

void CloseResFile(SInt16 refNum) {
  long i = index_of(refNum);
  if (i < 0) return void(set_err(resFNotFound));
  res_file* f = g_files[size_t(i)].get();
  // The file is closed and its handles freed even if this fails; the error is reported at the end.
  // A caller that must react to a failed write should call UpdateResFile and check ResError before
  // closing.
  OSErr err = f->writable ? commit(f) : noErr;
  dispose_entries(f);
  close(f->fd);
  g_files.erase(g_files.begin() + i);
  if (g_cur == refNum) {
    // The file opened just before the closed one becomes current; if the oldest was closed, the
    // most recently opened one does.
    if (i > 0) g_cur = g_files[size_t(i - 1)]->ref;
    else g_cur = g_files.empty() ? -1 : g_files.back()->ref;
  }
  set_err(err);
}

void UseResFile(SInt16 refNum) {
  if (!file_of(refNum)) return void(set_err(resFNotFound));
  g_cur = refNum;
  set_err(noErr);
}

SInt16 CurResFile() { return g_cur; }

OSErr ResError() { return g_err; }

void UpdateResFile(SInt16 refNum) {
  res_file* f = file_of(refNum);
  if (!f) return void(set_err(resFNotFound));
  set_err(commit(f));
}

void SetResLoad(Boolean load) { g_load = load != 0; }

// ---- the current file ----

Handle Get1Resource(ResType type, SInt16 id) {
  res_file* f = current();
  return f ? give(find_id(f, type, id)) : nullptr;
}

Handle Get1NamedResource(ResType type, ConstStr255Param name) {
  res_file* f = current();
  if (!f) return nullptr;
  if (!name) return set_err(paramErr), nullptr;
  return give(find_name(f, type, name));
}

Handle Get1IndResource(ResType type, SInt16 index) {
  res_file* f = current();
  return f ? give(find_index(f, type, index)) : nullptr;
}

SInt16 Count1Resources(ResType type) {
  res_file* f = current();
  if (!f) return 0;
  set_err(noErr);
  return count_of(f, type);
}

SInt16 Count1Types() {
  res_file* f = current();
  if (!f) return 0;
  set_err(noErr);
  return SInt16(types_of(f).size());
}

void Get1IndType(ResType* type, SInt16 index) {
  if (!type) return void(set_err(paramErr));
  *type = 0;
  res_file* f = current();
  if (!f) return;
  std::vector<ResType> types = types_of(f);
  if (index < 1 || size_t(index) > types.size()) return void(set_err(resNotFound));
  *type = types[size_t(index - 1)];
  set_err(noErr);
}

SInt16 Unique1ID(ResType type) {
  res_file* f = current();
  if (!f) return 0;
  // Ids below 128 are by convention the system's.
  SInt16 id = 128;
  while (find_id(f, type, id) && id < 32767) ++id;
  set_err(noErr);
  return id;
}

// ---- the search chain ----

Handle GetResource(ResType type, SInt16 id) {
  if (!current()) return nullptr;
  return give(search_chain([&](res_file* f) { return find_id(f, type, id); }));
}

Handle GetNamedResource(ResType type, ConstStr255Param name) {
  if (!current()) return nullptr;
  if (!name) return set_err(paramErr), nullptr;
  return give(search_chain([&](res_file* f) { return find_name(f, type, name); }));
}

Handle GetIndResource(ResType type, SInt16 index) {
  if (!current()) return nullptr;
  // Numbers the resources across the chain by subtracting each file's count. With 3 in the current
  // file and 5 in the one before, index 4 leaves 1 and picks the first of the earlier file.
  long left = index;
  return give(search_chain([&](res_file* f) -> res_entry* {
    SInt16 n = count_of(f, type);
    if (left >= 1 && left <= n) return find_index(f, type, SInt16(left));
    left -= n;
    return nullptr;
  }));
}

SInt16 CountResources(ResType type) {
  if (!current()) return 0;
  long n = 0;
  // The callback answers null each time, which makes the search visit the whole chain. An id
  // present in two files is counted twice.
  search_chain([&](res_file* f) -> res_entry* {
    n += count_of(f, type);
    return nullptr;
  });
  set_err(noErr);
  return SInt16(std::min(n, 32767L));
}

SInt16 UniqueID(ResType type) {
  if (!current()) return 0;
  SInt16 id = 128;
  while (id < 32767 && search_chain([&](res_file* f) { return find_id(f, type, id); })) ++id;
  set_err(noErr);
  return id;
}

// ---- one resource ----

void GetResInfo(Handle h, SInt16* id, ResType* type, StringPtr name) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if (id) *id = e->id;
  if (type) *type = e->type;
  if (name) put_pstring(name, e->has_name ? e->name : std::string());
  set_err(noErr);
}

// A null name keeps the old one and an empty name removes it. The new id must be free for the type
// within the same file; other files may use it.
void SetResInfo(Handle h, SInt16 id, ConstStr255Param name) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if ((e->attrs & resProtected) || !e->file->writable) return void(set_err(resAttrErr));
  res_entry* other = find_id(e->file, e->type, id);
  if (other && other != e) return void(set_err(addResFailed));
  e->id = id;
  if (name) {
    e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    e->has_name = name[0] != 0;
  }
  e->file->map_changed = true;
  set_err(noErr);
}

SInt16 GetResAttrs(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return set_err(resNotFound), 0;
  set_err(noErr);
  return SInt16(e->attrs | (e->changed ? resChanged : 0));
}

void SetResAttrs(Handle h, SInt16 attrs) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if (!e->file->writable) return void(set_err(resAttrErr));
  if ((attrs & resChanged) && !e->loaded && !e->has_kept && !load(e)) return;  // written whole
  e->attrs = uint8_t(attrs & ~resChanged);
  if (attrs & resChanged) e->changed = true;
  e->file->map_changed = true;
  set_err(noErr);
}

SInt16 HomeResFile(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return set_err(resNotFound), -1;
  set_err(noErr);
  return e->file->ref;
}

long GetResourceSizeOnDisk(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return set_err(resNotFound), -1;
  set_err(noErr);
  // The size on disk is only current while there is no pending change; otherwise the size that
  // would be written is given.
  if (e->on_disk && !e->changed) return long(e->disk_len);
  size_t n = e->has_kept ? e->kept.size() : size_t(GetHandleSize(e->h));
  return long(n);
}

long GetMaxResourceSize(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return set_err(resNotFound), -1;
  set_err(noErr);
  // Does not load anything, so it tells how large a placeholder's resource will be before
  // LoadResource.
  if (e->loaded) return GetHandleSize(e->h);
  return long(e->has_kept ? e->kept.size() : e->disk_len);
}

void LoadResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if (load(e)) set_err(noErr);
}

void AddResource(Handle h, ResType type, SInt16 id, ConstStr255Param name) {
  res_file* f = current();
  if (!f) return;
  // Refuses a handle that already belongs to a resource. GetHandleSize answers 0 for an invalid
  // handle, so it is MemError that detects one.
  if (!h || entry_of(h) || GetHandleSize(h) < 0 || MemError()) return void(set_err(addResFailed));
  if (!f->writable || find_id(f, type, id)) return void(set_err(addResFailed));
  auto e = std::make_unique<res_entry>();
  e->type = type;
  e->id = id;
  if (name && name[0]) {
    e->has_name = true;
    e->name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
  }
  e->h = h;
  e->loaded = true;
  e->changed = true;
  e->file = f;
  // From here the entry owns the handle, and closing the file frees it. The address is taken
  // before the move and stays right because only the unique_ptr moves.
  g_by_handle[h] = e.get();
  insert_entry(f, std::move(e));
  f->map_changed = true;
  set_err(noErr);
}

void RemoveResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  res_file* f = e->file;
  if (!f->writable || (e->attrs & resProtected)) return void(set_err(rmvResFailed));
  // The handle is not freed: it passes to the caller. The bytes in the fork remain as dead space
  // until a compaction.
  g_by_handle.erase(h);
  f->entries.erase(std::find_if(f->entries.begin(), f->entries.end(),
                                [&](const auto& p) { return p.get() == e; }));
  f->map_changed = true;
  set_err(noErr);
}

void ChangedResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if (!e->file->writable || (e->attrs & resProtected)) return void(set_err(resAttrErr));
  // A placeholder is empty, so marking it changed without loading would replace the resource with
  // no data.
  if (!e->loaded && !load(e)) return;
  e->changed = true;
  // The live handle now holds the newest contents; bytes kept from an earlier detach would
  // otherwise be written in its place.
  e->has_kept = false;
  e->kept.clear();
  e->file->map_changed = true;
  set_err(noErr);
}

void WriteResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  // Writes all pending changes of the file, not just this resource, because the map is written as
  // a whole.
  set_err(e->changed ? commit(e->file) : noErr);
}

void DetachResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  // The handle becomes the caller's, who may alter or free it, so unwritten contents are copied
  // now. A later Get call makes a new handle from that copy.
  if (e->changed && !e->has_kept) {
    e->kept.assign(*h, *h + GetHandleSize(h));  // still written at the next update
    e->has_kept = true;
  }
  g_by_handle.erase(h);
  e->h = nullptr;
  e->loaded = false;
  set_err(noErr);
}

void ReleaseResource(Handle h) {
  res_entry* e = entry_of(h);
  if (!e) return void(set_err(resNotFound));
  if (e->changed) return void(set_err(resAttrErr));  // would lose unwritten data
  // The entry itself stays, so the resource can be fetched again and will be read from disk into a
  // new handle.
  g_by_handle.erase(h);
  DisposeHandle(h);
  e->h = nullptr;
  e->loaded = false;
  set_err(noErr);
}

void res_test_exit_before_header(bool on) { g_exit_before_header = on; }

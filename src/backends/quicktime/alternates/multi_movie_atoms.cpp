// The master's reference record ('rmra' with one 'rmda' per alternate after the
// fallback one) built in one block, written as the master's 'moov', and the default
// movie merged into that 'moov' behind the record.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backends/quicktime/alternates/multi_movie.h"
#include "backends/quicktime/qt_flatten.h"
#include "backends/quicktime/qt_media.h"
#include "backends/quicktime/qt_media_out.h"
#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "shell/prefs.h"
#include "shell/report.h"
#include "shell/util/file.h"

namespace {

// Turns a status into kErrReported once the user has seen the message, so callers can pass it up
// without reporting again.
OSErr fail(OSErr code, const char* message) {
  report_error(code, message);
  return kErrReported;
}

// Big-endian fields of one atom's data.
struct fields {
  std::vector<uint8_t> b;
  fields& u32(UInt32 v) {
    uint8_t x[4];
    bytes_put_u32be(x, v);
    b.insert(b.end(), x, x + 4);
    return *this;
  }
  fields& u16(UInt16 v) {
    uint8_t x[2];
    bytes_put_u16be(x, v);
    b.insert(b.end(), x, x + 2);
    return *this;
  }
};

OSErr add(Handle* atoms, Size parent, OSType type, const fields& f) {
  Size at = 0;
  return ref_atom_append(atoms, parent, type, Size(f.b.size()), f.b.data(), &at);
}

// "Trip_MSTR.mov" gives "Trip/". The length test keeps the subtraction from wrapping on a leaf of
// nine characters or fewer.
std::string master_folder_part() {
  const std::string& leaf = g_alternates.master_leaf;
  return leaf.size() > 9 ? leaf.substr(0, leaf.size() - 9) + "/" : std::string();
}

// The entry's URL relative to the master: its custom path (and the group's folder
// when the preferences ask), then its name; every byte outside the safe set escaped.
std::string url_of(const alternate_entry& e) {
  std::string url;
  if (e.name != g_alternates.master_leaf) {
    if (e.custom_path_on) url = e.custom_path;
    if (e.custom_path_on && g_prefs.alt_folder_in_path) url += master_folder_part();
  }
  url += e.name;
  // The cut comes before escaping so that no "%XX" is split; the escaped result can therefore be
  // up to three times as long.
  if (url.size() > 255) url.resize(255);
  return multi_movie_url_escape(url);
}

// Appends an empty 'rmda' and then its children, each of which enlarges it. A null entry makes the
// fallback descriptor. On failure the block is already disposed, so nothing is undone here.
OSErr add_descriptor(Handle* atoms, const alternate_entry* e) {
  Size d = 0;
  if (OSErr err = ref_atom_append(atoms, 0, FOUR_CC("rmda"), 0, nullptr, &d)) return err;
  const bool fallback = e == nullptr;
  const std::string url = fallback ? multi_movie_url_escape(g_alternates.master_leaf) : url_of(*e);
  fields ref;
  // The first field is 1 when the movie lies in the master itself, as for the fallback and the
  // merged default, and 0 for a separate file. The length counts the closing zero: "a.mov" is
  // written as 6.
  ref.u32(fallback || e->name == g_alternates.master_leaf ? 1 : 0).u32(FOUR_CC("url ")).u32(UInt32(url.size() + 1));
  ref.b.insert(ref.b.end(), url.begin(), url.end());
  ref.b.push_back(0);
  if (OSErr err = add(atoms, d, FOUR_CC("rdrf"), ref)) return err;
  if (fallback) {
    // The fallback asks for the slowest rate in the speed table and the lowest quality, so a
    // better match among the alternates is preferred to it.
    if (OSErr err = add(atoms, d, FOUR_CC("rmdr"), fields().u32(0).u32(1400))) return err;
    return add(atoms, d, FOUR_CC("rmqu"), fields().u32(0));
  }
  auto component = [&](OSType type, OSType subtype) {
    // The zeros after the subtype leave the component's maker, flags and version open, so any
    // component of that type and subtype will do.
    return add(atoms, d, FOUR_CC("rmcd"), fields().u32(0).u32(type).u32(subtype).u32(0).u32(0).u32(0).u32(0));
  };
  if (e->video_codec)
    if (OSErr err = component(FOUR_CC("imdc"), e->video_codec)) return err;
  if (e->sound_format)
    if (OSErr err = component(FOUR_CC("sdec"), e->sound_format)) return err;
  if (e->mpeg)
    if (OSErr err = component(FOUR_CC("mhlr"), FOUR_CC("MPEG"))) return err;
  // Only platform 2, "Mac OS Only" in the ReadMe, becomes a requirement; other values add no atom
  // and so exclude no player.
  if (e->platform_on && e->platform == 2)
    if (OSErr err = add(atoms, d, FOUR_CC("rmvc"), fields().u32(0).u32(FOUR_CC("proc")).u32(1).u32(0).u16(0)))
      return err;
  if (e->data_rate_on)
    if (OSErr err = add(atoms, d, FOUR_CC("rmdr"), fields().u32(0).u32(e->data_rate))) return err;
  if (e->cpu_on)
    if (OSErr err = add(atoms, d, FOUR_CC("rmcs"), fields().u32(0).u16(UInt16(e->cpu_power)))) return err;
  if (e->quality_on)
    if (OSErr err = add(atoms, d, FOUR_CC("rmqu"), fields().u32(UInt32(SInt32(e->quality))))) return err;
  if (e->language_on)
    if (OSErr err = add(atoms, d, FOUR_CC("rmla"), fields().u32(0).u16(UInt16(e->language)))) return err;
  // The major version goes into the top byte, as Gestalt reports it for 'qtim': 4 becomes
  // 0x04000000.
  if (e->quicktime_version_on)
    if (OSErr err = add(atoms, d, FOUR_CC("rmvc"),
                        fields().u32(0).u32(FOUR_CC("qtim")).u32(e->quicktime_version << 24).u32(0).u16(0)))
      return err;
  return noErr;
}

// A short write without an error code counts as ioErr, so a truncated master is never taken as
// whole.
OSErr write_all(SInt16 ref, const void* p, long n) {
  long count = n;
  OSErr err = FSWrite(ref, &count, p);
  return err ? err : count == n ? OSErr(noErr) : OSErr(ioErr);
}

}  // namespace

OSErr ref_atom_new(Handle* atoms) {
  *atoms = NewHandle(0);
  return *atoms ? OSErr(noErr) : OSErr(memFullErr);
}

void ref_atom_dispose(Handle* atoms) {
  if (*atoms) DisposeHandle(*atoms);
  *atoms = nullptr;
}

// Appends at the end of the block, so a child can only go to the descriptor added last; otherwise
// its bytes would lie outside its parent. Atoms are named by offset because resizing can move the
// block.
OSErr ref_atom_append(Handle* atoms, Size parent, OSType type, Size data_size, const void* data, Size* offset) {
  if (!*atoms) return memFullErr;
  const Size at = GetHandleSize(*atoms);
  const Size size = data_size + 8;
  SetHandleSize(*atoms, at + size);
  // On failure the block is disposed and nulled, so later appends stop at the null test and a
  // second dispose does nothing.
  if (MemError() != noErr || GetHandleSize(*atoms) != at + size) {
    ref_atom_dispose(atoms);
    return memFullErr;
  }
  auto* p = reinterpret_cast<uint8_t*>(**atoms);
  bytes_put_u32be(p + at, UInt32(size));
  bytes_put_u32be(p + at + 4, type);
  if (data_size > 0) std::memcpy(p + at + 8, data, size_t(data_size));
  *offset = at;
  // Sizes include the 8-byte header and must grow in each enclosing atom. A root of 8 becomes 16
  // with an empty 'rmda'; a child with 8 data bytes then adds 16, making the 'rmda' 24 and the
  // root 32. For an 'rmda' the parent is the root, so it is grown once only.
  auto grow = [&](Size where) { bytes_put_u32be(p + where, bytes_get_u32be(p + where) + UInt32(size)); };
  if (type != FOUR_CC("rmra")) grow(parent);
  if (type != FOUR_CC("rmra") && type != FOUR_CC("rmda") && parent != 0) grow(0);
  return noErr;
}

void multi_movie_sort_entries() {
  alternates_record& g = g_alternates;
  // The sum is unsigned because the LAN rate, 2147483647, plus a quality would overflow a signed
  // value. Entries with equal sums keep their order.
  std::stable_sort(g.entries, g.entries + g.count, [](const alternate_entry& a, const alternate_entry& b) {
    return UInt32(a.data_rate + UInt32(SInt32(a.quality))) < UInt32(b.data_rate + UInt32(SInt32(b.quality)));
  });
}

// The root must come first, since ref_atom_append takes offset 0 for it. The fallback descriptor
// follows, ahead of the sorted entries.
OSErr multi_movie_build_ref_atoms(Handle* atoms) {
  alternates_record& g = g_alternates;
  if (OSErr err = ref_atom_new(atoms)) return err;
  Size root = 0;
  if (OSErr err = ref_atom_append(atoms, 0, FOUR_CC("rmra"), 0, nullptr, &root)) return err;
  if (OSErr err = add_descriptor(atoms, nullptr)) return err;
  for (g.cur = 0; g.cur < g.count; ++g.cur)
    if (OSErr err = add_descriptor(atoms, &g.entries[g.cur])) return err;
  g.cur = 0;
  return noErr;
}

// Must run before multi_movie_merge_default, which takes the end of this file as the end of the
// 'moov'. The master file has to exist already, as it is opened here and not created.
OSErr multi_movie_write_ref_atoms() {
  multi_movie_sort_entries();
  Handle atoms = nullptr;
  if (OSErr err = multi_movie_build_ref_atoms(&atoms)) {
    ref_atom_dispose(&atoms);
    return fail(err, "Not enough memory to build reference atom");
  }
  FSSpec master{};
  fspath_set(&master, g_alternates.master_path);
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(&master, fsRdWrPerm, &ref)) {
    ref_atom_dispose(&atoms);
    return fail(err, "Couldn't open reference atom file");
  }
  const Size n = GetHandleSize(atoms);
  uint8_t head[8];
  bytes_put_u32be(head, UInt32(n + 8));
  bytes_put_u32be(head + 4, FOUR_CC("moov"));
  OSErr err = SetFPos(ref, fsFromStart, 0);
  if (!err) err = write_all(ref, head, 8);
  if (!err) err = write_all(ref, *atoms, long(n));
  // Cuts off whatever a longer earlier file left behind, since the merge appends at the end of the
  // file.
  if (!err) err = SetEOF(ref, long(n + 8));
  const OSErr close = FSClose(ref);
  ref_atom_dispose(&atoms);
  if (err || close) return fail(err ? err : close, "Problem with reference atom file");
  return noErr;
}

// Lets QuickTime append the flattened default movie to the master, then joins the two 'moov' atoms
// by rewriting headers only. No byte of the movie is moved, so the file offsets in its sample
// tables stay right.
OSErr multi_movie_merge_default() {
  alternates_record& g = g_alternates;
  FSSpec def{}, master{};
  fspath_set(&def, g.default_path);
  fspath_set(&master, g.master_path);
  Movie movie = nullptr;
  if (OSErr err = qt_media_load_movie(&def, &movie)) return fail(err, "Can't open default movie");
  SetMovieActive(movie, 1);
  SInt16 ref = 0;
  long length = 0;
  OSErr err = FSpOpenDF(&master, fsRdPerm, &ref);
  if (!err) {
    // The length before flattening is both the size of the master's 'moov' and the place where the
    // default's 'moov' will start.
    err = GetEOF(ref, &length);
    FSClose(ref);
  }
  if (err) {
    qt_media_dispose_movie(&movie);
    return fail(err, "Can't process movie for flattening");
  }
  Movie flat = FlattenMovieData(movie, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &master,
                                FOUR_CC("TVOD"), smSystemScript, 0);
  // Read before the movies are disposed, as later Movie Toolbox calls can replace the error.
  err = GetMoviesError();
  qt_media_dispose_movie(&flat);
  qt_media_dispose_movie(&movie);
  file_clear_resource_fork(&master);
  if (err) return fail(err, "Problem flattening movie");
  // The default movie's 'moov' header becomes a 'free' atom inside the master's
  // 'moov', which now ends where the default's did.
  if ((err = FSpOpenDF(&master, fsRdWrPerm, &ref)) != noErr) return fail(err, "Can't process movie for flattening");
  uint8_t size[4];
  long four = 4;
  err = SetFPos(ref, fsFromStart, length);
  if (!err) err = FSRead(ref, &four, size);
  const UInt32 s = bytes_get_u32be(size);
  // A size below 8 cannot hold an atom header, and adding it would give the master a wrong length.
  if (!err && (four != 4 || s < 8)) err = badPublicMovieAtom;
  uint8_t head[4], free_atom[8];
  // With a master 'moov' of 500 bytes and a default one of 1200, the size becomes 1700. The 'free'
  // atom covers bytes 500 to 507, and the default's tracks follow from 508 as children of the
  // master's 'moov'.
  bytes_put_u32be(head, UInt32(length) + s);
  bytes_put_u32be(free_atom, 8);
  bytes_put_u32be(free_atom + 4, FOUR_CC("free"));
  if (!err) err = SetFPos(ref, fsFromStart, 0);
  if (!err) err = write_all(ref, head, 4);
  if (!err) err = SetFPos(ref, fsFromStart, length);
  if (!err) err = write_all(ref, free_atom, 8);
  const OSErr close = FSClose(ref);
  if (err || close) return fail(err ? err : close, "Can't process movie for flattening");
  return noErr;
}

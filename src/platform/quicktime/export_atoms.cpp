// Atom containers: a bounded walk over big-endian atoms in a handle.
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/quicktime/export.h"
#include "platform/toolbox/memory.h"

namespace {

constexpr int32_t kHeader = 10;      // the container's own header
constexpr int32_t kAtomHeader = 20;  // size, type, id, 0, child count, 0
constexpr int32_t kRoot = kHeader;
constexpr OSType kRootType = FOUR_CC("sean");

uint8_t* base(QTAtomContainer c) { return reinterpret_cast<uint8_t*>(*c); }
int32_t size_of(QTAtomContainer c) { return int32_t(GetHandleSize(c)); }

// The atom at `a` lies whole inside the container (and inside its parent).
bool valid(QTAtomContainer c, QTAtom a) {
  // The upper bound is tested by subtraction before the size field is read, so a header that would
  // cross the end of the handle is never touched. A handle shorter than 20 bytes makes the bound
  // negative and fails every offset.
  if (!c || !*c || a < kRoot || a > size_of(c) - kAtomHeader) return false;
  const uint32_t n = bytes_get_u32be(base(c) + a);
  // A size under 20 is refused because the sibling walk advances by this size, and a zero would
  // keep it on the same atom.
  return n >= uint32_t(kAtomHeader) && n <= uint32_t(size_of(c) - a);
}
QTAtom resolve(QTAtomContainer c, QTAtom parent) { return parent == kParentAtomIsContainer ? kRoot : parent; }
uint32_t atom_size(QTAtomContainer c, QTAtom a) { return bytes_get_u32be(base(c) + a); }
uint16_t child_count(QTAtomContainer c, QTAtom a) { return bytes_get_u16be(base(c) + a + 14); }

void put_header(uint8_t* p, uint32_t size, OSType type, QTAtomID id, uint16_t children) {
  bytes_put_u32be(p, size);
  bytes_put_u32be(p + 4, type);
  bytes_put_u32be(p + 8, uint32_t(id));
  bytes_put_u16be(p + 12, 0);
  bytes_put_u16be(p + 14, children);
  bytes_put_u32be(p + 16, 0);
}

// The children of `parent` lie one after another behind its header; a child that
// runs past its parent ends the list.
QTAtom first_child(QTAtomContainer c, QTAtom parent) {
  // In a leaf the bytes behind the header are data, so without this test they would be read as a
  // child's header.
  if (child_count(c, parent) == 0) return 0;
  QTAtom a = parent + kAtomHeader;
  return a + kAtomHeader <= parent + QTAtom(atom_size(c, parent)) && valid(c, a) ? a : 0;
}
QTAtom next_sibling(QTAtomContainer c, QTAtom parent, QTAtom child) {
  const QTAtom end = parent + QTAtom(atom_size(c, parent));
  const QTAtom a = child + QTAtom(atom_size(c, child));
  // The parent's size ends the list, not its child count; landing exactly on the parent's end
  // gives 0.
  if (a + kAtomHeader > end || !valid(c, a) || a + QTAtom(atom_size(c, a)) > end) return 0;
  return a;
}

// The atoms from the root down to `target` (both included); false when `target`
// is not an atom of the container.
bool path_to(QTAtomContainer c, QTAtom target, std::vector<QTAtom>* path) {
  // Descends by offset range instead of searching the whole tree. With a child at 30 of size 40
  // that holds an atom at 50, the path to 50 is 10, 30, 50.
  path->assign(1, kRoot);
  QTAtom from = kRoot;
  while (from != target) {
    QTAtom inside = 0;
    for (QTAtom k = first_child(c, from); k && !inside; k = next_sibling(c, from, k))
      if (target >= k && target < k + QTAtom(atom_size(c, k))) inside = k;
    // An offset inside a leaf's data, or inside an atom's header, belongs to no atom and ends the
    // search here.
    if (!inside || (inside != target && child_count(c, inside) == 0)) return false;
    path->push_back(inside);
    from = inside;
  }
  return true;
}

}  // namespace

OSErr QTNewAtomContainer(QTAtomContainer* atomData) {
  if (!atomData) return paramErr;
  *atomData = NewHandleClear(kHeader + kAtomHeader);
  if (!*atomData) return memFullErr;
  // A new container is 30 bytes: 10 cleared header bytes, then a childless root atom of size 20.
  put_header(base(*atomData) + kRoot, kAtomHeader, kRootType, 1, 0);
  return noErr;
}

OSErr QTDisposeAtomContainer(QTAtomContainer atomData) {
  if (!atomData) return paramErr;
  DisposeHandle(atomData);
  return noErr;
}

OSErr QTInsertChild(QTAtomContainer c, QTAtom parent, QTAtomType type, QTAtomID id, int16_t index,
                    int32_t dataSize, const void* data, QTAtom* newAtom) {
  if (newAtom) *newAtom = 0;
  parent = resolve(c, parent);
  std::vector<QTAtom> path;
  // The path is taken before the handle grows. It holds offsets, so it stays good when the block
  // moves, and the 16 MB cap keeps the added size well within an int32_t.
  if (!valid(c, parent) || dataSize < 0 || dataSize > (16 << 20) || !path_to(c, parent, &path)) return paramErr;
  const uint16_t children = child_count(c, parent);
  // A leaf holding data cannot take children.
  if (children == 0 && atom_size(c, parent) > uint32_t(kAtomHeader)) return paramErr;
  // The default place is the parent's end. In an empty container that is 10 + 20 = 30, the end of
  // the handle, and the move below then shifts nothing.
  QTAtom at = parent + QTAtom(atom_size(c, parent));
  int16_t i = 1;
  // Counts children of every type from 1; index 2 takes over the second child's offset and pushes
  // that child back.
  for (QTAtom k = first_child(c, parent); k; k = next_sibling(c, parent, k), ++i)
    if (index > 0 && i == index) {
      at = k;
      break;
    }
  const int32_t add = kAtomHeader + dataSize;
  const int32_t old = size_of(c);
  SetHandleSize(c, old + add);
  // No header has been changed yet, so a failed resize leaves the atom tree as it was.
  if (MemError() != noErr || size_of(c) != old + add) return memFullErr;
  // The ranges overlap, hence memmove; base is asked for again because resizing may have moved the
  // block.
  std::memmove(base(c) + at + add, base(c) + at, size_t(old - at));
  put_header(base(c) + at, uint32_t(add), type, id, 0);
  if (dataSize > 0) {
    if (data)
      std::memcpy(base(c) + at + kAtomHeader, data, size_t(dataSize));
    else
      std::memset(base(c) + at + kAtomHeader, 0, size_t(dataSize));
  }
  // The parent and every atom holding it lie before the new one: they only grow.
  for (QTAtom a : path) bytes_put_u32be(base(c) + a, atom_size(c, a) + uint32_t(add));
  // Only the direct parent gains a child; the atoms above it grew in size alone.
  bytes_put_u16be(base(c) + parent + 14, uint16_t(children + 1));
  // Atoms that stood at or behind this offset have moved by `add`, so offsets a caller kept for
  // them are stale.
  if (newAtom) *newAtom = at;
  return noErr;
}

OSErr QTNextChildAnyType(QTAtomContainer c, QTAtom parent, QTAtom current, QTAtom* next) {
  if (!next) return paramErr;
  *next = 0;
  parent = resolve(c, parent);
  if (!valid(c, parent)) return paramErr;
  if (current == 0) {
    *next = first_child(c, parent);
    return noErr;
  }
  // A child lies behind its parent's header, so an offset at or before the parent cannot be one.
  if (!valid(c, current) || current <= parent) return paramErr;
  *next = next_sibling(c, parent, current);
  return noErr;
}

OSErr QTGetAtomTypeAndID(QTAtomContainer c, QTAtom atom, QTAtomType* type, QTAtomID* id) {
  atom = resolve(c, atom);
  if (!valid(c, atom)) return paramErr;
  if (type) *type = bytes_get_u32be(base(c) + atom + 4);
  if (id) *id = QTAtomID(bytes_get_u32be(base(c) + atom + 8));
  return noErr;
}

OSErr QTGetAtomDataPtr(QTAtomContainer c, QTAtom atom, int32_t* dataSize, Ptr* atomData) {
  atom = resolve(c, atom);
  // An atom with children has no data of its own. An empty leaf succeeds with size 0.
  if (!valid(c, atom) || child_count(c, atom) != 0) return paramErr;
  if (dataSize) *dataSize = int32_t(atom_size(c, atom)) - kAtomHeader;
  if (atomData) *atomData = reinterpret_cast<Ptr>(base(c) + atom + kAtomHeader);
  return noErr;
}

int16_t QTCountChildrenOfType(QTAtomContainer c, QTAtom parent, QTAtomType type) {
  parent = resolve(c, parent);
  if (!valid(c, parent)) return 0;
  int16_t n = 0;
  // Type 0 counts children of every type.
  for (QTAtom k = first_child(c, parent); k; k = next_sibling(c, parent, k))
    if (type == 0 || bytes_get_u32be(base(c) + k + 4) == type) ++n;
  return n;
}

QTAtom QTFindChildByID(QTAtomContainer c, QTAtom parent, QTAtomType type, QTAtomID id, int16_t* index) {
  parent = resolve(c, parent);
  if (!valid(c, parent)) return 0;
  int16_t i = 0;
  for (QTAtom k = first_child(c, parent); k; k = next_sibling(c, parent, k)) {
    if (bytes_get_u32be(base(c) + k + 4) != type) continue;
    // The reported index counts only children of the wanted type, unlike the index QTInsertChild
    // takes: among types A, B, A the last has index 2. It is left unwritten when nothing matches.
    ++i;
    if (id == 0 || QTAtomID(bytes_get_u32be(base(c) + k + 8)) == id) {
      if (index) *index = i;
      return k;
    }
  }
  return 0;
}

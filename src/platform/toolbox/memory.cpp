/*
 * Hands out handles and pointers from the C heap, with a small record beside each block that holds
 * its size and a tag. A handle is the address of the first field of a HandleBlock, so block_of
 * gets the record back by a cast, while a pointer has its PtrHeader just in front. Calls that take
 * a handle check the tag through block_of before they touch the block. Results go into the one
 * g_mem_error that the process shares, so MemError must be read before another call overwrites it.
 */
#include "platform/toolbox/memory.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/toolbox/macerrors.h"

namespace {

// Handles are the address of `data`, the first member, so the block is found
// again from the handle itself.
struct HandleBlock {
  // Must stay the first member: the handle is its address, and block_of casts that address back to
  // the whole record.
  char* data;
  Size size;
  SInt8 state;
  uint32_t magic;
};
constexpr uint32_t kHandleMagic = 0x48444c21;  // live handle

// Lies directly before the bytes the caller sees. NewPtr(40) allocates 56 bytes and returns the
// address 16 past their start.
struct PtrHeader {
  Size size;
  uint64_t magic;
};
constexpr uint64_t kPtrMagic = 0x5054525f424c4b21ull;
static_assert(sizeof(PtrHeader) == 16, "pointer blocks stay 16-byte aligned");

OSErr g_mem_error = noErr;

// Blocks of 128 KB and more (frames, the codecs' pools and tables) are mapped on
// their own and go back to the system when freed. Left to itself the C library
// raises that threshold to the largest block freed so far, after which frames
// freed by the codecs' many threads stay resident in per-thread arenas, which give
// memory back only from their top: tens of megabytes a job at high definition.
[[maybe_unused]] const bool g_large_blocks_mapped = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

// Reads the tag through the handle, so a handle that is not null must still point at readable
// memory. A wrong tag gives null, the same answer as a null handle; callers that report the two
// apart test h again.
HandleBlock* block_of(Handle h) {
  if (!h) return nullptr;
  auto* b = reinterpret_cast<HandleBlock*>(h);
  return b->magic == kHandleMagic ? b : nullptr;
}

// The pointer must be the exact address that new_ptr returned, since the header is looked for 16
// bytes before it.
PtrHeader* header_of(Ptr p) {
  if (!p) return nullptr;
  auto* hd = reinterpret_cast<PtrHeader*>(p - sizeof(PtrHeader));
  return hd->magic == kPtrMagic ? hd : nullptr;
}

// Allocates the record and the data separately, so a resize can move the data while the handle
// keeps its value. One byte more than n is requested, so an empty handle still has a block of its
// own, but size records n.
Handle new_handle(Size n, bool clear) {
  if (n < 0) {
    g_mem_error = memFullErr;
    return nullptr;
  }
  auto* b = new (std::nothrow) HandleBlock{nullptr, n, 0, kHandleMagic};
  if (!b) {
    g_mem_error = memFullErr;
    return nullptr;
  }
  // Never a null master pointer, even for an empty block.
  b->data = static_cast<char*>(clear ? std::calloc(size_t(n) + 1, 1) : std::malloc(size_t(n) + 1));
  if (!b->data) {
    delete b;
    g_mem_error = memFullErr;
    return nullptr;
  }
  g_mem_error = noErr;
  return &b->data;
}

// Header and data share one allocation, so a block from here has a fixed address and is freed
// through its header.
Ptr new_ptr(Size n, bool clear) {
  if (n < 0) {
    g_mem_error = memFullErr;
    return nullptr;
  }
  size_t total = sizeof(PtrHeader) + size_t(n);
  void* raw = clear ? std::calloc(total, 1) : std::malloc(total);
  if (!raw) {
    g_mem_error = memFullErr;
    return nullptr;
  }
  auto* hd = static_cast<PtrHeader*>(raw);
  hd->size = n;
  hd->magic = kPtrMagic;
  g_mem_error = noErr;
  return reinterpret_cast<Ptr>(hd + 1);
}

}  // namespace

Handle NewHandle(Size byteCount) { return new_handle(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return new_handle(byteCount, true); }

void DisposeHandle(Handle h) {
  HandleBlock* b = block_of(h);
  if (!b) {
    g_mem_error = h ? memWZErr : nilHandleErr;
    return;
  }
  std::free(b->data);
  b->magic = 0;
  delete b;
  g_mem_error = noErr;
}

// Zero is the answer for an empty handle and for a bad one; MemError tells them apart.
Size GetHandleSize(Handle h) {
  HandleBlock* b = block_of(h);
  if (!b) {
    g_mem_error = h ? memWZErr : nilHandleErr;
    return 0;
  }
  g_mem_error = noErr;
  return b->size;
}

// The handle keeps its value, but *h may change, so a pointer taken from it earlier must be
// fetched again. Bytes gained by growing are not cleared.
void SetHandleSize(Handle h, Size newSize) {
  HandleBlock* b = block_of(h);
  if (!b) {
    g_mem_error = h ? memWZErr : nilHandleErr;
    return;
  }
  if (newSize < 0) {
    g_mem_error = memFullErr;
    return;
  }
  if (newSize == b->size) {
    g_mem_error = noErr;
    return;
  }
  if ((b->state & kHandleLockedMask) && newSize > b->size) {
    // A locked block cannot move; growing it in place is not promised.
    g_mem_error = memFullErr;
    return;
  }
  // When realloc fails the old block is still valid, so data and size are replaced only after the
  // check.
  char* grown = static_cast<char*>(std::realloc(b->data, size_t(newSize) + 1));
  if (!grown) {
    g_mem_error = memFullErr;
    return;
  }
  b->data = grown;
  b->size = newSize;
  g_mem_error = noErr;
}

void HLock(Handle h) {
  if (HandleBlock* b = block_of(h)) {
    b->state = SInt8(b->state | kHandleLockedMask);
    g_mem_error = noErr;
  } else {
    g_mem_error = nilHandleErr;
  }
}

void HUnlock(Handle h) {
  if (HandleBlock* b = block_of(h)) {
    // Clears bit 7 and keeps the others: a state of 0xC0 becomes 0x40.
    b->state = SInt8(b->state & ~kHandleLockedMask);
    g_mem_error = noErr;
  } else {
    g_mem_error = nilHandleErr;
  }
}

SInt8 HGetState(Handle h) {
  HandleBlock* b = block_of(h);
  g_mem_error = b ? OSErr(noErr) : OSErr(nilHandleErr);
  return b ? b->state : SInt8(0);
}

// Replaces the whole state byte, lock bit included, so a value saved with HGetState before HLock
// brings the earlier lock state back.
void HSetState(Handle h, SInt8 flags) {
  if (HandleBlock* b = block_of(h)) {
    b->state = flags;
    g_mem_error = noErr;
  } else {
    g_mem_error = nilHandleErr;
  }
}

// Changes nothing in the block; it only reports whether the handle is valid.
void HNoPurge(Handle h) { g_mem_error = block_of(h) ? OSErr(noErr) : OSErr(nilHandleErr); }

// On success *theHndl names the copy, which starts unlocked. The original is not freed, so the
// caller must keep its own reference to it. On failure *theHndl is left as it was.
OSErr HandToHand(Handle* theHndl) {
  if (!theHndl) return g_mem_error = paramErr;
  HandleBlock* b = block_of(*theHndl);
  if (!b) return g_mem_error = nilHandleErr;
  Handle copy = NewHandle(b->size);
  if (!copy) return g_mem_error;
  std::memcpy(*copy, b->data, size_t(b->size));
  *theHndl = copy;
  return g_mem_error = noErr;
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size) {
  // A null source is accepted with size 0 and gives an empty handle.
  if (!dstHndl || size < 0 || (size > 0 && !srcPtr)) return g_mem_error = paramErr;
  Handle h = NewHandle(size);
  if (!h) return g_mem_error;
  if (size) std::memcpy(*h, srcPtr, size_t(size));
  *dstHndl = h;
  return g_mem_error = noErr;
}

// Appends at the old end: adding 4 bytes to a 10-byte handle makes it 14 long and copies to offset
// 10. If the handle is locked, adding bytes fails in SetHandleSize and the contents stay as they
// were.
OSErr PtrAndHand(const void* ptr, Handle hndl, long size) {
  HandleBlock* b = block_of(hndl);
  if (!b) return g_mem_error = nilHandleErr;
  if (size < 0 || (size > 0 && !ptr)) return g_mem_error = paramErr;
  Size old = b->size;
  // Compared by subtraction because old + size could overflow a long.
  if (size > LONG_MAX - old) return g_mem_error = memFullErr;
  SetHandleSize(hndl, old + size);
  if (g_mem_error) return g_mem_error;
  // *hndl is read again here since the resize may have moved the block.
  if (size) std::memmove(*hndl + old, ptr, size_t(size));
  return noErr;
}

OSErr HandAndHand(Handle aHndl, Handle bHndl) {
  HandleBlock* a = block_of(aHndl);
  if (!a) return g_mem_error = nilHandleErr;
  return PtrAndHand(a->data, bHndl, a->size);
}

Ptr NewPtr(Size byteCount) { return new_ptr(byteCount, false); }
Ptr NewPtrClear(Size byteCount) { return new_ptr(byteCount, true); }

void DisposePtr(Ptr p) {
  PtrHeader* hd = header_of(p);
  if (!hd) {
    g_mem_error = p ? memWZErr : nilHandleErr;
    return;
  }
  hd->magic = 0;
  std::free(hd);
  g_mem_error = noErr;
}

Size GetPtrSize(Ptr p) {
  PtrHeader* hd = header_of(p);
  // A null pointer answers memWZErr here, whereas DisposePtr reports nilHandleErr for it.
  g_mem_error = hd ? OSErr(noErr) : OSErr(memWZErr);
  return hd ? hd->size : 0;
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount) {
  if (byteCount > 0 && srcPtr && destPtr) std::memmove(destPtr, srcPtr, size_t(byteCount));
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) {
  BlockMove(srcPtr, destPtr, byteCount);
}

OSErr MemError() { return g_mem_error; }

// Free and buffer memory are counted in units of mem_unit bytes and capped at 2147483647, so 8 GB
// free answers that cap. A failed sysinfo call answers the cap as well.
long FreeMem() {
  struct sysinfo si {};
  if (sysinfo(&si) != 0) return LONG_MAX > INT32_MAX ? INT32_MAX : LONG_MAX;
  unsigned long long avail = (unsigned long long)si.freeram * si.mem_unit +
                             (unsigned long long)si.bufferram * si.mem_unit;
  return avail > (unsigned long long)INT32_MAX ? INT32_MAX : long(avail);
}

long MaxBlock() { return FreeMem(); }

/*
 * Exercises handles and pointers of the Memory Manager: resizing, locking, copying, appending and
 * refused requests. Most calls report through MemError, which is read straight after the call it
 * belongs to.
 */
#include "platform/toolbox/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/toolbox/macerrors.h"

TEST(MemoryManager, HandleKeepsContentsAcrossResize) {
  Handle h = NewHandle(4);
  ASSERT_NE(h, nullptr);
  std::memcpy(*h, "abcd", 4);
  // A resize may move the block, so the contents are read through *h again and not through a
  // pointer saved earlier.
  SetHandleSize(h, 100000);
  ASSERT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 100000);
  EXPECT_EQ(std::memcmp(*h, "abcd", 4), 0);
  SetHandleSize(h, 2);
  EXPECT_EQ(GetHandleSize(h), 2);
  EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
  DisposeHandle(h);
  EXPECT_EQ(MemError(), noErr);
}

TEST(MemoryManager, LockStateAndLockedGrowth) {
  Handle h = NewHandleClear(8);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((*h)[7], 0);
  HLock(h);
  EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
  char* before = *h;
  // A locked block must stay where it is. Growing from 8 bytes to 1 MiB is refused, with the
  // address and size left as they were.
  SetHandleSize(h, 1 << 20);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(*h, before);
  EXPECT_EQ(GetHandleSize(h), 8);
  SInt8 st = HGetState(h);
  HUnlock(h);
  EXPECT_FALSE(HGetState(h) & kHandleLockedMask);
  HSetState(h, st);
  EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
  DisposeHandle(h);
}

TEST(MemoryManager, ZeroSizedAndInvalidInputs) {
  Handle h = NewHandle(0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(*h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0);
  DisposeHandle(h);
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  EXPECT_EQ(NewHandle(-1), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
}

TEST(MemoryManager, HandleCopiesAndAppends) {
  Handle a = nullptr;
  ASSERT_EQ(PtrToHand("xyz", &a, 3), noErr);
  // HandToHand replaces the handle it is given with a copy. Starting b as an alias of a shows
  // this, and the appends to b then leave a as "xyz".
  Handle b = a;
  ASSERT_EQ(HandToHand(&b), noErr);
  EXPECT_NE(a, b);
  ASSERT_EQ(PtrAndHand("12", b, 2), noErr);
  ASSERT_EQ(HandAndHand(a, b), noErr);
  ASSERT_EQ(GetHandleSize(b), 8);
  EXPECT_EQ(std::memcmp(*b, "xyz12xyz", 8), 0);
  DisposeHandle(a);
  DisposeHandle(b);
}

TEST(MemoryManager, Pointers) {
  Ptr p = NewPtrClear(33);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPtrSize(p), 33);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  BlockMove("hello", p, 5);
  // Moving five bytes up by one must give "hhello". A plain forward byte copy would smear the
  // first letter into "hhhhhh".
  BlockMove(p, p + 1, 5);  // overlapping moves are safe
  EXPECT_EQ(std::memcmp(p, "hhello", 6), 0);
  DisposePtr(p);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_GT(FreeMem(), 2000000);
}

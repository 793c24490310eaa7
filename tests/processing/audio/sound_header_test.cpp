// Sound headers written in front of the output samples.
#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/sound.h"

// The returned offset is where the samples begin, directly after the header.
TEST(SoundHeader, CompressedHeaderForSixteenBitStereo) {
  Handle h = NewHandle(4096);
  short offset = 0;
  ASSERT_EQ(SetupSndHeader(h, 2, Fixed(22050u << 16), 16, FOUR_CC("sowt"), 60, 8000, &offset), noErr);
  EXPECT_EQ(offset, kSoundHeaderStart + kSoundCmpHeaderSize);
  const uint8_t* b = reinterpret_cast<uint8_t*>(*h);
  EXPECT_EQ(bytes_get_u16le(b), 1);
  EXPECT_EQ(bytes_get_u16le(b + 12), kSoundBufferCmd);
  const uint8_t* hd = b + kSoundHeaderStart;
  EXPECT_EQ(hd[kSndHdrEncode], kSoundCmpHeader);
  // In the compressed header this field holds the channel count; the standard header keeps the
  // byte count there, as the next test shows.
  EXPECT_EQ(bytes_get_u32le(hd + kSndHdrLength), 2u);
  EXPECT_EQ(bytes_get_u32le(hd + kSndHdrSampleRate), 22050u << 16);
  // 8000 bytes / (2 channels * 2 bytes) = 2000 frames.
  EXPECT_EQ(bytes_get_u32le(hd + kSndHdrNumFrames), 2000u);
  EXPECT_EQ(bytes_get_u32le(hd + kSndHdrFormat), FOUR_CC("sowt"));
  EXPECT_EQ(bytes_get_u16le(hd + kSndHdrSampleSize), 16);
  EXPECT_EQ(hd[kSndHdrBaseFreq], 60);
  DisposeHandle(h);
}

TEST(SoundHeader, StandardHeaderForEightBitMono) {
  Handle h = NewHandle(10);  // too small: grows
  short offset = 0;
  ASSERT_EQ(SetupSndHeader(h, 1, Fixed(11025u << 16), 8, kSoundNotCompressed, 60, 500, &offset), noErr);
  EXPECT_EQ(offset, kSoundHeaderStart + kSoundStdHeaderSize);
  EXPECT_GE(GetHandleSize(h), offset);
  // The handle is dereferenced only after the call, since growing may move its block and leave an
  // earlier pointer stale.
  const uint8_t* hd = reinterpret_cast<uint8_t*>(*h) + kSoundHeaderStart;
  EXPECT_EQ(hd[kSndHdrEncode], kSoundStdHeader);
  EXPECT_EQ(bytes_get_u32le(hd + kSndHdrLength), 500u);
  DisposeHandle(h);
}

// A locked block may not move, so the handle cannot be relied on to grow: the call must report
// memFullErr and leave the size at 10. A null handle gives paramErr.
TEST(SoundHeader, LockedHandleTooSmallIsRefused) {
  Handle h = NewHandle(10);
  HLock(h);
  short offset = 0;
  EXPECT_EQ(SetupSndHeader(h, 2, Fixed(22050u << 16), 16, FOUR_CC("sowt"), 60, 0, &offset), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 10);
  EXPECT_EQ(SetupSndHeader(nullptr, 2, 0, 16, 0, 60, 0, &offset), paramErr);
  HUnlock(h);
  DisposeHandle(h);
}

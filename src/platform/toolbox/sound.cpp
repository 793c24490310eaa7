/*
 * Builds sound headers in two layouts: a little-endian one in a memory handle and a big-endian
 * AIFF one written straight to an open file. The AIFF path converts its sample rate through the
 * 80-bit float encoder. Separately, a file-wide version value is reported to callers and can be
 * overridden, then restored to the built-in one.
 */
#include "platform/toolbox/sound.h"

#include <cmath>
#include <cstring>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"

namespace {
constexpr NumVersion kBuiltInVersion = {3, 0x30, 0x80, 0};
NumVersion g_reported = kBuiltInVersion;
}  // namespace

NumVersion SndSoundManagerVersion() { return g_reported; }
void sound_set_reported_version(NumVersion v) { g_reported = v; }
void sound_reset_reported_version() { g_reported = kBuiltInVersion; }

OSErr SetupSndHeader(Handle sndHandle, short numChannels, Fixed sampleRate, short sampleSize,
                     OSType compressionType, short baseNote, unsigned long numBytes,
                     short* offset) {
  if (!sndHandle || numChannels < 1 || sampleSize < 1) return paramErr;
  // Only 8-bit mono uncompressed sound fits the short header; 16-bit or stereo data takes the
  // longer one even when uncompressed.
  const bool standard =
      numChannels == 1 && sampleSize == 8 &&
      (compressionType == kSoundNotCompressed || compressionType == FOUR_CC("raw ") || compressionType == 0);
  const int header = kSoundHeaderStart + (standard ? kSoundStdHeaderSize : kSoundCmpHeaderSize);
  // The handle only grows, so a larger one keeps its size and whatever lies past the header.
  if (GetHandleSize(sndHandle) < header) {
    SetHandleSize(sndHandle, header);
    if (MemError() != noErr) return memFullErr;
  }
  // Dereferenced only after the resize, which may move the block.
  auto* b = reinterpret_cast<uint8_t*>(*sndHandle);
  bytes_put_u16le(b + 0, 1);                // format 1
  bytes_put_u16le(b + 2, 1);                // one modifier
  bytes_put_u16le(b + 4, 5);                // sampled synthesizer
  bytes_put_u32le(b + 6, 0);                // init options
  bytes_put_u16le(b + 10, 1);               // one command
  bytes_put_u16le(b + 12, kSoundBufferCmd);
  bytes_put_u16le(b + 14, 0);
  bytes_put_u32le(b + 16, kSoundHeaderStart);  // the sound header follows

  uint8_t* h = b + kSoundHeaderStart;
  // Bits round up to whole bytes: 16-bit stereo is 4 bytes a frame, so 176400 bytes give 44100
  // frames.
  const uint32_t frames =
      uint32_t(numBytes / (unsigned long)(numChannels * ((sampleSize + 7) / 8)));
  for (int i = 0; i < header - kSoundHeaderStart; ++i) h[i] = 0;
  bytes_put_u32le(h + kSndHdrSamplePtr, 0);
  // This field holds a byte count in the short header but the channel count in the long one.
  bytes_put_u32le(h + kSndHdrLength, standard ? uint32_t(numBytes) : uint32_t(numChannels));
  bytes_put_u32le(h + kSndHdrSampleRate, uint32_t(sampleRate));
  bytes_put_u32le(h + kSndHdrLoopStart, 0);
  bytes_put_u32le(h + kSndHdrLoopEnd, 0);
  h[kSndHdrEncode] = standard ? kSoundStdHeader : kSoundCmpHeader;
  h[kSndHdrBaseFreq] = uint8_t(baseNote);
  if (!standard) {
    bytes_put_u32le(h + kSndHdrNumFrames, frames);
    bytes_put_u32le(h + kSndHdrFormat, compressionType);
    bytes_put_u16le(h + kSndHdrSampleSize, uint16_t(sampleSize));
  }
  if (offset) *offset = short(header);
  return noErr;
}

// Zero and NaN both come out as ten zero bytes.
void dtox80(const double* x, extended80* x80) {
  std::memset(x80->bytes, 0, sizeof x80->bytes);
  double v = *x;
  if (v == 0 || std::isnan(v)) return;
  const bool negative = v < 0;
  if (negative) v = -v;
  int exponent = 0;
  const double m = std::frexp(v, &exponent);  // v = m * 2^exponent, 0.5 <= m < 1
  const uint64_t mantissa = uint64_t(std::ldexp(m, 64));
  // frexp's fraction is below 1 while the format's starts at 1, hence the -1: 44100 gives exponent
  // 16, stored as 16398, with mantissa top bits 0xAC44.
  const uint16_t biased = uint16_t(exponent - 1 + 16383);
  bytes_put_u16be(x80->bytes, uint16_t(biased | (negative ? 0x8000 : 0)));
  bytes_put_u64be(x80->bytes + 2, mantissa);
}

OSErr SetupAIFFHeader(SInt16 fRefNum, short numChannels, UInt32 sampleRate, short sampleSize,
                      OSType compressionType, UInt32 numBytes, UInt32 numFrames) {
  if (compressionType != FOUR_CC("NONE") && compressionType != FOUR_CC("twos")) return paramErr;
  uint8_t h[54] = {};
  bytes_put_u32be(h, FOUR_CC("FORM"));
  // The 54 header bytes less the 8 of the FORM tag and size leave 46.
  bytes_put_u32be(h + 4, 46 + numBytes);
  bytes_put_u32be(h + 8, FOUR_CC("AIFF"));
  bytes_put_u32be(h + 12, FOUR_CC("COMM"));
  bytes_put_u32be(h + 16, 18);
  bytes_put_u16be(h + 20, uint16_t(numChannels));
  bytes_put_u32be(h + 22, numFrames);
  bytes_put_u16be(h + 26, uint16_t(sampleSize));
  // The rate is unsigned 16.16 fixed point: 0xAC440000 becomes 44100.0.
  const double hz = double(sampleRate) / 65536.0;
  extended80 rate;
  dtox80(&hz, &rate);
  std::memcpy(h + 28, rate.bytes, 10);
  bytes_put_u32be(h + 38, FOUR_CC("SSND"));
  // The extra 8 covers the chunk's offset and block size, left zero by the initializer.
  bytes_put_u32be(h + 42, numBytes + 8);
  long count = sizeof h;
  return FSWrite(fRefNum, &count, h);
}

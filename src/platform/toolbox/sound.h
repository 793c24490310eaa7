// Sound Manager stand-in: the version query and sound headers for buffers of
// sampled sound. There is no sound output.
#pragma once

#include "platform/toolbox/mactypes.h"

struct NumVersion {
  UInt8 majorRev;
  UInt8 minorAndBugRev;  // minor digit in the high four bits, revision in the low four
  UInt8 stage;
  UInt8 nonRelRev;
};

NumVersion SndSoundManagerVersion();
// Tests pretend another Sound Manager version (`reset` returns to the built-in one).
void sound_set_reported_version(NumVersion v);
void sound_reset_reported_version();

constexpr OSType kSoundNotCompressed = FOUR_CC("NONE");
constexpr UInt16 kSoundBufferCmd = 0x8051;  // bufferCmd with the data-offset flag
constexpr UInt8 kSoundStdHeader = 0x00;
constexpr UInt8 kSoundCmpHeader = 0xFE;

// Writes a format-1 sound resource header (one sampled-synth modifier, one buffer
// command, then a sound header) at the start of `sndHandle`, describing `numBytes`
// bytes of sound that follow it. The header is in native (little-endian) byte
// order. 8-bit mono uncompressed sound gets a standard header; everything else a
// compressed-sound header naming `compressionType`. `offset` receives the header's
// length, where the samples begin. The handle grows when it is too small; a
// locked handle that cannot grow gives memFullErr.
OSErr SetupSndHeader(Handle sndHandle, short numChannels, Fixed sampleRate, short sampleSize,
                     OSType compressionType, short baseNote, unsigned long numBytes,
                     short* offset);

// Byte offsets of the fields of the sound header written above, from the start of
// the sound header (which begins `kSoundHeaderStart` bytes into the handle).
constexpr int kSoundHeaderStart = 20;
enum : int {
  kSndHdrSamplePtr = 0,    // u32, 0: the samples follow the header
  kSndHdrLength = 4,       // u32: standard header: bytes; compressed header: channels
  kSndHdrSampleRate = 8,   // Fixed
  kSndHdrLoopStart = 12,
  kSndHdrLoopEnd = 16,
  kSndHdrEncode = 20,      // u8: 0x00 standard, 0xFE compressed
  kSndHdrBaseFreq = 21,    // u8
  kSndHdrNumFrames = 22,   // u32 (compressed header)
  kSndHdrFormat = 40,      // OSType (compressed header)
  kSndHdrSampleSize = 62,  // u16 (compressed header)
};
constexpr int kSoundStdHeaderSize = 22;
constexpr int kSoundCmpHeaderSize = 64;

// A number as the 80-bit IEEE extended format of sound file headers: sign and
// 15-bit exponent, then the 64-bit mantissa with its explicit integer bit,
// big-endian.
struct extended80 {
  UInt8 bytes[10];
};
void dtox80(const double* x, extended80* x80);

// Writes a plain AIFF header at the file's current position: 'FORM' (size 46 +
// numBytes), 'AIFF', a COMM chunk (channels, numFrames, sampleSize, the 80-bit
// rate from unsigned 16.16 `sampleRate`) and the SSND chunk header (size numBytes +
// 8, offset 0, block size 0): 54 bytes whatever the counts, so a header rewritten
// with the final counts leaves the sound where it is. `compressionType` must be
// 'NONE' or 'twos' (anything else is paramErr).
OSErr SetupAIFFHeader(SInt16 fRefNum, short numChannels, UInt32 sampleRate, short sampleSize,
                      OSType compressionType, UInt32 numBytes, UInt32 numFrames);

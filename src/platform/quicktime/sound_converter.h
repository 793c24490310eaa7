// Sound Converter stand-in: 16- or 8-bit PCM into the stored sound formats, through
// libavcodec for the compressed ones ('ima4', 'ulaw', 'alaw'). The converter keeps
// the frames that do not fill a whole packet until the next call; ending the
// conversion pads them with silence into a last packet.
#pragma once

#include "platform/toolbox/mactypes.h"

struct SoundComponentData {
  int32_t flags;
  OSType format;
  int16_t numChannels;
  int16_t sampleSize;
  uint32_t sampleRate;  // unsigned 16.16
  int32_t sampleCount;
  uint8_t* buffer;
  int32_t reserved;
};

struct CompressionInfo {
  int32_t recordSize;
  OSType format;
  int16_t compressionID;
  uint16_t samplesPerPacket;
  uint16_t bytesPerPacket;
  uint16_t bytesPerFrame;
  uint16_t bytesPerSample;
  uint16_t futureUse1;
};

constexpr OSType kSoundCompressorType = FOUR_CC("scom");
constexpr OSType siCompressionFactor = FOUR_CC("cmfa");
constexpr int16_t fixedCompression = -1;

struct SoundConverterRecord;
using SoundConverter = SoundConverterRecord*;

// Packet geometry of a stored format at a channel count and sample size.
OSErr GetCompressionInfo(int16_t compressionID, OSType format, int16_t numChannels, int16_t sampleSize,
                         CompressionInfo* cp);

// The input must be 'sowt', 'twos' or 'raw ' PCM; input and output share rate and
// channel count (the audio chain resamples before the converter).
OSErr SoundConverterOpen(const SoundComponentData* inputFormat, const SoundComponentData* outputFormat,
                         SoundConverter* sc);
OSErr SoundConverterClose(SoundConverter sc);
// For about `inputBytesTarget` input bytes: whole packets of input frames, their
// bytes, and the output bytes one call can give.
OSErr SoundConverterGetBufferSizes(SoundConverter sc, uint32_t inputBytesTarget, uint32_t* inputFrames,
                                   uint32_t* inputBytes, uint32_t* outputBytes);
OSErr SoundConverterBeginConversion(SoundConverter sc);
// outputFrames counts packets for a compressed format and sample frames otherwise.
OSErr SoundConverterConvertBuffer(SoundConverter sc, const void* inputPtr, uint32_t inputFrames, void* outputPtr,
                                  uint32_t* outputFrames, uint32_t* outputBytes);
OSErr SoundConverterEndConversion(SoundConverter sc, void* outputPtr, uint32_t* outputFrames,
                                  uint32_t* outputBytes);
// siCompressionFactor fills a CompressionInfo.
OSErr SoundConverterGetInfo(SoundConverter sc, OSType selector, void* infoPtr);
// Codec settings ('wave') are accepted; the backing encoders take none.
OSErr SoundConverterSetInfo(SoundConverter sc, OSType selector, void* infoPtr);

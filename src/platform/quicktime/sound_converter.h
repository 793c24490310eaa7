// Sound Converter stand-in: 16- or 8-bit PCM into the stored sound formats, through
// libavcodec for the compressed ones ('ima4', 'ulaw', 'alaw', and AAC 'mp4a' and
// MP3 '.mp3', whose packets each have a size of their own), and through the
// PureVoice encoder here for 'Qclp' (8 kHz mono; a packet a frame, its size by the
// rate the frame was coded at), the QDesign Music 2 encoder here for 'QDM2' (a
// packet of one size a group of frames, as its QDesign container sets) and the
// QDesign Music encoder here for 'QDMC' (a packet a frame of one size, by the bit
// rate its settings name; each packet comes once the sound half a frame past it
// has). The converter keeps
// the frames that do not fill a whole packet until the next call; ending the
// conversion pads them with silence into a last packet.
#pragma once

#include <cstddef>
#include <vector>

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
constexpr int16_t variableCompression = -2;  // packets of sizes of their own (AAC, MP3)
// The decoder's configuration of an AAC stream: an 'esds' atom's payload (a
// Handle; none for a format that needs none).
constexpr OSType siDecompressionParams = FOUR_CC("esds");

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
// The byte sizes of the packets the last ConvertBuffer or EndConversion gave, for
// a variable-size format (none for the others); paramErr when `capacity` is short.
OSErr SoundConverterGetPacketSizes(SoundConverter sc, uint32_t* sizes, uint32_t capacity, uint32_t* count);
// The bit rate a variable-size format is encoded at (0 for the others).
uint32_t sound_format_bit_rate(OSType format, int16_t numChannels);
// siCompressionFactor fills a CompressionInfo; siDecompressionParams a Handle.
OSErr SoundConverterGetInfo(SoundConverter sc, OSType selector, void* infoPtr);
// Codec settings ('wave', infoPtr the settings Handle) are accepted; of them the
// variable-size formats take a bit rate, before the conversion begins.
OSErr SoundConverterSetInfo(SoundConverter sc, OSType selector, void* infoPtr);
// The settings of the compressors with a bit rate to choose: 'frma' naming the
// format, 'brat' with the bits per second (big-endian), the end atom.
std::vector<uint8_t> sound_settings_make(OSType format, uint32_t bit_rate);
// The bit rate of a settings atom list; 0 when it names none.
uint32_t sound_settings_bit_rate(const uint8_t* p, size_t n);
// The bit rates a format is offered at for sound of `rate_hz` (none: nothing to
// choose).
std::vector<uint32_t> sound_format_bit_rates(OSType format, uint32_t rate_hz);
// Appends `extension` to a sound description as an atom of type `idType` (its
// size and type big-endian) and counts it in the description's size.
OSErr AddSoundDescriptionExtension(Handle desc, Handle extension, OSType idType);

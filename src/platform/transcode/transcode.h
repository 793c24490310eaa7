// The AVI-to-ASF conversion: up to two video files and one sound file made into one
// Windows Media file. Video streams are carried over as they are (the ASF container
// takes the AVI stage's codecs without re-encoding); the sound is decoded and
// encoded as Windows Media Audio 2.
#pragma once

#include <cstdint>

#include "platform/toolbox/mactypes.h"

// The caller's work area: what it asks of the sound, and what the conversion answers.
struct transcode_work {
  int32_t audio_bit_rate = 0;       // bits per second asked for (0: chosen from the sound)
  int32_t audio_bit_rate_used = 0;  // answered: the rate the encoder was given
  char error[256] = {};             // answered: why the conversion failed
};

// total and done in the conversion's own units; setting *cancel nonzero stops it.
using transcode_progress_proc = void (*)(int32_t total, int32_t done, uint8_t* cancel);

// Results besides 0 (the ASF file was written). A failed conversion leaves no
// file at `out`.
enum : int32_t {
  kTranscodeBadArguments = 1,
  kTranscodeCannotOpen = 2,    // an input could not be read
  kTranscodeCannotCarry = 3,   // a video stream the container cannot hold
  kTranscodeNoMedia = 4,       // nothing to write
  kTranscodeEncoder = 5,       // the sound encoder refused its settings
  kTranscodeWrite = 6,         // the output could not be written
  kTranscodeCancelled = 7,
};

// Files are the program's file specifications with their file types ('AVI ',
// 'MooV', 'WAV '); the output type is 'ASF '. A video file without a picture
// track is passed over.
int32_t transcode(const FSSpec* video1, const OSType* video1_type, const FSSpec* video2, const OSType* video2_type,
                  int16_t video_count, const FSSpec* sound, const OSType* sound_type, int16_t sound_count,
                  const FSSpec* out, OSType out_type, transcode_progress_proc progress, transcode_work* work);
void transcode_shutdown();

// The lowest sound bit rate the Windows Media Audio encoders take, bits per second.
constexpr int32_t kTranscodeMinAudioBitRate = 24000;

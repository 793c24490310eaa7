// The Windows Media job's sound file, and the module's start and end.
#include <cstring>
#include <string>

#include "backends/other/asf.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/fspath.h"
#include "platform/transcode/transcode.h"
#include "shell/report.h"
#include "shell/util/file.h"

namespace {

constexpr SInt32 kWavHeader = 44;

// Two flags, because the file outlives its open state: made means there is a file on disk to
// delete, open means ref can be written to. After asf_sound_close the first stays true, so the
// conversion can still find the path.
struct sound_file {
  FSSpec spec{};
  bool made = false;
  SInt16 ref = 0;
  bool open = false;
  SInt32 channels = 0, rate = 0;
  uint64_t data_bytes = 0;
} g_sound;

// The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 plus the sound: 1000 bytes of
// data give 1036. For 44100 Hz stereo the byte rate is 44100 * 2 * 2 = 176400 and the block size
// 4.
void wav_header(uint8_t* h, const sound_file& f) {
  std::memcpy(h, "RIFF", 4);
  bytes_put_u32le(h + 4, uint32_t(36 + f.data_bytes));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  bytes_put_u32le(h + 16, 16);
  bytes_put_u16le(h + 20, 1);  // PCM
  bytes_put_u16le(h + 22, uint16_t(f.channels));
  bytes_put_u32le(h + 24, uint32_t(f.rate));
  bytes_put_u32le(h + 28, uint32_t(f.rate * f.channels * 2));
  bytes_put_u16le(h + 32, uint16_t(f.channels * 2));
  bytes_put_u16le(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  bytes_put_u32le(h + 40, uint32_t(f.data_bytes));
}

// Seeks before writing, so header and sound can be written in any order without relying on the
// current position.
OSErr write_at(SInt16 ref, long offset, const void* bytes, long count) {
  if (OSErr err = SetFPos(ref, fsFromStart, offset)) return err;
  long n = count;
  if (OSErr err = FSWrite(ref, &n, bytes)) return err;
  return n == count ? OSErr(noErr) : OSErr(ioErr);
}

}  // namespace

void asf_init() {}

void asf_shutdown() {
  asf_sound_discard();
  transcode_shutdown();
}

// --- the job's sound ---

OSErr asf_sound_open(SInt32 rate_hz, SInt32 channels) {
  // There is one sound file at a time, so an earlier one is dropped even if the new arguments are
  // then refused.
  asf_sound_discard();
  if (rate_hz <= 0 || channels < 1 || channels > 2) return paramErr;
  // A name of the job's own in the temporary folder (made when missing), created
  // exclusively.
  SInt16 vref = 0;
  SInt32 dir = 0;
  FindFolder(kOnSystemDisk, kTemporaryFolderType, kCreateFolder, &vref, &dir);
  if (OSErr err = file_make_unique_temp(&g_media.out_spec, &g_sound.spec)) return err;
  // Set as soon as the file exists, so that asf_sound_discard deletes it if a later step fails.
  g_sound.made = true;
  g_sound.rate = rate_hz;
  g_sound.channels = channels;
  g_sound.data_bytes = 0;
  if (OSErr err = FSpOpenDF(&g_sound.spec, fsRdWrPerm, &g_sound.ref)) {
    asf_sound_discard();
    return err;
  }
  g_sound.open = true;
  uint8_t h[kWavHeader];
  wav_header(h, g_sound);
  // This header counts no sound yet; it reserves the 44 bytes, and asf_sound_close fills in the
  // real sizes.
  if (OSErr err = write_at(g_sound.ref, 0, h, kWavHeader)) {
    asf_sound_discard();
    return err;
  }
  return 0;
}

OSErr asf_sound_write(const int16_t* samples, SInt32 frames) {
  if (!g_sound.open) return -1;
  if (frames <= 0) return 0;
  // Worked out in 64 bits, so the limit check below sees the true sum and not a wrapped one.
  const uint64_t bytes = uint64_t(frames) * uint64_t(g_sound.channels) * 2;
  // The WAV header counts in 32 bits.
  if (kWavHeader + g_sound.data_bytes + bytes > 0xFFFFFFFFull) {
    report_error(-1, "The sound is too long for a Windows Media job's temporary sound file.");
    return kErrAlreadyReported;
  }
  // WAV samples are little-endian, so they are put in order one by one whatever the machine's own
  // order is.
  std::string le(size_t(bytes), '\0');
  for (uint64_t i = 0; i < bytes / 2; ++i)
    bytes_put_u16le(reinterpret_cast<uint8_t*>(&le[size_t(i * 2)]), uint16_t(samples[i]));
  if (OSErr err = write_at(g_sound.ref, long(kWavHeader + g_sound.data_bytes), le.data(), long(bytes))) return err;
  // Counted only after a complete write: a failed piece stays out of the header, and the next
  // write starts at the same offset.
  g_sound.data_bytes += bytes;
  return 0;
}

OSErr asf_sound_close() {
  if (!g_sound.open) return 0;
  uint8_t h[kWavHeader];
  wav_header(h, g_sound);
  // The file is closed even when the header fails, and the header's error is the one returned.
  OSErr err = write_at(g_sound.ref, 0, h, kWavHeader);
  const OSErr closed = FSClose(g_sound.ref);
  g_sound.open = false;
  return err ? err : closed;
}

void asf_sound_discard() {
  // Closes before deleting, then resets the record, so a repeated call finds nothing to do.
  if (g_sound.open) FSClose(g_sound.ref);
  if (g_sound.made) FSpDelete(&g_sound.spec);
  g_sound = sound_file{};
}

std::string asf_sound_path() { return g_sound.made ? fspath_of(g_sound.spec) : std::string(); }


// Sound output: 16-bit PCM voices played through the system's sound server, mixed
// there. Where no output device or server answers, every call goes on silently:
// a voice is never made, nothing waits, and the reason goes once to the trace hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct snd_voice;

// Fills `out` with up to `frames` interleaved frames; answers how many it wrote.
// Fewer than asked ends the voice once they have been heard.
using snd_feed = std::function<int64_t(int16_t* out, int64_t frames)>;

// Starts a voice at `rate` frames a second with 1 or 2 channels, at `volume`
// (0 silent, 1 full). Null when there is no output.
snd_voice* snd_voice_start(int32_t rate, int32_t channels, float volume, snd_feed feed);
void snd_voice_set_volume(snd_voice* v, float volume);
// Stops and disposes the voice at once (null is fine).
void snd_voice_stop(snd_voice* v);
// Whether the voice has played all its feed gave it.
bool snd_voice_finished(const snd_voice* v);

// Plays a RIFF WAVE file's 8- or 16-bit PCM to its end; the voice disposes itself.
// False when the bytes are no such file or there is no output.
bool snd_play_wave(const uint8_t* bytes, size_t size);

// Voices that are still sounding (self-disposing ones included).
int snd_voices_playing();

// Where the program wants to hear why nothing can be played (one line a run).
void snd_set_trace_hook(void (*hook)(const char* line));

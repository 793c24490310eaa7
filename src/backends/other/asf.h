// Windows Media (ASF) output: the job runs as an AVI job (the preflight switches the
// working setting to AVI), its sound is kept in a temporary WAV file of the job's
// own, and when the AVI stage is whole the temporary files (or the source, for
// copied tracks) are converted into the ASF file, followed by its ASX reference
// and HTML link.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/mactypes.h"

void asf_init();
void asf_shutdown();
OSErr asf_preflight();
// The conversion and the reference files, after a successful AVI stage: 0, -1
// (a stream the setting cannot convert) or the conversion's code.
OSErr ConvertASF();
OSErr asf_final_conv();
// 'AVI ' for a name ending in "avi" (any case), else 'MooV'.
OSType asf_file_type(const FSSpec* spec);
void test_progress_func(int32_t total, int32_t done, uint8_t* cancel);
OSErr asf_write_asx();
OSErr asf_write_html_link();

// The texts of the reference files: the ASX document (CR LF line ends; the
// clip information only when `with_info`) and the HTML link's one line.
struct asf_asx_fields {
  bool with_info;
  std::string author, title, copyright, base_url;
};
std::string asf_asx_text(const asf_asx_fields& f, const std::string& output_leaf);
std::string asf_html_text(const std::string& asx_leaf, const std::string& link_text);

// The job's sound, 16-bit PCM, in a temporary WAV file: opened by the sound
// set-up, a second at a time, closed when the sound is done; the conversion
// reads it and it is removed after (asf_sound_discard, also when the item fails).
OSErr asf_sound_open(SInt32 rate_hz, SInt32 channels);
OSErr asf_sound_write(const int16_t* samples, SInt32 frames);
OSErr asf_sound_close();
void asf_sound_discard();
// The temporary sound file's path; empty when there is none.
std::string asf_sound_path();

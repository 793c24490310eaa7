// The RealMedia back end's state shared by its engine, job and encoding modules.
#pragma once

#include <string>

#include "platform/realmedia/rm_engine.h"
#include "platform/toolbox/mactypes.h"

struct rm_backend_state {
  bool installed = false;
  IRMABuildEngine* engine = nullptr;

  // One job, from comp_RM_open to comp_RM_close.
  char output_path[256] = {};
  char output_folder[256] = {};
  bool do_audio = false, do_video = false, do_image_map = false, do_event = false;
  IRMATargetSettings* target = nullptr;
  IRMAAudienceManager* audiences = nullptr;
  IRMAAudienceInfo* audience = nullptr;
  IRMAClipProperties* clip = nullptr;
  IRMAInputPin* audio_pin = nullptr;
  IRMAInputPin* video_pin = nullptr;
  IRMAInputPin* event_pin = nullptr;
  IRMAInputPin* image_map_pin = nullptr;
  IRMAMediaSample* audio_sample = nullptr;
  IRMAMediaSample* video_sample = nullptr;
  IRMAMediaSample* event_sample = nullptr;
  IRMAImageMapSample* image_map_sample = nullptr;
  IRMABuildStatus* status = nullptr;
  IRMAPropertyRegistry* registry = nullptr;
  IRMAVideoPreview* preview = nullptr;
  IRMAVideoPreviewSink* sink = nullptr;
  std::string bit_rate_property = "videostreams.%d.bitrate";

  // Encoding.
  UInt8* rgb = nullptr;
  SInt32 rgb_width = 0, rgb_height = 0;
  SInt32 key_countdown = 0;
  SInt32 clip_end_ms = 0;
  // The output time the frames have reached, unrounded.
  double exact_out_time = 0;
  UInt32 audio_buffer_size = 0;
  UInt8* audio_buffer = nullptr;
  UInt32 audio_pending = 0;
  UInt32 audio_handed = 0;
};
extern rm_backend_state g_rm;

// Releases an engine object and clears the reference.
template <class T>
void rm_release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The audience's audio class handed to the engine with a RealAudio codec.
UInt32 comp_RM_audio_class(SInt16 index);
// The engine's order of a RealAudio code (and back): its four bytes reversed.
UInt32 comp_RM_reverse_code(UInt32 code);

// QuickTime sound compression: each second of processed sound goes through the
// Sound Converter with the setting's sound compressor, and for a QuickTime movie
// output the converted blocks become the samples of the output's sound track,
// which this module creates, fills and finishes.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/toolbox/mactypes.h"

struct ComponentInstanceRecord;

// The conversion of the running item.
struct qt_aconv_record {
  Handle leftover;            // 16-bit interleaved frames short of a whole packet
  int16_t* in_data;           // this second's frames (leftover first)
  int32_t in_capacity;        // frames in_data can hold
  SoundComponentData in_format;
  SoundConverter converter;
  int32_t resync_frames;      // input frames of the last conversion call
  int32_t samples_per_packet; // 1 for uncompressed formats
  Handle out_buffer;          // a sound header, then the converted bytes
  Handle sound_desc;          // 52-byte version 1 sound description
  SoundComponentData out_format;
  uint8_t* out_data;          // behind out_buffer's header
  int32_t converted_frames;   // packets (compressed) or sample frames
  int32_t converted_bytes;
  int16_t header_len;
};
extern qt_aconv_record g_qt_aconv;

struct qt_acompress_record {
  // The output sound track.
  int32_t written_duration;  // sample frames appended during this run
  int32_t media_start_time;
  Track sound_track;
  Media sound_media;
  // The one sound compressor kept open by qt_acomp_open.
  OSType open_type;
  ComponentInstanceRecord* open_instance;
};
extern qt_acompress_record g_qt_acompress;

// Adjusts g_proc_setting before processing (16-bit samples for the codecs that
// take no other, the low-pass default); *bytes is left alone.
OSErr qt_acompress_preflight(SInt32* bytes);
// Opens the conversion of the item: 0, or -999 after a reported failure.
OSErr qt_acompress_start();
// Converts the second now at g_process.audio_samples and appends it; 0, -1 when
// the buffers are missing, or the converter's or the writer's error (unreported).
OSErr audio_convert();
// Ends the conversion; `completed` when the item ran to its end. The last frames
// short of a packet are padded with silence into one last packet.
OSErr qt_acompress_close(Boolean completed);

// Makes `type` the open sound compressor ('NONE': none); 0 or -1.
OSErr qt_acomp_open(OSType type);
void qt_acomp_close();

// The output movie's sound track. The output movie calls out_create when it
// creates the movie (and out_write_setup after it, or again for a resumed item);
// the media layer's audio close calls out_close. Each answers 0 or an error.
OSErr qt_acompress_out_create();
OSErr qt_acompress_out_write_setup();
OSErr qt_acompress_out_write();
OSErr qt_acompress_out_close();

// QuickTime video effects: the installed effects, the setting's four effect slots
// with their rendering state, the effect dialog, per-frame rendering for the video
// chain, effects tracks of the output movie, and the poster-frame commands.
#pragma once

#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/effects.h"
#include "platform/quicktime/movies.h"

constexpr SInt16 kEffectSlotCount = 4;

struct effect_type_entry {
  UInt32 type;     // the effect component's subtype
  UInt32 sources;  // 0 generator, 1 filter, 2 transition
};

struct effect_slot {
  OSType type;  // 0: none
  OSType manufacturer;
  Handle name;  // zero-terminated; "None" when the type is 0
  SInt16 sources;
  EffectSequence sequence;
  ImageDescriptionHandle effect_desc;
  TimeRecord* time_base;  // the sequence's clock: stopped, set before each frame
  ImageDescriptionHandle source_desc;
};

extern Handle g_effect_types;  // one effect_type_entry per installed effect
extern effect_slot g_effect_slots[kEffectSlotCount];
extern QTAtomContainer g_effects_list;  // the dialog's list, made on first use

void qt_effects_init();
void qt_effects_shutdown();
void qt_effects_dispose_slots();
SInt16 qt_effects_scan();
SInt16 qt_effects_count_sources(Handle description, SInt32* count);
// The effect dialog for a slot; -999 after a reported failure.
SInt16 qt_effects_choose(SInt16 slot);
// The effect type named by a parameter container's 'what' atom (0 without one).
SInt16 qt_effects_get_type(Handle container, UInt32* type);
// Rebuilds the slot's name, manufacturer and source count from its type.
SInt16 qt_effects_slot_describe(SInt16 slot);
// The slot's effect name ("None" when empty).
const char* qt_effects_slot_name(SInt16 slot);
SInt16 qt_effects_make_image_desc(UInt32 type, UInt32 manufacturer, SInt16 height, SInt16 width, SInt16 slot);
SInt16 qt_effects_set_source(GWorldPtr source, GWorldPtr destination, SInt16 slot);
SInt16 qt_effects_begin_sequence(GWorldPtr destination, SInt16 slot);
SInt16 qt_effects_render_frame(SInt32 time, SInt32 scale, SInt16 slot);
SInt16 qt_effects_slot_end(SInt16 slot);
// An effects track for the slot over `source` in the source's movie.
SInt16 qt_effects_add_track(Track source, SInt16 slot);
SInt16 qt_effects_make_input_map(Track source, Track effects, Handle* container);

// Poster frames: the Edit menu's commands and the output movie's poster time.
void qt_media_set_poster_frame();
void qt_media_goto_poster_frame();
OSErr qt_media_set_out_poster_time();

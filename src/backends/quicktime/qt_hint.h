// Hint tracks for streaming: the hint exporter's options dialog (over a small
// reference movie with the tracks the output will have) and the hinting of the
// finished QuickTime output, which replaces the output only with a whole copy.
#pragma once

#include "platform/quicktime/movies.h"

constexpr OSType kHintExporterSubtype = FOUR_CC("MooV");
constexpr OSType kHintExporterMaker = FOUR_CC("hint");
// The packets a hinted movie's frames are told to fit (the hint exporter's own
// default); the exporter's options may choose another size when it hints.
constexpr int32_t kHintPacketBytes = 1450;

OSErr qt_hint_options_dialog(OSType type, OSType subtype, OSType manufacturer, Handle* settings);
// "HintReference.mov" in the temporary folder with a video and a sound track
// shaped by the edited setting; the movie (open) into *movie.
SInt16 qt_hint_make_reference_movie(Movie* movie, FSSpec* spec);
SInt16 qt_hint_export();

// Inside the platform: the hint exporter {'spit', 'MooV', 'hint'}. It writes a
// copy of a movie with an RTP hint track for every track whose codec the codec
// library can packetise (JPEG, H.263, MPEG-4 video, mu-law, A-law, AAC); tracks of
// other codecs (Cinepak, Sorenson, IMA 4:1, raw ...) are copied without one, as a
// hint exporter leaves a track it has no packetiser for.
#pragma once

#include <cstdint>

#include "platform/quicktime/export.h"

struct hint_settings {
  uint32_t packet_size = 1450;  // largest RTP packet, header included
  bool fcon = false;            // the settings carried an 'fcon' atom: it is kept
};

bool hint_exporter_available();
OSErr hint_settings_write(const hint_settings& s, QTAtomContainer c);
void hint_settings_read(hint_settings* s, QTAtomContainer c);
// The options dialog; false when the user cancels.
bool hint_options_dialog(hint_settings* s);
// Writes the hinted copy of `movie` to `file`, whole or not at all.
OSErr hint_export_movie(const hint_settings& s, const FSSpec* file, Movie movie, MovieProgressUPP progress,
                        long refcon);

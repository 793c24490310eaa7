// The URL-link sprite track of a QuickTime output: over the movie's last second a
// transparent sprite covers the whole frame, and a click on it sends the player to
// the setting's URL.
#pragma once

#include <string>

#include "platform/quicktime/export.h"
#include "platform/quicktime/movies.h"

// One link as the finish gathers it (read and written by byte offset).
namespace url_link_record {
constexpr size_t image_index = 0;  // u8
constexpr size_t image_rect = 2;   // Rect: top, left, bottom, right (i16 each)
constexpr size_t start_time = 10;  // u32
constexpr size_t end_time = 14;    // u32
constexpr size_t url = 18;         // 512 bytes, zero-terminated
constexpr size_t size = 530;
}  // namespace url_link_record

constexpr int32_t kActionGoToURL = 0x1802;
constexpr OSType kQTEventMouseClick = FOUR_CC("clik");

// The link as it is written into the movie: the typed text percent-encoded where a
// URL may not hold the character as it stands; empty with a message in *why when
// the link is refused (an absolute address other than http, https or rtsp).
std::string url_sprite_checked_url(const std::string& typed, std::string* why);

void url_sprite_fill_link(Handle links);
// The sprite track over the movie's last second; the status of setting the
// media's property atom.
OSErr url_sprite_add_track(Movie movie, Handle links, UInt32 track_property, UInt32 end_time, SInt16 count);

OSErr url_sprite_add_image(QTAtomContainer sample, SInt16 image_index);
OSErr url_sprite_add_image_atoms(QTAtomContainer sample, Handle description, int32_t data_size, const void* data,
                                 SInt16 image_index);
// Properties of the sprite atom `parent` (each optional; one that exists is replaced).
OSErr url_sprite_set_properties(QTAtomContainer c, QTAtom parent, const MatrixRecord* matrix,
                                const SInt16* visible, const SInt16* layer, const SInt16* image_index);
OSErr url_sprite_find_or_add_event(QTAtomContainer c, QTAtom parent, OSType event, QTAtom* out);
OSErr url_sprite_add_action(QTAtomContainer c, QTAtom event, int32_t kind, QTAtom* out);
OSErr url_sprite_add_action_param(QTAtomContainer c, QTAtom action, SInt16 index, int32_t size, const void* data,
                                  QTAtom* out);
OSErr url_sprite_add_goto_url(QTAtomContainer c, QTAtom parent, OSType event, const std::string& url);
OSErr url_sprite_add_sample(Media media, QTAtomContainer sample, TimeValue duration, bool key_frame);

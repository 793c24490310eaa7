// Alternates: a group of movies made from one source by several settings, tied
// together by a master reference movie whose 'rmra' record lets the player choose
// among them by the requirements of each (connection speed, language, platform,
// quality, processor, QuickTime version). The master also carries a default movie
// for players that cannot read the record. The alternates are renamed by their
// requirements and sorted with the master into two upload folders, with a ReadMe.
#pragma once

#include <string>

#include "platform/quicktime/movies.h"
#include "platform/toolbox/mactypes.h"

constexpr int kAlternatesMax = 100;

struct alternate_entry {
  char name[40];        // leaf in its upload folder; the master's leaf for the default
  OSType data_ref_type;  // always 'url '
  OSType video_codec, sound_format, mpeg;
  UInt32 platform;
  UInt8 platform_on;
  UInt32 data_rate;
  UInt8 data_rate_on;
  SInt32 cpu_power;
  UInt8 cpu_on;
  SInt16 quality;
  UInt8 quality_on;
  SInt16 language;
  UInt8 language_on;
  char custom_path[256];
  UInt8 custom_path_on;
  SInt16 rating_kind;
  UInt32 rating_value;
  UInt8 rating_on;
  UInt32 quicktime_version;
  UInt8 quicktime_version_on;
  UInt8 streaming;
  // Where the alternate's file is while the master is made, and where it goes.
  std::string made_path, final_path;
  SInt16 item = -1;  // its batch index, whose output link follows the file
};

struct alternates_record {
  char name[32];
  SInt16 count;
  alternate_entry entries[kAlternatesMax];
  SInt16 cur;
  Handle default_image_alias;
  std::string folder;       // the alternates folder
  std::string master_path;  // where the master is written (a work name until whole)
  std::string master_leaf;  // its final leaf, "<name>_MSTR.mov"
  std::string default_path;  // the movie merged into the master as its default
  Handle image_media;
  UInt8 web_page_wanted;
  Rect group_box;
};
extern alternates_record g_alternates;

void multi_movie_init();
// Clears the record (keeping the preferences' working copy of the image alias).
void multi_movie_clear();
// The data rate of a connection speed (1 to 6; anything else 0).
UInt32 multi_movie_speed_rate(UInt32 speed);
// Builds the group of batch items first..last: 0, -999 after a reported failure,
// -1 when a move fails, or the failing step's status.
OSErr multi_movie_make_master(SInt16 first, SInt16 last);
// The batch index of the default alternate, or -1.
OSErr multi_movie_find_default(SInt16 first, SInt16 last, SInt16* index);
// True when every codec of the census plays on any QuickTime.
bool multi_movie_standard_codecs(const UInt32 census[9]);

// The requirement scores of one setting's alternates panels, lower is the better
// default (platform, then language, then speed, then quality).
struct setting_record;
SInt32 multi_movie_score(const setting_record& s, bool (*enabled)(const setting_record&, int, int));

// The n-th letter that tells alternates of one speed apart: "a".."z", "0".."9",
// then two characters; only letters and digits, so names stay safe in URLs.
std::string multi_movie_letter(int n);
// The entry's file name from the group's base name (entries before `cur` decide
// its letter).
std::string multi_movie_entry_name(const std::string& base, const alternate_entry* entries, int cur,
                                   UInt32 speed);
// The folder and master names from the source's leaf.
std::string multi_movie_clean_name(const std::string& source_leaf);

// The reference record: sorts the entries and writes the master's 'moov' at the
// start of master_path. 0 or -999 after a report; on failure the file is removed.
OSErr multi_movie_write_ref_atoms();
// The record alone, as the master's 'moov' holds it ('rmra' and its children).
OSErr multi_movie_build_ref_atoms(Handle* atoms);
// Sorts the entries by data rate + quality.
void multi_movie_sort_entries();
// Merges the movie at default_path into the master; the default file is deleted
// only when the master is whole. 0 or -999 after a report.
OSErr multi_movie_merge_default();

// Atom building in one growing block: the root 'rmra' at 0, descriptors and their
// children appended. Each answers 0 or -108 (the block is then disposed and null).
OSErr ref_atom_new(Handle* atoms);
OSErr ref_atom_append(Handle* atoms, Size parent, OSType type, Size data_size, const void* data, Size* offset);
void ref_atom_dispose(Handle* atoms);

// The one-frame movie builder: one compressed image (its data and description,
// both taken over and disposed) as a movie of one sample lasting 30 at time scale
// 600. With `spec` and not `in_memory` a movie file is made there; in memory the
// movie is built with its data in memory and, given a spec, flattened into that
// file (replacing what is there only when the movie is whole), else handed back
// in *movie (dispose it, then call multi_movie_free_image_media). 0 or -999 after
// a report.
OSErr multi_movie_image_to_movie(const FSSpec* spec, Handle data, ImageDescriptionHandle desc, UInt8 in_memory,
                                 Movie* movie);
void multi_movie_free_image_media();

// The fallback movie "Default.mov" beside the master, merged into it.
OSErr multi_movie_make_fallback();
// Replaces a QuickTime Image file by a one-frame movie of the same name.
OSErr multi_movie_qtif_to_movie(const FSSpec* image);

// The ReadMe beside the alternates' upload folders.
OSErr multi_movie_write_readme();
// The ReadMe's text for the sorted entries.
std::string multi_movie_readme_text();
// A URL's text with every byte outside the safe set percent-encoded.
std::string multi_movie_url_escape(const std::string& text);

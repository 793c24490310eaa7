// Movie export components ('spit') and the atom containers that carry their
// settings. The components write through the codec library's muxers and encoders:
// MPEG (MPEG-1 or MPEG-2 video with MPEG audio layer II in a system stream), MP3,
// DV (PAL and NTSC), WAVE, AIFF, mu-law and the BMP and PNG still images. What the
// library cannot write is answered as a missing component or feature.
#pragma once

#include <cstdint>

#include "platform/quicktime/components.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/quicktime/movies.h"

// --- atom containers ---
// A container is a handle holding big-endian atoms: a 10-byte header, then the
// root atom, whose children are the container's top level. Each atom has a 20-byte
// header {u32 size, u32 type, u32 id, u16 0, u16 child count, u32 0}; an atom with
// no children holds data. Atoms are named by their byte offset in the handle.
using QTAtomContainer = Handle;
using QTAtom = int32_t;
using QTAtomType = OSType;
using QTAtomID = int32_t;
constexpr QTAtom kParentAtomIsContainer = 0;

OSErr QTNewAtomContainer(QTAtomContainer* atomData);
OSErr QTDisposeAtomContainer(QTAtomContainer atomData);
// Inserts a leaf child holding `dataSize` bytes of `data` (null: zeros) at 1-based
// `index` among the parent's children (0 or past the end: last).
OSErr QTInsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id,
                    int16_t index, int32_t dataSize, const void* data, QTAtom* newAtom);
// The child after `currentChild` (0: the first); 0 in *nextChild when there is none.
OSErr QTNextChildAnyType(QTAtomContainer container, QTAtom parentAtom, QTAtom currentChild,
                         QTAtom* nextChild);
OSErr QTGetAtomTypeAndID(QTAtomContainer container, QTAtom atom, QTAtomType* atomType, QTAtomID* id);
// A pointer into the handle at the atom's data: valid until the container changes.
OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, int32_t* dataSize, Ptr* atomData);
int16_t QTCountChildrenOfType(QTAtomContainer container, QTAtom parentAtom, QTAtomType childType);
// The child of that type and id (id 0: the first of the type); 0 when none.
QTAtom QTFindChildByID(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id,
                       int16_t* index);

// --- export components ---
constexpr OSType MovieExportType = FOUR_CC("spit");
enum : UInt32 {
  canMovieExportFiles = 1u << 4,
  canMovieExportFromProcedures = 1u << 15,
  movieExportNeedsResourceFork = 1u << 17,
};
using MovieExportComponent = ComponentInstance;
// The operation an export's progress procedure is called for.
constexpr int16_t progressOpExportMovie = 5;

// Opens a registered component; null when it is not registered.
ComponentInstance OpenComponent(Component c);

struct MovieExportGetDataParams {
  int32_t recordSize;
  int32_t trackID;
  TimeScale sourceTimeScale;
  TimeValue requestedTime;
  TimeValue actualTime;
  Ptr dataPtr;
  int32_t dataSize;
  SampleDescriptionHandle desc;
  OSType descType;
  int32_t descSeed;
  int32_t requestedSampleCount;
  int32_t actualSampleCount;
  TimeValue durationPerSample;
  int32_t sampleFlags;
};
using MovieExportGetPropertyUPP = OSErr (*)(void* refcon, int32_t trackID, OSType propertyType,
                                            void* propertyValue);
using MovieExportGetDataUPP = OSErr (*)(void* refcon, MovieExportGetDataParams* params);

// Property types a component asks its data sources for.
constexpr OSType movieExportWidth = FOUR_CC("wdth");
constexpr OSType movieExportHeight = FOUR_CC("hegt");
constexpr OSType movieExportDuration = FOUR_CC("dura");
constexpr OSType scSoundSampleRateType = FOUR_CC("ssrt");
constexpr OSType scSoundSampleSizeType = FOUR_CC("ssss");
constexpr OSType scSoundChannelCountType = FOUR_CC("sscc");
constexpr OSType scSoundCompressionType = FOUR_CC("ssct");
// The bits a second of a sound compressor with a rate to choose (u32).
constexpr OSType scSoundBitRateType = FOUR_CC("Tabr");
constexpr OSType scSpatialSettingsType = FOUR_CC("sptl");
constexpr OSType scTemporalSettingsType = FOUR_CC("tprl");

OSErr MovieExportGetSettingsAsAtomContainer(MovieExportComponent ci, QTAtomContainer* settings);
OSErr MovieExportSetSettingsFromAtomContainer(MovieExportComponent ci, QTAtomContainer settings);
// The extension the component gives its files ('mp3 '); 0 when it names none.
OSErr MovieExportGetFileNameExtension(MovieExportComponent ci, OSType* extension);
// The component's options dialog over its settings; *canceled when the user
// cancels (the settings stay as they were).
OSErr MovieExportDoUserDialog(MovieExportComponent ci, Movie theMovie, Track onlyThisTrack,
                              TimeValue startTime, TimeValue duration, Boolean* canceled);
OSErr MovieExportSetProgressProc(MovieExportComponent ci, MovieProgressUPP proc, long refcon);
// Registers a source of media data (VideoMediaType or SoundMediaType) for the
// procedural export; its id in *trackID.
OSErr MovieExportAddDataSource(MovieExportComponent ci, OSType trackType, TimeScale scale,
                               int32_t* trackID, MovieExportGetPropertyUPP getPropertyProc,
                               MovieExportGetDataUPP getDataProc, void* refCon);
// Exports what the data sources give until each answers eofErr. The data reference
// is an alias ('alis') of the output file. A data procedure's error ends the export
// with that error; a nonzero answer of the progress procedure ends it with
// progressProcAborted. The file appears under its name only when it is whole.
OSErr MovieExportFromProceduresToDataRef(MovieExportComponent ci, Handle dataRef, OSType dataRefType);
// Exports `duration` of the movie from `startTime` (onlyThisTrack 0: every track).
OSErr MovieExportToFile(MovieExportComponent ci, const FSSpec* theFile, Movie theMovie,
                        Track onlyThisTrack, TimeValue startTime, TimeValue duration);

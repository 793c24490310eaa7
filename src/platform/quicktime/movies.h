// Movie Toolbox stand-in: movies, tracks, media, samples, time and movie files.
//
// The model keeps the QuickTime shape: a movie holds tracks, each track one media
// with its sample descriptions, sample table and data references, and an edit list
// that maps movie time onto media time. Sample descriptions are handles in native
// byte order; the atom reader and writer convert them to and from big-endian atoms.
#pragma once

#include <string>

#include "platform/quickdraw/quickdraw.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/mactypes.h"

struct MovieRecord;
struct TrackRecord;
struct MediaRecord;
struct UserDataRecord;
using Movie = MovieRecord*;
using Track = TrackRecord*;
using Media = MediaRecord*;
using UserData = UserDataRecord*;

struct TimeBaseRecord;
using TimeBase = TimeBaseRecord*;

// A time with its scale; `value` is 64 bits wide as the hi/lo pair was.
struct TimeRecord {
  int64_t value;
  TimeScale scale;
  TimeBase base;
};

struct MatrixRecord {
  Fixed matrix[3][3];  // [0][2], [1][2] are 2.30 Fracts, [2][2] a 2.30 Fract too
};

// Sample descriptions, native byte order in memory. Extensions (such as 'avcC',
// 'esds' or 'wave') follow the fixed part as big-endian atoms, as on disk.
#pragma pack(push, 2)
struct SampleDescription {
  int32_t descSize;
  OSType dataFormat;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
};
struct ImageDescription {
  int32_t idSize;
  OSType cType;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
  int16_t version;
  int16_t revisionLevel;
  OSType vendor;
  uint32_t temporalQuality;
  uint32_t spatialQuality;
  int16_t width;
  int16_t height;
  Fixed hRes;
  Fixed vRes;
  int32_t dataSize;
  int16_t frameCount;
  unsigned char name[32];  // length-prefixed
  int16_t depth;
  int16_t clutID;
};
struct SoundDescription {
  int32_t descSize;
  OSType dataFormat;
  int32_t resvd1;
  int16_t resvd2;
  int16_t dataRefIndex;
  int16_t version;
  int16_t revlevel;
  OSType vendor;
  int16_t numChannels;
  int16_t sampleSize;
  int16_t compressionID;
  int16_t packetSize;
  uint32_t sampleRate;  // unsigned 16.16
};
// Version 1 adds the packet geometry of compressed sound.
struct SoundDescriptionV1 {
  SoundDescription desc;
  uint32_t samplesPerPacket;
  uint32_t bytesPerPacket;
  uint32_t bytesPerFrame;
  uint32_t bytesPerSample;
};
#pragma pack(pop)
static_assert(sizeof(SampleDescription) == 16);
static_assert(sizeof(ImageDescription) == 86);
static_assert(sizeof(SoundDescription) == 36);
static_assert(sizeof(SoundDescriptionV1) == 52);

using SampleDescriptionPtr = SampleDescription*;
using SampleDescriptionHandle = SampleDescription**;
using ImageDescriptionPtr = ImageDescription*;
using ImageDescriptionHandle = ImageDescription**;
using SoundDescriptionPtr = SoundDescription*;
using SoundDescriptionHandle = SoundDescription**;

// Media and handler types.
constexpr OSType VideoMediaType = FOUR_CC("vide");
constexpr OSType SoundMediaType = FOUR_CC("soun");
constexpr OSType TextMediaType = FOUR_CC("text");
constexpr OSType MPEGMediaType = FOUR_CC("MPEG");
constexpr OSType MusicMediaType = FOUR_CC("musi");
constexpr OSType SpriteMediaType = FOUR_CC("sprt");
constexpr OSType BaseMediaType = FOUR_CC("gnrc");
constexpr OSType VisualMediaCharacteristic = FOUR_CC("eyes");
// GetMovieIndTrackType: the type names a characteristic (the model reads it so).
constexpr int32_t movieTrackCharacteristic = 1 << 1;
constexpr OSType AudioMediaCharacteristic = FOUR_CC("ears");
constexpr OSType MovieFileType = FOUR_CC("MooV");
constexpr OSType MovieResourceType = FOUR_CC("moov");
constexpr OSType AliasDataHandlerSubType = FOUR_CC("alis");
constexpr OSType MovieImportType = FOUR_CC("eat ");
constexpr OSType GraphicsImporterComponentType = FOUR_CC("grip");

// Movie Toolbox errors.
enum : OSErr {
  couldNotResolveDataRef = -2000,
  badImageDescription = -2001,
  badPublicMovieAtom = -2002,
  cantFindHandler = -2003,
  cantOpenHandler = -2004,
  badComponentType = -2005,
  noMediaHandler = -2006,
  noDataHandler = -2007,
  invalidMedia = -2008,
  invalidTrack = -2009,
  invalidMovie = -2010,
  invalidSampleTable = -2011,
  invalidDataRef = -2012,
  invalidHandler = -2013,
  invalidDuration = -2014,
  invalidTime = -2015,
  cantPutPublicMovieAtom = -2016,
  badEditList = -2017,
  mediaTypesDontMatch = -2018,
  progressProcAborted = -2019,
  movieToolboxUninitialized = -2020,
  cantCreateSingleForkFile = -2022,
  invalidEditState = -2023,
  userDataItemNotFound = -2026,
  maxSizeToGrowTooSmall = -2027,
  badTrackIndex = -2028,
  trackIDNotFound = -2029,
  trackNotInMovie = -2030,
  timeNotInTrack = -2031,
  timeNotInMedia = -2032,
  badEditIndex = -2033,
  internalQuickTimeError = -2034,
  invalidRect = -2036,
  invalidSampleNum = -2037,
  invalidSampleDescIndex = -2039,
  invalidSampleDescription = -2041,
  dataNotOpenForRead = -2042,
  dataNotOpenForWrite = -2043,
  endOfDataReached = -2046,
  noMovieFound = -2048,
  badDataRefIndex = -2050,
  featureUnsupported = -2053,
  codecErr = -8960,
  noCodecErr = -8961,
  codecUnimpErr = -8962,
  codecBadDataErr = -8969,
};

// Movie file flags.
enum : int32_t {
  newMovieActive = 1 << 0,
  newMovieDontResolveDataRefs = 1 << 1,
  newMovieDontAskUnresolvedDataRefs = 1 << 2,
  newMovieDontAutoAlternates = 1 << 3,
};
enum : int32_t {
  createMovieFileDeleteCurFile = 1 << 31,
  createMovieFileDontCreateMovie = 1 << 30,
  createMovieFileDontOpenFile = 1 << 29,
  createMovieFileDontCreateResFile = 1 << 28,
};
constexpr int16_t movieInDataForkResID = -1;
constexpr int16_t smCurrentScript = -2;

// Sample flags.
enum : int16_t { mediaSampleNotSync = 1 << 0, mediaSampleShadowSync = 1 << 1 };

// Interesting-time flags.
enum : int16_t {
  nextTimeMediaSample = 1 << 0,
  nextTimeMediaEdit = 1 << 1,
  nextTimeTrackEdit = 1 << 2,
  nextTimeSyncSample = 1 << 3,
  nextTimeStep = 1 << 4,
  nextTimeEdgeOK = 1 << 14,
  nextTimeIgnoreActiveSegment = int16_t(1 << 15),
};

// Play hints.
enum : int32_t { hintsHighQuality = 1 << 8 };

// Keep-in-RAM flags for LoadMovieIntoRam.
enum : int32_t { keepInRam = 1 << 0, unkeepInRam = 1 << 1, flushFromRam = 1 << 2 };

// Flatten and import flags.
enum : int32_t {
  flattenAddMovieToDataFork = 1 << 0,
  flattenActiveTracksOnly = 1 << 2,
  flattenDontInterleaveFlatten = 1 << 3,
  flattenCompressMovieResource = 1 << 5,
  flattenForceMovieResourceBeforeMovieData = 1 << 6,
};
enum : int32_t { movieImportCreateTrack = 1 << 0 };

// Start-up.
OSErr EnterMovies();
void ExitMovies();
OSErr GetMoviesError();
// Why the last failing open or read failed, naming the file ("" after success).
const std::string& movies_error_text();

// Movie files.
OSErr OpenMovieFile(const FSSpec* fileSpec, int16_t* resRefNum, int8_t permission);
OSErr CloseMovieFile(int16_t resRefNum);
OSErr NewMovieFromFile(Movie* theMovie, int16_t resRefNum, int16_t* resId,
                       StringPtr resName, int16_t newMovieFlags, Boolean* dataRefWasChanged);
OSErr NewMovieFromHandle(Movie* theMovie, Handle h, int16_t newMovieFlags,
                         Boolean* dataRefWasChanged);
OSErr CreateMovieFile(const FSSpec* fileSpec, OSType creator, int16_t scriptTag,
                      int32_t createMovieFileFlags, int16_t* resRefNum, Movie* newmovie);
OSErr DeleteMovieFile(const FSSpec* fileSpec);
OSErr AddMovieResource(Movie theMovie, int16_t resRefNum, int16_t* resId,
                       ConstStr255Param resName);
OSErr UpdateMovieResource(Movie theMovie, int16_t resRefNum, int16_t resId,
                          ConstStr255Param resName);
OSErr PutMovieIntoHandle(Movie theMovie, Handle publicMovie);
OSErr PutMovieIntoDataFork(Movie theMovie, int16_t fRefNum, int32_t offset, int32_t maxSize);
Movie FlattenMovieData(Movie theMovie, int32_t movieFlattenFlags, const FSSpec* theFile,
                       OSType creator, int16_t scriptTag, int32_t createMovieFileFlags);

// Movies.
Movie NewMovie(int32_t flags);
// Where the movie's new media data go. A 'hndl' reference (a handle holding a
// handle) keeps them with the movie, gone when it is disposed; the handle itself
// stays empty, as the data live in a private file the movie owns.
constexpr OSType HandleDataHandlerSubType = FOUR_CC("hndl");
OSErr SetMovieDefaultDataRef(Movie theMovie, Handle dataRef, OSType dataRefType);
void DisposeMovie(Movie theMovie);
TimeScale GetMovieTimeScale(Movie theMovie);
void SetMovieTimeScale(Movie theMovie, TimeScale timeScale);
TimeValue GetMovieDuration(Movie theMovie);
void GetMovieBox(Movie theMovie, Rect* boxRect);
void SetMovieBox(Movie theMovie, const Rect* boxRect);
void GetMovieMatrix(Movie theMovie, MatrixRecord* matrix);
void SetMovieMatrix(Movie theMovie, const MatrixRecord* matrix);
void SetMovieActive(Movie theMovie, Boolean active);
Boolean GetMovieActive(Movie theMovie);
TimeValue GetMovieTime(Movie theMovie, TimeRecord* currentTime);
void SetMovieTimeValue(Movie theMovie, TimeValue newtime);
void SetMovieTime(Movie theMovie, const TimeRecord* newtime);
Fixed GetMovieRate(Movie theMovie);
void SetMovieRate(Movie theMovie, Fixed rate);
// The volume the movie plays at: 256 full, 0 silent (a negative volume is silent too).
int16_t GetMovieVolume(Movie theMovie);
void SetMovieVolume(Movie theMovie, int16_t volume);
void GetMovieSelection(Movie theMovie, TimeValue* selectionTime, TimeValue* selectionDuration);
void SetMovieSelection(Movie theMovie, TimeValue selectionTime, TimeValue selectionDuration);
// The movie's colour table: a copy is kept (none clears it); Get makes a new table,
// or answers none.
OSErr SetMovieColorTable(Movie theMovie, CTabHandle ctab);
OSErr GetMovieColorTable(Movie theMovie, CTabHandle* ctab);
TimeValue GetMoviePosterTime(Movie theMovie);
void SetMoviePosterTime(Movie theMovie, TimeValue posterTime);
void SetMoviePlayHints(Movie theMovie, int32_t flags, int32_t flagsMask);
OSErr LoadMovieIntoRam(Movie theMovie, TimeValue time, TimeValue duration, int32_t flags);
void MoviesTask(Movie theMovie, int32_t maxMilliSecToUse);
// Where MoviesTask draws the movie: its box in the port's coordinates.
void SetMovieGWorld(Movie theMovie, CGrafPtr port, GDHandle gdh);
void GetMovieGWorld(Movie theMovie, CGrafPtr* port, GDHandle* gdh);
// Called after MoviesTask has drawn a frame of the movie.
using MovieDrawingCompleteUPP = OSErr (*)(Movie theMovie, long refCon);
void SetMovieDrawingCompleteProc(Movie theMovie, int32_t flags, MovieDrawingCompleteUPP proc,
                                 long refCon);
// The movie's frame at `time` as a picture of its box (null with GetMoviesError
// set when it cannot be had). The caller disposes it with KillPicture.
PicHandle GetMoviePict(Movie theMovie, TimeValue time);
// Draws the frame at the movie's current time into its port now.
OSErr UpdateMovie(Movie theMovie);
int32_t GetMovieDataSize(Movie theMovie, TimeValue startTime, TimeValue duration);
UserData GetMovieUserData(Movie theMovie);
void GetMovieNextInterestingTime(Movie theMovie, int16_t interestingTimeFlags, int16_t numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);
// Copies the movie's selection into a new movie that refers to the same samples.
Movie CopyMovieSelection(Movie theMovie);

// Tracks.
int32_t GetMovieTrackCount(Movie theMovie);
Track GetMovieIndTrack(Movie theMovie, int32_t index);
Track GetMovieIndTrackType(Movie theMovie, int32_t index, OSType trackType, int32_t flags);
Track GetMovieTrack(Movie theMovie, int32_t trackID);
int32_t GetTrackID(Track theTrack);
Movie GetTrackMovie(Track theTrack);
Track NewMovieTrack(Movie theMovie, Fixed width, Fixed height, int16_t trackVolume);
void DisposeMovieTrack(Track theTrack);
Media GetTrackMedia(Track theTrack);
Boolean GetTrackEnabled(Track theTrack);
void SetTrackEnabled(Track theTrack, Boolean isEnabled);
TimeValue GetTrackOffset(Track theTrack);
void SetTrackOffset(Track theTrack, TimeValue movieOffsetTime);
TimeValue GetTrackDuration(Track theTrack);
void GetTrackDimensions(Track theTrack, Fixed* width, Fixed* height);
void SetTrackDimensions(Track theTrack, Fixed width, Fixed height);
void GetTrackMatrix(Track theTrack, MatrixRecord* matrix);
void SetTrackMatrix(Track theTrack, const MatrixRecord* matrix);
int16_t GetTrackLayer(Track theTrack);
void SetTrackLayer(Track theTrack, int16_t layer);
int16_t GetTrackVolume(Track theTrack);
UserData GetTrackUserData(Track theTrack);
int32_t GetTrackDataSize(Track theTrack, TimeValue startTime, TimeValue duration);
TimeValue TrackTimeToMediaTime(TimeValue value, Track theTrack);
void GetTrackNextInterestingTime(Track theTrack, int16_t interestingTimeFlags, TimeValue time,
                                 Fixed rate, TimeValue* interestingTime,
                                 TimeValue* interestingDuration);
// Edits: media time `mediaTime` for `mediaDuration` (media units) goes in at
// `trackStart` (movie units; -1 appends at the end of the track).
OSErr InsertMediaIntoTrack(Track theTrack, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate);
OSErr DeleteTrackSegment(Track theTrack, TimeValue startTime, TimeValue duration);
OSErr ScaleTrackSegment(Track theTrack, TimeValue startTime, TimeValue oldDuration,
                        TimeValue newDuration);

// Media.
Media NewTrackMedia(Track theTrack, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType);
Track GetMediaTrack(Media theMedia);
TimeScale GetMediaTimeScale(Media theMedia);
TimeValue GetMediaDuration(Media theMedia);
void GetMediaHandlerDescription(Media theMedia, OSType* mediaType, Str255 creatorName,
                                OSType* creatorManufacturer);
int32_t GetMediaSampleCount(Media theMedia);
int32_t GetMediaSampleDescriptionCount(Media theMedia);
void GetMediaSampleDescription(Media theMedia, int32_t index, SampleDescriptionHandle descH);
// A new handle holding the payload of the description's extension atom of that type
// ('avcC', 'esds'); index 1 is the first. noErr, or paramErr when it has none.
OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, OSType idType,
                                   int32_t index);
int32_t GetMediaDataSize(Media theMedia, TimeValue startTime, TimeValue duration);
void MediaTimeToSampleNum(Media theMedia, TimeValue time, int32_t* sampleNum,
                          TimeValue* sampleTime, TimeValue* sampleDuration);
void SampleNumToMediaTime(Media theMedia, int32_t logicalSampleNum, TimeValue* sampleTime,
                          TimeValue* sampleDuration);
OSErr GetMediaSample(Media theMedia, Handle dataOut, int32_t maxSizeToGrow, int32_t* size,
                     TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescriptionHandle sampleDescriptionH, int32_t* sampleDescriptionIndex,
                     int32_t maxNumberOfSamples, int32_t* numberOfSamples, int16_t* sampleFlags);
OSErr GetMediaSampleReference(Media theMedia, int32_t* dataOffset, int32_t* size, TimeValue time,
                              TimeValue* sampleTime, TimeValue* durationPerSample,
                              SampleDescriptionHandle sampleDescriptionH,
                              int32_t* sampleDescriptionIndex, int32_t maxNumberOfSamples,
                              int32_t* numberOfSamples, int16_t* sampleFlags);
OSErr BeginMediaEdits(Media theMedia);
OSErr EndMediaEdits(Media theMedia);
OSErr AddMediaSample(Media theMedia, Handle dataIn, int32_t inOffset, uint32_t size,
                     TimeValue durationPerSample, SampleDescriptionHandle sampleDescriptionH,
                     int32_t numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime);

// User data.
OSErr GetUserDataItem(UserData theUserData, Handle data, OSType udType, int32_t index);
OSErr SetUserDataItem(UserData theUserData, Handle data, OSType udType, int32_t index);
OSErr AddUserData(UserData theUserData, Handle data, OSType udType);
OSErr AddUserDataText(UserData theUserData, Handle data, OSType udType, int32_t index,
                      int16_t itlRegionTag);
OSErr RemoveUserData(UserData theUserData, OSType udType, int32_t index);
int16_t CountUserDataType(UserData theUserData, OSType udType);

// Matrices.
void SetIdentityMatrix(MatrixRecord* matrix);
void ScaleMatrix(MatrixRecord* m, Fixed sx, Fixed sy, Fixed aboutX, Fixed aboutY);
void TranslateMatrix(MatrixRecord* m, Fixed deltaH, Fixed deltaV);

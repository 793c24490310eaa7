// The QuickTime components the program opens by type: movie import components
// ('eat ') and graphics importers ('grip'), with their calls.
#pragma once

#include "platform/quicktime/movies.h"
#include "platform/toolbox/components.h"

struct ComponentInstanceRecord;
using ComponentInstance = ComponentInstanceRecord*;
using GraphicsImportComponent = ComponentInstance;
using MovieImportComponent = ComponentInstance;
using ComponentResult = int32_t;

// Opens the default component of a type and subtype; null (GetMoviesError says
// why) when none is installed.
ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
OSErr CloseComponent(ComponentInstance ci);

// Opens sound compressors ('scom') and image compressors ('imco') as well, when
// the registry holds one of that subtype.

// Sound compressor instances: told the rate (unsigned 16.16) and channel count of
// the sound they will take, they answer its packet geometry (siCompressionFactor,
// a CompressionInfo). Their settings (siCodecSettings) are a codec's atom list:
// set from a Handle (infoPtr is the Handle), answered as a new Handle that is
// none until some were set.
using SoundSource = void*;
constexpr OSType siCompressionSampleRate = FOUR_CC("cprt");
constexpr OSType siCompressionChannels = FOUR_CC("cpct");
constexpr OSType siCodecSettings = FOUR_CC("wave");
// The compressor's options dialog: asked (GetInfo, an int16_t) it answers non-zero
// when it has one; set (SetInfo, no infoPtr) it shows it over its settings and
// answers noErr when the user accepts, userCanceledErr when not. Its settings
// (siCompressionParams) are those of siCodecSettings.
constexpr OSType siOptionsDialog = FOUR_CC("optd");
constexpr OSType siCompressionParams = FOUR_CC("evaw");
OSErr SoundComponentGetInfo(ComponentInstance ti, SoundSource source, OSType selector, void* infoPtr);
OSErr SoundComponentSetInfo(ComponentInstance ti, SoundSource source, OSType selector, void* infoPtr);

// Graphics importers: JPEG, PNG, GIF, BMP, TIFF and PICT files.
// cantFindHandler (-2003) when no importer reads the file.
OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi);
// What an open instance is: its description and name ("JFIF", "PNG", "GIF", "BMP",
// "TIFF" or "PICT" for a graphics importer).
OSErr GetComponentInfo(ComponentInstance ci, ComponentDescription* cd, const char** name);
ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent gi, Rect* naturalBounds);
ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent gi, CGrafPtr port, GDHandle gd);
ComponentResult GraphicsImportSetBoundsRect(GraphicsImportComponent gi, const Rect* bounds);
ComponentResult GraphicsImportSetQuality(GraphicsImportComponent gi, uint32_t quality);
ComponentResult GraphicsImportDraw(GraphicsImportComponent gi);
ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent gi, ImageDescriptionHandle* desc);
// The image as a new picture of its natural size (32-bit pixels).
ComponentResult GraphicsImportGetAsPicture(GraphicsImportComponent gi, PicHandle* picture);

// Movie import. The 'grip' import component turns still images into a movie:
// one image, or, after request kMovieImportRequestSequence with 1, the whole
// numbered sequence the image begins.
constexpr int16_t kMovieImportRequestSequence = 0x0100;
ComponentResult MovieImportSetSampleDuration(MovieImportComponent ci, TimeValue duration, TimeScale scale);
ComponentResult MovieImportRequest(MovieImportComponent ci, int16_t request, uint8_t value);
ComponentResult MovieImportFile(MovieImportComponent ci, const FSSpec* theFile, Movie theMovie,
                                Track targetTrack, Track* usedTrack, TimeValue atTime,
                                TimeValue* addedDuration, int32_t inFlags, int32_t* outFlags);

// Graphics importers and the image movie import component.
#include "platform/quicktime/components.h"

#include <memory>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/bytes.h"
#include "platform/options_dialog.h"
#include "platform/quickdraw/qdpict.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/export_internal.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_import.h"
#include "platform/quicktime/icm.h"
#include "platform/quicktime/movie_model.h"
#include "platform/quicktime/sound_converter.h"
#include "platform/quicktime/sound_qcelp.h"
#include "platform/quicktime/sound_qdm2.h"
#include "platform/quicktime/sound_qdmc.h"
#include "platform/toolbox/components.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"

// Opens component instances and runs three kinds of work through one record: drawing a still image
// file into a port, adding stills to a movie's video track by reference, and reporting packet
// sizes for sound compressors. Each kind uses its own group of fields. Setter calls only store
// values here, and a later draw, import or info call reads them, so they have to come first.
// Whoever opens an instance ends it with CloseComponent, which also frees the movie and exporter
// it holds.
struct ComponentInstanceRecord {
  OSType type = 0, subtype = 0;
  OSType manufacturer = FOUR_CC("appl");
  // Movie export component: its state (export.cpp).
  std::shared_ptr<export_instance> exporter;
  // Graphics importer.
  std::string path;
  // Chooses the drawing path. When true, the file is read again at each draw and image stays null;
  // otherwise the frame is decoded from image.
  bool pict = false;
  // Owned by this record and disposed by its destructor.
  Movie image = nullptr;  // the still as a one-frame movie
  // Points at string literals, so it is never freed.
  const char* name = "";  // the importer's name, by the file's format
  // natural has its top-left at (0, 0), so right and bottom are the width and height. bounds is
  // the drawing destination and starts as a copy of natural.
  Rect natural{}, bounds{};
  // Null means the port that is current when the draw happens.
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  // Movie import.
  TimeValue sample_duration = 60;
  // With the default duration of 60 this gives each image 60/600, a tenth of a second.
  TimeScale sample_scale = 600;
  bool sequence = false;
  // Sound compressor: what it has been told of the sound it will take.
  uint32_t sound_rate = 44100u << 16;
  int16_t sound_channels = 1;
  std::vector<uint8_t> settings;  // the codec settings it was given, as given
  // Separate from the vector being empty: it tells whether the caller, or the options dialog, has
  // set anything at all.
  bool has_settings = false;
  // Runs for instances without an image too, so DisposeMovie has to accept null here.
  ~ComponentInstanceRecord() { DisposeMovie(image); }
};

namespace {

// Reads a whole file, taking its size from a seek to the end. After a short read it answers false
// with the vector already resized, so the contents count only when it answers true.
bool read_file(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  // A negative size is a failed ftell. The upper limit is 64 << 20, that is 67108864 bytes.
  if (n < 0 || n > (64l << 20)) {
    fclose(f);
    return false;
  }
  out->resize(size_t(n));
  bool ok = fread(out->data(), 1, size_t(n), f) == size_t(n);
  fclose(f);
  return ok;
}

// Up to `n` bytes from the file's start.
bool read_head(const std::string& path, size_t n, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->resize(n);
  // The second resize trims the buffer to what was really read, so a file shorter than n still
  // succeeds. Callers have to check the vector's size before indexing into it.
  out->resize(fread(out->data(), 1, n, f));
  fclose(f);
  return true;
}

// A PICT file: 512 bytes of header, then the picture, whose version opcode
// follows its size and frame.
constexpr size_t kPictHeadBytes = 512 + 14;
bool is_pict(const std::vector<uint8_t>& b) {
  // Offset 522: after the header come 2 bytes of picture size and 8 bytes of frame.
  constexpr size_t at = 512 + 10;
  if (b.size() < at + 2) return false;
  const uint8_t* p = b.data() + at;
  // Version 1 has a one-byte opcode and a one-byte version. Version 2 below uses words, 0x0011
  // then 0x02FF, and so needs two more bytes, 526 in all.
  if (p[0] == 0x11 && p[1] == 0x01) return true;
  return b.size() >= at + 4 && p[0] == 0x00 && p[1] == 0x11 && p[2] == 0x02 && p[3] == 0xff;
}

// Answers the first video track that has a sample, or null. The pointer is borrowed from the movie
// and dies with it.
Track image_track(Movie m) {
  for (auto& t : m->tracks)
    if (t->media && t->media->type == VideoMediaType && t->media->sample_count > 0) return t.get();
  return nullptr;
}

}  // namespace

ComponentInstance OpenDefaultComponent(OSType type, OSType subtype) {
  // Importers are built into this code and need no lookup, while the compressor types below open
  // only when a matching component is registered.
  if ((type == MovieImportType && subtype == GraphicsImporterComponentType) || type == GraphicsImporterComponentType) {
    auto* ci = new ComponentInstanceRecord;
    ci->type = type;
    ci->subtype = subtype;
    movie_set_error(noErr);
    return ci;
  }
  if (type == kSoundCompressorType || type == compressorComponentType) {
    // The zero manufacturer and flags act as wildcards, so the match is by type and subtype alone.
    ComponentDescription want{type, subtype, 0, 0, 0};
    if (FindNextComponent(nullptr, &want)) {
      auto* ci = new ComponentInstanceRecord;
      ci->type = type;
      ci->subtype = subtype;
      movie_set_error(noErr);
      return ci;
    }
  }
  movie_set_error(cantFindHandler);
  return nullptr;
}

ComponentInstance OpenComponent(Component c) {
  ComponentDescription cd{};
  if (!c || GetComponentInfo(c, &cd, nullptr) != noErr) {
    movie_set_error(badComponentType);
    return nullptr;
  }
  // Held by a unique_ptr until the end, so a failure to make the exporter below frees the record.
  auto ci = std::make_unique<ComponentInstanceRecord>();
  ci->type = cd.componentType;
  ci->subtype = cd.componentSubType;
  ci->manufacturer = cd.componentManufacturer;
  if (cd.componentType == MovieExportType) {
    ci->exporter = export_instance_make(cd);
    if (!ci->exporter) {
      movie_set_error(cantOpenHandler);
      return nullptr;
    }
  }
  movie_set_error(noErr);
  return ci.release();
}

// Lends the exporter without giving up ownership. The answer is null for a null instance and for
// one that is not an exporter.
export_instance* component_exporter(ComponentInstance ci) { return ci ? ci->exporter.get() : nullptr; }

// Deleting null does nothing, so a null instance is accepted and also answers noErr.
OSErr CloseComponent(ComponentInstance ci) {
  delete ci;
  return noErr;
}

namespace {

// The bit rate a sound compressor encodes at: its settings', else its format's.
uint32_t sound_bit_rate(ComponentInstance ti) {
  // Zero stands for no rate known from the settings and leads to the format's rate for the current
  // channel count.
  const uint32_t own = ti->has_settings ? sound_settings_bit_rate(ti->settings.data(), ti->settings.size()) : 0;
  return own ? own : sound_format_bit_rate(ti->subtype, ti->sound_channels);
}

// The options of a compressor with a bit rate to choose: the rates its format
// is offered at for the rate it was told; the answer becomes its settings.
OSErr sound_options_dialog(ComponentInstance ti) {
  const std::vector<uint32_t> rates = sound_format_bit_rates(ti->subtype, ti->sound_rate >> 16);
  // The same test decides the siOptionsDialog answer in SoundComponentGetInfo, so a caller who
  // asks there first does not meet this error.
  if (rates.empty()) return siUnknownInfoType;
  option_desc d;
  d.key = "bitrate";
  d.name = "Bit rate";
  d.help = "Bits per second of the compressed sound";
  d.type = option_desc::choice;
  // The label is rounded down to whole kilobits, 64000 showing as 64 kbits/sec, while the stored
  // value keeps the exact rate.
  for (uint32_t r : rates) d.choices.push_back({std::to_string(r / 1000) + " kbits/sec", int64_t(r)});
  // The current rate, or the listed one nearest to it.
  const uint32_t now = sound_bit_rate(ti);
  uint32_t best = rates.front();
  // Each difference is taken larger minus smaller because the values are unsigned and would wrap.
  // The comparison is strict, so on a tie the earlier entry stays: with 48000 and 64000 listed and
  // 56000 current, 48000 is kept.
  for (uint32_t r : rates)
    if ((r > now ? r - now : now - r) < (best > now ? best - now : now - best)) best = r;
  d.default_value = d.value = best;
  std::vector<option_desc> options{d};
  const char* name = "";
  ComponentDescription want{kSoundCompressorType, ti->subtype, 0, 0, 0};
  if (Component c = FindNextComponent(nullptr, &want)) GetComponentInfo(c, nullptr, &name);
  // Cancelling returns before the settings are touched, so the old ones stay in force.
  if (!options_dialog_run(std::string(name && *name ? name : "Sound") + " Settings", &options))
    return userCanceledErr;
  // Replaces the settings as a whole, including a container handed in earlier through
  // SoundComponentSetInfo.
  ti->settings = sound_settings_make(ti->subtype, uint32_t(options[0].value));
  ti->has_settings = true;
  return noErr;
}

}  // namespace

// Starts from the general answer of GetCompressionInfo and then overwrites packet fields for
// formats whose packets depend on rate or settings. What infoPtr points to depends on the
// selector: a CompressionInfo, an int16_t or a Handle.
OSErr SoundComponentGetInfo(ComponentInstance ti, SoundSource, OSType selector, void* infoPtr) {
  if (!ti || ti->type != kSoundCompressorType || !infoPtr) return paramErr;
  if (selector == siCompressionFactor) {
    auto* info = static_cast<CompressionInfo*>(infoPtr);
    OSErr err = GetCompressionInfo(fixedCompression, ti->subtype, ti->sound_channels, 16, info);
    const uint32_t rate = ti->sound_rate >> 16;
    // Zero bytes per packet marks a variable-size format. The rate test also guards the division
    // below.
    if (!err && info->bytesPerPacket == 0 && rate > 0) {
      // A variable-size format answers its average packet at the rate it was told,
      // at the bit rate of its settings when they name one.
      const uint64_t bits = sound_bit_rate(ti);
      // The result is per channel. At 64000 bits a second, 1024 samples a packet, 44100 Hz and 2
      // channels: 8000 * 1024 / 44100 = 185, and 185 / 2 = 92 bytes. The clamp keeps a very low
      // rate from answering 0.
      const uint64_t bytes = bits / 8 * info->samplesPerPacket / rate / uint64_t(std::max<int16_t>(ti->sound_channels, 1));
      info->bytesPerPacket = uint16_t(std::clamp<uint64_t>(bytes, 1, 0xffff));
    }
    if (!err && ti->subtype == FOUR_CC("QDMC") && rate > 0) {
      // One packet a frame, of the size its settings' bit rate gives at the rate it was told.
      qdmc_config q = qdmc_config_for(std::max<int16_t>(ti->sound_channels, 1), rate, kQdmcDefaultBitRate);
      // The default configuration is filled in first, so instances without settings still get a
      // packet size.
      if (ti->has_settings) qdmc_config_of_settings(ti->settings.data(), ti->settings.size(), &q);
      info->samplesPerPacket = uint16_t(q.frame);
      // Capped before the cast, since a larger size would otherwise lose its high bits in the
      // 16-bit field.
      info->bytesPerPacket = info->bytesPerFrame = uint16_t(std::min<uint32_t>(q.packet_bytes, 0xffff));
    }
    if (!err && ti->subtype == FOUR_CC("Qclp")) {
      // Its packets are those of the rate its settings choose.
      const qcelp_rate_mode mode = ti->has_settings ? qcelp_mode_of_settings(ti->settings.data(), ti->settings.size())
                                                    : qcelp_rate_mode::full;
      info->bytesPerPacket = info->bytesPerFrame = uint16_t(qcelp_max_packet(mode));
    }
    if (!err && ti->subtype == FOUR_CC("QDM2")) {
      // Its packet is that of the stream its QDesign container describes.
      qdm2_config q = qdm2_config_for(rate, ti->sound_channels, kQdm2ChannelBitRate * uint32_t(std::max<int16_t>(ti->sound_channels, 1)));
      if (ti->has_settings) qdm2_config_of_settings(ti->settings.data(), ti->settings.size(), &q);
      info->samplesPerPacket = uint16_t(q.group_size);
      info->bytesPerPacket = info->bytesPerFrame = uint16_t(q.packet_bytes);
    }
    return err;
  }
  if (selector == siOptionsDialog) {
    *static_cast<int16_t*>(infoPtr) = sound_format_bit_rates(ti->subtype, ti->sound_rate >> 16).empty() ? 0 : 1;
    return noErr;
  }
  if (selector == siCodecSettings || selector == siCompressionParams) {
    // The caller receives a new handle with a copy of the settings and has to dispose of it. A
    // null handle together with noErr means there are no settings.
    Handle* out = static_cast<Handle*>(infoPtr);
    *out = nullptr;
    if (!ti->has_settings) return noErr;  // none of its own
    return PtrToHand(ti->settings.data(), out, long(ti->settings.size()));
  }
  return siUnknownInfoType;
}

OSErr SoundComponentSetInfo(ComponentInstance ti, SoundSource, OSType selector, void* infoPtr) {
  // infoPtr is not checked here, unlike in SoundComponentGetInfo, because siOptionsDialog does not
  // use it. Each other selector tests it for itself.
  if (!ti || ti->type != kSoundCompressorType) return paramErr;
  if (selector == siCompressionSampleRate && infoPtr) {
    // Kept as 16.16 fixed point; readers shift right by 16 to get whole hertz.
    ti->sound_rate = *static_cast<const uint32_t*>(infoPtr);
    return noErr;
  }
  if (selector == siCompressionChannels && infoPtr) {
    int16_t n = *static_cast<const int16_t*>(infoPtr);
    if (n < 1 || n > 8) return paramErr;
    ti->sound_channels = n;
    return noErr;
  }
  if (selector == siOptionsDialog) return sound_options_dialog(ti);
  if (selector == siCodecSettings || selector == siCompressionParams) {
    // The backing encoders take no settings of their own: they are kept whole and
    // answered again, so a setting's container survives a job.
    Handle h = static_cast<Handle>(infoPtr);
    // Here infoPtr is the handle itself, whereas SoundComponentGetInfo takes the address of a
    // handle for the same selectors.
    if (!h || !*h) return paramErr;
    const Size n = GetHandleSize(h);
    // The bytes are copied, so the caller keeps its handle.
    ti->settings.assign(reinterpret_cast<const uint8_t*>(*h), reinterpret_cast<const uint8_t*>(*h) + n);
    ti->has_settings = true;
    return noErr;
  }
  return siUnknownInfoType;
}

namespace {
// The importer that reads a file, by the file's first bytes: its subtype and name.
OSType importer_format(const std::vector<uint8_t>& head, const char** name) {
  // Lengths are passed explicitly because the TIFF signatures contain a zero byte, where a string
  // comparison would stop.
  auto starts = [&](const char* magic, size_t n) {
    return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
  };
  struct format { const char* magic; size_t n; OSType subtype; const char* name; };
  static const format k_formats[] = {
      {"\xFF\xD8", 2, FOUR_CC("JPEG"), "JFIF"}, {"\x89PNG", 4, FOUR_CC("PNGf"), "PNG"},
      {"GIF8", 4, FOUR_CC("GIFf"), "GIF"},       {"BM", 2, FOUR_CC("BMPf"), "BMP"},
      {"II*\0", 4, FOUR_CC("TIFF"), "TIFF"},     {"MM\0*", 4, FOUR_CC("TIFF"), "TIFF"},
  };
  for (const format& f : k_formats)
    if (starts(f.magic, f.n)) {
      *name = f.name;
      return f.subtype;
    }
  *name = "";
  return 0;
}
}  // namespace

// Both outputs are optional. The flags are reported as 0, and only graphics importers report a
// name.
OSErr GetComponentInfo(ComponentInstance ci, ComponentDescription* cd, const char** name) {
  if (!ci) return paramErr;
  if (cd) *cd = ComponentDescription{ci->type, ci->subtype, ci->manufacturer, 0, 0};
  if (name) *name = ci->type == GraphicsImporterComponentType ? ci->name : "";
  return noErr;
}

// Tests for a picture first and otherwise imports the file as a one-frame movie. *gi stays null
// until everything has succeeded, and the unique_ptr frees the half-built record on each early
// return.
OSErr GetGraphicsImporterForFile(const FSSpec* file, ComponentInstance* gi) {
  if (!file || !gi) return paramErr;
  *gi = nullptr;
  std::string path = fspath_of(*file);
  std::vector<uint8_t> head;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fnfErr;
  auto ci = std::make_unique<ComponentInstanceRecord>();
  ci->type = GraphicsImporterComponentType;
  ci->path = path;
  // Its kind is told by its first bytes: a movie's whole file is not read for it.
  if (read_head(path, kPictHeadBytes, &head) && is_pict(head)) {
    ci->pict = true;
    // The frame starts after the size word, as big-endian top, left, bottom and right. is_pict has
    // already made sure that these bytes are present.
    const uint8_t* f = head.data() + 512 + 2;
    // Subtracted as int, since a frame from -32768 to 32767 is 65535 high and would wrap in 16
    // bits. The size limit is checked before the values are narrowed.
    const int height = int(int16_t(bytes_get_u16be(f + 4))) - int16_t(bytes_get_u16be(f));
    const int width = int(int16_t(bytes_get_u16be(f + 6))) - int16_t(bytes_get_u16be(f + 2));
    // The picture is drawn at its frame's size.
    if (qd_picture_too_large(width, height)) return invalidRect;
    // Only the frame's size is kept: a frame of top 10, left 20, bottom 110, right 220 becomes 100
    // high and 200 wide at (0, 0).
    ci->natural = Rect{0, 0, int16_t(height), int16_t(width)};
  } else {
    if (!import_is_still_image(path)) return cantFindHandler;
    Movie m = nullptr;
    // invalidRect is passed on so that a caller can tell a bad size from a file nobody can read;
    // other import errors become cantFindHandler.
    if (OSErr err = import_movie_from_file(path, &m)) return err == invalidRect ? err : OSErr(cantFindHandler);
    Track t = image_track(m);
    if (!t) {
      // The record does not own the movie yet, so it has to be disposed of by hand here.
      DisposeMovie(m);
      return cantFindHandler;
    }
    ci->image = m;
    // Track sizes are 16.16 fixed point, and the shift drops the fraction.
    ci->natural = Rect{0, 0, int16_t(t->height >> 16), int16_t(t->width >> 16)};
  }
  // GraphicsImportDraw sizes its pixel buffer from these values and relies on both being positive.
  if (ci->natural.right <= 0 || ci->natural.bottom <= 0) return cantFindHandler;
  ci->bounds = ci->natural;
  // head still holds the bytes read for the picture test, so the file is not opened again.
  ci->subtype = ci->pict ? FOUR_CC("PICT") : importer_format(head, &ci->name);
  if (ci->pict) ci->name = "PICT";
  *gi = ci.release();
  return noErr;
}

ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent gi, Rect* r) {
  if (!gi || !r) return paramErr;
  *r = gi->natural;
  return noErr;
}

ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent gi, CGrafPtr port, GDHandle gd) {
  if (!gi) return paramErr;
  gi->port = port;
  gi->device = gd;
  return noErr;
}

ComponentResult GraphicsImportSetBoundsRect(GraphicsImportComponent gi, const Rect* r) {
  if (!gi || !r) return paramErr;
  // May differ in size from the natural bounds, in which case drawing scales the image.
  gi->bounds = *r;
  return noErr;
}

// The quality is accepted but has no effect on drawing.
ComponentResult GraphicsImportSetQuality(GraphicsImportComponent gi, uint32_t) { return gi ? noErr : paramErr; }

// Draws either by playing the picture bytes or by decoding the still into a temporary buffer and
// copying it. Once the port has been switched, errors are collected in e rather than returned, so
// that the last step can restore the caller's port.
ComponentResult GraphicsImportDraw(GraphicsImportComponent gi) {
  if (!gi) return paramErr;
  CGrafPtr port = gi->port;
  GDHandle dev = gi->device;
  CGrafPtr saved;
  GDHandle saved_dev;
  GetGWorld(&saved, &saved_dev);
  // Port and device are replaced together, so a device set without a port is ignored.
  if (!port) port = saved, dev = saved_dev;
  if (!port) return paramErr;
  SetGWorld(port, dev);
  OSErr e = noErr;
  if (gi->pict) {
    std::vector<uint8_t> bytes;
    // A file of 512 bytes or fewer has nothing after its header to play.
    if (!read_file(gi->path, &bytes) || bytes.size() <= 512) {
      e = ioErr;
    } else {
      Handle pic = NewHandle(Size(bytes.size() - 512));
      if (!pic) {
        e = memFullErr;
      } else {
        // The file header is left out because a picture handle begins with the picture's own size
        // word.
        std::memcpy(*pic, bytes.data() + 512, bytes.size() - 512);
        DrawPicture(pic, &gi->bounds);
        KillPicture(pic);
      }
    }
  } else {
    int w = gi->natural.right, h = gi->natural.bottom;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Decoded at natural size with w * 4 bytes a row; any scaling is left to CopyBits.
    e = track_decode_frame(image_track(gi->image), 0, argb_surface{px.data(), w, h, w * 4});
    if (!e) {
      // Clears the alpha byte, the first of each pixel, as this program's 32-bit format expects 0
      // there.
      for (size_t i = 0; i < px.size(); i += 4) px[i] = 0;
      PixMap pm{};
      pm.baseAddr = reinterpret_cast<Ptr>(px.data());
      // Bit 15 marks the record as a pixel map rather than a 1-bit bitmap. A width of 640 gives
      // 2560 bytes a row, stored as 0x8A00.
      pm.rowBytes = int16_t(0x8000 | (w * 4));
      pm.bounds = gi->natural;
      pm.hRes = pm.vRes = 72 << 16;
      pm.pixelType = 16;
      pm.pixelSize = 32;
      pm.cmpCount = 3;
      pm.cmpSize = 8;
      // pm only borrows the memory of px, so the copy has to finish before this block ends. As the
      // port is current, its clip applies.
      CopyBits(&pm, GetPortBitMapForCopyBits(port), &gi->natural, &gi->bounds, srcCopy, nullptr);
    }
  }
  SetGWorld(saved, saved_dev);
  return e;
}

ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent gi, ImageDescriptionHandle* desc) {
  if (!gi || !desc) return paramErr;
  auto h = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (!h) return memFullErr;
  if (gi->image) {
    Handle src = image_track(gi->image)->media->descriptions[0];
    // Takes only the fixed-size part, since a description may carry extensions after it. That is
    // why idSize is set again below instead of keeping the copied value.
    std::memcpy(*h, *src, sizeof(ImageDescription));
  } else {
    (**h).cType = FOUR_CC("PICT");
    (**h).depth = 32;
  }
  (**h).idSize = sizeof(ImageDescription);
  (**h).width = gi->natural.right;
  (**h).height = gi->natural.bottom;
  *desc = h;
  return noErr;
}

// Draws the image into a temporary 32-bit world and builds a new picture from those pixels. A PICT
// file goes the same way, so the result is a pixel image rather than the file's own drawing
// commands.
ComponentResult GraphicsImportGetAsPicture(GraphicsImportComponent gi, PicHandle* picture) {
  if (!gi || !picture) return paramErr;
  *picture = nullptr;
  GWorldPtr world = nullptr;
  if (OSErr err = NewGWorld(&world, 32, &gi->natural, nullptr, nullptr, 0)) return err;
  // The caller's port, device and bounds are set aside because GraphicsImportDraw takes its target
  // from the record.
  const CGrafPtr port = gi->port;
  const GDHandle device = gi->device;
  const Rect bounds = gi->bounds;
  gi->port = world;
  gi->device = nullptr;
  gi->bounds = gi->natural;
  OSErr err = OSErr(GraphicsImportDraw(gi));
  // Restored before any error is acted on, so a failed draw leaves the caller's setup as it was.
  gi->port = port;
  gi->device = device;
  gi->bounds = bounds;
  std::vector<uint8_t> pict;
  if (!err && !qd_pict_from_pixmap(*GetGWorldPixMap(world), &pict)) err = memFullErr;
  // The world can go only after its pixel map has been turned into picture bytes, and it has to go
  // on failure too.
  DisposeGWorld(world);
  if (err) return err;
  // The result has no 512-byte file header, and the caller owns it.
  Handle h = NewHandle(Size(pict.size()));
  if (!h) return memFullErr;
  std::memcpy(*h, pict.data(), pict.size());
  *picture = h;
  return noErr;
}

ComponentResult MovieImportSetSampleDuration(MovieImportComponent ci, TimeValue duration, TimeScale scale) {
  // MovieImportFile divides by the scale, so zero must not get in.
  if (!ci || duration <= 0 || scale <= 0) return paramErr;
  ci->sample_duration = duration;
  ci->sample_scale = scale;
  return noErr;
}

ComponentResult MovieImportRequest(MovieImportComponent ci, int16_t request, uint8_t value) {
  if (!ci) return paramErr;
  if (request != kMovieImportRequestSequence) return badComponentType;
  ci->sequence = value != 0;
  return noErr;
}

namespace {

// The numbered files of a sequence, from `first` on: the same name around a
// run of digits that counts up by one (zero-padded or not).
std::vector<std::string> sequence_files(const std::string& first) {
  std::vector<std::string> files{first};
  std::string folder = fspath_folder(first), leaf = fspath_leaf(first);
  // The extension is cut off before digits are looked for, so the 2 in img5.jp2 is not taken as
  // the counter.
  size_t dot = leaf.rfind('.');
  size_t end = dot == std::string::npos ? leaf.size() : dot;
  // Scans backwards for the last run of digits. For shot2_007b.png the run is 007, the stem shot2_
  // and the tail b.png.
  size_t digits_end = end;
  while (digits_end > 0 && !isdigit(uint8_t(leaf[digits_end - 1]))) --digits_end;
  size_t digits_begin = digits_end;
  while (digits_begin > 0 && isdigit(uint8_t(leaf[digits_begin - 1]))) --digits_begin;
  if (digits_begin == digits_end) return files;
  std::string stem = leaf.substr(0, digits_begin), tail = leaf.substr(digits_end);
  size_t width = digits_end - digits_begin;
  long n = std::stol(leaf.substr(digits_begin, width));
  for (long k = n + 1;; ++k) {
    std::string num = std::to_string(k);
    // Pads to the width of the first number: after 009 comes 010, while after 9 comes plain 10.
    std::string padded = num.size() < width ? std::string(width - num.size(), '0') + num : num;
    // The padded name is tried first and the plain one second. The first number with neither file
    // ends the sequence, even if later numbers exist.
    std::string a = folder + "/" + stem + padded + tail, b = folder + "/" + stem + num + tail;
    struct stat st;
    if (stat(a.c_str(), &st) == 0) files.push_back(a);
    else if (stat(b.c_str(), &st) == 0) files.push_back(b);
    else break;
  }
  return files;
}

}  // namespace

// Imports each file as a temporary one-frame movie, takes its sample's description and position,
// and appends a reference to the target's media. The image files therefore have to stay in place
// afterwards. All images of one call go into the track as a single stretch.
ComponentResult MovieImportFile(MovieImportComponent ci, const FSSpec* file, Movie movie, Track target,
                                Track* used, TimeValue at, TimeValue* added, int32_t in_flags, int32_t* out_flags) {
  if (!ci || !file || !movie) return paramErr;
  if (out_flags) *out_flags = 0;
  std::string path = fspath_of(*file);
  std::vector<std::string> files = ci->sequence ? sequence_files(path) : std::vector<std::string>{path};
  Track t = target;
  if (!t) {
    if (!(in_flags & movieImportCreateTrack)) return paramErr;
    t = nullptr;
  }
  Media md = t ? t->media.get() : nullptr;
  // Converts to units of 1/600 second, the scale given to media created below. 1001 at 30000 gives
  // 20, rounded down, and the 64-bit product avoids overflow.
  TimeValue per = TimeValue(int64_t(ci->sample_duration) * 600 / ci->sample_scale);
  // A very short duration such as 1 at 1000 rounds to 0, which would add samples that take no
  // time.
  if (per <= 0) per = 1;
  int64_t added_media = 0;
  for (const std::string& f : files) {
    if (!import_is_still_image(f)) {
      // Comparing addresses tells whether this is the first file. A bad first file fails the call;
      // a bad later one ends the sequence and keeps the images before it.
      if (&f == &files.front()) return cantFindHandler;
      break;
    }
    Movie one = nullptr;
    if (import_movie_from_file(f, &one) != noErr) {
      if (&f == &files.front()) return cantFindHandler;
      break;
    }
    Track it = image_track(one);
    if (!it) {
      DisposeMovie(one);
      if (&f == &files.front()) return cantFindHandler;
      break;
    }
    Media im = it->media.get();
    // The track is created here, and not earlier, because it takes its size from the first image.
    if (!t) {
      t = NewMovieTrack(movie, it->width, it->height, 0);
      md = NewTrackMedia(t, VideoMediaType, 600, nullptr, 0);
      // Emptied so that reference numbers start at 1 with the first image file.
      md->data_refs.clear();
    }
    // The image's first sample, referenced where it lies in its own file.
    sample_ref s = media_sample(im, 0);
    if (s.data_ref != 1) {
      // Not whole in its file: the sequence cannot refer to it in place.
      DisposeMovie(one);
      if (&f == &files.front()) return cantFindHandler;
      break;
    }
    // Description indexes start at 1, which leaves 0 free to mean "not found" in the search below.
    Handle desc = im->descriptions[s.desc_index - 1];
    uint16_t di = 0;
    // Images with byte-identical descriptions share one entry, so a uniform sequence adds at most
    // one.
    for (size_t i = 0; i < md->descriptions.size() && !di; ++i)
      if (GetHandleSize(md->descriptions[i]) == GetHandleSize(desc) &&
          std::memcmp(*md->descriptions[i], *desc, size_t(GetHandleSize(desc))) == 0)
        di = uint16_t(i + 1);
    if (!di) {
      // Copied because the original belongs to the temporary movie, which is disposed of at the
      // end of this pass.
      md->descriptions.push_back(desc_copy(desc));
      di = uint16_t(md->descriptions.size());
    }
    data_ref d;
    d.path = f;
    // Each image adds its own reference, and its number is the list's size after the push: the
    // third image in new media gets 3.
    md->data_refs.push_back(d);
    media_append_sample(md, s.offset, s.size, uint32_t(per), 0, true, di, uint16_t(md->data_refs.size()));
    added_media += per;
    // Ends the life of it, im and desc, so nothing may use them after this.
    DisposeMovie(one);
  }
  if (!t || added_media == 0) return cantFindHandler;
  media_index(md);
  // A position of 0 or less is passed as -1, which means the end of the track. The media start
  // skips older samples: with 600 units present and three images of 60 added, the duration is 780
  // and the stretch starts at 600. 0x10000 is a rate of 1.0.
  OSErr e = InsertMediaIntoTrack(t, at > 0 ? at : -1, TimeValue(md->duration - added_media), TimeValue(added_media),
                                 0x10000);
  if (e) return e;
  // The optional outputs are written only after the insertion has succeeded.
  if (used) *used = t;
  if (added) *added = TimeValue(added_media);
  return noErr;
}

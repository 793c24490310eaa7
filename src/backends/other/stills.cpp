/*
 * Writes one finished frame as a JPEG, GIF, PICT or QuickTime Image file. stills_write builds the
 * output name and picks the writer by format. The JPEG, QTIF and PICT writers take the
 * compressor's last frame from g_qt_vcomp, while the GIF writer takes data that gif_frame_encode
 * must have left in g_still_out beforehand. The writers all end in write_file, which removes its
 * file again on failure. stills_write_reset drops the kept GIF data.
 */
#include "backends/other/stills.h"

#include <cstring>
#include <vector>

#include "backends/quicktime/qt_vcompress.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "platform/bytes.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/quicktime/icm.h"
#include "platform/toolbox/memory.h"
#include "processing/video/gworld.h"
#include "processing/video/video.h"
#include "settings/setting_record.h"
#include "shell/util/file.h"

still_out_state g_still_out;

namespace {

// A piece only points at its bytes; they must stay in place until write_file returns.
struct piece {
  const void* data;
  size_t size;
};

// Writes the pieces as the whole data fork of a new file. With `replace` an
// existing file is deleted first. The file made here is deleted again when any
// later step fails, so no empty or partial still is left under the name.
OSErr write_file(const FSSpec* spec, OSType type, bool replace, std::initializer_list<piece> pieces) {
  // The result is not looked at: a file that isn't there is no error, and one that can't be
  // deleted makes the creation below fail.
  if (replace) FSpDelete(spec);
  if (OSErr err = FSpCreate(spec, kStillCreator, type, smSystemScript)) return err;
  SInt16 ref = 0;
  if (OSErr err = FSpOpenDF(spec, fsRdWrPerm, &ref)) {
    FSpDelete(spec);
    return err;
  }
  size_t total = 0;
  for (const piece& p : pieces) total += p.size;
  OSErr err = SetFPos(ref, fsFromStart, 0);
  // The file gets its full length before the first write, so a lack of room can show before any
  // data goes out.
  if (!err) err = SetEOF(ref, long(total));
  for (const piece& p : pieces) {
    if (err) break;
    long n = long(p.size);
    err = FSWrite(ref, &n, p.data);
    // A write that reports success but falls short is turned into an error, so the partial file is
    // deleted.
    if (!err && n != long(p.size)) err = ioErr;
  }
  // The file is closed even after a failed write, and the earlier error is the one kept.
  OSErr closed = FSClose(ref);
  if (!err) err = closed;
  if (err) {
    FSpDelete(spec);
    return err;
  }
  file_flush_volume(spec->vRefNum);
  return noErr;
}

// The compressor's last frame: its data and its size.
bool compressed_frame(const uint8_t** data, int32_t* size) {
  const qt_vcomp_record& v = g_qt_vcomp;
  if (!v.frame_data || !v.image_desc || g_media.last_frame_size <= 0) return false;
  if (g_media.last_frame_size > GetHandleSize(v.frame_data)) return false;
  *data = reinterpret_cast<const uint8_t*>(*v.frame_data);
  *size = g_media.last_frame_size;
  return true;
}

// Compresses g_vid_out_frame once with an intra-frame compressor.
OSErr compress_processed_frame(OSType type, int16_t depth, std::vector<uint8_t>* out) {
  if (!g_vid_out_frame) return -1;
  PixMapHandle pm = GetGWorldPixMap(g_vid_out_frame);
  Rect r = gworld_get_rect(g_vid_out_frame);
  // Starts empty; the compressor fills in the description, which is thrown away at the end because
  // only the data is wanted.
  Handle desc = NewHandle(0);
  if (!desc) return memFullErr;
  ImageSequence seq = 0;
  OSErr err = CompressSequenceBegin(&seq, pm, nullptr, &r, nullptr, depth, type, nullptr, codecNormalQuality, 0, 0,
                                    nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(desc));
  int32_t max = 0;
  // The bound is asked for at lossless quality, above the normal quality used for the sequence, so
  // the buffer errs on the large side.
  if (!err) err = GetMaxCompressionSize(pm, &r, depth, codecLosslessQuality, type, nullptr, &max);
  if (!err) {
    out->resize(size_t(max));
    int32_t size = 0;
    uint8_t similarity = 0;
    err = CompressSequenceFrame(seq, pm, &r, codecFlagForceKeyFrame, reinterpret_cast<Ptr>(out->data()), &size,
                                &similarity, nullptr);
    // Cut from the largest possible size to the bytes really produced, or to nothing after an
    // error.
    out->resize(err ? 0 : size_t(size));
  }
  if (seq) CDSequenceEnd(seq);
  DisposeHandle(desc);
  return err;
}

// The description's numeric fields in big-endian order, as a QuickTime Image
// file stores them; the name and any extension bytes are copied as they are.
std::vector<uint8_t> description_be(const uint8_t* d, size_t size, int32_t data_size) {
  // Starting from a full copy leaves the bytes from 50 to 81, the name, and those after 86 as they
  // were; only the numbers are rewritten.
  std::vector<uint8_t> out(d, d + size);
  const ImageDescription& id = *reinterpret_cast<const ImageDescription*>(d);
  uint8_t* o = out.data();
  bytes_put_u32be(o + 0, uint32_t(size));
  bytes_put_u32be(o + 4, id.cType);
  bytes_put_u32be(o + 8, uint32_t(id.resvd1));
  bytes_put_u16be(o + 12, uint16_t(id.resvd2));
  bytes_put_u16be(o + 14, uint16_t(id.dataRefIndex));
  bytes_put_u16be(o + 16, uint16_t(id.version));
  bytes_put_u16be(o + 18, uint16_t(id.revisionLevel));
  bytes_put_u32be(o + 20, id.vendor);
  bytes_put_u32be(o + 24, id.temporalQuality);
  bytes_put_u32be(o + 28, id.spatialQuality);
  bytes_put_u16be(o + 32, uint16_t(id.width));
  bytes_put_u16be(o + 34, uint16_t(id.height));
  bytes_put_u32be(o + 36, uint32_t(id.hRes));
  bytes_put_u32be(o + 40, uint32_t(id.vRes));
  // The size comes from the caller, as the description's own field may not match the frame being
  // written.
  bytes_put_u32be(o + 44, uint32_t(data_size));
  bytes_put_u16be(o + 48, uint16_t(id.frameCount));
  bytes_put_u16be(o + 82, uint16_t(id.depth));
  bytes_put_u16be(o + 84, uint16_t(id.clutID));
  return out;
}

}  // namespace

OSErr stills_write_reset() {
  gif_data_free();
  return noErr;
}

// With `skip` the output name is still built and the format still checked, but no file is written.
OSErr stills_write(SInt16 skip) {
  FSSpec& spec = g_media.out_spec;
  std::memcpy(spec.name, g_media.out_name, sizeof g_media.out_name);
  if (OSErr err = media_out_make_spec(&spec, 4)) return err;
  const int format = g_proc_setting.output_format();
  // PNG (103) has no writer of its own here: PNG stills come from the PNG exporter.
  const bool known = format == 101 || format == 102 || format == 104 || format == 105;
  if (!known) return -1;
  if (skip) return noErr;
  switch (format) {
    case 101: return stills_write_JPEG(&spec);
    case 102: return stills_write_GIF(&spec, g_still_out.gif_data);
    case 104: return stills_write_PICT(&spec);
    // The check above lets only 105 get this far.
    default: return stills_write_QTIF(&spec);
  }
}

OSErr stills_write_JPEG(const FSSpec* spec) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (!spec || !compressed_frame(&data, &size)) return -1;
  return write_file(spec, FOUR_CC("JPEG"), true, {{data, size_t(size)}});
}

OSErr stills_write_QTIF(const FSSpec* spec) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (!spec || !compressed_frame(&data, &size)) return -1;
  Handle d = reinterpret_cast<Handle>(g_qt_vcomp.image_desc);
  const size_t dsize = size_t(GetHandleSize(d));
  if (dsize < sizeof(ImageDescription)) return -1;
  std::vector<uint8_t> desc = description_be(reinterpret_cast<const uint8_t*>(*d), dsize, size);
  uint8_t idsc[8], idat[8];
  // An atom's length includes its own 8-byte header: a description of 86 bytes gives 94.
  bytes_put_u32be(idsc, uint32_t(dsize + 8));
  bytes_put_u32be(idsc + 4, FOUR_CC("idsc"));
  bytes_put_u32be(idat, uint32_t(size + 8));
  bytes_put_u32be(idat + 4, FOUR_CC("idat"));
  // The order in the file is the description's header and body, then the data's header and the
  // frame itself.
  return write_file(spec, FOUR_CC("qtif"), true,
                    {{idsc, 8}, {desc.data(), desc.size()}, {idat, 8}, {data, size_t(size)}});
}

// Works in three steps: the frame is decompressed into a buffer, copied to a 32-bit canvas while a
// picture records the copy, and the picture is written behind a blank header. Each step runs only
// if those before it succeeded.
OSErr stills_write_PICT(const FSSpec* spec) {
  const uint8_t* data = nullptr;
  int32_t size = 0;
  if (!spec || !compressed_frame(&data, &size)) return -1;
  Handle copy = reinterpret_cast<Handle>(g_qt_vcomp.image_desc);
  // A copy is taken because the size is changed below, and the compressor's own description must
  // keep its value.
  if (HandToHand(&copy) != noErr) return memFullErr;
  g_still_out.desc = copy;
  auto* id = reinterpret_cast<ImageDescription*>(*copy);
  id->dataSize = size;
  const Rect frame{0, 0, id->height, id->width};
  // 24-bit images are decompressed at 32. Depths above 32 mark greys: 40 becomes an 8-bit buffer
  // with the colour table of that number.
  int16_t depth = id->depth == 24 ? 32 : id->depth;
  CTabHandle table = id->clutID != -1 ? GetCTable(id->clutID) : nullptr;
  if (depth > 32) {
    if (!table) table = GetCTable(depth);
    depth = 8;
  }
  GWorldPtr buffer = nullptr;
  OSErr err = NewGWorld(&buffer, depth, &frame, table, nullptr, 0);
  // The new buffer keeps its own copy of the table, so this one can go at once.
  if (table) DisposeCTable(table);
  PicHandle pic = nullptr;
  if (!err) {
    ImageSequence seq = 0;
    err = DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(copy), buffer, nullptr, nullptr,
                                  nullptr, ditherCopy, nullptr, 0, codecNormalQuality, nullptr);
    if (!err) err = DecompressSequenceFrameS(seq, const_cast<Ptr>(reinterpret_cast<const char*>(data)), size, 0,
                                             nullptr, nullptr);
    if (seq) CDSequenceEnd(seq);
  }
  if (!err) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    GWorldPtr canvas = nullptr;
    err = NewGWorld(&canvas, 32, &frame, nullptr, nullptr, 0);
    if (!err) {
      // OpenCPicture records what is drawn in the current port, so the canvas has to be current
      // before it is called.
      SetGWorld(canvas, nullptr);
      // The resolution is a fixed-point number: 0x00480000 is 72 dots an inch both ways.
      const OpenCPicParams params{frame, 0x00480000, 0x00480000, -2, 0, 0};
      pic = OpenCPicture(&params);
      CopyBits(GetPortBitMapForCopyBits(buffer), GetPortBitMapForCopyBits(canvas), &frame, &frame, srcCopy, nullptr);
      ClosePicture();
      SetGWorld(port, device);
      DisposeGWorld(canvas);
      if (!pic) err = -1;
    }
  }
  if (!err) {
    // A PICT file starts with 512 bytes that readers skip; the picture follows them.
    static const uint8_t header[512] = {};
    // write_file holds a plain pointer into the picture, so the handle must not move meanwhile.
    HLock(pic);
    err = write_file(spec, FOUR_CC("PICT"), true, {{header, 512}, {*pic, size_t(GetHandleSize(pic))}});
  }
  // Reached on success and failure alike; what was never made is null and skipped.
  if (pic) KillPicture(pic);
  if (buffer) DisposeGWorld(buffer);
  DisposeHandle(g_still_out.desc);
  g_still_out.desc = nullptr;
  return err;
}

OSErr stills_write_GIF(const FSSpec* spec, Handle data) {
  if (!spec || !data) return -1;
  HLock(data);
  // An existing file of that name makes the creation fail: a GIF never replaces one.
  OSErr err = write_file(spec, FOUR_CC("GIFf"), false, {{*data, size_t(GetHandleSize(data))}});
  HUnlock(data);
  return err;
}

// Must run before stills_write for a GIF, whose writer returns -1 without this data. The earlier
// data is freed first, so after a failure nothing old is left to be written.
OSErr gif_frame_encode() {
  gif_data_free();
  std::vector<uint8_t> gif;
  if (OSErr err = compress_processed_frame(FOUR_CC("gif "), 8, &gif)) return err;
  if (gif.empty()) return -1;
  // The bytes are copied to a handle because the vector ends with this function.
  return PtrToHand(gif.data(), &g_still_out.gif_data, long(gif.size()));
}

// Clearing the handle lets this be called again with nothing held.
void gif_data_free() {
  if (g_still_out.gif_data) DisposeHandle(g_still_out.gif_data);
  g_still_out.gif_data = nullptr;
}

// The AVI job's check of the setting (kept apart from the rest of the back end so
// that the media layer's tests can stand in for it).
#include "backends/avi/avi_media.h"

#include "backends/avi/avi_codecs.h"
#include "engine/media.h"
#include "platform/companion/avi_lib.h"
#include "processing/video/vid_size.h"
#include "settings/setting_record.h"
#include "shell/report.h"

namespace {

const setting_record& S() { return g_proc_setting; }

OSErr fail(const char* text) {
  report_error(-1, text);
  return kErrAlreadyReported;
}

// Checks 2 to 5 of the preflight for one stream.
OSErr check_codec(UInt32 fourcc, SInt16 depth, Point size) {
  if (avi_codec_video_index(fourcc) < 0) return fail("AVI video codec is not available.");
  if (!AVI_vcompress_support_this_codec(fourcc)) return fail("AVI video codec is not supported.");
  switch (AVI_vcompress_codec_check_dimensions(fourcc, size.h, size.v, depth)) {
    case 1: return fail("Width of destination movie is bad at 24-bits.");
    case 2: return fail("Width of destination movie is bad at all bit-depths.");
    case 3: return fail("Height of destination movie is bad at all bit-depths.");
    default: break;
  }
  if (!AVI_vcompress_codec_check_bit_depth(fourcc, depth)) return fail("Bit-depth not supported for this codec.");
  return 0;
}

}  // namespace

OSErr avi_preflight() {
  Point size{};
  vid_get_stored_size(&g_proc_setting, &size);
  if (!avi_available) return fail("AVI encoding is not available.");
  // A copy of a sound-only source has no frame size; the codec checks would blame the width.
  if ((size.h <= 0 || size.v <= 0) && !media_in_has_visual())
    return fail("The source holds no image or video, and this setting's AVI video needs a picture.");
  if (OSErr err = check_codec(S().avi_fourcc(), S().video_depth(), size)) return err;
  if (avi_second_stream(1)) return check_codec(S().s2_fourcc(), S().s2_depth(), size);
  return 0;
}


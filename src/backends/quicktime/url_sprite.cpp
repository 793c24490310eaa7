/*
 * Adds a sprite track that opens a URL when clicked, lying over the end of a movie. A link record
 * is first filled with defaults and the setting's URL; building the track then reads the record,
 * checks and encodes the address, and assembles one atom container holding the image, the sprite's
 * properties and its click action. That container is written as a media sample, so its atoms must
 * be complete before the sample is added. The helpers only add to a container handed to them; the
 * function that created it disposes of it.
 */
#include "backends/quicktime/url_sprite.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "backends/quicktime/qt_media_out.h"
#include "platform/bytes.h"
#include "platform/quicktime/movie_edit.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "platform/toolbox/text_encoding.h"
#include "settings/setting_record.h"
#include "shell/report.h"

namespace {

// Resource 1 of this type holds the image's data and resource 2 its image description.
constexpr OSType kSpriteImageResource = FOUR_CC("BrxS");
constexpr QTAtomType kSpriteAtomType = FOUR_CC("sprt");
constexpr QTAtomType kPropertyMatrix = 1, kPropertyVisible = 4, kPropertyLayer = 5, kPropertyImageIndex = 100;
constexpr QTAtomType kTrackPropertyHasActions = 105, kTrackPropertyQTIdleEventsFrequency = 106;

// Replaces the child of that type and id 1 with new data.
OSErr set_leaf(QTAtomContainer c, QTAtom parent, QTAtomType type, int32_t size, const void* data) {
  if (QTFindChildByID(c, parent, type, 1, nullptr)) {
    // Our containers are written once per sprite: an existing property keeps its
    // place and takes the new bytes when the size matches.
    QTAtom a = QTFindChildByID(c, parent, type, 1, nullptr);
    // Only an equal size can be overwritten in place. Any other size is refused with paramErr and
    // leaves the old bytes as they were.
    int32_t n = 0;
    Ptr p = nullptr;
    if (QTGetAtomDataPtr(c, a, &n, &p) == noErr && n == size) {
      std::memcpy(p, data, size_t(size));
      return noErr;
    }
    return paramErr;
  }
  return QTInsertChild(c, parent, type, 1, 0, size, data, nullptr);
}

// Writes nine 32-bit values row by row, 36 bytes in all, in the big-endian order of QuickTime
// atoms. Cell [2][1], for example, lands at offset (2 * 3 + 1) * 4 = 28.
void put_matrix_be(uint8_t* out, const MatrixRecord& m) {
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) bytes_put_u32be(out + (r * 3 + k) * 4, uint32_t(m.matrix[r][k]));
}

// Schemes are case-insensitive, so "HTTP" is compared as "http".
bool scheme_allowed(const std::string& scheme) {
  std::string s = scheme;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  return s == "http" || s == "https" || s == "rtsp";
}

}  // namespace

// Returns the encoded address, or an empty string when it is refused; the reason goes to why,
// which may be null. An accepted address is never empty, so callers can test for that alone.
std::string url_sprite_checked_url(const std::string& typed, std::string* why) {
  // Leading and trailing blanks are not part of a link someone typed.
  size_t b = typed.find_first_not_of(" \t\r\n"), e = typed.find_last_not_of(" \t\r\n");
  const std::string text = b == std::string::npos ? std::string() : typed.substr(b, e - b + 1);
  if (text.empty()) {
    if (why) *why = "The URL link is empty.";
    return {};
  }
  // A scheme is letters, digits, '+', '-' or '.' after a letter, before the first ':'
  // and before any '/', '?' or '#'.
  const size_t colon = text.find(':');
  const size_t stop = text.find_first_of("/?#");
  // A colon after '/', '?' or '#' belongs to a path, query or fragment: "page?a:b" is a relative
  // address, while "mailto:x" has a scheme and is refused.
  if (colon != std::string::npos && (stop == std::string::npos || colon < stop)) {
    const std::string scheme = text.substr(0, colon);
    bool is_scheme = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (char ch : scheme)
      is_scheme = is_scheme && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.');
    if (is_scheme && !scheme_allowed(scheme)) {
      if (why)
        *why = "The URL link \"" + text.substr(0, 64) +
               "\" is refused: a movie links only to http, https and rtsp addresses or to a relative address.";
      return {};
    }
  }
  // The typed text is Mac Roman; a URL carries UTF-8, percent-encoded where a
  // character may not stand as it is.
  const std::string utf8 = text_encoding_macroman_to_utf8(text);
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(utf8[i]);
    // A '%' that already starts a valid escape is kept, so "%20" is not encoded twice, while the
    // one in "100%" becomes "%25".
    const bool escape_percent = ch == '%' && !(i + 2 < utf8.size() && std::isxdigit(static_cast<unsigned char>(utf8[i + 1])) &&
                                               std::isxdigit(static_cast<unsigned char>(utf8[i + 2])));
    // Every byte outside printable ASCII is escaped on its own, so a character of two UTF-8 bytes
    // gives two escapes: C3 A9 becomes "%C3%A9". A space, 0x20, becomes "%20" from its high and
    // low four bits.
    if (ch <= 0x20 || ch >= 0x7F || std::strchr("\"<>\\^`{|}", ch) || escape_percent) {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += char(ch);
    }
  }
  // The limit is tested after encoding because an escaped byte grows to three characters.
  if (out.size() > 511) {
    if (why) *why = "The URL link is longer than 511 characters once encoded.";
    return {};
  }
  return out;
}

// Writes the link record's defaults in the machine's own byte order, as the track builder reads
// them back with memcpy. A null or too small handle is left untouched. The URL is stored as typed;
// it is checked only when the track is built.
void url_sprite_fill_link(Handle links) {
  if (!links || GetHandleSize(links) < Size(url_link_record::size)) return;
  SInt8 state = HGetState(links);
  HLock(links);
  uint8_t* r = reinterpret_cast<uint8_t*>(*links);
  r[url_link_record::image_index] = 1;
  // The order is top, left, bottom, right, so this is a 5 by 5 image at the origin.
  const int16_t rect[4] = {0, 0, 5, 5};
  std::memcpy(r + url_link_record::image_rect, rect, sizeof rect);
  const uint32_t start = 0;
  std::memcpy(r + url_link_record::start_time, &start, 4);
  // This is the movie's length at the time of the call; later additions to the movie are not
  // reflected.
  const uint32_t end = g_qt_out.movie ? uint32_t(GetMovieDuration(g_qt_out.movie)) : 0;
  std::memcpy(r + url_link_record::end_time, &end, 4);
  const std::string url = g_proc_setting.url_link();
  // At most 511 bytes are copied, which leaves room for the terminating zero written below.
  const size_t n = std::min<size_t>(url.size(), 511);
  std::memcpy(r + url_link_record::url, url.data(), n);
  r[url_link_record::url + n] = 0;
  // Putting back the saved state, rather than unlocking, keeps a handle locked if the caller had
  // locked it.
  HSetState(links, state);
}

// Builds the path dflt, imct, imag, imda inside the sample. The first two levels are shared by all
// images and created only when absent; image_index becomes the id of the imag atom, by which a
// sprite's image property selects it.
OSErr url_sprite_add_image_atoms(QTAtomContainer sample, Handle description, int32_t data_size, const void* data,
                                 SInt16 image_index) {
  if (!sample || !description || data_size < 0) return paramErr;
  QTAtom dflt = QTFindChildByID(sample, kParentAtomIsContainer, FOUR_CC("dflt"), 1, nullptr);
  if (!dflt)
    if (OSErr err = QTInsertChild(sample, kParentAtomIsContainer, FOUR_CC("dflt"), 1, 0, 0, nullptr, &dflt)) return err;
  QTAtom imct = QTFindChildByID(sample, dflt, FOUR_CC("imct"), 1, nullptr);
  if (!imct)
    if (OSErr err = QTInsertChild(sample, dflt, FOUR_CC("imct"), 1, 0, 0, nullptr, &imct)) return err;
  QTAtom imag = 0;
  if (OSErr err = QTInsertChild(sample, imct, FOUR_CC("imag"), image_index, 0, 0, nullptr, &imag)) return err;
  const int32_t desc_size = int32_t(GetHandleSize(description));
  // The leaf holds the description directly followed by the image data: a description of 86 bytes
  // and 200 bytes of data make a leaf of 286 bytes.
  std::vector<uint8_t> bytes(size_t(desc_size) + size_t(data_size));
  std::memcpy(bytes.data(), *description, size_t(desc_size));
  if (data_size) std::memcpy(bytes.data() + desc_size, data, size_t(data_size));
  return QTInsertChild(sample, imag, FOUR_CC("imda"), 1, 0, int32_t(bytes.size()), bytes.data(), nullptr);
}

OSErr url_sprite_add_image(QTAtomContainer sample, SInt16 image_index) {
  Handle data = GetResource(kSpriteImageResource, 1);
  Handle desc = GetResource(kSpriteImageResource, 2);
  if (!data || !desc) {
    if (data) ReleaseResource(data);
    if (desc) ReleaseResource(desc);
    return resNotFound;
  }
  // Detaching makes both handles ordinary memory owned here, which is why they end in
  // DisposeHandle and not in ReleaseResource as on the path above.
  DetachResource(data);
  DetachResource(desc);
  OSErr err = url_sprite_add_image_atoms(sample, desc, int32_t(GetHandleSize(data)), *data, image_index);
  DisposeHandle(data);
  DisposeHandle(desc);
  return err;
}

// A null pointer leaves that property out. The first failure stops the remaining writes and is
// returned, but properties already set stay in the container.
OSErr url_sprite_set_properties(QTAtomContainer sprite, QTAtom parent, const MatrixRecord* matrix,
                                const SInt16* visible, const SInt16* layer, const SInt16* image_index) {
  if (!sprite) return paramErr;
  OSErr err = noErr;
  if (matrix && !err) {
    uint8_t m[36];
    put_matrix_be(m, *matrix);
    err = set_leaf(sprite, parent, kPropertyMatrix, 36, m);
  }
  auto put16 = [&](QTAtomType type, const SInt16* v) {
    if (!v || err) return;
    uint8_t b[2];
    bytes_put_u16be(b, uint16_t(*v));
    err = set_leaf(sprite, parent, type, 2, b);
  };
  put16(kPropertyVisible, visible);
  put16(kPropertyLayer, layer);
  put16(kPropertyImageIndex, image_index);
  return err;
}

// The event code serves as the atom's id, so each parent has one evnt atom per event and further
// actions for that event collect under it.
OSErr url_sprite_find_or_add_event(QTAtomContainer c, QTAtom parent, OSType event, QTAtom* out) {
  if (!c || !event || !out) return paramErr;
  *out = QTFindChildByID(c, parent, FOUR_CC("evnt"), QTAtomID(event), nullptr);
  if (*out) return noErr;
  return QTInsertChild(c, parent, FOUR_CC("evnt"), QTAtomID(event), 0, 0, nullptr, out);
}

OSErr url_sprite_add_action(QTAtomContainer c, QTAtom event, int32_t kind, QTAtom* out) {
  if (!c || !event || !out) return paramErr;
  // Ids follow the count of existing actions: the first gets 1, the next 2. This relies on actions
  // being only appended, since a removed one could make the count point at an id still in use.
  const QTAtomID id = QTAtomID(QTCountChildrenOfType(c, event, FOUR_CC("actn")) + 1);
  if (OSErr err = QTInsertChild(c, event, FOUR_CC("actn"), id, 0, 0, nullptr, out)) return err;
  uint8_t which[4];
  bytes_put_u32be(which, uint32_t(kind));
  return QTInsertChild(c, *out, FOUR_CC("whic"), 1, 0, 4, which, nullptr);
}

OSErr url_sprite_add_action_param(QTAtomContainer c, QTAtom action, SInt16 index, int32_t size, const void* data,
                                  QTAtom* out) {
  if (!c || !action) return paramErr;
  return QTInsertChild(c, action, FOUR_CC("parm"), index, 0, size, data, out);
}

// Nests event, action and parameter in that order, each call needing the atom the previous one
// returned. Calling it twice for one event adds a second action and does not replace the first.
OSErr url_sprite_add_goto_url(QTAtomContainer c, QTAtom parent, OSType event, const std::string& url) {
  QTAtom ev = 0, action = 0;
  if (OSErr err = url_sprite_find_or_add_event(c, parent, event, &ev)) return err;
  if (OSErr err = url_sprite_add_action(c, ev, kActionGoToURL, &action)) return err;
  // The address is the parameter's bytes: data, never a text the player formats.
  return url_sprite_add_action_param(c, action, 1, int32_t(url.size()), url.data(), nullptr);
}

// The sample is the container's bytes as they stand at this call. The media must be open for
// editing, and the container still belongs to the caller.
OSErr url_sprite_add_sample(Media media, QTAtomContainer sample, TimeValue duration, bool key_frame) {
  SampleDescriptionHandle desc =
      reinterpret_cast<SampleDescriptionHandle>(NewHandleClear(sizeof(SampleDescription)));
  if (!desc) return memFullErr;
  (*desc)->descSize = sizeof(SampleDescription);
  OSErr err = AddMediaSample(media, sample, 0, uint32_t(GetHandleSize(sample)), duration, desc, 1,
                             key_frame ? 0 : mediaSampleNotSync, nullptr);
  // AddMediaSample keeps its own copy of the description, so this one is released on success and
  // failure alike.
  DisposeHandle(reinterpret_cast<Handle>(desc));
  return err;
}

OSErr url_sprite_add_track(Movie movie, Handle links, UInt32 track_property, UInt32 end_time, SInt16 count) {
  if (!movie || !links || count < 1 || GetHandleSize(links) < Size(url_link_record::size)) return paramErr;
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(*links);
  // The length is bounded so that text filling the field without a terminator does not run on past
  // 511 bytes.
  std::string typed(reinterpret_cast<const char*>(rec + url_link_record::url),
                    strnlen(reinterpret_cast<const char*>(rec + url_link_record::url), 511));
  std::string why;
  const std::string url = url_sprite_checked_url(typed, &why);
  if (url.empty()) {
    report_error(-1, why.c_str());
    // The message has been shown by now; this code tells the caller that the failure is already
    // reported.
    return kErrReported;
  }
  int16_t rect[4];
  std::memcpy(rect, rec + url_link_record::image_rect, sizeof rect);
  const SInt16 image_index = rec[url_link_record::image_index];
  QTAtomContainer sample = nullptr;
  if (OSErr err = QTNewAtomContainer(&sample)) return err;
  OSErr err = url_sprite_add_image(sample, image_index);
  Rect box{};
  GetMovieBox(movie, &box);
  const int32_t w = box.right - box.left, h = box.bottom - box.top;
  const int img_w = rect[3] - rect[1], img_h = rect[2];
  if (!err && (img_w <= 0 || img_h <= 0)) err = paramErr;
  // This is tested before the track is created, so the container is the only thing to release.
  if (!err && (w <= 0 || h <= 0)) {
    QTDisposeAtomContainer(sample);
    return noErr;  // a movie without a picture has nothing to click on
  }
  Track track = nullptr;
  Media media = nullptr;
  const TimeScale scale = GetMovieTimeScale(movie);
  if (!err) {
    track = NewMovieTrack(movie, Fixed(w << 16), Fixed(h << 16), 0);
    if (!track) err = GetMoviesError() ? GetMoviesError() : OSErr(invalidTrack);
  }
  if (!err) {
    // Lower layer numbers lie in front, so -2 puts the sprite above a video track left at layer 0.
    SetTrackLayer(track, -2);
    // Giving the media the movie's own scale lets the same span serve as sample duration, media
    // time and track time without conversion.
    media = NewTrackMedia(track, SpriteMediaType, scale, nullptr, 0);
    if (!media) err = GetMoviesError() ? GetMoviesError() : OSErr(invalidMedia);
  }
  if (!err) err = BeginMediaEdits(media);
  // The link covers the movie's last second: one second in the movie's (and the
  // sprite media's) scale, ending at the movie's end, never before time 0.
  const int64_t end = int64_t(end_time);
  // At scale 600, an end of 3000 gives span 600 and offset 2400; an end of 300 gives span 300 and
  // offset 0. The minimum of 1 keeps the sample's duration above zero when the end is 0.
  const int64_t span = std::max<int64_t>(1, std::min<int64_t>(int64_t(scale), end));
  const int64_t offset = std::max<int64_t>(0, end - span);
  for (SInt16 k = 1; k <= count && !err; ++k) {
    if (QTFindChildByID(sample, kParentAtomIsContainer, kSpriteAtomType, k, nullptr)) continue;
    QTAtom sprite = 0;
    err = QTInsertChild(sample, kParentAtomIsContainer, kSpriteAtomType, k, 0, 0, nullptr, &sprite);
    // Properties and the click action go straight into the sprite atom: a matrix
    // that stretches the image over the frame from its top-left corner.
    if (!err) {
      MatrixRecord m;
      SetIdentityMatrix(&m);
      // The scale factors are 16.16 fixed point: a movie 320 wide over an image 5 wide gives (320
      // << 16) / 5, which is 64.0. Dividing by img_w and img_h relies on the check above that both
      // are positive.
      m.matrix[0][0] = Fixed((int64_t(w) << 16) / img_w);
      m.matrix[1][1] = Fixed((int64_t(h) << 16) / img_h);
      // The bottom row holds the shift, x first, so the rectangle's left edge (index 1) comes
      // before its top (index 0).
      m.matrix[2][0] = Fixed(int32_t(rect[1]) << 16);
      m.matrix[2][1] = Fixed(int32_t(rect[0]) << 16);
      const SInt16 visible = 1, layer = 1;
      err = url_sprite_set_properties(sample, sprite, &m, &visible, &layer, &image_index);
    }
    if (!err) err = url_sprite_add_goto_url(sample, sprite, kQTEventMouseClick, url);
    if (!err) err = url_sprite_add_sample(media, sample, TimeValue(span), true);
  }
  // The track is new and still has duration 0, so the media lands at time 0; the offset set below
  // moves it to the movie's end.
  if (!err) err = InsertMediaIntoTrack(track, GetTrackDuration(track), 0, TimeValue(span), 0x10000);
  if (media) {
    // The edit session is ended even after a failure, and an earlier error takes precedence over
    // the one from ending it.
    OSErr end_err = EndMediaEdits(media);
    if (!err) err = end_err;
  }
  if (!err) SetTrackOffset(track, TimeValue(offset));
  QTDisposeAtomContainer(sample);
  if (err) {
    // A failed build removes the track again, so the movie is not left with an incomplete link.
    if (track) DisposeMovieTrack(track);
    return err;
  }
  QTAtomContainer property = nullptr;
  if (OSErr perr = QTNewAtomContainer(&property)) return perr;
  // Without this property the sprite track's actions are not run, and the click would do nothing.
  const uint8_t has_actions = 1;
  uint8_t frequency[4];
  // The caller's track_property is the idle event frequency, stored big-endian like the other atom
  // values.
  bytes_put_u32be(frequency, track_property);
  QTInsertChild(property, kParentAtomIsContainer, kTrackPropertyHasActions, 1, 0, 1, &has_actions, nullptr);
  QTInsertChild(property, kParentAtomIsContainer, kTrackPropertyQTIdleEventsFrequency, 1, 0, 4, frequency, nullptr);
  err = SetMediaPropertyAtom(media, property);
  QTDisposeAtomContainer(property);
  return err;
}

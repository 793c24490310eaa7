// The movie model: movies, tracks, media, edit lists, sample tables, user data,
// matrices and time, without files (movie_files.cpp) or decoding (movie_decode.cpp).
#include "platform/quicktime/movie_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/bytes.h"
#include "platform/quicktime/movie_sound.h"
#include "platform/toolbox/memory.h"

namespace {
// One result shared by the whole process, not kept per movie. GetMoviesError reads it without
// clearing it, so a value stays until another call records its own.
OSErr g_movies_error = noErr;

// The product is formed in 128 bits, so a long time multiplied by a large scale does not overflow
// before the division. The result is cut toward zero: 100 at scale 600 becomes 7350 at 44100,
// while 1 at 44100 becomes 0 at 600. A source scale of zero or less gives 0 instead of a division
// by zero.
int64_t rescale(int64_t v, int64_t from, int64_t to) {
  if (from <= 0) return 0;
  return static_cast<int64_t>((static_cast<__int128>(v) * to) / from);
}
// Times, counts and sizes are kept in 64 bits inside the model, while the public calls return 32.
// A value out of range sticks at the nearest limit and does not wrap to the other sign.
int32_t clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}
}  // namespace

void movie_set_error(OSErr err) { g_movies_error = err; }

// A query records its own outcome, so that a caller reading GetMoviesError after
// it does not see a miss left by an earlier probe (an index past the last track).
static bool movie_given(Movie m) {
  movie_set_error(m ? noErr : OSErr(invalidMovie));
  return m != nullptr;
}
OSErr GetMoviesError() { return g_movies_error; }
OSErr EnterMovies() { return g_movies_error = noErr; }
void ExitMovies() {}

MediaRecord::~MediaRecord() {
  // The decoder goes first, then the access to the data, then the description handles, which this
  // record owns.
  media_decoder_dispose(this);
  media_data_close(this);
  for (Handle h : descriptions) DisposeHandle(h);
}

// ---- matrices ----

void SetIdentityMatrix(MatrixRecord* m) {
  std::memset(m, 0, sizeof *m);
  // The first two columns are 16.16 fixed point and the third is 2.30, so 0x10000 and 0x40000000
  // both stand for 1.0.
  m->matrix[0][0] = 0x10000;
  m->matrix[1][1] = 0x10000;
  m->matrix[2][2] = 0x40000000;
}

// Moves the fixed point to the origin, scales the first two columns, and moves it back. Scaling by
// 2 about x = 10 takes x = 15 to 5, then 10, then 20, while x = 10 stays where it is. The third
// column is not scaled.
void ScaleMatrix(MatrixRecord* m, Fixed sx, Fixed sy, Fixed aboutX, Fixed aboutY) {
  auto mul = [](Fixed a, Fixed b) { return Fixed((int64_t(a) * b) >> 16); };
  TranslateMatrix(m, -aboutX, -aboutY);
  for (int r = 0; r < 3; ++r) {
    m->matrix[r][0] = mul(m->matrix[r][0], sx);
    m->matrix[r][1] = mul(m->matrix[r][1], sy);
  }
  TranslateMatrix(m, aboutX, aboutY);
}

void TranslateMatrix(MatrixRecord* m, Fixed dh, Fixed dv) {
  // Row vectors: the translation row picks up w * delta, w being the 2.30 column.
  for (int r = 0; r < 3; ++r) {
    // In a plain scale-and-move matrix w is 0 in the first two rows and 1.0 in the last, so just
    // the last row changes, by exactly the delta. The product is taken in 64 bits and the shift by
    // 30 removes the fraction bits of w.
    int64_t w = m->matrix[r][2];
    m->matrix[r][0] += Fixed((w * dh) >> 30);
    m->matrix[r][1] += Fixed((w * dv) >> 30);
  }
}

// ---- samples ----

void media_index(Media m) {
  // Rebuilds all that is derived from the runs, and must be called after runs are changed
  // directly, because the lookups search on first_sample and first_time. Runs of 10 samples
  // lasting 100 and 5 lasting 200 start at samples 0 and 10 and at times 0 and 1000; the totals
  // become 15 samples and 2000 units.
  int64_t n = 0, t = 0;
  bool all_sync = true;
  for (sample_run& r : m->runs) {
    r.first_sample = n;
    r.first_time = t;
    n += r.count;
    t += int64_t(r.count) * r.duration;
    all_sync = all_sync && r.sync;
  }
  m->sample_count = n;
  m->duration = t;
  // A sync table is needed as soon as one run is not sync. With no runs at all the flag is false.
  m->has_sync_table = !all_sync;
  // No sample count equals -1, so the next media_display_order call has to rebuild its list even
  // if the number of samples is unchanged.
  m->shown_for = -1;
}

// Adds count equal samples stored back to back from offset. The totals and the new run's start are
// kept up to date here, so appending needs no media_index call afterwards, provided the totals
// were right before.
void media_append_sample(Media m, int64_t offset, uint32_t size, uint32_t duration,
                         int32_t comp_offset, bool sync, uint16_t desc, uint16_t dref,
                         uint32_t count) {
  if (count == 0) return;
  if (!m->runs.empty()) {
    sample_run& r = m->runs.back();
    // The last run grows when the new samples match it in every property and their bytes follow
    // its own directly: 1024 samples of 4 bytes at offset 0, then 1024 more at 4096, make one run
    // of 2048. The final test starts a new run where the 32-bit count would overflow.
    if (r.size == size && r.duration == duration && r.comp_offset == comp_offset &&
        r.sync == sync && r.desc_index == desc && r.data_ref == dref &&
        r.offset + int64_t(r.count) * r.size == offset && r.count <= UINT32_MAX - count) {
      r.count += count;
      m->sample_count += count;
      m->duration += int64_t(duration) * count;
      return;
    }
  }
  sample_run r;
  r.offset = offset;
  r.count = count;
  r.size = size;
  r.duration = duration;
  r.comp_offset = comp_offset;
  r.sync = sync;
  r.desc_index = desc;
  r.data_ref = dref;
  // The totals before this append are the new run's first sample and first time, the same values
  // media_index would work out.
  r.first_sample = m->sample_count;
  r.first_time = m->duration;
  m->runs.push_back(r);
  m->sample_count += count;
  m->duration += int64_t(duration) * count;
  // The merging branch needs no such step, since it joins samples whose sync flag equals that of a
  // run already counted.
  if (!sync) m->has_sync_table = true;
}

// Sample numbers count from 0 here. A number outside the media gives runs.size(), which callers
// test as "no such run".
size_t media_run_of_sample(Media m, int64_t n) {
  if (n < 0 || n >= m->sample_count) return m->runs.size();
  // Finds the first run that starts after n; the one before it holds n. With runs starting at 0
  // and 10, sample 9 gives run 0 and sample 10 gives run 1.
  auto it = std::upper_bound(m->runs.begin(), m->runs.end(), n,
                             [](int64_t v, const sample_run& r) { return v < r.first_sample; });
  return size_t(it - m->runs.begin()) - 1;
}

// Gives -1 for an empty media or a negative time, but a time past the end gives the last sample. A
// caller that must refuse such times has to compare with the media's duration itself.
int64_t media_sample_at_time(Media m, int64_t t, size_t* run_index) {
  if (m->runs.empty() || t < 0) return -1;
  auto it = std::upper_bound(m->runs.begin(), m->runs.end(), t,
                             [](int64_t v, const sample_run& r) { return v < r.first_time; });
  // The first run starts at time 0 and t is not negative, so at least one run lies before the
  // iterator and the subtraction does not go below zero.
  size_t ri = size_t(it - m->runs.begin()) - 1;
  // Zero-duration runs share their time with the next; prefer the last such run.
  const sample_run& r = m->runs[ri];
  // In a run that starts at 1000 with samples of 200, time 1450 gives k = 2. A zero duration would
  // divide by zero, so it gives the run's first sample.
  int64_t k = r.duration ? (t - r.first_time) / r.duration : 0;
  if (k >= r.count) k = r.count - 1;
  if (run_index) *run_index = ri;
  return r.first_sample + k;
}

// A number at or past the end gives the media's duration, so asking for n + 1 gives the end of
// sample n even for the last one. A negative number gives -1.
int64_t media_sample_time(Media m, int64_t n) {
  size_t ri = media_run_of_sample(m, n);
  if (ri >= m->runs.size()) return n >= m->sample_count ? m->duration : -1;
  const sample_run& r = m->runs[ri];
  return r.first_time + (n - r.first_sample) * r.duration;
}

// Lists the samples by the time they are shown: start in stored order plus composition offset.
// Three samples of 100 with offsets 100, 200 and 0 start at 100, 300 and 200, so they are listed
// first, third, second, and the last one ends at 400. Null means that no run has an offset and
// stored order serves. An index into the list is not a sample number, and a rebuild replaces the
// entries a caller may still point at.
const std::vector<MediaRecord::shown_sample>* media_display_order(Media m) {
  // The list is kept until the sample count differs from the one it was built for. Appending
  // changes the count; a change of runs that keeps the count is noticed through media_index, which
  // resets this field.
  if (m->shown_for != m->sample_count) {
    m->shown.clear();
    m->shown_end = 0;
    bool offsets = false;
    for (const sample_run& r : m->runs) offsets = offsets || r.comp_offset != 0;
    if (offsets) {
      m->shown.reserve(size_t(m->sample_count));
      for (const sample_run& r : m->runs)
        for (uint32_t k = 0; k < r.count; ++k) {
          const int64_t start = r.first_time + int64_t(k) * r.duration + r.comp_offset;
          m->shown.push_back({start, r.sync});
          // The sample shown last need not be the last one stored, so the end is the latest end
          // found over all samples.
          m->shown_end = std::max(m->shown_end, start + int64_t(r.duration));
        }
      // The stable sort keeps samples that share a start time in their stored order.
      std::stable_sort(m->shown.begin(), m->shown.end(),
                       [](const MediaRecord::shown_sample& a, const MediaRecord::shown_sample& b) {
                         return a.start < b.start;
                       });
    }
    m->shown_for = m->sample_count;
  }
  return m->shown.empty() ? nullptr : &m->shown;
}

// n must lie in 0 to sample_count - 1, as the run index is used here without a test. Samples of a
// run are adjacent and of one size, so the offset is the run's own plus k times the size.
sample_ref media_sample(Media m, int64_t n) {
  size_t ri = media_run_of_sample(m, n);
  const sample_run& r = m->runs[ri];
  int64_t k = n - r.first_sample;
  return {r.offset + k * r.size, r.size, r.duration, r.comp_offset, r.desc_index, r.data_ref,
          r.sync};
}

// The samples of a run share one sync flag, so whole runs can be stepped over: either n itself is
// sync, or the last sample of the nearest earlier sync run is the answer. With none before it, or
// with n out of range, decoding starts from sample 0.
int64_t media_sync_at_or_before(Media m, int64_t n) {
  size_t ri = media_run_of_sample(m, n);
  if (ri >= m->runs.size()) return 0;
  if (m->runs[ri].sync) return n;
  while (ri > 0) {
    --ri;
    const sample_run& r = m->runs[ri];
    if (r.sync) return r.first_sample + r.count - 1;
  }
  return 0;
}

// The counterpart of media_sync_at_or_before, strictly after n. sample_count means that no later
// sync sample exists.
int64_t media_sync_after(Media m, int64_t n) {
  size_t ri = media_run_of_sample(m, n);
  if (ri >= m->runs.size()) return m->sample_count;
  // Inside a sync run the next sample is sync too; the run's last sample has to look at the runs
  // that follow.
  if (m->runs[ri].sync && n + 1 < m->runs[ri].first_sample + m->runs[ri].count) return n + 1;
  for (++ri; ri < m->runs.size(); ++ri)
    if (m->runs[ri].sync) return m->runs[ri].first_sample;
  return m->sample_count;
}

// References are numbered from 1, and an unknown number gives an empty path, which the readers
// report as couldNotResolveDataRef. A self reference is looked up through the movie at each call,
// so it follows default_path when that changes.
std::string media_data_path(Media m, uint16_t dref) {
  if (dref == 0 || dref > m->data_refs.size()) return {};
  const data_ref& d = m->data_refs[dref - 1];
  if (d.self || d.path.empty()) {
    Movie mv = m->track ? m->track->movie : nullptr;
    return d.self && mv ? mv->default_path : d.path;
  }
  return d.path;
}

// The outcome goes to *err rather than to the shared error, and *err is written only on failure.
bool media_read_sample(Media m, int64_t n, std::vector<uint8_t>* out, OSErr* err) {
  if (n < 0 || n >= m->sample_count) {
    *err = invalidSampleNum;
    return false;
  }
  sample_ref s = media_sample(m, n);
  std::string path = media_data_path(m, s.data_ref);
  if (path.empty()) {
    *err = couldNotResolveDataRef;
    return false;
  }
  if (!media_data_read(m, path, s.offset, s.size, out)) {
    *err = endOfDataReached;
    return false;
  }
  return true;
}

// ---- tracks ----

int64_t track_duration64(Track t) {
  // Empty edits count too, so this is where the track ends on the movie's time line and not how
  // much media it plays.
  int64_t d = 0;
  for (const track_edit& e : t->edits) d += e.duration;
  return d;
}

// Walks the edits and adds up their durations, since an edit does not hold its own start. With
// scales 600 and 44100, movie time 300 in an edit that begins at media time 1000 gives 1000 +
// 22050 = 23050. The result is -1 before 0, past the end and in an empty edit. The track must have
// a media.
int64_t track_movie_to_media(Track t, int64_t tm, size_t* edit_index, int64_t* edit_start) {
  if (tm < 0) return -1;
  int64_t start = 0;
  TimeScale ms = t->movie->time_scale, ds = t->media->time_scale;
  for (size_t i = 0; i < t->edits.size(); ++i) {
    const track_edit& e = t->edits[i];
    // An edit covers its start but not its end, so a time on the boundary belongs to the later
    // edit and an edit of zero length is never chosen.
    if (tm < start + e.duration) {
      // These are filled in before the test for an empty edit, so a caller that gets -1 can still
      // tell which gap the time fell in.
      if (edit_index) *edit_index = i;
      if (edit_start) *edit_start = start;
      if (e.media_time < 0) return -1;
      int64_t into = rescale(tm - start, ms, ds);
      // The rate is 16.16: at 0x20000 the same distance into the edit covers twice as much media.
      if (e.rate != 0x10000 && e.rate > 0) into = (into * e.rate) >> 16;
      return e.media_time + into;
    }
    start += e.duration;
  }
  return -1;
}

// ---- movies ----

namespace {
// The list is built on first use, whatever the order in which other static objects are set up. It
// holds plain pointers; DisposeMovie takes a movie out and deletes it.
std::vector<Movie>& registry() {
  static std::vector<Movie> all;
  return all;
}
}  // namespace

const std::vector<Movie>& movie_all() { return registry(); }

// The record enters the registry at once, so it has to be released through DisposeMovie; a plain
// delete would leave a dangling entry.
Movie movie_new_record() {
  Movie m = new MovieRecord;
  registry().push_back(m);
  SetIdentityMatrix(&m->matrix);
  return m;
}

Movie NewMovie(int32_t flags) {
  Movie m = movie_new_record();
  m->active = (flags & newMovieActive) != 0;
  movie_set_error(noErr);
  return m;
}

// A movie said to live in memory is backed by a temporary file. Of the handle just the size is
// checked, which must be that of one Handle, and its contents are not read.
OSErr SetMovieDefaultDataRef(Movie m, Handle ref, OSType type) {
  if (!m || !ref || GetHandleSize(ref) != Size(sizeof(Handle)) || type != HandleDataHandlerSubType) {
    movie_set_error(paramErr);
    return paramErr;
  }
  const char* dir = getenv("TMPDIR");
  std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/brixel-memory-XXXXXX";
  // mkstemp writes the final name over the trailing X characters, so it needs a writable copy that
  // ends in a zero byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  const int fd = mkstemp(buf.data());
  if (fd < 0) {
    movie_set_error(memFullErr);
    return memFullErr;
  }
  // Creating the file reserves its name; the model keeps the path and not the descriptor.
  close(fd);
  // As the default path, the file is what self references resolve to. Its place in temp_files
  // makes DisposeMovie remove it.
  m->default_path = buf.data();
  m->temp_files.push_back(m->default_path);
  movie_set_error(noErr);
  return noErr;
}

void DisposeMovie(Movie m) {
  if (!m) return;
  // The names are moved out because the record is gone by the time the files are removed. The
  // files go last, after the media have closed their data.
  std::vector<std::string> temps = std::move(m->temp_files);
  auto& all = registry();
  all.erase(std::remove(all.begin(), all.end(), m), all.end());
  // Sound is released while the tracks and their media still exist, because a playing voice reads
  // through their decoders.
  movie_sound_release(m);
  // Its decoders go first, while its tracks still tell where their samples are: one
  // may be kept for the same movie opened again.
  for (auto& t : m->tracks)
    if (t->media) media_decoder_dispose(t->media.get());
  delete m;
  for (const std::string& p : temps) unlink(p.c_str());
  movie_set_error(noErr);
}

// The longest track decides, disabled ones included. stored_duration counts only for a movie
// without tracks.
int64_t movie_duration64(Movie m) {
  int64_t d = 0;
  for (auto& t : m->tracks) d = std::max(d, track_duration64(t.get()));
  return m->tracks.empty() ? m->stored_duration : d;
}

TimeScale GetMovieTimeScale(Movie m) { return movie_given(m) ? m->time_scale : 0; }

// Converts what is held in movie units so that it keeps its length in real time: an edit of 600 at
// scale 600 becomes 1000 at scale 1000. The edits' media_time is in the media's own scale and
// stays as it is.
void SetMovieTimeScale(Movie m, TimeScale ts) {
  if (!m || ts <= 0) return movie_set_error(paramErr);
  for (auto& t : m->tracks)
    for (track_edit& e : t->edits) e.duration = rescale(e.duration, m->time_scale, ts);
  m->current_time = clamp32(rescale(m->current_time, m->time_scale, ts));
  m->stored_duration = rescale(m->stored_duration, m->time_scale, ts);
  // Set last, because the conversions above still need the old scale.
  m->time_scale = ts;
}

TimeValue GetMovieDuration(Movie m) { return movie_given(m) ? clamp32(movie_duration64(m)) : 0; }

namespace {

// The union of the enabled visual tracks' dimensions in the movie's own space.
void tracks_union(Movie m, int64_t* width, int64_t* height) {
  // The extent is measured from the origin and not from the leftmost track: a track 320 wide moved
  // right by 100 gives 420.
  int64_t w = 0, h = 0;
  for (auto& t : m->tracks) {
    if (!t->enabled || !t->media) continue;
    // Tracks with no picture size, such as sound, do not take part.
    if (t->width <= 0 || t->height <= 0) continue;
    int64_t tx = t->matrix.matrix[2][0] >> 16, ty = t->matrix.matrix[2][1] >> 16;
    int64_t sx = t->matrix.matrix[0][0], sy = t->matrix.matrix[1][1];
    // Two 16.16 values multiplied carry 32 fraction bits, so the shift leaves whole pixels: 320.0
    // by 0.5 gives 160. A scale of zero is read as 1.0 so that the track does not vanish.
    int64_t tw = (int64_t(t->width) * (sx ? sx : 0x10000)) >> 32;
    int64_t th = (int64_t(t->height) * (sy ? sy : 0x10000)) >> 32;
    w = std::max(w, tx + tw);
    h = std::max(h, ty + th);
  }
  *width = w;
  *height = h;
}

}  // namespace

movie_box64 movie_tracks_box(Movie m) {
  // The tracks' union, moved by the movie matrix.
  int64_t w = 0, h = 0;
  tracks_union(m, &w, &h);
  // The movie matrix places the corner with its last row and scales the extent with its diagonal;
  // its other terms are not used.
  int64_t mx = m->matrix.matrix[2][0] >> 16, my = m->matrix.matrix[2][1] >> 16;
  int64_t msx = m->matrix.matrix[0][0], msy = m->matrix.matrix[1][1];
  w = (w * msx) >> 16;
  h = (h * msy) >> 16;
  return movie_box64{mx, my, mx + w, my + h};
}

// Compares the 64-bit box with the 16-bit range of a Rect, edge by edge as well as by size,
// because a small picture can still lie too far from the origin.
bool movie_box_too_large(Movie m) {
  const movie_box64 b = movie_tracks_box(m);
  return qd_picture_too_large(b.right - b.left, b.bottom - b.top) || b.left < INT16_MIN || b.top < INT16_MIN ||
         b.right > INT16_MAX || b.bottom > INT16_MAX;
}

// The extent before the movie matrix is applied. A null movie gives 0 by 0, and a negative extent
// becomes 0.
void movie_track_extent(Movie m, int* width, int* height) {
  int64_t w = 0, h = 0;
  if (movie_given(m)) tracks_union(m, &w, &h);
  *width = int(std::clamp<int64_t>(w, 0, INT32_MAX));
  *height = int(std::clamp<int64_t>(h, 0, INT32_MAX));
}

void GetMovieBox(Movie m, Rect* r) {
  *r = Rect{};
  if (!movie_given(m)) return;
  // A box given through SetMovieBox wins until the movie matrix, the set of tracks, or a track's
  // size, matrix or enabled state changes; each of those clears box_set and the box is worked out
  // again.
  if (m->box_set) {
    *r = m->box;
    return;
  }
  const movie_box64 b = movie_tracks_box(m);
  // The edges are narrowed to 16 bits here; movie_box_too_large tells beforehand whether they fit.
  r->left = int16_t(b.left);
  r->top = int16_t(b.top);
  r->right = int16_t(b.right);
  r->bottom = int16_t(b.bottom);
}

void SetMovieBox(Movie m, const Rect* r) {
  if (!m || !r) return movie_set_error(paramErr);
  // Only the rectangle is stored; the movie matrix is left alone.
  m->box = *r;
  m->box_set = true;
  movie_set_error(noErr);
}

void GetMovieMatrix(Movie m, MatrixRecord* mx) {
  if (m) *mx = m->matrix;
}
void SetMovieMatrix(Movie m, const MatrixRecord* mx) {
  if (!m) return;
  if (mx) m->matrix = *mx; else SetIdentityMatrix(&m->matrix);
  m->box_set = false;
}
void SetMovieActive(Movie m, Boolean a) {
  if (!m) return;
  m->active = a != 0;
  // A movie set aside (the whole source while a job works on its selection) lets
  // its picture decoders go: their threads, frames and tables are tens of
  // megabytes at high definition. Sound decoders stay: a playing voice reads
  // through them on its own thread.
  if (!m->active)
    for (auto& t : m->tracks) media_decoder_set_aside(t->media.get());
}
Boolean GetMovieActive(Movie m) { return m && m->active; }

// A null movie gives 0 and leaves the record untouched.
TimeValue GetMovieTime(Movie m, TimeRecord* tr) {
  if (!m) return 0;
  if (tr) *tr = TimeRecord{m->current_time, m->time_scale, nullptr};
  return m->current_time;
}

void SetMovieTimeValue(Movie m, TimeValue t) {
  if (!m) return;
  int64_t d = movie_duration64(m);
  // The end itself is a permitted time, so a movie can stand just after its last frame.
  m->current_time = clamp32(std::clamp<int64_t>(t, 0, d));
  // -1 matches no valid time, so the picture counts as not drawn. Setting the time that is already
  // on screen keeps it.
  if (m->current_time != m->drawn_time) m->drawn_time = -1;
  // Sound has to follow only when the movie runs or a voice already exists.
  if (m->rate != 0 || m->voice) movie_sound_follow(m);
}

void SetMovieTime(Movie m, const TimeRecord* tr) {
  if (!m || !tr) return;
  // A record in another scale is converted first: value 1 at scale 1 is 600 in a movie of scale
  // 600. A scale of zero means the value is already in movie units.
  int64_t v = tr->scale && tr->scale != m->time_scale ? rescale(tr->value, tr->scale, m->time_scale)
                                                      : tr->value;
  SetMovieTimeValue(m, clamp32(v));
}

Fixed GetMovieRate(Movie m) { return m ? m->rate : 0; }
void SetMovieRate(Movie m, Fixed r) {
  if (!m) return;
  // Stored before the call below, which is handed only the movie and no rate.
  m->rate = r;
  movie_sound_follow(m);
}

int16_t GetMovieVolume(Movie m) { return m ? m->volume : 0; }
void SetMovieVolume(Movie m, int16_t volume) {
  if (!m) return;
  m->volume = volume;
  movie_sound_volume(m);
}

void GetMovieSelection(Movie m, TimeValue* t, TimeValue* d) {
  if (t) *t = m ? m->selection_time : 0;
  if (d) *d = m ? m->selection_duration : 0;
}
void SetMovieSelection(Movie m, TimeValue t, TimeValue d) {
  if (!m) return;
  m->selection_time = t;
  m->selection_duration = d;
}
OSErr SetMovieColorTable(Movie m, CTabHandle ctab) {
  if (!m) return g_movies_error = invalidMovie;
  // The old table goes first, so a null handle means "no table", and a rejected one leaves the
  // movie without a table too.
  m->color_table.clear();
  if (ctab && *ctab) {
    const Size bytes = GetHandleSize(reinterpret_cast<Handle>(ctab));
    const ColorTable* t = *ctab;
    // ctSize holds the number of entries less one. The handle must have room for the 8-byte header
    // and 8 bytes for each entry, 2056 bytes for 256 of them, before an entry is read.
    const int64_t count = int64_t(t->ctSize) + 1;
    if (count < 1 || count > 256 || bytes < Size(8 + 8 * count)) return g_movies_error = paramErr;
    for (int64_t i = 0; i < count; ++i) {
      const ColorSpec& c = t->ctTable[i];
      m->color_table.push_back({uint16_t(c.value), c.rgb.red, c.rgb.green, c.rgb.blue});
    }
  }
  return g_movies_error = noErr;
}

// Hands out a new handle that the caller has to dispose of. A movie without a table gives a null
// handle together with noErr, so the result code alone does not show whether there is one.
OSErr GetMovieColorTable(Movie m, CTabHandle* ctab) {
  if (!ctab) return g_movies_error = paramErr;
  *ctab = nullptr;
  if (!m) return g_movies_error = invalidMovie;
  if (m->color_table.empty()) return g_movies_error = noErr;
  Handle h = NewHandleClear(Size(8 + 8 * m->color_table.size()));
  if (!h) return g_movies_error = memFullErr;
  auto* t = reinterpret_cast<ColorTable*>(*h);
  t->ctFlags = int16_t(0x8000);
  // Back to the count less one that SetMovieColorTable reads.
  t->ctSize = int16_t(m->color_table.size() - 1);
  for (size_t i = 0; i < m->color_table.size(); ++i) {
    const auto& e = m->color_table[i];
    t->ctTable[i].value = int16_t(e.value);
    t->ctTable[i].rgb = RGBColor{e.red, e.green, e.blue};
  }
  *ctab = reinterpret_cast<CTabHandle>(h);
  return g_movies_error = noErr;
}

TimeValue GetMoviePosterTime(Movie m) { return m ? m->poster_time : 0; }
void SetMoviePosterTime(Movie m, TimeValue t) {
  if (m) m->poster_time = t;
}
void SetMoviePlayHints(Movie m, int32_t flags, int32_t mask) {
  // Bits named in mask are taken from flags and the others keep their value: hints 5 with flags 2
  // and mask 3 become 6.
  if (m) m->play_hints = (m->play_hints & ~mask) | (flags & mask);
}
OSErr LoadMovieIntoRam(Movie m, TimeValue, TimeValue, int32_t) {
  // Samples are read from their files on demand; there is nothing to preload.
  return movie_set_error(m ? noErr : OSErr(invalidMovie)), GetMoviesError();
}
void SetMovieGWorld(Movie m, CGrafPtr port, GDHandle gdh) {
  if (!m) return movie_set_error(invalidMovie);
  // The frame last drawn is in the old port, so it has to be drawn again in the new one. Setting
  // the same port again does not force that.
  if (port != m->port) m->drawn_time = -1;
  m->port = port;
  m->device = gdh;
  movie_set_error(noErr);
}
void SetMovieDrawingCompleteProc(Movie m, int32_t, MovieDrawingCompleteUPP proc, long ref) {
  if (!m) return movie_set_error(invalidMovie);
  m->drawn_proc = proc;
  m->drawn_ref = ref;
}
void GetMovieGWorld(Movie m, CGrafPtr* port, GDHandle* gdh) {
  if (port) *port = m ? m->port : nullptr;
  if (gdh) *gdh = m ? m->device : nullptr;
}

// Points into the movie record, so it is good only as long as the movie and must not be freed by
// the caller.
UserData GetMovieUserData(Movie m) { return m ? &m->user_data : nullptr; }

// ---- track queries ----

int32_t GetMovieTrackCount(Movie m) { return movie_given(m) ? int32_t(m->tracks.size()) : 0; }

// Tracks are numbered from 1 by their place in the list, so the numbers after a disposed track
// move down by one.
Track GetMovieIndTrack(Movie m, int32_t index) {
  if (!m || index < 1 || size_t(index) > m->tracks.size()) {
    movie_set_error(badTrackIndex);
    return nullptr;
  }
  movie_set_error(noErr);
  return m->tracks[index - 1].get();
}

// index counts matching tracks only, from 1: with tracks sound, video, sound, index 2 of the sound
// type gives the third track. A characteristic replaces the plain type test by a set of types, and
// an MPEG track counts as both visual and audio.
Track GetMovieIndTrackType(Movie m, int32_t index, OSType type, int32_t flags) {
  // This already records noErr, so the successful return below has nothing more to set.
  if (!movie_given(m)) return nullptr;
  int32_t n = 0;
  for (auto& t : m->tracks) {
    if (!t->media) continue;
    bool match = t->media->type == type;
    if (type == VisualMediaCharacteristic)
      match = t->media->type == VideoMediaType || t->media->type == MPEGMediaType ||
              t->media->type == TextMediaType || t->media->type == SpriteMediaType ||
              t->width > 0;
    if (type == AudioMediaCharacteristic)
      match = t->media->type == SoundMediaType || t->media->type == MPEGMediaType ||
              t->media->type == MusicMediaType;
    if (match && ++n == index) return t.get();
  }
  movie_set_error(badTrackIndex);
  return nullptr;
}

Track GetMovieTrack(Movie m, int32_t id) {
  if (m)
    for (auto& t : m->tracks)
      if (t->id == id) return t.get();
  movie_set_error(trackIDNotFound);
  return nullptr;
}

int32_t GetTrackID(Track t) { return t ? t->id : 0; }
Movie GetTrackMovie(Track t) { return t ? t->movie : nullptr; }

// Normally the counter gives the number, so the number of a disposed track is not handed out
// again. Once the counter reaches INT32_MAX, or is not positive, the lowest free number is
// searched for.
int32_t movie_take_track_id(Movie m) {
  if (m->next_track_id > 0 && m->next_track_id < INT32_MAX) return m->next_track_id++;
  std::vector<int32_t> used;
  for (auto& t : m->tracks) used.push_back(t->id);
  std::sort(used.begin(), used.end());
  int32_t id = 1;
  // The numbers are sorted, so the first gap is the answer: 1, 2, 4 gives 3. Repeated numbers and
  // those below 1 match neither test and are passed over.
  for (int32_t u : used)
    if (u == id) ++id;
    else if (u > id) break;
  return id;
}

// For tracks whose number did not come from the counter: it moves past the number so that
// movie_take_track_id does not give it out again. At INT32_MAX the counter stays put, which
// switches that method to its search.
void movie_note_track_id(Movie m, int32_t id) {
  if (id > 0) m->next_track_id = std::max(m->next_track_id, id < INT32_MAX ? id + 1 : INT32_MAX);
}

Track NewMovieTrack(Movie m, Fixed w, Fixed h, int16_t vol) {
  if (!m) {
    movie_set_error(invalidMovie);
    return nullptr;
  }
  auto t = std::make_unique<TrackRecord>();
  t->movie = m;
  t->id = movie_take_track_id(m);
  t->width = w;
  t->height = h;
  t->volume = vol;
  SetIdentityMatrix(&t->matrix);
  // Taken before the move, after which the smart pointer is empty. The movie owns the track, and
  // the caller gets a plain pointer to it.
  Track raw = t.get();
  m->tracks.push_back(std::move(t));
  m->box_set = false;
  movie_set_error(noErr);
  return raw;
}

void DisposeMovieTrack(Track t) {
  if (!t) return;
  Movie m = t->movie;
  auto it = std::find_if(m->tracks.begin(), m->tracks.end(),
                         [t](const std::unique_ptr<TrackRecord>& p) { return p.get() == t; });
  // Erasing the entry destroys the track together with its media, so Track and Media pointers to
  // them are dead from here on.
  if (it != m->tracks.end()) m->tracks.erase(it);
  m->box_set = false;
}

Media GetTrackMedia(Track t) {
  if (!t) {
    movie_set_error(invalidTrack);
    return nullptr;
  }
  movie_set_error(noErr);
  // A track that has no media yet gives null with noErr; the error is kept for a null track.
  return t->media.get();
}
Boolean GetTrackEnabled(Track t) { return t && t->enabled; }
void SetTrackEnabled(Track t, Boolean e) {
  if (t) t->enabled = e != 0;
  if (t) t->movie->box_set = false;
}

TimeValue GetTrackOffset(Track t) {
  if (!t) return 0;
  // Leading empty edits put the track's start later in the movie.
  int64_t off = 0;
  for (const track_edit& e : t->edits) {
    if (e.media_time >= 0) break;
    off += e.duration;
  }
  return clamp32(off);
}

// The offset is not a field but one empty edit at the front. Leading empty edits are removed
// first, so a second call replaces the offset instead of adding to it, and zero or less leaves the
// track starting at 0.
void SetTrackOffset(Track t, TimeValue off) {
  if (!t) return;
  while (!t->edits.empty() && t->edits.front().media_time < 0) t->edits.erase(t->edits.begin());
  if (off > 0) t->edits.insert(t->edits.begin(), track_edit{off, -1, 0x10000});
}

TimeValue GetTrackDuration(Track t) { return t ? clamp32(track_duration64(t)) : 0; }
void GetTrackDimensions(Track t, Fixed* w, Fixed* h) {
  if (w) *w = t ? t->width : 0;
  if (h) *h = t ? t->height : 0;
}
void SetTrackDimensions(Track t, Fixed w, Fixed h) {
  if (!t) return;
  t->width = w;
  t->height = h;
  t->movie->box_set = false;
}
void GetTrackMatrix(Track t, MatrixRecord* m) {
  if (t) *m = t->matrix;
}
void SetTrackMatrix(Track t, const MatrixRecord* m) {
  if (!t) return;
  if (m) t->matrix = *m; else SetIdentityMatrix(&t->matrix);
  t->movie->box_set = false;
}
int16_t GetTrackLayer(Track t) { return t ? t->layer : 0; }
void SetTrackLayer(Track t, int16_t l) {
  if (t) t->layer = l;
}
int16_t GetTrackVolume(Track t) { return t ? t->volume : 0; }
UserData GetTrackUserData(Track t) { return t ? &t->user_data : nullptr; }

// -1 stands for a track without media as well as for a time that falls in an empty edit or outside
// the track.
TimeValue TrackTimeToMediaTime(TimeValue v, Track t) {
  if (!t || !t->media) return -1;
  return clamp32(track_movie_to_media(t, v));
}

namespace {
// Bytes of the media's samples that cover media times [t0, t1).
int64_t media_bytes(Media m, int64_t t0, int64_t t1) {
  if (t1 <= t0 || m->runs.empty()) return 0;
  int64_t total = 0;
  int64_t n0 = media_sample_at_time(m, t0);
  for (size_t ri = media_run_of_sample(m, n0); ri < m->runs.size(); ++ri) {
    const sample_run& r = m->runs[ri];
    if (r.first_time >= t1) break;
    // In the first run counting starts at the sample that holds t0, and in later runs at their own
    // first sample.
    int64_t a = std::max<int64_t>(n0, r.first_sample);
    int64_t end_time = r.first_time + int64_t(r.count) * r.duration;
    int64_t b = r.first_sample + r.count;
    // A run that reaches past t1 counts up to the sample t1 falls in, rounded up: samples of 100
    // from time 0 with t1 = 250 give (250 + 99) / 100 = 3. Samples of zero duration are counted
    // whole, as there is nothing to divide by.
    if (end_time > t1 && r.duration)
      b = r.first_sample + (t1 - r.first_time + r.duration - 1) / r.duration;
    if (b > a) total += (b - a) * int64_t(r.size);
  }
  return total;
}
}  // namespace

int32_t GetTrackDataSize(Track t, TimeValue start, TimeValue dur) {
  if (!t || !t->media) return 0;
  int64_t total = 0, pos = 0;
  for (const track_edit& e : t->edits) {
    // The part of the asked range that falls in this edit. The end is added in 64 bits, so a start
    // and duration near the 32-bit limit do not overflow.
    int64_t a = std::max<int64_t>(start, pos), b = std::min<int64_t>(int64_t(start) + dur, pos + e.duration);
    if (b > a && e.media_time >= 0) {
      int64_t m0 = e.media_time + rescale(a - pos, t->movie->time_scale, t->media->time_scale);
      int64_t m1 = e.media_time + rescale(b - pos, t->movie->time_scale, t->media->time_scale);
      // A range shorter than one media unit still counts the sample it lies in: 5 units of 600
      // from 0 are 0 units at scale 30, so the end is raised from 0 to 1.
      total += media_bytes(t->media.get(), m0, std::max(m1, m0 + 1));
    }
    pos += e.duration;
  }
  return clamp32(total);
}

int32_t GetMovieDataSize(Movie m, TimeValue start, TimeValue dur) {
  if (!m) return 0;
  int64_t total = 0;
  for (auto& t : m->tracks)
    if (t->enabled) total += GetTrackDataSize(t.get(), start, dur);
  return clamp32(total);
}

namespace {
// Next (or previous) sample boundary of a track after movie time `time`.
// Returns false when there is none.
bool track_next_sample(Track t, int16_t flags, int64_t time, bool forward, int64_t* at,
                       int64_t* dur) {
  // *at and *dur are written only when true is returned, so callers must not read them otherwise.
  // Both are in movie time.
  Media md = t->media.get();
  if (!md || md->sample_count == 0) return false;
  // Movie time is display time: frames stored out of display order are walked by
  // the times they are shown, or the last frames shown after the last decode time
  // would have no start of their own.
  const std::vector<MediaRecord::shown_sample>* shown = media_display_order(md);
  const int64_t count = md->sample_count;
  // n may equal count here, which gives the end of the last sample; the durations below rely on
  // that when they ask for n + 1.
  auto start_of = [&](int64_t n) {
    if (!shown) return media_sample_time(md, n);
    return n < count ? (*shown)[size_t(n)].start : md->shown_end;
  };
  // With a display list n is a place in that list and not a sample number, so the flag has to come
  // from the list too.
  auto sync_of = [&](int64_t n) { return shown ? (*shown)[size_t(n)].sync : media_sample(md, n).sync; };
  // A time before the first shown frame gives that frame, since composition offsets can put the
  // first start later than 0.
  auto sample_at = [&](int64_t mt) -> int64_t {
    if (!shown) return media_sample_at_time(md, mt);
    if (mt < 0) return -1;
    auto it = std::upper_bound(shown->begin(), shown->end(), mt,
                               [](int64_t v, const MediaRecord::shown_sample& x) { return v < x.start; });
    return std::max<int64_t>(it - shown->begin() - 1, 0);
  };
  TimeScale ms = t->movie->time_scale, ds = md->time_scale;
  int64_t start = 0;
  // Walk the edits; inside each, map sample boundaries back to movie time.
  struct span { int64_t mstart, mdur, media_time; };
  // Empty edits leave no span but still move the start of what follows. Each span keeps its movie
  // start, as the edits hold durations only.
  std::vector<span> spans;
  for (const track_edit& e : t->edits) {
    if (e.media_time >= 0) spans.push_back({start, e.duration, e.media_time});
    start += e.duration;
  }
  auto to_movie = [&](const span& s, int64_t mt) { return s.mstart + rescale(mt - s.media_time, ds, ms); };
  bool edge_ok = (flags & nextTimeEdgeOK) != 0;
  bool sync_only = (flags & nextTimeSyncSample) != 0;
  if (forward) {
    for (const span& s : spans) {
      if (s.mstart + s.mdur <= time && !(edge_ok && s.mstart + s.mdur == time && false)) continue;
      int64_t mt_begin = s.media_time;
      // A search that begins before this edit takes it from its first media time; otherwise the
      // time is carried over into the media's scale.
      int64_t mt = time <= s.mstart ? mt_begin : s.media_time + rescale(time - s.mstart, ms, ds);
      int64_t n = sample_at(mt);
      if (n < 0) continue;
      for (; n < count; ++n) {
        if (sync_only && !sync_of(n)) continue;
        int64_t st = start_of(n);
        // A sample that began before the media time the edit starts at is first seen at the edit's
        // own start, so its boundary is moved there.
        if (st < mt_begin) st = mt_begin;
        int64_t mv = to_movie(s, st);
        // The end of an edit is not part of it, so a sample that starts there or later is left to
        // the following edits.
        if (mv >= s.mstart + s.mdur) break;
        // The sample in progress starts at or before time, so it is passed over. With frames every
        // 20 units, time 25 gives 40; time 40 gives 60, or 40 itself when nextTimeEdgeOK is set.
        if (mv > time || (edge_ok && mv == time) || (time < s.mstart && mv >= s.mstart)) {
          *at = mv;
          // The sample lasts until the next one starts, in display order where there is a list,
          // but no longer than the edit shows it.
          int64_t e = start_of(n + 1);
          *dur = std::min(to_movie(s, e), s.mstart + s.mdur) - mv;
          return true;
        }
      }
    }
    return false;
  }
  // Going backward the edits are tried from the last to the first, so the first hit is the latest
  // boundary before time.
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    const span& s = *it;
    if (s.mstart > time || (s.mstart == time && !edge_ok)) continue;
    // The last unit that still belongs to the edit. A time far past it would otherwise be mapped
    // to media the edit does not show.
    int64_t lim = std::min(time, s.mstart + s.mdur - 1);
    int64_t mt = s.media_time + rescale(lim - s.mstart, ms, ds);
    int64_t n = sample_at(mt);
    // Steps down until a start lies before time: with frames every 20 units, time 40 gives 20, or
    // 40 itself when nextTimeEdgeOK is set.
    for (; n >= 0; --n) {
      if (sync_only && !sync_of(n)) continue;
      int64_t st = std::max(start_of(n), s.media_time);
      int64_t mv = to_movie(s, st);
      if (mv < s.mstart) break;
      if (mv < time || (edge_ok && mv == time)) {
        *at = mv;
        int64_t e = start_of(n + 1);
        *dur = std::min(to_movie(s, e), s.mstart + s.mdur) - mv;
        return true;
      }
    }
  }
  return false;
}

// The sets differ from those in GetMovieIndTrackType: here an MPEG track counts as visual only,
// and the track's width plays no part. A value that is neither characteristic is compared with the
// media type itself.
bool track_has_characteristic(Track t, OSType c) {
  if (!t->media) return false;
  OSType ty = t->media->type;
  if (c == VisualMediaCharacteristic)
    return ty == VideoMediaType || ty == MPEGMediaType || ty == TextMediaType ||
           ty == SpriteMediaType || FOUR_CC("qd3d") == ty || FOUR_CC("m1v ") == ty;
  if (c == AudioMediaCharacteristic) return ty == SoundMediaType || ty == MusicMediaType;
  return ty == c;
}
}  // namespace

void GetTrackNextInterestingTime(Track t, int16_t flags, TimeValue time, Fixed rate,
                                 TimeValue* at, TimeValue* dur) {
  int64_t a = -1, d = 0;
  // Just the sign of rate matters, and zero searches forward. Finding nothing is not an error: it
  // gives time -1 and duration 0 with noErr.
  if (t && !track_next_sample(t, flags, time, rate >= 0, &a, &d)) a = -1, d = 0;
  if (at) *at = clamp32(a);
  if (dur) *dur = clamp32(d);
  movie_set_error(t ? noErr : OSErr(invalidTrack));
}

void GetMovieNextInterestingTime(Movie m, int16_t flags, int16_t ntypes, const OSType* types,
                                 TimeValue time, Fixed rate, TimeValue* at, TimeValue* dur) {
  int64_t best = -1, best_dur = 0;
  if (m) {
    bool forward = rate >= 0;
    for (auto& t : m->tracks) {
      if (!t->enabled) continue;
      // No list of types means that every enabled track is asked.
      bool wanted = ntypes <= 0 || !types;
      for (int i = 0; !wanted && i < ntypes; ++i) wanted = track_has_characteristic(t.get(), types[i]);
      if (!wanted) continue;
      int64_t a, d;
      if (!track_next_sample(t.get(), flags, time, forward, &a, &d)) continue;
      // Forward the earliest answer wins, backward the latest. When two tracks give the same time,
      // the first one in the movie keeps its duration.
      if (best < 0 || (forward ? a < best : a > best)) best = a, best_dur = d;
    }
  }
  if (at) *at = clamp32(best);
  if (dur) *dur = clamp32(best_dur);
  movie_set_error(m ? noErr : OSErr(invalidMovie));
}

// ---- edits ----

OSErr InsertMediaIntoTrack(Track t, TimeValue track_start, TimeValue media_time,
                           TimeValue media_dur, Fixed rate) {
  // Puts a piece of media into the edit list. What stood at track_start is moved later and not
  // overwritten, so the track grows by the length of the piece. media_time and media_dur are in
  // the media's scale, track_start is in the movie's.
  if (!t || !t->media) return movie_set_error(invalidTrack), invalidTrack;
  if (media_time < 0 || media_dur < 0) return movie_set_error(invalidTime), invalidTime;
  int64_t dur = rescale(media_dur, t->media->time_scale, t->movie->time_scale);
  // Faster playing takes less movie time: 600 units at rate 2.0 take (600 << 16) / 0x20000 = 300.
  if (rate > 0 && rate != 0x10000) dur = (dur << 16) / rate;
  // A rate of zero is stored as normal speed.
  track_edit e{dur, media_time, rate ? rate : 0x10000};
  int64_t end = track_duration64(t);
  if (track_start < 0 || track_start >= end) {
    // The gap is filled with an empty edit: a start of 900 on a track that ends at 600 gets one of
    // 300 first. A negative start simply means "at the end".
    if (track_start > end) t->edits.push_back(track_edit{track_start - end, -1, 0x10000});
    t->edits.push_back(e);
  } else {
    // Split the edit that holds track_start and put the new one between.
    int64_t pos = 0;
    for (size_t i = 0; i < t->edits.size(); ++i) {
      // A copy, because the inserts below may move the vector's storage.
      track_edit cur = t->edits[i];
      if (track_start < pos + cur.duration) {
        int64_t head = track_start - pos;
        // A start that falls on an edit's boundary needs no split, and so no piece of zero length
        // is left behind.
        if (head == 0) {
          t->edits.insert(t->edits.begin() + i, e);
        } else {
          // The first part keeps the start of the media and the second goes on where it stops: 600
          // split at 200 gives 200 and 400, the latter with its media_time moved on by 200 movie
          // units in the media's scale. An empty edit is split without touching its -1.
          track_edit a = cur, b = cur;
          a.duration = head;
          b.duration = cur.duration - head;
          if (b.media_time >= 0)
            b.media_time += rescale(head, t->movie->time_scale, t->media->time_scale);
          t->edits[i] = a;
          t->edits.insert(t->edits.begin() + i + 1, e);
          t->edits.insert(t->edits.begin() + i + 2, b);
        }
        break;
      }
      pos += cur.duration;
    }
  }
  return movie_set_error(noErr), noErr;
}

// Edits hold durations and no positions, so leaving a piece out draws the later ones forward by
// itself. Cutting 100 to 300 from a single edit of 600 leaves pieces of 100 and 300, and the track
// lasts 400.
OSErr DeleteTrackSegment(Track t, TimeValue start, TimeValue dur) {
  if (!t) return movie_set_error(invalidTrack), invalidTrack;
  if (start < 0 || dur < 0) return movie_set_error(invalidTime), invalidTime;
  std::vector<track_edit> out;
  int64_t pos = 0, cut0 = start, cut1 = int64_t(start) + dur;
  // With no media both scales are the same and the conversion below changes nothing.
  TimeScale ms = t->movie->time_scale, ds = t->media ? t->media->time_scale : ms;
  for (const track_edit& e : t->edits) {
    int64_t a = pos, b = pos + e.duration;
    // Edits that only touch the cut are kept whole, and a cut of zero length inside an edit merely
    // splits it in two.
    if (b <= cut0 || a >= cut1) {
      out.push_back(e);
    } else {
      if (a < cut0) {
        track_edit h = e;
        h.duration = cut0 - a;
        out.push_back(h);
      }
      if (b > cut1) {
        track_edit tl = e;
        tl.duration = b - cut1;
        // The piece after the cut must skip the media that was cut out, counted from the start of
        // the edit.
        if (tl.media_time >= 0) tl.media_time += rescale(cut1 - a, ms, ds);
        out.push_back(tl);
      }
    }
    pos = b;
  }
  t->edits = std::move(out);
  return movie_set_error(noErr), noErr;
}

OSErr ScaleTrackSegment(Track t, TimeValue start, TimeValue old_dur, TimeValue new_dur) {
  if (!t) return movie_set_error(invalidTrack), invalidTrack;
  if (start < 0 || old_dur <= 0 || new_dur <= 0) return movie_set_error(invalidDuration), invalidDuration;
  // Split at both ends, then stretch each edit inside by new/old.
  std::vector<track_edit> out;
  int64_t pos = 0, s0 = start, s1 = int64_t(start) + old_dur;
  TimeScale ms = t->movie->time_scale, ds = t->media ? t->media->time_scale : ms;
  for (const track_edit& e : t->edits) {
    int64_t a = pos, b = pos + e.duration;
    pos = b;
    // Limiting both ends of the segment to this edit gives its parts before, inside and after.
    // Parts that do not occur have equal ends and are skipped, so an edit outside the segment
    // passes through unchanged.
    int64_t cuts[4] = {a, std::clamp(s0, a, b), std::clamp(s1, a, b), b};
    for (int k = 0; k < 3; ++k) {
      int64_t x = cuts[k], y = cuts[k + 1];
      if (y <= x) continue;
      track_edit p = e;
      p.duration = y - x;
      // Each part starts as far into the media as it lies into the original edit.
      if (p.media_time >= 0) p.media_time = e.media_time + rescale(x - a, ms, ds);
      if (k == 1) {
        // The same media has to play in the new time, so the rate changes inversely: 600 squeezed
        // into 300 turns rate 0x10000 into 0x20000. An empty edit changes only its length. If the
        // new length rounds to 0 the rate is kept, which avoids a division by zero.
        int64_t nd = (p.duration * new_dur) / old_dur;
        if (p.media_time >= 0 && nd > 0)
          p.rate = Fixed((int64_t(e.rate) * p.duration << 0) / nd);
        p.duration = nd;
      }
      out.push_back(p);
    }
  }
  t->edits = std::move(out);
  return movie_set_error(noErr), noErr;
}

// ---- media ----

Media NewTrackMedia(Track t, OSType type, TimeScale ts, Handle dataRef, OSType dataRefType) {
  if (!t) {
    movie_set_error(invalidTrack);
    return nullptr;
  }
  auto m = std::make_unique<MediaRecord>();
  m->track = t;
  m->type = type;
  // A scale of zero or less would make every conversion from media time give 0, so 600 takes its
  // place.
  m->time_scale = ts > 0 ? ts : 600;
  data_ref d;
  if (dataRef && GetHandleSize(dataRef) > 0) {
    d.type = dataRefType;
    // The bytes are copied, so the caller keeps its handle. With no handle, or an empty one, the
    // media refers to the movie's own file.
    d.raw.assign(*dataRef, *dataRef + GetHandleSize(dataRef));
  } else {
    d.self = true;
  }
  // This becomes reference number 1, as media_data_path counts them.
  m->data_refs.push_back(d);
  // A media the track already had is destroyed here, and pointers to it become invalid.
  t->media = std::move(m);
  movie_set_error(noErr);
  return t->media.get();
}

Track GetMediaTrack(Media m) { return m ? m->track : nullptr; }
TimeScale GetMediaTimeScale(Media m) { return m ? m->time_scale : 0; }
TimeValue GetMediaDuration(Media m) { return m ? clamp32(m->duration) : 0; }

void GetMediaHandlerDescription(Media m, OSType* type, Str255 name, OSType* manu) {
  if (!m) {
    movie_set_error(invalidMedia);
    return;
  }
  if (type) *type = m->type;
  if (name) {
    // The name goes out as a Pascal string: a length byte, then at most 255 characters and no
    // closing zero.
    size_t n = std::min<size_t>(m->handler_name.size(), 255);
    name[0] = uint8_t(n);
    std::memcpy(name + 1, m->handler_name.data(), n);
  }
  if (manu) *manu = FOUR_CC("appl");
  movie_set_error(noErr);
}

// Records its own result, so that a caller checking GetMoviesError after it never
// reads an earlier call's error.
int32_t GetMediaSampleCount(Media m) {
  movie_set_error(m ? noErr : OSErr(invalidMedia));
  return m ? clamp32(m->sample_count) : 0;
}
int32_t GetMediaSampleDescriptionCount(Media m) { return m ? int32_t(m->descriptions.size()) : 0; }

void GetMediaSampleDescription(Media m, int32_t index, SampleDescriptionHandle h) {
  if (!m) return movie_set_error(invalidMedia);
  if (index < 1 || size_t(index) > m->descriptions.size() || !h)
    return movie_set_error(invalidSampleDescIndex);
  Handle src = m->descriptions[index - 1];
  Size n = GetHandleSize(src);
  // The resize may move the block, so both handles are dereferenced only after it. The caller
  // receives a copy and the media keeps its own.
  SetHandleSize(reinterpret_cast<Handle>(h), n);
  if (MemError()) return movie_set_error(MemError());
  std::memcpy(*h, *src, size_t(n));
  movie_set_error(noErr);
}

int32_t GetMediaDataSize(Media m, TimeValue start, TimeValue dur) {
  if (!m) return 0;
  // A duration below 1 counts as 1, so the call then gives the size of the sample at start.
  return clamp32(media_bytes(m, start, int64_t(start) + std::max<TimeValue>(dur, 1)));
}

void MediaTimeToSampleNum(Media m, TimeValue time, int32_t* num, TimeValue* st, TimeValue* sd) {
  int64_t n = m ? media_sample_at_time(m, time) : -1;
  // media_sample_at_time answers a late time with the last sample, so the end is tested here.
  // Without that, times past the media would seem to be found.
  if (n < 0 || time >= m->duration) {
    if (num) *num = 0;
    if (st) *st = -1;
    if (sd) *sd = 0;
    movie_set_error(m ? OSErr(timeNotInMedia) : OSErr(invalidMedia));
    return;
  }
  sample_ref s = media_sample(m, n);
  // Sample numbers count from 1 for callers and from 0 inside; SampleNumToMediaTime takes the 1
  // off again.
  if (num) *num = clamp32(n + 1);
  if (st) *st = clamp32(media_sample_time(m, n));
  if (sd) *sd = TimeValue(s.duration);
  movie_set_error(noErr);
}

void SampleNumToMediaTime(Media m, int32_t num, TimeValue* st, TimeValue* sd) {
  if (!m || num < 1 || num > m->sample_count) {
    if (st) *st = -1;
    if (sd) *sd = 0;
    movie_set_error(m ? OSErr(invalidSampleNum) : OSErr(invalidMedia));
    return;
  }
  if (st) *st = clamp32(media_sample_time(m, num - 1));
  if (sd) *sd = TimeValue(media_sample(m, num - 1).duration);
  movie_set_error(noErr);
}

namespace {
// The samples of one run from sample n on that GetMediaSample may hand out
// together: the same description, adjacent, at most max_count.
int64_t contiguous_from(Media m, int64_t n, int32_t max_count) {
  // n must be a valid sample number. A run holds adjacent samples of one size, duration and
  // description, so one offset and one length describe the whole group. Asking for zero or fewer
  // samples gives one.
  size_t ri = media_run_of_sample(m, n);
  const sample_run& r = m->runs[ri];
  int64_t avail = r.first_sample + r.count - n;
  return std::max<int64_t>(1, std::min<int64_t>(avail, std::max(max_count, 1)));
}
}  // namespace

OSErr GetMediaSampleReference(Media m, int32_t* off, int32_t* size, TimeValue time,
                              TimeValue* st, TimeValue* dps, SampleDescriptionHandle desc,
                              int32_t* desc_index, int32_t max_n, int32_t* n_out,
                              int16_t* flags) {
  if (!m) return movie_set_error(invalidMedia), invalidMedia;
  int64_t n = media_sample_at_time(m, time);
  if (n < 0 || time >= m->duration) return movie_set_error(invalidTime), invalidTime;
  int64_t cnt = contiguous_from(m, n, max_n);
  sample_ref s = media_sample(m, n);
  if (off) *off = clamp32(s.offset);
  // The size of the whole group and not of one sample, while the duration given out below is that
  // of one.
  if (size) *size = clamp32(int64_t(s.size) * cnt);
  if (st) *st = clamp32(media_sample_time(m, n));
  if (dps) *dps = TimeValue(s.duration);
  if (desc_index) *desc_index = s.desc_index;
  if (desc) GetMediaSampleDescription(m, s.desc_index, desc);
  if (n_out) *n_out = clamp32(cnt);
  // One flag serves for the group, since all its samples come from the same run.
  if (flags) *flags = s.sync ? 0 : mediaSampleNotSync;
  return movie_set_error(noErr), noErr;
}

OSErr GetMediaSample(Media m, Handle data, int32_t max_grow, int32_t* size, TimeValue time,
                     TimeValue* st, TimeValue* dps, SampleDescriptionHandle desc,
                     int32_t* desc_index, int32_t max_n, int32_t* n_out, int16_t* flags) {
  if (!m) return movie_set_error(invalidMedia), invalidMedia;
  int64_t n = media_sample_at_time(m, time);
  if (n < 0 || time >= m->duration) return movie_set_error(invalidTime), invalidTime;
  int64_t cnt = contiguous_from(m, n, max_n);
  sample_ref s = media_sample(m, n);
  int64_t bytes = int64_t(s.size) * cnt;
  // A limit of zero or less means none. Otherwise as many whole samples are taken as fit: with
  // samples of 1000 bytes a limit of 2500 gives 2 samples and 2000 bytes. The size cannot be 0 at
  // the division, because bytes is above a positive limit.
  if (max_grow > 0 && bytes > max_grow) {
    if (s.size > uint32_t(max_grow)) return movie_set_error(maxSizeToGrowTooSmall), maxSizeToGrowTooSmall;
    cnt = max_grow / s.size;
    bytes = int64_t(s.size) * cnt;
  }
  if (bytes > INT32_MAX) return movie_set_error(memFullErr), memFullErr;
  // Without a handle nothing is read, so a caller can ask for the size and count first.
  if (data) {
    // Reading into a buffer first means that a failed read leaves the caller's handle with its old
    // size and contents.
    std::vector<uint8_t> buf;
    std::string path = media_data_path(m, s.data_ref);
    if (path.empty()) return movie_set_error(couldNotResolveDataRef), couldNotResolveDataRef;
    if (!media_data_read(m, path, s.offset, uint32_t(bytes), &buf))
      return movie_set_error(endOfDataReached), endOfDataReached;
    SetHandleSize(data, Size(bytes));
    if (MemError()) return movie_set_error(MemError()), MemError();
    if (bytes) std::memcpy(*data, buf.data(), size_t(bytes));
  }
  if (size) *size = int32_t(bytes);
  if (st) *st = clamp32(media_sample_time(m, n));
  if (dps) *dps = TimeValue(s.duration);
  if (desc_index) *desc_index = s.desc_index;
  if (desc) GetMediaSampleDescription(m, s.desc_index, desc);
  if (n_out) *n_out = clamp32(cnt);
  if (flags) *flags = s.sync ? 0 : mediaSampleNotSync;
  return movie_set_error(noErr), noErr;
}

// ---- user data ----

OSErr GetUserDataItem(UserData ud, Handle data, OSType type, int32_t index) {
  if (!ud) return movie_set_error(paramErr), paramErr;
  int32_t k = 0;
  for (const user_data_item& it : ud->items) {
    // k goes up only when the type matches, so index picks among items of one type, starting at 1;
    // smaller values mean the first. The other user data calls that take an index count in the
    // same way.
    if (it.type != type || ++k != std::max(index, 1)) continue;
    if (data) {
      SetHandleSize(data, Size(it.data.size()));
      if (MemError()) return movie_set_error(MemError()), MemError();
      if (!it.data.empty()) std::memcpy(*data, it.data.data(), it.data.size());
    }
    return movie_set_error(noErr), noErr;
  }
  return movie_set_error(userDataItemNotFound), userDataItemNotFound;
}

OSErr SetUserDataItem(UserData ud, Handle data, OSType type, int32_t index) {
  if (!ud || !data) return movie_set_error(paramErr), paramErr;
  int32_t k = 0;
  for (user_data_item& it : ud->items) {
    if (it.type != type || ++k != std::max(index, 1)) continue;
    it.data.assign(*data, *data + GetHandleSize(data));
    return movie_set_error(noErr), noErr;
  }
  // With no such item the data is added at the end, whatever index was asked for, so an item may
  // get a lower index than the one given.
  return AddUserData(ud, data, type);
}

OSErr AddUserData(UserData ud, Handle data, OSType type) {
  if (!ud || !data) return movie_set_error(paramErr), paramErr;
  // The bytes are copied and the caller keeps the handle. Items of the same type may repeat.
  ud->items.push_back({type, std::vector<uint8_t>(*data, *data + GetHandleSize(data))});
  return movie_set_error(noErr), noErr;
}

OSErr AddUserDataText(UserData ud, Handle data, OSType type, int32_t index, int16_t region) {
  if (!ud || !data) return movie_set_error(paramErr), paramErr;
  // International text: u16 length, u16 region, text.
  Size n = GetHandleSize(data);
  // Four bytes of header stand before the text, so 5 characters make an item of 9 bytes.
  std::vector<uint8_t> item(4 + size_t(n));
  bytes_put_u16be(item.data(), uint16_t(n));
  bytes_put_u16be(item.data() + 2, uint16_t(region));
  std::memcpy(item.data() + 4, *data, size_t(n));
  int32_t k = 0;
  for (user_data_item& it : ud->items)
    if (it.type == type && ++k == std::max(index, 1)) {
      // The item is replaced as a whole, so text stored in it before is lost even if its region
      // differs.
      it.data = std::move(item);
      return movie_set_error(noErr), noErr;
    }
  ud->items.push_back({type, std::move(item)});
  return movie_set_error(noErr), noErr;
}

OSErr RemoveUserData(UserData ud, OSType type, int32_t index) {
  if (!ud) return movie_set_error(paramErr), paramErr;
  int32_t k = 0;
  for (auto it = ud->items.begin(); it != ud->items.end(); ++it)
    if (it->type == type && ++k == std::max(index, 1)) {
      // Later items of the same type move down by one index, so removing them all means removing
      // index 1 until userDataItemNotFound comes back.
      ud->items.erase(it);
      return movie_set_error(noErr), noErr;
    }
  return movie_set_error(userDataItemNotFound), userDataItemNotFound;
}

int16_t CountUserDataType(UserData ud, OSType type) {
  if (!ud) return 0;
  return int16_t(std::count_if(ud->items.begin(), ud->items.end(),
                               [type](const user_data_item& it) { return it.type == type; }));
}

// ---- descriptions ----

Handle desc_copy(Handle h) {
  // HandToHand replaces the variable it is given with a new handle, so it works on c and h stays
  // the original. The caller owns the copy.
  Handle c = h;
  if (HandToHand(&c) != noErr) return nullptr;
  return c;
}

OSType desc_format(Handle h) {
  // The format is the second 32-bit field, so a handle shorter than 8 bytes has none and gives 0.
  if (!h || GetHandleSize(h) < 8) return 0;
  return reinterpret_cast<SampleDescription*>(*h)->dataFormat;
}

size_t desc_fixed_size(OSType media_type, Handle h) {
  Size n = GetHandleSize(h);
  size_t fixed = sizeof(SampleDescription);
  if (media_type == VideoMediaType) fixed = sizeof(ImageDescription);
  // The version is read only when the handle is long enough to hold it; a shorter sound
  // description is measured as a plain SampleDescription.
  if (media_type == SoundMediaType && n >= Size(sizeof(SoundDescription))) {
    auto* sd = reinterpret_cast<SoundDescription*>(*h);
    fixed = sd->version == 1 ? sizeof(SoundDescriptionV1) : sizeof(SoundDescription);
  }
  // A cut-off description gives its real size, so the result never points past the end of the
  // handle.
  return std::min<size_t>(fixed, size_t(n));
}

// Works in two passes: first find where the atoms behind the fixed fields begin, then walk them
// for the type. The payload points into the handle's block, so it is good only until the handle is
// resized, moved or disposed of.
bool desc_find_extension(Handle h, OSType type, const uint8_t** payload, uint32_t* size) {
  if (!h) return false;
  Size n = GetHandleSize(h);
  // Image descriptions are the common case; sound and others are told by size.
  size_t start = 0;
  OSType fmt = desc_format(h);
  (void)fmt;
  // The order matters, as the first size that fits wins: the long layouts come first, so their
  // fields are not taken for atoms behind a shorter one.
  for (size_t fixed : {sizeof(ImageDescription), sizeof(SoundDescriptionV1), sizeof(SoundDescription),
                       sizeof(SampleDescription)}) {
    if (size_t(n) < fixed) continue;
    // Accept the first start offset at which the tail parses as atoms.
    size_t p = fixed;
    bool ok = true;
    while (p + 8 <= size_t(n)) {
      uint32_t sz = bytes_get_u32be(*h + p);
      // An atom's size includes its 8-byte header, so a smaller value cannot be right, and zero
      // would keep the walk on one spot forever. A size beyond the rest of the handle shows that
      // this start is wrong.
      if (sz < 8 || sz > size_t(n) - p) {
        ok = false;
        break;
      }
      p += sz;
    }
    // Up to 7 bytes may be left over at the end, too few for another atom. A description with
    // nothing after its fixed part is accepted as well and then simply holds no extension.
    if (ok && (p == size_t(n) || size_t(n) - p < 8)) {
      start = fixed;
      break;
    }
  }
  if (!start) return false;
  size_t p = start;
  while (p + 8 <= size_t(n)) {
    uint32_t sz = bytes_get_u32be(*h + p);
    if (sz < 8 || sz > size_t(n) - p) return false;
    // The first match wins. The size given out leaves off the header, so an atom of 20 bytes has
    // 12 of payload.
    if (bytes_get_u32be(*h + p + 4) == type) {
      *payload = reinterpret_cast<const uint8_t*>(*h + p + 8);
      *size = sz - 8;
      return true;
    }
    p += sz;
  }
  return false;
}

OSErr GetImageDescriptionExtension(ImageDescriptionHandle desc, Handle* extension, OSType idType, int32_t index) {
  if (!extension) return paramErr;
  *extension = nullptr;
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  // Only the first extension of a type can be reached, so an index other than 1 fails like a
  // missing one.
  if (index != 1 || !desc_find_extension(reinterpret_cast<Handle>(desc), idType, &payload, &size)) return paramErr;
  // The payload is copied into a new handle, which the caller has to dispose of and which no
  // longer depends on the description.
  if (PtrToHand(payload, extension, Size(size)) != noErr) return memFullErr;
  return noErr;
}

// For sound whose packets are all alike, gives the sample frames in a packet and its bytes over
// all channels. 16-bit stereo in twos gives 1 and 4. On false neither output has been written.
bool desc_is_sound_fixed_geometry(Handle h, uint32_t* fpp, uint32_t* bpp) {
  if (!h || GetHandleSize(h) < Size(sizeof(SoundDescription))) return false;
  auto* sd = reinterpret_cast<SoundDescription*>(*h);
  uint32_t ch = std::max<int16_t>(sd->numChannels, 1);
  switch (sd->dataFormat) {
    // The bits of a sample are rounded up to whole bytes, with at least 8 bits assumed: 12 bits
    // take 2 bytes, and a size of 0 counts as 1 byte.
    case FOUR_CC("twos"): case FOUR_CC("sowt"): case FOUR_CC("raw "): case FOUR_CC("NONE"):
      *fpp = 1;
      *bpp = ch * std::max<uint32_t>(1, (uint32_t(std::max<int16_t>(sd->sampleSize, 8)) + 7) / 8);
      return true;
    case FOUR_CC("in24"): *fpp = 1; *bpp = ch * 3; return true;
    case FOUR_CC("in32"): case FOUR_CC("fl32"): *fpp = 1; *bpp = ch * 4; return true;
    case FOUR_CC("fl64"): *fpp = 1; *bpp = ch * 8; return true;
    case FOUR_CC("ulaw"): case FOUR_CC("alaw"): *fpp = 1; *bpp = ch; return true;
    // A packet holds 64 samples in 34 bytes for each channel, so stereo gives 64 and 68.
    case FOUR_CC("ima4"): *fpp = 64; *bpp = 34 * ch; return true;
    default: break;
  }
  // Other formats are taken from the description's own packet fields, which exist only in version
  // 1 and count only when both are above zero.
  if (sd->version == 1 && GetHandleSize(h) >= Size(sizeof(SoundDescriptionV1))) {
    auto* v1 = reinterpret_cast<SoundDescriptionV1*>(*h);
    if (v1->samplesPerPacket > 0 && v1->bytesPerFrame > 0) {
      *fpp = v1->samplesPerPacket;
      *bpp = v1->bytesPerFrame;
      return true;
    }
  }
  return false;
}

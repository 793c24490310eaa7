// Movies written by the writer core: read back by ffprobe and by our own reader.
#include <gtest/gtest.h>

#include <cstring>

#include "movie_fixtures.h"
#include "platform/quicktime/movie_model.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/memory.h"
#include "support/atom_walk.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

// The numbers expected further down come from these settings: 2 s at 15 fps is 30 frames, -g 5
// puts key frames at 0, 5, 10 and so on, and -bf 0 keeps decode order equal to display order. The
// sound is 16-bit mono, 22050 * 2 = 44100 bytes a second.
std::string source_movie() {
  return make("w_src.mov",
              "-f lavfi -i testsrc=size=160x120:rate=15:duration=2 -f lavfi -i sine=sample_rate=22050:duration=2 "
              "-c:v mpeg4 -g 5 -bf 0 -c:a pcm_s16be");
}

// Copies every sample of `from` into a new track of `to`, as the program's
// output writer adds compressed frames and seconds of sound.
void copy_track(Track from, Movie to) {
  Media fm = GetTrackMedia(from);
  OSType type;
  GetMediaHandlerDescription(fm, &type, nullptr, nullptr);
  Fixed w, h;
  GetTrackDimensions(from, &w, &h);
  // A sound track gets volume 0x100, which is 1.0 in 8.8 fixed point; a video track gets none.
  Track t = NewMovieTrack(to, w, h, type == SoundMediaType ? 0x100 : 0);
  // The new media takes the source's time scale, so sample times and durations carry over below
  // without conversion.
  Media m = NewTrackMedia(t, type, GetMediaTimeScale(fm), nullptr, 0);
  // A failed ASSERT leaves this helper alone, not the test that called it; the caller goes on with
  // whatever was copied so far.
  ASSERT_EQ(BeginMediaEdits(m), noErr);
  // Both handles start empty and are reused for each sample; GetMediaSample sizes them to what it
  // reads.
  Handle data = NewHandle(0);
  auto desc = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
  TimeValue t0 = 0;
  while (t0 < GetMediaDuration(fm)) {
    int32_t size = 0, n = 0;
    TimeValue st, dps;
    int16_t flags = 0;
    // Video is asked for one sample a call, so each frame keeps its own size and sync flag. Sound
    // may come in runs of up to 22050 samples, one second, so the two seconds take at least two
    // calls.
    ASSERT_EQ(GetMediaSample(fm, data, 0, &size, t0, &st, &dps, desc, nullptr, type == SoundMediaType ? 22050 : 1,
                             &n, &flags),
              noErr);
    // Passing the flags on is what keeps key frames marked as such in the copy;
    // expect_same_packets compares them later.
    ASSERT_EQ(AddMediaSample(m, data, 0, uint32_t(size), dps, desc, n, flags, nullptr), noErr);
    // The next time is counted from the start the call reported, not from the time asked for: a
    // run of n samples of duration dps ends at st + dps * n.
    t0 = st + dps * n;
  }
  ASSERT_EQ(EndMediaEdits(m), noErr);
  // Adding samples fills the media but shows nothing; this edit puts the whole media at track time
  // 0, at rate 0x10000, which is 1.0 in 16.16 fixed point.
  ASSERT_EQ(InsertMediaIntoTrack(t, 0, 0, GetMediaDuration(m), 0x10000), noErr);
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(desc));
}

// A movie with both tracks of the source, its samples in a file of its own.
Movie rewrite(const std::string& path, int32_t flags = createMovieFileDeleteCurFile | createMovieFileDontCreateResFile,
              int16_t* ref = nullptr) {
  Movie src;
  // EXPECT is used here because ASSERT returns without a value and so can't be used in a function
  // that returns a Movie.
  EXPECT_EQ(open_movie(source_movie(), &src), noErr);
  FSSpec spec{};
  fspath_set(&spec, path);
  Movie out = nullptr;
  int16_t r = 0;
  EXPECT_EQ(CreateMovieFile(&spec, FOUR_CC("TVOD"), smSystemScript, flags, &r, &out), noErr);
  copy_track(find_track(src, VideoMediaType), out);
  copy_track(find_track(src, SoundMediaType), out);
  // The source can go at once, as copy_track has written the sample bytes into the new file rather
  // than referring to the old one.
  DisposeMovie(src);
  // A caller that passes ref takes over the open file and must close it with CloseMovieFile;
  // otherwise it is closed here. The returned movie is the caller's to dispose of either way.
  if (ref) *ref = r;
  else CloseMovieFile(r);
  return out;
}

void expect_same_packets(const std::string& a, const std::string& b, const std::string& kind) {
  auto pa = probe_packets(a, kind), pb = probe_packets(b, kind);
  // Without this, two files that ffprobe can't read would give two empty lists and compare as
  // equal.
  ASSERT_FALSE(pa.empty());
  if (kind == "a") {  // sound is regrouped into chunks: compare its bytes
    long sa = 0, sb = 0;
    for (auto& p : pa) sa += p.size;
    for (auto& p : pb) sb += p.size;
    EXPECT_EQ(sa, sb);
    return;
  }
  // Must stop here on a mismatch, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); ++i) {
    EXPECT_EQ(pa[i].size, pb[i].size) << i;
    EXPECT_EQ(pa[i].key, pb[i].key) << i;
    // A frame lasts about 67 ms at 15 fps, so 2 ms forgives rounding between time scales but not a
    // packet that is one frame out of place.
    EXPECT_NEAR(pa[i].dts, pb[i].dts, 0.002) << i;
  }
}

TEST(MovieWrite, MovieInTheDataForkReadsBackInFfprobeAndHere) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  std::string path = pf.scratch() + "/out.mov";
  int16_t ref = 0;
  Movie out = rewrite(path, createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &ref);
  // The writer's reference is closed before the same file is opened again below for the header.
  CloseMovieFile(ref);
  // The movie goes after the data, as the sequence import appends it.
  FSSpec spec{};
  fspath_set(&spec, path);
  int16_t fref = 0;
  ASSERT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &fref), noErr);
  long eof = 0;
  // Writing at the end of the file keeps the sample data already there intact, and the chunk
  // offsets stay right because the data does not move.
  GetEOF(fref, &eof);
  ASSERT_EQ(PutMovieIntoDataFork(out, fref, int32_t(eof), 0), noErr);
  FSClose(fref);
  // Disposed of before the checks, so that what they see comes from the file and not from the
  // movie in memory.
  DisposeMovie(out);
  expect_same_packets(source_movie(), path, "v");
  expect_same_packets(source_movie(), path, "a");
  Movie back;
  ASSERT_EQ(open_movie(path, &back), noErr) << movies_error_text();
  EXPECT_EQ(GetMovieTrackCount(back), 2);
  // The tolerance is about one video frame, 1/15 s = 0.067 s.
  EXPECT_NEAR(double(GetMovieDuration(back)) / GetMovieTimeScale(back), 2.0, 0.07);
  DisposeMovie(back);
}

TEST(MovieWrite, MovieInTheResourceForkOpensAndCanBeUpdated) {
  test_env::ProgramFolder pf;
  std::string path = pf.scratch() + "/work.mov";
  int16_t ref = 0;
  // The flag that suppresses the resource file is left out here, since AddMovieResource below
  // needs a resource fork to write to.
  Movie out = rewrite(path, createMovieFileDeleteCurFile, &ref);
  // An id of 0 on entry asks for a free one to be assigned, hence the check that it comes back
  // positive.
  int16_t id = 0;
  ASSERT_EQ(AddMovieResource(out, ref, &id, nullptr), noErr) << movies_error_text();
  EXPECT_GT(id, 0);
  // An edit stored again under the same id.
  SetMoviePosterTime(out, 300);
  ASSERT_EQ(UpdateMovieResource(out, ref, id, nullptr), noErr) << movies_error_text();
  CloseMovieFile(ref);
  DisposeMovie(out);
  // The resource fork lives in a companion file beside the movie, so that file has to exist once
  // the movie is closed.
  EXPECT_TRUE(test_env::exists(fspath_companion(path)));
  Movie back;
  ASSERT_EQ(open_movie(path, &back), noErr) << movies_error_text();
  EXPECT_EQ(GetMovieTrackCount(back), 2);
  // The poster time was set after the first store, so finding 300 shows that the update replaced
  // the resource.
  EXPECT_EQ(GetMoviePosterTime(back), 300);
  EXPECT_GT(GetMediaSampleCount(GetTrackMedia(find_track(back, VideoMediaType))), 25);
  DisposeMovie(back);
}

TEST(MovieWrite, FlattenedMoviesPutTheMovieFirstAndCompressItWhenAsked) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  Movie src;
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  // Both passes flatten the same open source, so the first must leave it fit for the second.
  for (bool compress : {false, true}) {
    std::string path = pf.scratch() + (compress ? "/flat_c.mov" : "/flat.mov");
    FSSpec spec{};
    fspath_set(&spec, path);
    Movie flat = FlattenMovieData(src, flattenAddMovieToDataFork | (compress ? flattenCompressMovieResource : 0), &spec,
                                  FOUR_CC("TVOD"), smSystemScript, createMovieFileDeleteCurFile);
    ASSERT_NE(flat, nullptr) << movies_error_text();
    DisposeMovie(flat);
    std::string bytes = test_env::read_file(path);
    ASSERT_GT(bytes.size(), 16u);
    // An atom starts with a 4-byte size and then its 4-byte type, so the type of the first atom
    // sits at offset 4.
    EXPECT_EQ(bytes.substr(4, 4), "moov");  // no 'ftyp' before it
    // The first child's type would be at offset 12: 8 bytes of 'moov' header, then 4 of the
    // child's size. The bound of 64 leaves some room but rules out a match deep in the file.
    EXPECT_EQ(bytes.find(compress ? "cmov" : "mvhd") < 64, true);
    expect_same_packets(source_movie(), path, "v");
    expect_same_packets(source_movie(), path, "a");
    Movie back;
    ASSERT_EQ(open_movie(path, &back), noErr) << movies_error_text();
    EXPECT_EQ(GetMovieTrackCount(back), 2);
    DisposeMovie(back);
  }
  DisposeMovie(src);
}

// The size of a compressed header moves with the offsets it holds; wherever the
// movie starts in the file, the flattened atoms must tile it and every chunk lie in
// 'mdat'. A file that already holds an atom is appended to, which moves the start.
TEST(MovieWrite, FlattenedAtomsTileTheFileWhereverTheMovieStarts) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  Movie src;
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  // Counts the combinations whose atoms don't tile, so the end of the test tells one bad start
  // from many.
  int faults = 0;
  for (bool compress : {false, true})
    for (int lead : {0, 8, 9, 17, 40, 123, 511, 1000, 4093}) {
      SCOPED_TRACE(std::string(compress ? "compressed" : "plain") + " header after " + std::to_string(lead) + " bytes");
      std::string path = pf.scratch() + "/lead" + std::to_string(lead) + (compress ? "c" : "") + ".mov";
      int32_t create = createMovieFileDeleteCurFile;
      // An atom header takes 8 bytes, so a lead of 1 to 7 can't be a valid atom and is skipped. A
      // lead of 9 is a 'free' atom with one byte of content, which also makes the movie start at
      // an odd offset.
      if (lead >= 8) {
        std::string pad(size_t(lead), '\0');
        // Atom sizes are big-endian and count their own header: a lead of 4093 is 0x0FFD, stored
        // as 00 00 0F FD.
        pad[0] = char(lead >> 24), pad[1] = char(lead >> 16), pad[2] = char(lead >> 8), pad[3] = char(lead);
        pad.replace(4, 4, "free");
        test_env::write_file(path, pad);
        // Without the delete flag the flattener keeps the file just written and appends to it;
        // with it, the lead would be lost and each case would start at 0.
        create = 0;
      } else if (lead) {
        continue;
      }
      FSSpec spec{};
      fspath_set(&spec, path);
      Movie flat = FlattenMovieData(src, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData |
                                             (compress ? flattenCompressMovieResource : 0),
                                    &spec, FOUR_CC("TVOD"), smSystemScript, create);
      ASSERT_NE(flat, nullptr) << movies_error_text();
      DisposeMovie(flat);
      atom_walk::report w = atom_walk::walk(path);
      EXPECT_TRUE(w.ok()) << w.text();
      faults += !w.ok();
      EXPECT_EQ(w.compressed_header, compress);
      EXPECT_EQ(w.tracks, 2);
      EXPECT_EQ(atom_walk::decode_problems(path), "");
      EXPECT_EQ(atom_walk::decoded_video_frames(path), 30);
    }
  EXPECT_EQ(faults, 0);
  DisposeMovie(src);
}

// The bytes of the sample shown at track time t.
std::string shown_sample(Track t, TimeValue at) {
  Handle data = NewHandle(0);
  int32_t size = 0;
  // The track time goes through the edit list first, so the sample read is the one the edits show
  // there, not the one at the same time in the media.
  EXPECT_EQ(GetMediaSample(GetTrackMedia(t), data, 0, &size, TrackTimeToMediaTime(at, t), nullptr, nullptr, nullptr,
                           nullptr, 1, nullptr, nullptr),
            noErr);
  // The length comes from the size the call reported; the bytes are copied out before the handle
  // is disposed of.
  std::string bytes(*data, size_t(size));
  DisposeHandle(data);
  return bytes;
}

// With -count_frames ffprobe decodes the stream, so nb_read_frames is what really plays, while
// nb_frames is what the header declares. The output options leave the bare value, and the first
// line of it is returned.
std::string probe_video(const std::string& path, const std::string& entry) {
  std::string out;
  test_env::run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" + entry +
                    " -of default=nw=1:nk=1 " + test_env::shell_quote(path),
                &out);
  return out.substr(0, out.find('\n'));
}

// Cuts leave their samples in the media; the flattened file holds only what the
// edits show (from the key frame a shown frame decodes from), so it declares
// the frames it plays.
TEST(MovieWrite, FlatteningKeepsOnlyTheSamplesTheEditsShow) {
  if (!test_env::have_tool("ffprobe")) GTEST_SKIP();
  // The source: 30 frames at 15 fps, a key frame every 5.
  struct cut_case {
    const char* what;
    int cut_from, cut_to;   // frames taken out of the track
    int append_from;        // media frames put back at the track's end; -1 none
    // Stored exceeds shown when a cut falls inside a key frame group. Cutting frames 0 to 6 shows
    // 7 to 29, which is 23 frames, but 7 decodes from the key frame at 5, so 5 to 29 are stored,
    // which is 25.
    int stored, shown, first_shown, last_shown;  // source frames shown first and last
    bool cut_sound;         // the sound track loses its second second too
  } cases[] = {
      {"tail cut at a key frame", 10, 30, -1, 10, 10, 0, 9, true},
      {"cut back and later frames appended", 10, 30, 20, 20, 20, 0, 29, false},
      {"head cut inside a group", 0, 7, -1, 25, 23, 7, 29, false},
      {"nothing cut", 0, 0, -1, 30, 30, 0, 29, false},
  };
  test_env::ProgramFolder pf;
  Movie src;
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  Track sv = find_track(src, VideoMediaType);
  const TimeScale ss = GetMovieTimeScale(src);
  // Aims at the middle of a frame, so rounding between time scales can't land on its neighbour. At
  // a scale of 600, frame 7 covers 280 to 320 and this gives 15 * 600 / 30 = 300.
  auto mid = [](int frame, TimeScale scale) { return TimeValue((2 * frame + 1) * scale / 30); };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two names are reused by each case; the delete flag given on creation clears what the
    // case before left.
    std::string work = pf.scratch() + "/work.mov", flat = pf.scratch() + "/flat.mov";
    Movie out = rewrite(work);
    Track v = find_track(out, VideoMediaType), a = find_track(out, SoundMediaType);
    TimeScale ts = GetMovieTimeScale(out), vs = GetMediaTimeScale(GetTrackMedia(v));
    // A frame must be a whole number of ticks in both scales, or the divisions by 15 below would
    // truncate and cut beside the frame boundary.
    ASSERT_EQ(ts % 15, 0);
    ASSERT_EQ(vs % 15, 0);
    if (c.cut_to > c.cut_from)
      ASSERT_EQ(DeleteTrackSegment(v, c.cut_from * ts / 15, (c.cut_to - c.cut_from) * ts / 15), noErr);
    // A start of -1 means the end of the track. The media position and length are in the media's
    // scale, unlike the cut above, which is in the movie's. In the second case media frames 20 to
    // 29 land at track frame 10.
    if (c.append_from >= 0)
      ASSERT_EQ(InsertMediaIntoTrack(v, -1, c.append_from * vs / 15, (30 - c.append_from) * vs / 15, 0x10000), noErr);
    // Cuts from one second, ts ticks, to the end of the sound track.
    if (c.cut_sound) ASSERT_EQ(DeleteTrackSegment(a, ts, GetTrackDuration(a) - ts), noErr);
    FSSpec spec{};
    fspath_set(&spec, flat);
    Movie f = FlattenMovieData(out, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &spec,
                               FOUR_CC("TVOD"), smSystemScript, createMovieFileDeleteCurFile);
    ASSERT_NE(f, nullptr) << movies_error_text();
    DisposeMovie(f);
    // The edited movie is gone before the flat file is examined, so the checks rest on what was
    // written.
    DisposeMovie(out);

    EXPECT_EQ(probe_video(flat, "nb_frames"), std::to_string(c.stored)) << "frames the file declares";
    EXPECT_EQ(probe_video(flat, "nb_read_frames"), std::to_string(c.shown)) << "frames ffprobe decodes";
    long sound_bytes = 0;
    for (auto& p : probe_packets(flat, "a")) sound_bytes += p.size;
    // One second is 22050 samples of 2 bytes, 44100; sound that was cut must be missing from the
    // file, not just hidden by an edit.
    EXPECT_EQ(sound_bytes, (c.cut_sound ? 1 : 2) * 22050 * 2) << "16-bit mono sound, whole seconds";
    Movie back;
    ASSERT_EQ(open_movie(flat, &back), noErr) << movies_error_text();
    Track bv = find_track(back, VideoMediaType);
    EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(bv)), c.stored);
    // The duration is compared in the scale of the edited movie, so this also needs flattening to
    // keep that scale.
    EXPECT_EQ(GetTrackDuration(bv), c.shown * ts / 15);
    // The frames shown are the source's frames at the same places.
    EXPECT_TRUE(shown_sample(bv, mid(0, ts)) == shown_sample(sv, mid(c.first_shown, ss))) << "first frame";
    EXPECT_TRUE(shown_sample(bv, mid(c.shown - 1, ts)) == shown_sample(sv, mid(c.last_shown, ss))) << "last frame";
    // Checks the join as well as the ends: in the second case track frame 10 must show source
    // frame 20.
    if (c.append_from >= 0)
      EXPECT_TRUE(shown_sample(bv, mid(c.cut_from, ts)) == shown_sample(sv, mid(c.append_from, ss)))
          << "first frame appended";
    DisposeMovie(back);
  }
  DisposeMovie(src);
}

TEST(MovieWrite, HandlesRoundTripTheModel) {
  Movie src;
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  Track v = find_track(src, VideoMediaType);
  // The name is stored as 14 bare bytes with no terminator, so the handle's size is what tells its
  // length when it is read back.
  Handle name = NewHandle(14);
  std::memcpy(*name, "HiQualityTrack", 14);
  AddUserData(GetTrackUserData(v), name, FOUR_CC("name"));
  SetTrackEnabled(find_track(src, SoundMediaType), false);
  Handle h = NewHandle(0);
  // The handle receives the movie's description, with no file written, so the comparison below is
  // of the model alone.
  ASSERT_EQ(PutMovieIntoHandle(src, h), noErr);
  Movie back;
  ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), noErr);
  Track bv = find_track(back, VideoMediaType);
  Handle got = NewHandle(0);
  // User data items of a type are counted from 1.
  ASSERT_EQ(GetUserDataItem(GetTrackUserData(bv), got, FOUR_CC("name"), 1), noErr);
  EXPECT_EQ(std::string(*got, GetHandleSize(got)), "HiQualityTrack");
  EXPECT_FALSE(GetTrackEnabled(find_track(back, SoundMediaType)));
  EXPECT_EQ(GetMovieDuration(back), GetMovieDuration(src));
  // Sample tables survive: same count, sizes and sync samples.
  Media a = GetTrackMedia(v), b = GetTrackMedia(bv);
  ASSERT_EQ(GetMediaSampleCount(a), GetMediaSampleCount(b));
  for (int64_t i = 0; i < GetMediaSampleCount(a); ++i) {
    EXPECT_EQ(media_sample(a, i).size, media_sample(b, i).size);
    EXPECT_EQ(media_sample(a, i).sync, media_sample(b, i).sync);
  }
  DisposeHandle(h);
  DisposeHandle(got);
  DisposeHandle(name);
  DisposeMovie(back);
  DisposeMovie(src);
}

// A movie's colour table travels in its 'ctab' atom; none clears it, and a
// table that claims more entries than its bytes hold is refused.
TEST(MovieWrite, ColourTableRoundTripsThroughTheMovieAtom) {
  Movie src;
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  CTabHandle none = nullptr;
  // Having no table is not an error: the call succeeds and yields null.
  ASSERT_EQ(GetMovieColorTable(src, &none), noErr);
  EXPECT_EQ(none, nullptr);
  // 8 bytes of table header and 8 for each of two entries, 24 in all.
  Handle t = NewHandleClear(8 + 8 * 2);
  auto* ct = reinterpret_cast<ColorTable*>(*t);
  // ctSize holds the number of entries less one, so 1 means two.
  ct->ctSize = 1;
  ct->ctTable[0] = ColorSpec{0, RGBColor{0xFFFF, 0, 0}};
  ct->ctTable[1] = ColorSpec{1, RGBColor{0, 0x8080, 0xFFFF}};
  ASSERT_EQ(SetMovieColorTable(src, reinterpret_cast<CTabHandle>(t)), noErr);
  Handle h = NewHandle(0);
  ASSERT_EQ(PutMovieIntoHandle(src, h), noErr);
  Movie back;
  ASSERT_EQ(NewMovieFromHandle(&back, h, 0, nullptr), noErr);
  CTabHandle got = nullptr;
  ASSERT_EQ(GetMovieColorTable(back, &got), noErr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ((**got).ctSize, 1);
  EXPECT_EQ((**got).ctTable[0].rgb.red, 0xFFFF);
  EXPECT_EQ((**got).ctTable[1].rgb.green, 0x8080);
  EXPECT_EQ((**got).ctTable[1].rgb.blue, 0xFFFF);
  // The table handed out belongs to the caller, who disposes of it apart from the movie.
  DisposeHandle(reinterpret_cast<Handle>(got));
  // The pointer is taken from the handle again, as a handle's block may have moved during the
  // calls since.
  ct = reinterpret_cast<ColorTable*>(*t);
  // Ten entries would need 8 + 10 * 8 = 88 bytes, and the handle has 24.
  ct->ctSize = 9;  // ten entries in the bytes of two
  EXPECT_EQ(SetMovieColorTable(src, reinterpret_cast<CTabHandle>(t)), paramErr);
  ASSERT_EQ(SetMovieColorTable(src, nullptr), noErr);
  // got still holds the value of the handle disposed of above, so a null here shows that the call
  // clears it.
  ASSERT_EQ(GetMovieColorTable(src, &got), noErr);
  EXPECT_EQ(got, nullptr);
  DisposeHandle(t);
  DisposeHandle(h);
  DisposeMovie(back);
  DisposeMovie(src);
}

TEST(MovieWrite, SelectionCopyKeepsOnlyTheSelection) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  Movie src;
  ASSERT_EQ(open_movie(source_movie(), &src), noErr);
  TimeScale ts = GetMovieTimeScale(src);
  // Start and length, not start and end: the selection runs from 0.5 s to 1.5 s.
  SetMovieSelection(src, ts / 2, ts);
  Movie copy = CopyMovieSelection(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GetMovieDuration(copy), ts);
  // Its time 0 is the source's half second.
  Track cv = find_track(copy, VideoMediaType);
  // The copy's edit must point half a second into the media, so its first moment maps to the same
  // media time as the source's.
  EXPECT_EQ(TrackTimeToMediaTime(0, cv), TrackTimeToMediaTime(ts / 2, find_track(src, VideoMediaType)));
  DisposeMovie(src);  // the copy reads the source's file on its own
  Handle data = NewHandle(0);
  EXPECT_EQ(GetMediaSample(GetTrackMedia(cv), data, 0, nullptr, TrackTimeToMediaTime(0, cv), nullptr, nullptr,
                           nullptr, nullptr, 1, nullptr, nullptr),
            noErr);
  DisposeHandle(data);
  DisposeMovie(copy);
}

}  // namespace

namespace {
struct progress_log {
  std::vector<int16_t> messages;
  std::vector<Fixed> percents;
};
// Shared between the callback and the test, so the test has to clear it before flattening.
progress_log g_progress_log;
// Returning noErr lets the flattening go on; an error would stop it.
OSErr log_progress(Movie, int16_t message, int16_t operation, Fixed percent, long) {
  EXPECT_EQ(operation, progressOpFlatten);
  g_progress_log.messages.push_back(message);
  // Percentages are kept for updates alone, so the values sent with Open and Close don't disturb
  // the check of the steps.
  if (message == movieProgressUpdatePercent) g_progress_log.percents.push_back(percent);
  return noErr;
}
}  // namespace

// A movie of hundreds of chunks: its progress function hears of the copy from 0% to
// 100% in rising steps of at least 2%, not once a chunk, between Open and Close.
TEST(MovieWrite, FlatteningReportsItsProgressInStepsNotPerChunk) {
  test_env::ProgramFolder pf;
  Movie src;
  // 3 s at 100 fps gives the 300 frames counted below.
  ASSERT_EQ(open_movie(make("many_chunks.mov", "-f lavfi -i testsrc=size=96x64:rate=100:duration=3 -c:v mpeg4 -g 10 -bf 0"),
                       &src),
            noErr);
  SetMovieProgressProc(src, log_progress, 0);
  g_progress_log = {};
  FSSpec spec{};
  fspath_set(&spec, pf.scratch() + "/flat.mov");
  Movie flat = FlattenMovieData(src, flattenAddMovieToDataFork | flattenForceMovieResourceBeforeMovieData, &spec,
                                FOUR_CC("TVOD"), smSystemScript, createMovieFileDeleteCurFile);
  ASSERT_NE(flat, nullptr) << movies_error_text();
  DisposeMovie(flat);
  EXPECT_EQ(atom_walk::decoded_video_frames(pf.scratch() + "/flat.mov"), 300);
  const progress_log& log = g_progress_log;
  ASSERT_GE(log.messages.size(), 3u);
  EXPECT_EQ(log.messages.front(), movieProgressOpen);
  EXPECT_EQ(log.messages.back(), movieProgressClose);
  ASSERT_GE(log.percents.size(), 2u);
  // Steps of 2% from 0 to 100% make 51 values, and the last call may come after a shorter step,
  // which makes 52.
  EXPECT_LE(log.percents.size(), 52u) << "a call for every chunk";
  EXPECT_EQ(log.percents.front(), 0);
  EXPECT_EQ(log.percents.back(), 0x10000);
  // Stops before the final entry, because the step that reaches 100% may be shorter than the rest.
  // 0x10000 / 50 is 1310, 2% in 16.16 fixed point.
  for (size_t i = 1; i + 1 < log.percents.size(); ++i)
    EXPECT_GE(log.percents[i] - log.percents[i - 1], 0x10000 / 50) << "step " << i;
  DisposeMovie(src);
}

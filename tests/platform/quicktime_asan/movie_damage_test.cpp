// Damaged and truncated movie files are refused with an error and never read
// out of bounds; built with the movie reader under AddressSanitizer.
#include <gtest/gtest.h>

#include <random>

#include "movie_fixtures.h"
#include "platform/bytes.h"
#include "platform/quicktime/movie_atoms.h"
#include "platform/quicktime/movie_decode.h"
#include "platform/quicktime/movie_write.h"
#include "platform/toolbox/memory.h"
#include "support/test_env.h"

using namespace movie_fixtures;

namespace {

// Makes one small valid movie with ffmpeg, damages copies of it in memory and sends them through
// the movie reader. The faststart flag puts the movie atom ahead of the samples, so a search by
// type meets the tables first and a cut can fall in either part. Most tests go through open_bytes,
// which also reads samples and draws a frame when the file opens; the last one hands a compressed
// movie atom straight to the parser. Where no result is checked, the test is that nothing crashes
// or trips AddressSanitizer.
std::string small_movie() {
  return make("damage.mov",
              "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -f lavfi -i sine=sample_rate=8000:duration=1 "
              "-c:v mjpeg -c:a pcm_s16be -movflags +faststart");
}

// Searches for the type's four letters and steps back over the size in front of them. It takes the
// first match in the raw bytes without walking the atoms, so with two tracks it finds the first
// one's table.
size_t find_atom(const std::string& bytes, const char* type, size_t from = 0) {
  size_t p = bytes.find(type, from);
  return p == std::string::npos || p < 4 ? std::string::npos : p - 4;
}

void put32(std::string* b, size_t at, uint32_t v) { bytes_put_u32be(&(*b)[at], v); }

// Opens the bytes as a movie file and, when that works, reads every sample and
// a frame, which is where a table that lies would show.
OSErr open_bytes(const std::string& bytes, const std::string& dir) {
  // The tests look for this name in the error text. Each call writes over the last file.
  std::string path = dir + "/damaged.mov";
  test_env::write_file(path, bytes);
  Movie m = nullptr;
  OSErr e = open_movie(path, &m);
  if (e == noErr && m) {
    for (int32_t i = 1; i <= GetMovieTrackCount(m); ++i) {
      Media md = GetTrackMedia(GetMovieIndTrack(m, i));
      Handle h = NewHandle(0);
      // (A damaged count may claim millions; the first few hundred show the fault.)
      for (int32_t n = 1; n <= std::min(GetMediaSampleCount(md), 300); ++n) {
        TimeValue t;
        SampleNumToMediaTime(md, n, &t, nullptr);
        // The result is ignored: a damaged sample may fail to read, as long as it does so within
        // bounds. The return value tells only whether the file opened.
        GetMediaSample(md, h, 0, nullptr, t, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
      }
      DisposeHandle(h);
    }
    // Sized for the undamaged picture. The surface states the same 32 x 24, so a track whose
    // damaged size is larger must still be drawn inside it.
    std::vector<uint8_t> px(32 * 24 * 4);
    Track v = find_track(m, VideoMediaType);
    if (v) track_decode_frame(v, 0, argb_surface{px.data(), 32, 24, 32 * 4});
    DisposeMovie(m);
  }
  return e;
}

struct damage_case {
  const char* what;
  const char* atom;     // the atom whose fields are changed
  size_t field;         // byte offset from the atom's start
  uint32_t value;
};

TEST(MovieDamage, BadSizesAndCountsAreRefused) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  const std::string good = test_env::read_file(small_movie());
  // The untouched movie has to open first, or the refusals below would prove nothing about the
  // changes.
  ASSERT_EQ(open_bytes(good, pf.scratch()), noErr);
  // Field 0 is an atom's size. The tables have their count at 12, after version and flags, except
  // 'stsz', which has a common sample size there and its count at 16. In 'stsc' the first entry
  // starts at 16 with its chunk number and has its description number at 24. A size of 1 says that
  // a 64-bit size follows the type, so the fields of 'tkhd' are read as one.
  const damage_case cases[] = {
      {"atom size 0 inside moov", "mvhd", 0, 0},
      {"atom size below 8", "trak", 0, 7},
      {"atom past its parent", "mdia", 0, 0x00ffffff},
      {"64-bit size past the parent", "tkhd", 0, 1},
      {"sample size count beyond the atom", "stsz", 16, 0x7fffffff},
      {"chunk offset count beyond the atom", "stco", 12, 0x40000000},
      {"sample-to-chunk count beyond the atom", "stsc", 12, 0x10000000},
      {"time-to-sample count beyond the atom", "stts", 12, 0x20000000},
      {"description count beyond the atom", "stsd", 12, 0x01000000},
      {"description size past the table", "stsd", 16, 0x00100000},
      {"edit count beyond the atom", "elst", 12, 0x08000000},
      {"data reference count beyond the atom", "dref", 12, 0x04000000},
      {"chunk map names a missing description", "stsc", 24, 9},
      {"chunk map names chunk 0", "stsc", 16, 0},
  };
  for (const damage_case& c : cases) {
    std::string bad = good;
    size_t at = find_atom(bad, c.atom);
    ASSERT_NE(at, std::string::npos) << c.atom;
    put32(&bad, at + c.field, c.value);
    EXPECT_NE(open_bytes(bad, pf.scratch()), noErr) << c.what;
    EXPECT_NE(movies_error_text().find("damaged.mov"), std::string::npos) << c.what;
  }
}

TEST(MovieDamage, ChunkOffsetsPastTheFileFailOnRead) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  std::string bad = test_env::read_file(small_movie());
  size_t at = find_atom(bad, "stco");
  // Offset 16 is the first chunk's position. The table itself is well formed, so the movie opens
  // and the error comes only when the sample at time 0 is fetched.
  put32(&bad, at + 16, 0x7ffffff0);
  std::string path = pf.scratch() + "/far.mov";
  test_env::write_file(path, bad);
  Movie m;
  ASSERT_EQ(open_movie(path, &m), noErr);
  Media md = GetTrackMedia(GetMovieIndTrack(m, 1));
  Handle h = NewHandle(0);
  EXPECT_EQ(GetMediaSample(md, h, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
            endOfDataReached);
  DisposeHandle(h);
  DisposeMovie(m);
}

TEST(MovieDamage, TruncatedFilesNeverCrash) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  const std::string good = test_env::read_file(small_movie());
  size_t moov = find_atom(good, "moov");
  size_t moov_end = moov + bytes_get_u32be(&good[moov]);
  // Every cut inside the movie atom is refused.
  for (size_t cut = moov + 1; cut < moov_end; cut += 7)
    EXPECT_NE(open_bytes(good.substr(0, cut), pf.scratch()), noErr) << "cut at " << cut;
  // Cuts in the sample data open (the movie is first) but cannot read past the end.
  for (size_t cut = moov_end; cut < good.size(); cut += 997) open_bytes(good.substr(0, cut), pf.scratch());
}

TEST(MovieDamage, GarbledMovieAtomsNeverCrash) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  const std::string good = test_env::read_file(small_movie());
  size_t moov = find_atom(good, "moov");
  size_t moov_end = moov + bytes_get_u32be(&good[moov]);
  // A fixed seed, so a failing round comes back the same in the next run.
  std::mt19937 rng(1234);
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      // Skips the movie atom's own eight-byte header, so the damage lands in its contents and the
      // reader gets past the outer atom.
      size_t at = moov + 8 + rng() % (moov_end - moov - 8);
      bad[at] = char(rng());
    }
    open_bytes(bad, pf.scratch());
  }
}

TEST(MovieDamage, CompressedMovieAtomIsBounded) {
  if (!test_env::have_tool("ffmpeg")) GTEST_SKIP();
  test_env::ProgramFolder pf;
  Movie m;
  ASSERT_EQ(open_movie(small_movie(), &m), noErr);
  std::vector<uint8_t> cmov;
  ASSERT_EQ(atoms_build_moov(m, "", true, &cmov), noErr);
  std::string bytes(cmov.begin(), cmov.end());
  size_t cmvd = find_atom(bytes, "cmvd");
  ASSERT_NE(cmvd, std::string::npos);
  // The word after the 'cmvd' header states the unpacked size; the compressed stream follows it at
  // 12.
  uint32_t plain = bytes_get_u32be(&bytes[cmvd + 8]);
  // Stated size: too small for the stream, larger than it, and beyond the limit.
  for (uint32_t stated : {plain - 1, plain + 1, uint32_t(k_atoms_max_moov + 1), 0u}) {
    std::string bad = bytes;
    put32(&bad, cmvd + 8, stated);
    Movie out = nullptr;
    EXPECT_NE(atoms_parse_movie(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), "", &out), noErr)
        << stated;
    EXPECT_EQ(out, nullptr);
  }
  // A damaged stream.
  std::string bad = bytes;
  // Eight bytes into the compressed stream, with the stated size left right. An exclusive or with
  // a nonzero value is certain to change the byte.
  bad[cmvd + 20] ^= 0x5a;
  Movie out = nullptr;
  EXPECT_NE(atoms_parse_movie(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), "", &out), noErr);
  DisposeMovie(m);
}

}  // namespace

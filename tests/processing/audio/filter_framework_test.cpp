// The shared shape of the filter classes: buffer sizing from the chunk figures,
// construction failures, config records and their streams, array ownership.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "audio_test_sources.h"
#include "processing/audio/fade_tfilter.h"
#include "processing/audio/resample_tfilter.h"

using namespace audio_test;

// The figures are 1024 and then 44100. A source limit of 512 lies under the first, so the filter
// answers 44100 and not 1024; a limit of 2048 lies above it and is passed on unchanged.
TEST(AudioFilterSizing, MaxLenFallsBackToTheChunkNotTheMinimum) {
  chunk_figures keep(1024, 44100);
  table_source small(constant(10, 1), 44100, 512);
  table_source big(constant(10, 1), 44100, 2048);
  EXPECT_EQ(fade_tfilter(&small).max_samples(), 44100);
  EXPECT_EQ(fade_tfilter(&big).max_samples(), 2048);
}

// The source limit and both figures are 22050 here, so neither filter may shrink or grow the
// answer by the extra samples it reads around a request: the resampler's 15 must not show.
TEST(AudioFilterSizing, RunningChainAnswersTheChunkWhateverTheMargin) {
  chunk_figures keep(22050, 22050);
  table_source src(constant(10, 1), 22050, 22050);
  EXPECT_EQ(fade_tfilter(&src).max_samples(), 22050);     // margin 0
  EXPECT_EQ(resample_tfilter(&src).max_samples(), 22050);  // margin 15
}

TEST(AudioFilterFailures, ConstructionFailureIsAPlainAudioExceptionWithTheInitText) {
  chunk_figures keep;
  table_source src(constant(10, 1), 44100);
  struct row {
    const char* text;
    std::function<void()> make;
  } rows[] = {
      {"fade_tfilter::init(): out of memory", [&] { fade_tfilter f(&src); }},
      {"volume_tfilter::init(): out of memory", [&] { volume_tfilter f(&src); }},
      {"resample_tfilter::init: memory error", [&] { resample_tfilter f(&src); }},
  };
  for (auto& r : rows) {
    // Armed afresh for each row; 0 lets no allocation succeed first, so the very first one in the
    // constructor fails.
    audio_alloc_fail_after(0);
    // Handlers are tried in order, so the memory exception is named ahead of the plain one and
    // cannot be mistaken for it.
    try {
      r.make();
      ADD_FAILURE() << r.text << ": no exception";
    } catch (const audio_memory_exception&) {
      ADD_FAILURE() << r.text << ": the memory exception leaked out of the constructor";
    } catch (const audio_exception& e) {
      EXPECT_STREQ(e.message, r.text);
    }
  }
}

TEST(AudioFilterFailures, SetConfigFailureReachesTheCallerAsMemoryException) {
  chunk_figures keep;
  table_source src(constant(10, 1), 44100);
  resample_tfilter f(&src);
  // The caller owns the record that get_config returns, hence the unique_ptr.
  std::unique_ptr<audio_config> c(f.get_config());
  audio_alloc_fail_after(1);  // out_buf succeeds, in_buf fails
  EXPECT_THROW(f.set_config(*c), audio_memory_exception);
  audio_alloc_fail_after(-1);
  // The failed call must leave the filter able to take the same record again, after which the
  // source's constant 1 comes through.
  f.set_config(*c);  // a later set_config rebuilds it
  EXPECT_EQ(f.get_data(0, 4, 0)[0], 1);
}

TEST(AudioFilterFailures, GetConfigOutOfMemory) {
  chunk_figures keep;
  table_source src(constant(10, 1), 44100);
  fade_tfilter f(&src);
  audio_alloc_fail_after(0);
  try {
    // The delete only matters if get_config returns a record after all; normally the exception
    // leaves before it.
    delete f.get_config();
    ADD_FAILURE();
  } catch (const audio_memory_exception& e) {
    EXPECT_STREQ(e.message, "fade_tfilter::get_config: out of memory");
  }
}

TEST(AudioConfigStreams, RecordsRoundTripAsLittleEndianFields) {
  fade_tfilter_config fc;
  fc.fade_in = 0.5f;
  fc.fade_out = 2.0f;
  std::stringstream s;
  // The return value is the byte count: two floats of 4 bytes each.
  EXPECT_EQ(fc.write(s), 8);
  std::string bytes = s.str();
  ASSERT_EQ(bytes.size(), 8u);
  float first;
  // The bytes are copied in host order, so reading 0.5 back shows a little-endian field on a
  // little-endian host, and also that fade_in is stored first.
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first, 0.5f);
  fade_tfilter_config back;
  EXPECT_EQ(back.read(s), 8);
  EXPECT_EQ(back.fade_in, 0.5f);
  EXPECT_EQ(back.fade_out, 2.0f);

  resample_tfilter_config rc;
  rc.ratio = 0.25;
  std::stringstream r;
  EXPECT_EQ(rc.write(r), 16);
  EXPECT_EQ(r.str().size(), 16u);
  double ratio;
  // The ratio is an 8-byte double at offset 4 of the 16-byte record. The copy must happen within
  // this statement, because str() returns a temporary string whose data dies at its end.
  std::memcpy(&ratio, r.str().data() + 4, 8);
  EXPECT_EQ(ratio, 0.25);
}

TEST(AudioConfigStreams, ShortReadThrowsAndLeavesTheFilterAlone) {
  chunk_figures keep;
  table_source src(constant(100, 1000), 100);
  fade_tfilter f(&src);
  std::unique_ptr<audio_config> c(f.get_config());
  static_cast<fade_tfilter_config&>(*c).fade_in = 0.5f;
  f.set_config(*c);
  // Four bytes are half of the 8-byte fade record, so the read runs out of data. A partly applied
  // record would turn fade_in into 0, which the check for the earlier 0.5 would catch.
  std::stringstream s(std::string(4, '\0'));
  try {
    f.read_config(s);
    ADD_FAILURE();
  } catch (const audio_io_exception& e) {
    EXPECT_STREQ(e.message, "fade_tfilter::config::read: read error");
  }
  EXPECT_EQ(f.current_config().fade_in, 0.5f);
}

TEST(AudioConfigStreams, FailingWriteStreamThrows) {
  fade_tfilter_config fc;
  std::ostringstream s;
  // The stream is already bad before the write, so nothing can be put into it and the failure has
  // to come out as an exception.
  s.setstate(std::ios::badbit);
  try {
    fc.write(s);
    ADD_FAILURE();
  } catch (const audio_io_exception& e) {
    EXPECT_STREQ(e.message, "fade_tfilter::config::write: write error");
  }
}

TEST(AudioConfigStreams, ReadConfigAppliesTheRecord) {
  chunk_figures keep;
  table_source src(constant(100, 1), 100);
  resample_tfilter f(&src);
  resample_tfilter_config c;
  c.ratio = 0.5;
  std::stringstream s;
  c.write(s);
  // Applying ratio 0.5 must also rebuild what depends on it: decimation becomes 2 and the 100
  // source samples become 50.
  EXPECT_EQ(f.read_config(s), 16);
  EXPECT_EQ(f.decimation(), 2);
  EXPECT_EQ(f.length(0), 50);
}

TEST(AudioConfigRecords, ConfigCopiesLiveApartFromTheFilter) {
  chunk_figures keep;
  table_source src(constant(100, 1000), 100);
  volume_tfilter v(&src);
  std::unique_ptr<audio_config> c(v.get_config());
  static_cast<volume_tfilter_config&>(*c).percent = 50.0f;
  // The volume filter's results land one below the plain product: 1000 gives 999 with the default
  // record and 499 at 50 percent.
  EXPECT_EQ(v.get_data(0, 1, 0)[0], 999);  // unchanged until set_config
  v.set_config(*c);
  EXPECT_EQ(v.get_data(0, 1, 0)[0], 499);
  // A record of another class changes nothing.
  fade_tfilter_config other;
  v.set_config(other);
  EXPECT_EQ(v.current_config().percent, 50.0f);
}

TEST(AudioFilterArrays, BothChannelsComeBackInTheSameArray) {
  chunk_figures keep;
  table_source src({constant(10, 100), constant(10, 200)}, 44100);
  volume_tfilter v(&src);
  const int16_t* a = v.get_data(0, 5, 0);
  EXPECT_EQ(a[0], 99);
  const int16_t* b = v.get_data(0, 5, 1);
  // The filter hands out one array for both channels, so the second call overwrites the first
  // result and a[0] turns from 99 into 199. A caller must copy a channel before asking for the
  // other.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], 199);
}

TEST(AudioFilterGathering, PiecesFollowTheSourceLimit) {
  chunk_figures keep(4096, 8192);  // the filter answers 8192 over a source of 2048
  table_source src(constant(5000, 7), 44100, 2048);
  fade_tfilter f(&src);
  // Drops requests recorded during construction, so that indices 0 to 2 belong to the call below.
  src.requests.clear();
  f.get_data(100, 5000, 0);
  // The 5000 samples are fetched as 2048 from 100, 2048 from 2148 and the last 904 from 4196. The
  // range ends at 5100, past the source's 5000 samples, and the request is still not shortened.
  ASSERT_EQ(src.requests.size(), 3u);
  EXPECT_EQ(src.requests[0].start, 100);
  EXPECT_EQ(src.requests[0].count, 2048);
  EXPECT_EQ(src.requests[1].start, 2148);
  EXPECT_EQ(src.requests[2].count, 5000 - 4096);
}

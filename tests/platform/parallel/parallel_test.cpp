// Rows handed out by parallel_rows: every row once, in bands that do not overlap,
// small jobs on the caller's thread, calls one after another or from two threads
// at once never mixing, and bands that do not follow the number of workers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/parallel.h"

namespace {

struct Parallel : ::testing::Test {
  void TearDown() override { parallel_set_workers(0); }
};

}  // namespace

TEST_F(Parallel, EveryRowOnceWhateverTheRowsAndWorkers) {
  struct Case {
    int rows, width, workers;
  } cases[] = {
      {720, 1280, 8}, {480, 640, 4}, {7, 100000, 8}, {1, 1000000, 8}, {301, 517, 3}, {1000, 200, 2}, {64, 4096, 1},
  };
  for (const Case& c : cases) {
    parallel_set_workers(c.workers);
    std::vector<std::atomic<int>> seen(size_t(c.rows));
    parallel_rows(c.rows, c.width, [&](int first, int end) {
      ASSERT_LE(0, first);
      ASSERT_LT(first, end);
      ASSERT_LE(end, c.rows);
      for (int y = first; y < end; ++y) seen[size_t(y)]++;
    });
    for (int y = 0; y < c.rows; ++y) ASSERT_EQ(seen[size_t(y)].load(), 1) << c.rows << " rows, row " << y;
  }
}

TEST_F(Parallel, SmallFramesStayOnTheCallersThread) {
  parallel_set_workers(8);
  std::set<std::thread::id> threads;
  std::mutex lock;
  auto record = [&](int, int) {
    std::lock_guard<std::mutex> g(lock);
    threads.insert(std::this_thread::get_id());
  };
  parallel_rows(150, 200, record);  // 30,000 pixels
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  parallel_set_workers(1);
  threads.clear();
  parallel_rows(720, 1280, record);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  parallel_rows(0, 1280, [](int, int) { ADD_FAILURE() << "no rows, no call"; });
}

TEST_F(Parallel, ManyCallsInARowEachSeeTheirOwnRows) {
  parallel_set_workers(8);
  for (int call = 0; call < 2000; ++call) {
    const int rows = 200 + call % 37;
    std::vector<int> owner(size_t(rows), -1);
    parallel_rows(rows, 1000, [&](int first, int end) {
      for (int y = first; y < end; ++y) owner[size_t(y)] = call;
    });
    for (int y = 0; y < rows; ++y) ASSERT_EQ(owner[size_t(y)], call) << "call " << call << " row " << y;
  }
}

// Two threads calling at once (the decoder's thread converts while the program's
// thread filters): one of them may run alone, but neither loses or repeats a row,
// and no worker carries a band of one call into the other.
TEST_F(Parallel, CallsFromTwoThreadsAtOnceEachSeeTheirOwnRows) {
  parallel_set_workers(8);
  auto calls = [](int seed, std::atomic<int>* faults) {
    for (int call = 0; call < 500; ++call) {
      const int rows = 150 + (call * 7 + seed) % 90;
      std::vector<int> owner(size_t(rows), -1);
      std::vector<std::atomic<int>> times(owner.size());
      parallel_rows(rows, 2000, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
          owner[size_t(y)] = seed * 1000 + call;
          times[size_t(y)]++;
        }
      });
      for (int y = 0; y < rows; ++y)
        if (owner[size_t(y)] != seed * 1000 + call || times[size_t(y)].load() != 1) ++*faults;
    }
  };
  std::atomic<int> faults{0};
  std::thread other(calls, 1, &faults);
  calls(2, &faults);
  other.join();
  EXPECT_EQ(faults.load(), 0);
}

// A body that sums its band (as the likeness of two frames does) gets the same
// bands whatever the number of workers, so its result cannot follow the machine.
TEST_F(Parallel, BandsFollowTheFrameNotTheWorkers) {
  struct Case {
    int rows, width;
  } cases[] = {{480, 640}, {720, 1280}, {240, 4096}, {1000, 101}};
  for (const Case& c : cases) {
    std::set<std::pair<int, int>> first_bands;
    for (int workers = 2; workers <= 8; ++workers) {
      parallel_set_workers(workers);
      std::set<std::pair<int, int>> bands;
      std::mutex lock;
      parallel_rows(c.rows, c.width, [&](int first, int end) {
        std::lock_guard<std::mutex> g(lock);
        bands.insert({first, end});
      });
      if (workers == 2) first_bands = bands;
      EXPECT_EQ(bands, first_bands) << c.rows << "x" << c.width << " with " << workers << " workers";
    }
  }
}

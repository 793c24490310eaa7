// A fixed set of worker threads, started at the first large frame and kept for the
// rest of the run. Each call hands out bands of rows through one counter; the
// caller works on bands too, so a call never waits for an idle pool to wake alone.
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kMinPixels = 100000;
constexpr int kMaxWorkers = 8;

struct pool {
  std::mutex lock;
  std::condition_variable wake, done;
  std::vector<std::thread> threads;
  // The job being run: bands [0, bands) of `rows` rows, the next to take and how
  // many have ended.
  const std::function<void(int, int)>* body = nullptr;
  int rows = 0, band_rows = 1, bands = 0;
  std::atomic<int> next{0};
  int finished = 0;
  int active = 0;  // workers inside the job; the caller waits for them to leave
  uint64_t generation = 0;
  bool stopping = false;

  ~pool() {
    {
      std::lock_guard<std::mutex> g(lock);
      stopping = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }

  // Takes bands until none is left; answers how many this thread ran.
  int run_bands(const std::function<void(int, int)>& f) {
    int ran = 0;
    for (int b; (b = next.fetch_add(1)) < bands; ++ran) {
      int first = b * band_rows;
      f(first, std::min(rows, first + band_rows));
    }
    return ran;
  }

  void worker() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [&] { return stopping || generation != seen; });
      if (stopping) return;
      seen = generation;
      const std::function<void(int, int)>* f = body;
      if (!f) continue;
      ++active;
      g.unlock();
      int ran = run_bands(*f);
      g.lock();
      finished += ran;
      --active;
      if (finished == bands && active == 0) done.notify_all();
    }
  }
};

int g_workers_wanted = 0;
std::mutex g_call_lock;  // one job at a time: the program's pixel loops run in one thread

// Asked once: the query reads the system's processor list, and pixel loops ask per frame.
int cores() {
  static const int n = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWorkers);
  return n;
}

pool& the_pool() {
  static pool p;
  return p;
}

}  // namespace

int parallel_workers() { return g_workers_wanted > 0 ? std::min(g_workers_wanted, kMaxWorkers) : cores(); }

void parallel_set_workers(int count) { g_workers_wanted = std::max(0, count); }

int parallel_slices(int64_t pixels) {
  if (g_workers_wanted == 1) return 1;
  return int(std::clamp<int64_t>(pixels / 50000, 1, kMaxWorkers));
}

void parallel_rows(int rows, int64_t pixels_per_row, const std::function<void(int, int)>& body) {
  if (rows <= 0) return;
  const int workers = std::min(parallel_workers(), rows);
  if (workers <= 1 || int64_t(rows) * pixels_per_row < kMinPixels) {
    body(0, rows);
    return;
  }
  std::lock_guard<std::mutex> one(g_call_lock);
  pool& p = the_pool();
  std::unique_lock<std::mutex> g(p.lock);
  while (int(p.threads.size()) < workers - 1) p.threads.emplace_back([&p] { p.worker(); });
  // A few bands for each worker even out rows of unequal cost.
  p.band_rows = std::max(1, rows / (workers * 4));
  p.bands = (rows + p.band_rows - 1) / p.band_rows;
  p.rows = rows;
  p.body = &body;
  p.finished = 0;
  p.next.store(0);
  ++p.generation;
  g.unlock();
  p.wake.notify_all();
  int ran = p.run_bands(body);
  g.lock();
  p.finished += ran;
  p.done.wait(g, [&] { return p.finished == p.bands && p.active == 0; });
  p.body = nullptr;
}

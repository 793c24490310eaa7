// A fixed set of worker threads, started as large frames need them and kept for the
// rest of the run. A call wakes only as many workers as its size can use, and only
// one of them itself: each woken worker wakes up to two more, so the caller is back
// at its own bands after a single wake-up. Bands are handed out through one counter;
// a worker that wakes after the last band was taken leaves the call alone, so the
// caller never waits for a late sleeper, only for bands already being run.
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kMinPixels = 50000;
// A worker joins a call only with about two bands of work to take; it wakes with the
// caller already at work, so at most the band it took is waited for.
constexpr int64_t kPixelsPerWorker = 20000;
// Bands are cut from the frame's size alone: two per worker even out rows of
// unequal cost.
constexpr int64_t kPixelsPerBand = 10000;
constexpr int kMaxWorkers = 8;

// The gate of the call being run: kClosed once its caller has run out of bands (and
// between calls), the low bits counting the workers inside it.
constexpr uint32_t kClosed = 1u << 31;

struct alignas(64) wake_slot {
  std::atomic<uint32_t> ticket{0};  // bumped to wake its worker
};

struct pool {
  std::vector<std::thread> threads;
  wake_slot slots[kMaxWorkers];
  // The call being run: read by a worker only while it is inside the gate.
  const std::function<void(int, int)>* body = nullptr;
  int rows = 0, band_rows = 1, bands = 0, helpers = 0;
  alignas(64) std::atomic<int> next{0};
  alignas(64) std::atomic<uint32_t> gate{kClosed};
  std::atomic<bool> stopping{false};

  ~pool() {
    stopping.store(true);
    for (size_t i = 0; i < threads.size(); ++i) wake(int(i));
    for (auto& t : threads) t.join();
  }

  void wake(int i) {
    slots[i].ticket.fetch_add(1, std::memory_order_release);
    slots[i].ticket.notify_one();
  }

  void run_bands() {
    for (int b; (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
      int first = b * band_rows;
      (*body)(first, std::min(rows, first + band_rows));
    }
  }

  bool enter() {
    uint32_t g = gate.load(std::memory_order_acquire);
    while (!(g & kClosed))
      if (gate.compare_exchange_weak(g, g + 1, std::memory_order_acquire)) return true;
    return false;
  }

  void worker(int i) {
    uint32_t seen = 0;
    for (;;) {
      slots[i].ticket.wait(seen, std::memory_order_acquire);
      seen = slots[i].ticket.load(std::memory_order_acquire);
      if (stopping.load()) return;
      if (!enter()) continue;
      for (int child = 2 * i + 1; child <= 2 * i + 2; ++child)
        if (child < helpers) wake(child);
      run_bands();
      if (gate.fetch_sub(1, std::memory_order_release) == (kClosed | 1)) gate.notify_one();
    }
  }
};

int g_workers_wanted = 0;
std::mutex g_call_lock;  // one call on the pool at a time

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

int parallel_threads(int64_t pixels) {
  if (pixels < kMinPixels) return 1;
  return int(std::clamp<int64_t>(pixels / kPixelsPerWorker, 1, parallel_workers()));
}

void parallel_set_workers(int count) { g_workers_wanted = std::max(0, count); }

int parallel_slices(int64_t pixels) {
  if (g_workers_wanted == 1) return 1;
  return int(std::clamp<int64_t>(pixels / 50000, 1, kMaxWorkers));
}

void parallel_rows(int rows, int64_t pixels_per_row, const std::function<void(int, int)>& body) {
  if (rows <= 0) return;
  const int64_t pixels = int64_t(rows) * std::max<int64_t>(pixels_per_row, 1);
  const int workers = std::min(parallel_threads(pixels), rows);
  if (workers <= 1) {
    body(0, rows);
    return;
  }
  // Another thread's call holds the pool (the decoder's thread converts while the
  // program's thread filters): this one runs alone rather than wait for it.
  std::unique_lock<std::mutex> one(g_call_lock, std::try_to_lock);
  if (!one) {
    body(0, rows);
    return;
  }
  pool& p = the_pool();
  while (int(p.threads.size()) < workers - 1) {
    const int i = int(p.threads.size());
    p.threads.emplace_back([&p, i] { p.worker(i); });
  }
  p.body = &body;
  p.rows = rows;
  p.band_rows = int(std::clamp<int64_t>(kPixelsPerBand / std::max<int64_t>(pixels_per_row, 1), 1, rows));
  p.bands = (rows + p.band_rows - 1) / p.band_rows;
  p.helpers = workers - 1;
  p.next.store(0, std::memory_order_relaxed);
  p.gate.store(0, std::memory_order_release);
  p.wake(0);
  p.run_bands();
  // Workers that have not come in by now find the gate closed; wait for those inside.
  uint32_t g = p.gate.fetch_or(kClosed, std::memory_order_acq_rel) | kClosed;
  while (g != kClosed) {
    p.gate.wait(g, std::memory_order_acquire);
    g = p.gate.load(std::memory_order_acquire);
  }
  p.body = nullptr;
}

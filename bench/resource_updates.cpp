// 2,000 small updates in a row to one resource fork: each appends new data and a
// map and rewrites the header, with compaction only now and then.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/toolbox/files.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"

namespace {

void BM_ResourceUpdates(benchmark::State& state) {
  char folder[] = "/tmp/brixel-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path = std::string(folder) + "/prefs";
  FSSpec spec{};
  NativePathNameToFSSpec(path.c_str(), &spec, 0);
  const int updates = int(state.range(0));
  long fork_bytes = 0;
  for (auto _ : state) {
    FSpDelete(&spec);
    FSpCreateResFile(&spec, FOUR_CC("Brx?"), FOUR_CC("Pref"), smSystemScript);
    SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    // A fork with some other resources that updates must carry along.
    for (SInt16 id = 128; id < 160; ++id) {
      Handle h = NewHandleClear(512);
      AddResource(h, FOUR_CC("STR#"), id, nullptr);
    }
    UpdateResFile(ref);
    Handle h = NewHandleClear(64);
    AddResource(h, FOUR_CC("Pref"), 128, nullptr);
    for (int i = 0; i < updates; ++i) {
      std::memcpy(*h, &i, sizeof i);
      ChangedResource(h);
      WriteResource(h);
    }
    if (ResError() != noErr) state.SkipWithError("update failed");
    CloseResFile(ref);
    struct stat st;
    if (stat((path + ".#res").c_str(), &st) == 0) fork_bytes = long(st.st_size);
  }
  state.counters["fork_bytes"] = double(fork_bytes);
  state.SetItemsProcessed(state.iterations() * updates);
  FSpDelete(&spec);
  rmdir(folder);
}
BENCHMARK(BM_ResourceUpdates)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

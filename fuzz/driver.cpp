// The fuzz driver: the target registry and the per-process set-up, and either
// libFuzzer's entry points (BRIXEL_LIBFUZZER) or a replay program that runs files
// through a target, then the same files changed in a fixed series of small ways.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

// The replay built without sanitizers (run under valgrind) has no death callback.
#if defined(__SANITIZE_ADDRESS__)
#define BRIXEL_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIXEL_FUZZ_SANITIZED 1
#endif
#endif
#ifdef BRIXEL_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include "fuzz_target.h"
#include "platform/responder.h"
#include "shell/report.h"

namespace fuzz {
namespace {

// The map is a local static so that it exists as soon as it is first asked for. Registration
// objects in other source files are built before main, in an order the language leaves open, and a
// plain global map might not be constructed yet when they write to it.
std::map<std::string, target_fn>& registry() {
  static std::map<std::string, target_fn> r;
  return r;
}

// An empty g_root means setup_process has not run. g_scratch is a folder below it.
std::string g_root, g_scratch;

// Runs at normal exit. The error_code form keeps a failed removal from throwing out of an exit
// handler.
void remove_root() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

}  // namespace

// A second registration under the same name replaces the first.
registration::registration(const char* name, target_fn fn) { registry()[name] = fn; }

// Looks up with find, because operator[] would add an empty entry for an unknown name, and
// target_names would then list it.
target_fn find_target(const std::string& name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

std::string target_names() {
  std::string out;
  for (auto& [name, fn] : registry()) out += name + "\n";
  return out;
}

const std::string& scratch() { return g_scratch; }

// The path is returned even when the file could not be opened. With size 0 an empty file is made
// and data is not touched, so it may be null.
std::string put_file(const std::string& leaf, const uint8_t* data, size_t size) {
  std::string path = g_scratch + "/" + leaf;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// Works once per process; later calls return at the g_root test. It must come before before_input,
// which relies on g_scratch.
void setup_process() {
  if (!g_root.empty()) return;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/brixel-fuzz-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  g_root = buf.data();
  // g_root was constructed before this registration, so the handler runs before its destructor and
  // still sees the path.
  std::atexit(remove_root);
  const std::string home = g_root + "/home";
  for (const std::string& d : {g_root + "/program", home, home + "/Documents", home + "/.config", home + "/.local"})
    mkdir(d.c_str(), 0755);
  setenv("BRIXEL_HOME", (g_root + "/program").c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local").c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Only the path is set here; before_input creates the folder.
  g_scratch = g_root + "/scratch";
  // The present hooks are fetched first so that replacing message_box leaves the others as they
  // were.
  report_hooks hooks = report_get_hooks();
  hooks.message_box = [](const char*, const char*) {};
  report_set_hooks(&hooks);
}

void before_input() {
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
  mkdir(g_scratch.c_str(), 0755);
  // Answers left over from the last input are dropped before the sixteen new ones are queued, so
  // an input's result does not depend on what ran before it.
  responder_clear();
  for (int i = 0; i < 16; ++i) responder_script("message", "", responder_answer{1, "", {}});
}

}  // namespace fuzz

namespace {
fuzz::target_fn g_target = nullptr;

void run_one(const uint8_t* data, size_t size) {
  fuzz::before_input();
  g_target(data, size);
}
}  // namespace

#ifdef BRIXEL_LIBFUZZER

// The target is named by BRIXEL_FUZZ_TARGET, or by the program's name when it is
// "fuzz_<target>" (a link to the one fuzz program).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  std::string name = std::getenv("BRIXEL_FUZZ_TARGET") ? std::getenv("BRIXEL_FUZZ_TARGET") : "";
  if (name.empty() && *argc > 0) {
    std::string self = std::filesystem::path((*argv)[0]).filename().string();
    // rfind with position 0 matches only at the start of the name; "fuzz_alias" gives "alias". The
    // environment variable wins when it is set and not empty.
    if (self.rfind("fuzz_", 0) == 0) name = self.substr(5);
  }
  g_target = fuzz::find_target(name);
  if (!g_target) {
    std::fprintf(stderr, "no fuzz target \"%s\"; set BRIXEL_FUZZ_TARGET to one of:\n%s", name.c_str(),
                 fuzz::target_names().c_str());
    std::exit(2);
  }
  fuzz::setup_process();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_one(data, size);
  return 0;
}

#else

namespace {

// The input that was running when a sanitizer stopped the program, kept as a file
// that replays the failure (copy it under fuzz/reproducers/<target>/ once mended).
const std::vector<uint8_t>* g_current = nullptr;
std::string g_target_name;

// Called by the sanitizer as the process dies. The name holds a hash of the bytes, so the same
// input is written to the same file in the current folder.
[[maybe_unused]] void keep_failing_input() {
  if (!g_current) return;
  std::string path = "crash-" + g_target_name + "-" + std::to_string(std::hash<std::string>{}(
                                                            std::string(g_current->begin(), g_current->end())));
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "the failing input is in %s\n", path.c_str());
  }
}

// Walks folders depth first, sorting each one, so that the run order does not depend on the file
// system. A path that cannot be examined is skipped silently.
void collect(const std::string& path, std::vector<std::string>* files) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return;
  }
  std::vector<std::string> inside;
  for (auto& e : std::filesystem::directory_iterator(path)) inside.push_back(e.path().string());
  std::sort(inside.begin(), inside.end());
  for (auto& p : inside) collect(p, files);
}

// An unreadable file gives an empty vector, which main still runs as an empty input.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

// A small change of the kind that damages files: bytes flipped or set to edge
// values, a 32-bit field made huge or zero, a cut, a run repeated.
void mutate(std::vector<uint8_t>* b, std::mt19937* rng) {
  // An empty input has no byte to change, and at(0) would divide by zero, so it grows by one byte
  // instead.
  if (b->empty()) {
    b->push_back(uint8_t((*rng)()));
    return;
  }
  auto at = [&](size_t n) { return size_t((*rng)() % n); };
  switch ((*rng)() % 6) {
    case 0: (*b)[at(b->size())] ^= uint8_t(1u << ((*rng)() % 8)); break;
    case 1: {
      static const uint8_t edge[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
      (*b)[at(b->size())] = edge[(*rng)() % sizeof edge];
      break;
    }
    case 2: {
      if (b->size() < 4) break;
      static const uint32_t big[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
      // The last start leaves room for four bytes: with 10 bytes p is 0 to 6, and 6 writes bytes 6
      // to 9.
      size_t p = at(b->size() - 3);
      uint32_t v = big[(*rng)() % (sizeof big / sizeof big[0])];
      // Stored high byte first: 0x7FFF becomes 00 00 7F FF.
      for (int i = 0; i < 4; ++i) (*b)[p + size_t(i)] = uint8_t(v >> (24 - 8 * i));
      break;
    }
    // The new size is always smaller than the old and may be 0; a later step then takes the empty
    // branch above.
    case 3: b->resize(at(b->size())); break;
    case 4: {
      // The run is 1 to 64 bytes, clipped at the end: with 10 bytes and p = 8 it is at most 2.
      size_t p = at(b->size()), n = std::min<size_t>(1 + at(64), b->size() - p);
      // Copied out first, since inserting a vector's own range into itself is not allowed.
      std::vector<uint8_t> run(b->begin() + long(p), b->begin() + long(p + n));
      b->insert(b->begin() + long(p), run.begin(), run.end());
      break;
    }
    default: (*b)[at(b->size())] = uint8_t((*rng)()); break;
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: brixel_fuzz TARGET [--mutations N] FILE-OR-FOLDER...\n"
               "Runs every file through the target, then N changed copies of each.\n"
               "Targets:\n%s",
               fuzz::target_names().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  g_target = fuzz::find_target(argv[1]);
  if (!g_target) return usage();
  int mutations = 0;
  std::vector<std::string> files;
  for (int i = 2; i < argc; ++i) {
    // The count applies to every file wherever the option stands, because running starts after all
    // arguments are read. As the last argument it is taken for a path.
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) mutations = std::atoi(argv[++i]);
    else collect(argv[i], &files);
  }
  fuzz::setup_process();
  g_target_name = argv[1];
#ifdef BRIXEL_FUZZ_SANITIZED
  __sanitizer_set_death_callback(keep_failing_input);
#endif
  size_t runs = 0;
  for (const std::string& f : files) {
    std::vector<uint8_t> bytes = read_all(f);
    std::fprintf(stderr, "%s\n", f.c_str());
    g_current = &bytes;
    run_one(bytes.data(), bytes.size());
    ++runs;
    // The same series for a file every time, so that a failure comes back.
    std::mt19937 rng(uint32_t(std::hash<std::string>{}(std::filesystem::path(f).filename().string())));
    for (int m = 0; m < mutations; ++m) {
      // Each copy starts from the original bytes and gets 1 to 3 changes. The generator runs on
      // from copy to copy, so a larger N keeps the earlier copies the same.
      std::vector<uint8_t> changed = bytes;
      int steps = 1 + int(rng() % 3);
      for (int s = 0; s < steps; ++s) mutate(&changed, &rng);
      g_current = &changed;
      run_one(changed.data(), changed.size());
      ++runs;
    }
    // With no input running, the death callback writes nothing.
    g_current = nullptr;
  }
  std::fprintf(stderr, "%s: %zu inputs from %zu files\n", argv[1], runs, files.size());
  return 0;
}

#endif

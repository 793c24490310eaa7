// Damaged stills and a full disk while storing a movie: refused or reported, never
// read or used out of bounds; built under AddressSanitizer.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/quicktime/components.h"
#include "platform/quicktime/movies.h"
#include "platform/toolbox/fspath.h"
#include "support/test_env.h"

namespace {

// A file a little longer than a picture file's header whose picture version is cut
// short: the version test must stay inside the file.
TEST(StillDamage, PictureVersionCutAtTheEndOfTheFile) {
  for (const char* name : {"pict-version-cut-524.pct", "pict-version-cut-525.pct"}) {
    SCOPED_TRACE(name);
    FSSpec spec{};
    ASSERT_TRUE(fspath_set(&spec, std::string(BRIXEL_SOURCE_DIR) + "/fuzz/reproducers/still/" + name));
    ComponentInstance gi = nullptr;
    EXPECT_NE(GetGraphicsImporterForFile(&spec, &gi), noErr);
    EXPECT_EQ(gi, nullptr);
  }
}

// Stores an empty movie in the fork of a new movie file that cannot grow (a full
// disk), then closes the file; exits 0 when storing failed and all went well.
[[noreturn]] void store_on_a_full_disk(const std::string& path) {
  FSSpec spec{};
  fspath_set(&spec, path);
  int16_t ref = 0;
  Movie m = nullptr;
  if (CreateMovieFile(&spec, FOUR_CC("TVOD"), 0, createMovieFileDeleteCurFile, &ref, &m) != noErr) std::_Exit(2);
  struct stat st {};
  off_t fork_size = stat(fspath_companion(path).c_str(), &st) == 0 ? st.st_size : 0;
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{rlim_t(fork_size), rlim_t(fork_size)};
  setrlimit(RLIMIT_FSIZE, &limit);
  int16_t id = 0;
  if (AddMovieResource(m, ref, &id, nullptr) == noErr) std::_Exit(3);
  CloseMovieFile(ref);
  DisposeMovie(m);
  std::_Exit(0);
}

// Storing the movie fails with the error, and closing the file afterwards neither
// writes nor touches the movie's freed handle.
TEST(StillDamage, StoringAMovieOnAFullDiskFailsAndTheFileStillCloses) {
  test_env::ProgramFolder folder;
  const std::string path = folder.scratch() + "/full.mov";
  EXPECT_EXIT(store_on_a_full_disk(path), ::testing::ExitedWithCode(0), "");
}

}  // namespace

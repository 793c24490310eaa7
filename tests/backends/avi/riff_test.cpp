/*
 * Writes small RIFF files with `riff_output` and compares the bytes on disk with offsets and sizes
 * worked out by hand. A writer is opened, which starts the outer RIFF form, then chunks are nested
 * by paired descend and ascend calls, and `close` fills in the form's size and cuts the file at
 * the current position. File access goes through a replaceable layer; one test swaps in a version
 * that forwards to the real File Manager but fails a chosen call. Failures arrive as `riff_error`,
 * whose code and message are checked.
 */
#include "backends/avi/riff.h"

#include <gtest/gtest.h>

#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "riff_walk.h"
#include "support/test_env.h"

namespace {

// Passes every call to the File Manager but fails the chosen one.
class failing_file : public riff_file {
 public:
  // The default of -1 matches no write, so nothing fails until a test sets it.
  int fail_write_at = -1;  // 0-based count of writes
  OSErr fail_with = dskFulErr;
  bool fail_exists = false, fail_remove = false, fail_create = false, fail_open = false;
  int writes = 0;

  // Each switch returns a different error code, so a test can tell from the code which call
  // failed.
  OSErr exists(const FSSpec& s) override { return fail_exists ? OSErr(ioErr) : fm().exists(s); }
  OSErr remove(const FSSpec& s) override { return fail_remove ? OSErr(fLckdErr) : fm().remove(s); }
  OSErr create(const FSSpec& s, OSType c, OSType t) override {
    return fail_create ? OSErr(dirNFErr) : fm().create(s, c, t);
  }
  OSErr open(const FSSpec& s, int16_t* r) override { return fail_open ? OSErr(permErr) : fm().open(s, r); }
  OSErr get_pos(int16_t r, int32_t* p) override { return fm().get_pos(r, p); }
  OSErr set_pos(int16_t r, int16_t m, int32_t o) override { return fm().set_pos(r, m, o); }
  OSErr get_eof(int16_t r, int32_t* l) override { return fm().get_eof(r, l); }
  OSErr set_eof(int16_t r, int32_t l) override { return fm().set_eof(r, l); }
  OSErr write(int16_t r, int32_t* n, const void* b) override {
    // Failed attempts are counted too, so exactly one write fails and later ones, such as those
    // made while the writer is being destroyed, go through.
    if (writes++ == fail_write_at) {
      *n = 0;
      return fail_with;
    }
    return fm().write(r, n, b);
  }
  OSErr close(int16_t r) override { return fm().close(r); }

 private:
  static riff_file& fm() { return riff_file_manager(); }
};

class RiffWriter : public ::testing::Test {
 protected:
  test_env::ProgramFolder folder;
  // Initialised in declaration order: `path` needs `folder`, and `spec` needs `path`, so these
  // three members must not be reordered.
  std::string path = folder.scratch() + "/out.riff";
  FSSpec spec = spec_for(path);
};

TEST_F(RiffWriter, OpenBeginsTheFormAndReplacesAnExistingFile) {
  // Much longer than the new file, so any leftover of the old content would show in the size
  // check.
  test_env::write_file(path, std::string(5000, 'x'));
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  EXPECT_TRUE(w.is_open());
  EXPECT_EQ(w.position("pos"), 12);
  std::string f = test_env::read_file(path);
  ASSERT_EQ(f.size(), 12u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  EXPECT_EQ(f.substr(8, 4), "TEST");
  w.close();
  EXPECT_FALSE(w.is_open());
  f = test_env::read_file(path);
  EXPECT_EQ(f.size(), 12u);
  // Only the form type follows the size field, hence 4.
  EXPECT_EQ(le32(f, 4), 4u);
}

TEST_F(RiffWriter, NestedChunksGetSizesAndPads) {
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  w.descend_list(FOUR_CC("outr"));
  w.descend(FOUR_CC("abcd"));
  w.write(3, "xyz");
  w.ascend(FOUR_CC("abcd"));
  w.descend(FOUR_CC("efgh"));
  w.write_u32(0x01020304);
  w.write_fourcc(FOUR_CC("WXYZ"));
  // Adds just the two characters, with no terminator or length, which makes 'efgh' 4 + 4 + 2 = 10
  // bytes long.
  w.write_string("hi");
  w.ascend(FOUR_CC("efgh"));
  w.ascend_list();
  EXPECT_EQ(w.open_chunks(), 1u);  // the RIFF form
  w.close();

  std::string f = test_env::read_file(path);
  // RIFF(12) LIST(12) abcd: 8 + 3 + pad; efgh: 8 + 10
  ASSERT_EQ(f.size(), 12u + 12 + 12 + 18);
  // The form's size leaves out its own id and size field: 54 - 8 = 46.
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(12, 4), "LIST");
  EXPECT_EQ(le32(f, 16), 4u + 12 + 18);  // counts the pad byte of 'abcd'
  EXPECT_EQ(f.substr(20, 4), "outr");
  EXPECT_EQ(f.substr(24, 4), "abcd");
  EXPECT_EQ(le32(f, 28), 3u);  // the pad is not counted in its own chunk
  EXPECT_EQ(f.substr(32, 3), "xyz");
  EXPECT_EQ(f.substr(36, 4), "efgh");
  EXPECT_EQ(le32(f, 40), 10u);
  EXPECT_EQ(f.substr(44, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(f.substr(48, 4), "WXYZ");
  EXPECT_EQ(f.substr(52, 2), "hi");
}

TEST_F(RiffWriter, AscendMustMatchTheInnermostChunk) {
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  w.descend(FOUR_CC("abcd"));
  try {
    w.ascend(FOUR_CC("wxyz"));
    FAIL() << "mismatched ascend was accepted";
  } catch (const riff_util::riff_error& e) {
    EXPECT_EQ(e.code(), 10100);
    EXPECT_EQ(e.message(), "Error ascending from RIFF layer.  Matching descend not found.");
  }
  // The RIFF form and 'abcd'. A refused ascend must leave the stack alone, so that the correct
  // calls still work afterwards.
  EXPECT_EQ(w.open_chunks(), 2u);  // unchanged
  w.ascend(FOUR_CC("abcd"));
  w.ascend(FOUR_CC("RIFF"));
  EXPECT_THROW(w.ascend(FOUR_CC("RIFF")), riff_util::riff_error);  // nothing open
}

TEST_F(RiffWriter, JunkChunkOccupiesTheGivenLength) {
  // The requested total includes the 8-byte header. A total of 11 leaves 3 bytes, rounded up to 4,
  // and here the stored size includes the rounding; a total of 5 is less than a header and gives
  // an empty chunk of 8.
  struct {
    uint32_t total, size, occupied;
  } cases[] = {{20, 12, 20}, {11, 4, 12}, {8, 0, 8}, {5, 0, 8}, {2036 - 212, 1816, 1824}};
  for (auto& c : cases) {
    riff_output w(spec, FOUR_CC("TEST"));
    w.open();
    w.write_junk(c.total);
    w.close();
    std::string f = test_env::read_file(path);
    SCOPED_TRACE(c.total);
    ASSERT_EQ(f.size(), 12 + c.occupied);
    EXPECT_EQ(f.substr(12, 4), "JUNK");
    EXPECT_EQ(le32(f, 16), c.size);
    EXPECT_EQ(f.substr(20), std::string(c.occupied - 8, '\0'));
  }
}

TEST_F(RiffWriter, SkipLengthensOnlyPastTheEnd) {
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  w.skip(10);
  EXPECT_EQ(w.position("pos"), 22);
  EXPECT_EQ(test_env::read_file(path).size(), 22u);
  w.seek(14, "seek");
  w.skip(4);  // inside the file
  EXPECT_EQ(w.position("pos"), 18);
  EXPECT_EQ(test_env::read_file(path).size(), 22u);
  // Back to the end before closing, because `close` would otherwise cut the file at position 18.
  w.seek(22, "seek");
  w.close();
  EXPECT_EQ(le32(test_env::read_file(path), 4), 14u);
}

TEST_F(RiffWriter, CloseCutsTheFileAtTheEndOfTheForm) {
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  // The file is now 112 bytes long. Moving back to 40 makes that the end of the form, with a size
  // of 40 - 8 = 32.
  w.skip(100);
  w.seek(40, "seek");
  w.close();
  std::string f = test_env::read_file(path);
  EXPECT_EQ(f.size(), 40u);
  EXPECT_EQ(le32(f, 4), 32u);
}

TEST_F(RiffWriter, FileManagerFailuresCarryTheirCodes) {
  struct {
    const char* what;
    void (*arrange)(failing_file&);
    const char* message;
    int16_t code;
  } cases[] = {
      {"write", [](failing_file& f) { f.fail_write_at = 3; }, "Error writing to file.", dskFulErr},
      {"inquiry", [](failing_file& f) { f.fail_exists = true; }, "Unable to delete existing file.", ioErr},
      {"delete", [](failing_file& f) { f.fail_remove = true; }, "Unable to delete existing file.", fLckdErr},
      {"create", [](failing_file& f) { f.fail_create = true; }, "File creation failed during initialization.", dirNFErr},
      {"open", [](failing_file& f) { f.fail_open = true; }, "Unable to open newly created file.", permErr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for every case, since the inquiry and delete failures concern an existing file.
    test_env::write_file(path, "old");
    // Declared before the writer so that it outlives it: after a failure the writer's destructor
    // may still call into this object.
    failing_file file;
    c.arrange(file);
    riff_output w(spec, FOUR_CC("TEST"), &file);
    try {
      w.open();
      w.descend(FOUR_CC("abcd"));
      w.write(4, "data");
      w.ascend(FOUR_CC("abcd"));
      w.close();
      FAIL() << "no failure";
    } catch (const riff_util::riff_error& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(e.code(), c.code);
    }
  }
}

TEST_F(RiffWriter, RefusesToGrowPastThirtyTwoBitSizes) {
  riff_output w(spec, FOUR_CC("TEST"));
  w.open();
  // From position 12 this lands exactly on INT32_MAX, the largest position a signed 32-bit offset
  // can hold. Any further byte would overflow it, so both the write and the skip below must throw.
  w.skip(uint32_t(INT32_MAX) - 12);  // sparse: nothing is written
  EXPECT_EQ(w.position("pos"), INT32_MAX);
  try {
    w.write_u32(1);
    FAIL() << "a write past 2 GB was made";
  } catch (const riff_util::riff_error& e) {
    EXPECT_EQ(e.code(), 10100);
  }
  EXPECT_THROW(w.skip(2), riff_util::riff_error);
  // Moving back first lets `close` shrink the file to its 12-byte header instead of leaving 2 GB
  // behind.
  w.seek(12, "seek");
  w.close();
  EXPECT_EQ(test_env::read_file(path).size(), 12u);
}

TEST_F(RiffWriter, DestroyingAnOpenWriterClosesTheFile) {
  {
    // The inner scope ends the writer's life before the file is read, with 'abcd' still open and
    // `close` not called. The data must be there all the same: 12 + 8 + 4 = 24 bytes.
    riff_output w(spec, FOUR_CC("TEST"));
    w.open();
    w.descend(FOUR_CC("abcd"));
    w.write(4, "data");
  }
  std::string f = test_env::read_file(path);
  EXPECT_EQ(f.size(), 24u);
  EXPECT_EQ(f.substr(20, 4), "data");
}

}  // namespace

// A resource file of its own in a test's program folder, current while it lives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/files.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/resources.h"
#include "support/test_env.h"

namespace qdtest {

// Puts an empty file in a scratch folder, gives it a resource map, opens it and makes it current,
// so that what add passes to AddResource lands there. When opening fails, ok() is false, the
// current file stays as it was and the destructor closes nothing.
class ScratchResFile {
 public:
  explicit ScratchResFile(const std::string& name) {
    std::string path = folder_.scratch() + "/" + name;
    test_env::write_file(path, "");
    NativePathNameToFSSpec(path.c_str(), &spec_, 0);
    FSpCreateResFile(&spec_, FOUR_CC("Brx?"), FOUR_CC("rsrc"), smSystemScript);
    ref_ = FSpOpenResFile(&spec_, fsRdWrPerm);
    EXPECT_GT(ref_, 0) << ResError();
    if (ref_ > 0) UseResFile(ref_);
  }
  ~ScratchResFile() {
    if (ref_ > 0) CloseResFile(ref_);
  }
  ScratchResFile(const ScratchResFile&) = delete;
  ScratchResFile& operator=(const ScratchResFile&) = delete;

  bool ok() const { return ref_ > 0; }
  void add(ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
    Handle h = nullptr;
    ASSERT_EQ(PtrToHand(bytes.data(), &h, long(bytes.size())), noErr);
    // The resource map owns the handle once it is added, so it is not disposed here.
    AddResource(h, type, id, nullptr);
    ASSERT_EQ(ResError(), noErr);
  }

 private:
  // Declared first, so destroyed last: the file is closed before its folder goes.
  test_env::ProgramFolder folder_;
  FSSpec spec_{};
  SInt16 ref_ = -1;
};

}  // namespace qdtest

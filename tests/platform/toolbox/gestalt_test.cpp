/*
 * Checks Gestalt's answers for known and unknown selectors, then repeats the bit and version tests
 * that calling code makes on those answers.
 */
#include <gtest/gtest.h>

#include "platform/toolbox/gestalt.h"
#include "platform/toolbox/macerrors.h"

namespace {

TEST(Gestalt, Answers) {
  struct Case {
    OSType selector;
    OSErr err;
    SInt32 response;
  } cases[] = {
      {FOUR_CC("qtim"), noErr, 0x04108000},
      {FOUR_CC("appr"), noErr, 1},
      {FOUR_CC("qd  "), noErr, 0x0230},
      {FOUR_CC("drag"), gestaltUndefSelectorErr, 0},
      {FOUR_CC("zzzz"), gestaltUndefSelectorErr, 0},
  };
  for (const Case& c : cases) {
    // The starting value differs from each expected response, so a 0 for an unknown selector
    // proves that the output was written even though the call failed.
    SInt32 r = 12345;
    EXPECT_EQ(Gestalt(c.selector, &r), c.err) << std::hex << c.selector;
    EXPECT_EQ(r, c.response) << std::hex << c.selector;
  }
  EXPECT_EQ(Gestalt(gestaltQuickTime, nullptr), paramErr);
}

// The checks the program makes of these answers.
TEST(Gestalt, ProgramFeatureTests) {
  SInt32 qt = 0;
  ASSERT_EQ(Gestalt(gestaltQuickTime, &qt), noErr);
  EXPECT_GE(UInt32(qt), 0x04000000u) << "QuickTime 4 features are on";

  SInt32 appr = 0;
  Gestalt(gestaltAppearanceAttr, &appr);
  // The attribute constants are bit numbers, not masks, hence the shifts. A response of 1 has bit
  // 0 alone set.
  EXPECT_TRUE((appr & (1 << gestaltAppearanceExists)) && !(appr & (1 << gestaltAppearanceCompatMode)));

  SInt32 drag = 0;
  EXPECT_NE(Gestalt(gestaltDragMgrAttr, &drag), noErr) << "dropped files take the Windows path";

  SInt32 snd = 0;
  EXPECT_EQ(Gestalt(gestaltSoundAttr, &snd), noErr);
  // The two top bytes are compared separately, and 0x03300000 is the smallest value that passes
  // both checks.
  EXPECT_GE(kGestaltSoundManagerVersion >> 24, 3u);
  EXPECT_GE((kGestaltSoundManagerVersion >> 16) & 0xFF, 0x30u);
}

}  // namespace

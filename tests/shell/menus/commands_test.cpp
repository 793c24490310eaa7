#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/cmd.h"

namespace {

TEST(Commands, SequenceRatesAsFixedPoint) {
  struct row {
    SInt16 item;
    Fixed rate;
  };
  const row rows[] = {{1, 30 << 16}, {3, 24 << 16}, {10, 32768}, {11, 21845},
                      {12, 16384},   {13, 13107},   {14, 6553},  {0, 0},     {15, 0}};
  for (const row& r : rows) EXPECT_EQ(cmd_sequence_rate(r.item), r.rate) << r.item;
}

TEST(Commands, OpenFilterHidesInvisibleSystemAndApplicationFiles) {
  struct row {
    UInt16 flags;
    OSType creator, type;
    Boolean hidden;
  };
  const row rows[] = {
      {0, FOUR_CC("Brx\xA8"), FOUR_CC("MooV"), 0},
      {kIsInvisible, 0, FOUR_CC("MooV"), 1},
      {0, FOUR_CC("MACS"), FOUR_CC("zsys"), 1},
      {0, 0, FOUR_CC("APPL"), 1},
  };
  for (const row& r : rows) {
    CInfoPBRec pb{};
    pb.ioFlFndrInfo.fdFlags = r.flags;
    pb.ioFlFndrInfo.fdCreator = r.creator;
    pb.ioFlFndrInfo.fdType = r.type;
    EXPECT_EQ(cmd_open_file_filter(&pb), r.hidden);
  }
}

TEST(Commands, ExitWhileIdleQuitsAtOnce) {
  g_quit_requested = 0;
  cmd_quit(1);
  EXPECT_TRUE(g_quit_requested);
  EXPECT_FALSE(cmd_quit_after_stop());
  g_quit_requested = 0;
}

}  // namespace

/*
 * Runs the scripting event handlers against a table of fake event calls. A test wraps a fake_event
 * in an AppleEvent whose handle is really the struct's address; the handlers pass that event to
 * the fakes, which cast the handle back and read items and params. SetUp puts the table in and
 * opens a new batch, and TearDown undoes this in reverse order. What a handler did is then read
 * from the batch, from the captured settings or from g_reply.
 */
#include "shell/aevent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "platform/toolbox/fspath.h"
#include "support/test_env.h"

// The Process window's applying of settings, captured here.
static std::vector<std::string> g_applied;
// Starts at a value the test does not expect, so a call that never came cannot pass for the 1 it
// checks.
static SInt16 g_applied_alternates = -1;
void win_proc_apply_settings(const std::vector<std::string>& names, SInt16 alternates) {
  g_applied = names;
  g_applied_alternates = alternates;
}

namespace {

// A fake event: its direct object is a list of items (file paths or texts); other
// parameters are byte strings by keyword.
struct fake_event {
  std::vector<std::string> items;
  std::map<AEKeyword, std::string> params;
};

// The inverse of wrap. The handle is a fake_event's address and no toolbox memory block, so it
// must not be dereferenced or freed as one.
fake_event* event_of(const AEDesc* d) { return reinterpret_cast<fake_event*>(d->dataHandle); }

OSErr fake_install(AEEventClass, AEEventID, AEEventHandlerProc, long, Boolean) { return 0; }
// Answers for the direct object alone; other keywords get -1701, errAEDescNotFound. The result
// shares the event's handle, so disposing of it must free nothing.
OSErr fake_get_desc(const AppleEvent* e, AEKeyword key, DescType, AEDesc* out) {
  if (key != FOUR_CC("----") || !e || !e->dataHandle) return -1701;
  *out = *e;
  return 0;
}
OSErr fake_get_ptr(const AppleEvent* e, AEKeyword key, DescType, DescType*, void* data, Size max,
                   Size* actual) {
  fake_event* ev = e ? event_of(e) : nullptr;
  if (!ev || !ev->params.count(key)) return -1701;
  const std::string& v = ev->params[key];
  // A value longer than the buffer is cut to max, and actual then tells the bytes copied.
  size_t n = std::min(v.size(), size_t(max));
  if (data) std::memcpy(data, v.data(), n);
  if (actual) *actual = Size(n);
  return 0;
}
OSErr fake_count(const AEDescList* list, long* count) {
  *count = long(event_of(list)->items.size());
  return 0;
}
OSErr fake_nth(const AEDescList* list, long index, DescType desired, AEKeyword*, DescType*,
               void* data, Size max, Size* actual) {
  // Event lists count from 1, so index 1 is items[0]. An index outside the list throws.
  const std::string& item = event_of(list)->items.at(size_t(index - 1));
  if (desired == FOUR_CC("fss ")) {
    FSSpec spec{};
    if (NativePathNameToFSSpec(item.c_str(), &spec, 0) != noErr) return -43;
    std::memcpy(data, &spec, sizeof spec);
    return 0;
  }
  // Texts go out without a closing zero; their length is in actual alone.
  size_t n = std::min(item.size(), size_t(max));
  std::memcpy(data, item.data(), n);
  *actual = Size(n);
  return 0;
}
OSErr fake_dispose(AEDesc*) { return 0; }
std::string g_reply;
OSErr fake_put(AppleEvent*, AEKeyword, DescType, const void* data, Size size) {
  g_reply.assign(static_cast<const char*>(data), size_t(size));
  return 0;
}
Boolean fake_has_data(const AppleEvent* reply) { return reply && reply->dataHandle; }

// Filled by position, so the order must follow the members of aevent_layer.
const aevent_layer kFake = {fake_install, fake_get_desc, fake_get_ptr, fake_count,
                            fake_nth,     fake_dispose,  fake_put,     fake_has_data};

AppleEvent wrap(fake_event* e) { return AppleEvent{FOUR_CC("Comp"), reinterpret_cast<Handle>(e)}; }

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    aevent_set_layer(&kFake);
    batch_init();
    FSSpec spec{};
    NativePathNameToFSSpec((folder_.scratch() + "/Batch").c_str(), &spec, 0);
    ASSERT_EQ(batch_new(&spec), noErr);
    for (const char* n : {"a.mov", "b.mov"}) test_env::write_file(folder_.scratch() + "/" + n, "x");
  }
  void TearDown() override {
    batch_close();
    aevent_set_layer(nullptr);
  }
  test_env::ProgramFolder folder_;
};

// Several files are refused without an error: the handler still answers 0, but the batch stays
// empty.
TEST_F(Scripting, AddTakesOneFileAndRefusesSeveral) {
  fake_event two{{folder_.scratch() + "/a.mov", folder_.scratch() + "/b.mov"}, {}};
  AppleEvent e = wrap(&two);
  EXPECT_EQ(aevent_HandleAdd(&e, nullptr, 0), 0);
  EXPECT_EQ(batch_item_count(), 0);
  fake_event one{{folder_.scratch() + "/a.mov"}, {}};
  e = wrap(&one);
  EXPECT_EQ(aevent_HandleAdd(&e, nullptr, 0), 0);
  EXPECT_EQ(batch_item_count(), 1);
  EXPECT_FALSE(g_aevent_active);
}

TEST_F(Scripting, ApplySettingsTakesTheFirst99Names) {
  fake_event many;
  for (int i = 0; i < 120; ++i) many.items.push_back("Setting " + std::to_string(i));
  AppleEvent e = wrap(&many);
  EXPECT_EQ(aevent_HandleAlt(&e, nullptr, 0), 0);
  ASSERT_EQ(g_applied.size(), 99u);
  EXPECT_EQ(g_applied.front(), "Setting 0");
  EXPECT_EQ(g_applied.back(), "Setting 98");
  EXPECT_EQ(g_applied_alternates, 1);
}

TEST_F(Scripting, ReadyAnswersOnlyWithAReply) {
  fake_event ev;
  AppleEvent e = wrap(&ev);
  EXPECT_EQ(aevent_HandleReady(&e, nullptr, 0), -1);
  AppleEvent reply = wrap(&ev);
  g_reply.clear();
  EXPECT_EQ(aevent_HandleReady(&e, &reply, 0), 0);
  ASSERT_EQ(g_reply.size(), 1u);
  EXPECT_EQ(g_reply[0], 1);  // idle
}

// A take before aevent_begin fails and must leave the destination in place, or the next take would
// find nothing. That one uses it up.
TEST_F(Scripting, OutputDestinationIsTakenOnceWhileUnattended) {
  FSSpec dest{};
  NativePathNameToFSSpec((folder_.scratch() + "/out.mov").c_str(), &dest, 0);
  g_ae_dest = dest;
  g_ae_dest_given = 1;
  FSSpec got{};
  EXPECT_FALSE(aevent_take_output_spec(&got));  // not while a person is asked
  aevent_begin();
  EXPECT_TRUE(aevent_take_output_spec(&got));
  EXPECT_EQ(fspath_of(got), fspath_of(dest));
  EXPECT_FALSE(aevent_take_output_spec(&got));
  aevent_end();
}

}  // namespace

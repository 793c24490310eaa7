// The batch list and the batch file: creating, adding, saving, reopening, repair,
// per-item records and Save As.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "batch_fixture.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "platform/bytes.h"
#include "platform/toolbox/alias.h"
#include "platform/toolbox/folders.h"
#include "platform/toolbox/macerrors.h"
#include "shell/util/pstr.h"

namespace {

std::string resource_bytes(ResType type, SInt16 id) {
  Handle h = Get1Resource(type, id);
  if (!h) return "<none>";
  std::string s(*h, size_t(GetHandleSize(h)));
  ReleaseResource(h);
  return s;
}

// The handle gets exactly the text's bytes with no terminating zero, so its size equals the text's
// length.
Handle handle_of_text(const std::string& s) {
  Handle h = NewHandle(Size(s.size()));
  std::memcpy(*h, s.data(), s.size());
  return h;
}

// Looks at the raw list resource first and reopens afterwards, so both the stored form and its
// reading are checked.
TEST_F(BatchTest, NewFileHoldsAnEmptyListOfOneHundredSlots) {
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec_, &info), noErr);
  EXPECT_EQ(info.fdType, kBatchFileType);
  EXPECT_EQ(info.fdCreator, kBatchCreator);
  {
    batch_res_scope scope;
    std::string list = resource_bytes(kResBatchList, kBatchListId);
    // 100 slots of 372 bytes each make 37200.
    EXPECT_EQ(list.size(), 37200u);
    // Every byte is zero: blank slots must read as unused ones, which is why the reopen below
    // counts 0 items and not 100.
    EXPECT_EQ(list.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(Count1Resources(kResSourceAlias), 0);
  }
  reopen();
  EXPECT_EQ(g_batch.count, 0);
  EXPECT_TRUE(reports().empty()) << "a new batch is not a damaged one";
}

TEST_F(BatchTest, NewBatchDestinationIsTheDocumentsFolder) {
  FSSpec dest{};
  ASSERT_EQ(batch_check_dest(&dest), noErr);
  EXPECT_EQ(fspath_of(dest), folders_documents_path());
}

// Three items with different settings and statuses go through the file, so a mixed-up order or a
// field taken from a neighbour would show.
TEST_F(BatchTest, ItemsSurviveSaveAndReopen) {
  std::string a = source("clip one.mov"), b = source("clip two.avi"), c = source("still.jpg");
  add(a, "Web", 1);
  add(b, "", 0);
  add(c, "Modem", 13);
  batch_save();
  reopen();
  ASSERT_EQ(g_batch.count, 3);
  EXPECT_EQ(entry(0).file_name(), a);
  EXPECT_EQ(entry(0).setting_name(), "Web");
  EXPECT_EQ(entry(0).status(), 1);
  EXPECT_EQ(entry(1).setting_name(), "");
  EXPECT_EQ(entry(2).status(), 13);
  // No call above names a priority; 5 is what each added item ends up with.
  for (SInt16 i = 0; i < 3; ++i) EXPECT_EQ(entry(i).priority(), 5);
  EXPECT_NE(entry(0).res_id(), entry(1).res_id());
  EXPECT_NE(entry(1).res_id(), entry(2).res_id());
  FSSpec resolved{};
  // Flags of 0 ask for the source alias; kAliasOutput, used in later tests, asks for the output's.
  ASSERT_EQ(batch_resolve_alias(1, &resolved, 0), noErr);
  EXPECT_EQ(fspath_of(resolved), b);
  EXPECT_EQ(batch_find_entry(entry(2).res_id()), 2);
  // An id that no item has gives -1, which cannot be mistaken for an index.
  EXPECT_EQ(batch_find_entry(-5), -1);
  EXPECT_TRUE(reports().empty());
}

// The path stored with the item is stale after the move, so the alias has to find the file by
// something other than its old path.
TEST_F(BatchTest, SourceFoundAgainAfterItMoved) {
  std::string a = source("moving.mov");
  add(a);
  batch_save();
  std::string moved = folder_.scratch() + "/sub";
  ASSERT_EQ(test_env::run("mkdir -p '" + moved + "' && mv '" + a + "' '" + moved + "/'"), 0);
  FSSpec resolved{};
  ASSERT_EQ(batch_resolve_alias(0, &resolved, 0), noErr);
  EXPECT_EQ(fspath_of(resolved), moved + "/moving.mov");
}

// Fills the entry's fields with distinct values, writes the list and compares it byte by byte with
// a block built by hand. A field that moves or changes its width fails here, which matters because
// existing batch files depend on these offsets.
TEST_F(BatchTest, EntryBytesAreLaidOutByOffset) {
  std::string a = source("golden.mov");
  add(a, "Setting", 11);
  batch_entry e = entry(0);
  e.set_error(-43);
  e.set_priority(7);
  e.set_media_kind(kMediaSound);
  e.set_selected(1);
  e.set_alt_group(0x1234);
  e.set_alt_position(4);
  e.set_census(0, FOUR_CC("cvid"));
  e.set_census(3, FOUR_CC("ima4"));
  e.set_census(8, 0x01020304);
  ASSERT_EQ(batch_put_entry(0, &e), noErr);
  batch_set_icon(0, NewHandleClear(16));  // a run-time handle never reaches the file
  SInt16 id = e.res_id();
  ASSERT_EQ(batch_write_list(), noErr);
  with_closed_fork([&](SInt16) {
    std::string list = resource_bytes(kResBatchList, kBatchListId);
    // One item gives one entry of 372 bytes: a written list is as long as its items, unlike the
    // 100 blank slots of a new file.
    ASSERT_EQ(list.size(), 372u);
    std::string want(372, '\0');
    std::memcpy(&want[0], a.data(), a.size());
    std::memcpy(&want[0x100], "Setting", 7);
    // Stores 16 bits with the low byte first: the error -43 is 0xffd5, so 0x122 holds d5 and 0x123
    // holds ff.
    auto put16 = [&](size_t off, uint16_t v) { want[off] = char(v & 0xff); want[off + 1] = char(v >> 8); };
    put16(0x120, 11);
    put16(0x122, uint16_t(-43));
    put16(0x124, uint16_t(id));
    put16(0x126, 7);
    // The media kind is a single byte, 2 for kMediaSound. The four bytes before it, at 0x128, are
    // the icon handle's place and stay zero in the expected block.
    want[0x12c] = 2;
    want[0x12d] = 1;
    put16(0x12e, 0x1234);
    want[0x130] = 4;
    // Codes little-endian: 'cvid' is stored as d i v c.
    std::memcpy(&want[0x134], "divc", 4);
    // Census slot i lies at 0x134 + 4 * i, so slot 3 is 12 bytes on and slot 8 is 32 bytes on. The
    // slots not set stay zero.
    std::memcpy(&want[0x134 + 12], "4ami", 4);
    std::memcpy(&want[0x134 + 32], "\x04\x03\x02\x01", 4);
    EXPECT_EQ(list, want);
  });
}

// Gives an item one record of each kind, removes the item and looks every kind up by the old id. A
// record left behind would be taken over by the next item that gets the same id.
TEST_F(BatchTest, RemovingAnItemRemovesAllItsRecords) {
  add(source("a.mov"));
  add(source("b.mov"));
  // The id is read before the removal, since entry 0 is another item afterwards.
  SInt16 id = entry(0).res_id();
  Rect r{1, 2, 3, 4};
  ASSERT_EQ(batch_put_manual_crop(0, &r), noErr);
  ASSERT_EQ(batch_put_inout(0, 10, 20), noErr);
  ASSERT_EQ(batch_put_poster_time(0, 5), noErr);
  ASSERT_EQ(batch_put_source_time(0, 6), noErr);
  ASSERT_EQ(batch_put_source_crop(0, &r), noErr);
  Handle h = NewHandleClear(12);
  ASSERT_EQ(batch_put_keyframes(0, h), noErr);
  ASSERT_EQ(batch_put_resume_block(0, h), noErr);
  // One handle serves both puts and is still the test's to dispose of, because each put stores a
  // copy.
  DisposeHandle(h);
  batch_remove(0);
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(entry(0).file_name(), folder_.scratch() + "/b.mov");
  {
    batch_res_scope scope;
    for (ResType t : {kResSourceAlias, kResManualCrop, kResInOut, kResPosterTime, kResSourceTime,
                      kResSourceCrop, kResKeyframes, kResResume})
      EXPECT_EQ(Get1Resource(t, id), nullptr) << std::hex << t;
  }
  // A new item may take the freed id; it finds no stale records.
  add(source("c.mov"));
  // This is the dangerous case: the new item sits at index 1 but has the removed item's id, and
  // records are found by id.
  EXPECT_EQ(entry(1).res_id(), id);
  SInt32 in = -1, out = -1;
  // Both variables start at -1, so the zeros below prove that the getter clears its results when
  // there is no record.
  EXPECT_EQ(batch_get_inout(1, &in, &out), -1);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
}

// The records are put after batch_save and no second save follows, so they must reach the file
// without one.
TEST_F(BatchTest, PerItemRecordsRoundTrip) {
  add(source("a.mov"));
  batch_save();
  // Rect fields run top, left, bottom, right: the crop is 100 high and 200 wide, the frame 240
  // high and 320 wide. Unequal sides reveal swapped fields.
  Rect crop{10, 20, 110, 220}, frame{0, 0, 240, 320};
  ASSERT_EQ(batch_put_manual_crop(0, &crop), noErr);
  ASSERT_EQ(batch_put_source_crop(0, &frame), noErr);
  ASSERT_EQ(batch_put_inout(0, 600, 1800), noErr);
  // A negative time checks that the sign survives the trip through the file.
  ASSERT_EQ(batch_put_poster_time(0, -7), noErr);
  ASSERT_EQ(batch_put_source_time(0, 123456), noErr);
  reopen();
  Rect r{};
  EXPECT_EQ(batch_get_manual_crop(0, &r), noErr);
  EXPECT_EQ(std::memcmp(&r, &crop, sizeof r), 0);
  EXPECT_EQ(batch_get_source_crop(0, &r), noErr);
  EXPECT_EQ(std::memcmp(&r, &frame, sizeof r), 0);
  SInt32 in = 0, out = 0, t = 0;
  EXPECT_EQ(batch_get_inout(0, &in, &out), noErr);
  EXPECT_EQ(in, 600);
  EXPECT_EQ(out, 1800);
  EXPECT_EQ(batch_get_poster_time(0, &t), noErr);
  EXPECT_EQ(t, -7);
  EXPECT_EQ(batch_get_source_time(0, &t), noErr);
  EXPECT_EQ(t, 123456);
  // The 'INOU' record holds the out point first.
  batch_res_scope scope;
  std::string inou = resource_bytes(kResInOut, entry(0).res_id());
  // Two 32-bit values make 8 bytes. The order on disk is the reverse of batch_get_inout's
  // parameters, so reading them in parameter order would swap the points.
  ASSERT_EQ(inou.size(), 8u);
  EXPECT_EQ(bytes_get_u32le(inou.data()), 1800u);
  EXPECT_EQ(bytes_get_u32le(inou.data() + 4), 600u);
}

// A record put again with what the file holds already leaves the file's bytes as they
// were (a rewrite appends to the fork and flushes it to the disk twice); another
// value is written and reads back.
TEST_F(BatchTest, ARecordPutAgainUnchangedLeavesTheFileAsItWas) {
  const std::string out_a = source("a_out.mov"), out_b = source("b_out.mov");
  const std::string dest_b = folder_.scratch() + "/elsewhere";
  test_env::run("mkdir -p " + test_env::shell_quote(dest_b));
  // One kind of stored data: how to put either of two values, and how to tell after a reopen which
  // one the file holds. A new kind of record is covered by adding a row to the cases.
  struct record_case {
    const char* what;
    std::function<void(int)> put;    // puts value 0 or 1
    std::function<bool(int)> reads;  // after a reopen: the value read is that one
  };
  // The two crops differ only in top, 10 against 12, so a comparison that looks at less than the
  // whole record would miss the change.
  const Rect crops[2] = {{10, 20, 110, 220}, {12, 20, 110, 220}};
  const std::vector<record_case> cases = {
      {"in and out points", [](int v) { ASSERT_EQ(batch_put_inout(0, 600, 1800 + v), noErr); },
       [](int v) {
         SInt32 in = 0, out = 0;
         return batch_get_inout(0, &in, &out) == noErr && in == 600 && out == 1800 + v;
       }},
      {"manual crop", [&](int v) { ASSERT_EQ(batch_put_manual_crop(0, &crops[v]), noErr); },
       [&](int v) {
         Rect r{};
         return batch_get_manual_crop(0, &r) == noErr && std::memcmp(&r, &crops[v], sizeof r) == 0;
       }},
      {"source crop", [&](int v) { ASSERT_EQ(batch_put_source_crop(0, &crops[v]), noErr); },
       [&](int v) {
         Rect r{};
         return batch_get_source_crop(0, &r) == noErr && std::memcmp(&r, &crops[v], sizeof r) == 0;
       }},
      {"source time", [](int v) { ASSERT_EQ(batch_put_source_time(0, 500 + v), noErr); },
       [](int v) {
         SInt32 t = 0;
         return batch_get_source_time(0, &t) == noErr && t == 500 + v;
       }},
      {"output alias",
       [&](int v) {
         // batch_put_output_alias takes no arguments: the item comes from g_batch.curr_entry and
         // the target from g_media, so both are set before the call.
         g_batch.curr_entry = 0;
         g_media.out_spec = spec_of(v ? out_b : out_a);
         pstr_set(g_media.out_name, (v ? out_b : out_a).c_str());
         ASSERT_EQ(batch_put_output_alias(), noErr);
       },
       [&](int v) {
         FSSpec f{};
         return batch_resolve_alias(0, &f, kAliasOutput) == noErr && fspath_of(f) == (v ? out_b : out_a);
       }},
      {"destination",
       [&](int v) {
         FSSpec d = spec_of(v ? dest_b : folder_.scratch());
         ASSERT_EQ(batch_set_dest(&d), noErr);
       },
       [&](int v) {
         FSSpec d{};
         return batch_check_dest(&d) == noErr && fspath_of(d) == (v ? dest_b : folder_.scratch());
       }},
      {"list",
       [](int v) {
         // The status changes in memory first and batch_save writes the list, so this case tests
         // the list's own comparison with the file.
         batch_set_status(0, v ? kStatusDone : kStatusReady, 0);
         batch_save();
       },
       [](int v) {
         batch_entry e{};
         return batch_get_entry(0, &e) == noErr && e.status() == (v ? kStatusDone : kStatusReady);
       }},
  };
  add(source("a.mov"));
  batch_save();
  // The resources live in the companion file, not in the batch file itself, so the comparisons
  // read the companion's bytes.
  const std::string fork = fspath_companion(batch_path_);
  // The cases run one after another on the same item and file, so each starts with the records the
  // earlier ones left.
  for (const record_case& c : cases) {
    SCOPED_TRACE(c.what);
    c.put(0);
    // Taken after the first put, so the second put of value 0 is the only thing that could change
    // the bytes before they are compared.
    const std::string before = test_env::read_file(fork);
    c.put(0);
    EXPECT_EQ(test_env::read_file(fork), before) << "the same value was written again";
    // Reopening makes reads answer from the file rather than from what memory still holds.
    reopen();
    EXPECT_TRUE(c.reads(0));
    c.put(1);
    EXPECT_NE(test_env::read_file(fork), before) << "a new value was not written";
    reopen();
    EXPECT_TRUE(c.reads(1));
  }
}

// Changes made inside one update (nested ones too) stay off the disk until the
// outermost ends, and then all reach it, an alias detached from the file among them.
TEST_F(BatchTest, ChangesOfOneUpdateReachTheDiskTogether) {
  const std::string out = source("one_out.mov"), work = source("one_work.tmp");
  add(source("one.mov"));
  batch_save();
  g_batch.curr_entry = 0;
  // Neither batch_put_output_alias nor batch_note_work_file is given an index; they work on the
  // current item, so its index and its id are both set here.
  g_batch.curr_res_id = entry(0).res_id();
  const Rect crop{10, 20, 110, 220};
  const std::string fork = fspath_companion(batch_path_);
  const std::string before = test_env::read_file(fork);
  {
    // The update lasts as long as this object. The closing brace ends it, and the comparison after
    // the block then expects changed bytes.
    batch_one_update outer;
    ASSERT_EQ(batch_put_inout(0, 600, 1800), noErr);
    ASSERT_EQ(batch_put_manual_crop(0, &crop), noErr);
    g_media.out_spec = spec_of(out);
    pstr_set(g_media.out_name, out.c_str());
    ASSERT_EQ(batch_put_output_alias(), noErr);
    {
      batch_one_update inner;
      FSSpec w = spec_of(work);
      ASSERT_EQ(batch_note_work_file(&w), noErr);
      // Finishing the inner update reports success but must not write, because the outer one is
      // still open; the comparison further down would show it.
      EXPECT_EQ(inner.finish(), noErr);
    }
    // A status change and a list write join the record changes, so the list must be held back as
    // well.
    batch_set_status(0, kStatusDone, 0);
    batch_write_list();
    EXPECT_EQ(test_env::read_file(fork), before) << "written before the update ended";
  }
  // The companion file differs only now. The reads after the reopen then check each change
  // separately, since one missing change would not show in this comparison.
  EXPECT_NE(test_env::read_file(fork), before);
  reopen();
  SInt32 in = 0, out_point = 0;
  EXPECT_TRUE(batch_get_inout(0, &in, &out_point) == noErr && in == 600 && out_point == 1800);
  Rect r{};
  EXPECT_TRUE(batch_get_manual_crop(0, &r) == noErr && std::memcmp(&r, &crop, sizeof r) == 0);
  FSSpec f{};
  EXPECT_TRUE(batch_resolve_alias(0, &f, kAliasOutput) == noErr && fspath_of(f) == out);
  EXPECT_EQ(entry(0).status(), kStatusDone);
  // The noted work file is the item's: removing the item's work files deletes it.
  batch_remove_work_files(0, nullptr);
  // The work file was noted only inside the inner update, so its deletion proves that this record
  // reached the file too.
  EXPECT_NE(access(work.c_str(), F_OK), 0);
  // Outside any update each change is written at once.
  const std::string now = test_env::read_file(fork);
  // The out point must differ from the stored 1800: putting equal values again leaves the file
  // alone and would prove nothing.
  ASSERT_EQ(batch_put_inout(0, 600, 2400), noErr);
  EXPECT_NE(test_env::read_file(fork), now);
}

// Plants one record that is too short and one that is too long. The getters must treat both as
// absent instead of reading past the end or taking a part.
TEST_F(BatchTest, RecordsOfTheWrongSizeReadAsMissing) {
  add(source("a.mov"));
  SInt16 id = entry(0).res_id();
  {
    batch_res_scope scope;
    ASSERT_EQ(batch_res_add(NewHandleClear(5), kResInOut, id, ""), noErr);   // 8 expected
    ASSERT_EQ(batch_res_add(NewHandleClear(9), kResManualCrop, id, ""), noErr);
  }
  SInt32 in = 1, out = 1;
  EXPECT_EQ(batch_get_inout(0, &in, &out), -1);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 0);
  // Filled with fives so that the zero checked below can only come from the getter.
  Rect r{5, 5, 5, 5};
  EXPECT_EQ(batch_get_manual_crop(0, &r), -1);
  EXPECT_EQ(r.bottom, 0);
}

// The icon is planted straight into the file under the item's id, so batch_icon has to find it
// there after the reopen.
TEST_F(BatchTest, OutputAliasAndIcons) {
  std::string out = source("clip_out.mov");
  add(source("clip.mov"));
  g_batch.curr_entry = 0;
  g_media.out_spec = spec_of(out);
  pstr_set(g_media.out_name, out.c_str());
  ASSERT_EQ(batch_put_output_alias(), noErr);
  {
    batch_res_scope scope;
    ASSERT_EQ(batch_res_add(handle_of_text("icon picture"), kResIcon, entry(0).res_id(), ""),
              noErr);
  }
  reopen();
  FSSpec resolved{};
  ASSERT_EQ(batch_resolve_alias(0, &resolved, kAliasOutput), noErr);
  EXPECT_EQ(fspath_of(resolved), out);
  Handle icon = batch_icon(0);
  ASSERT_NE(icon, nullptr);
  // The size comes from the handle because the stored bytes have no terminator.
  EXPECT_EQ(std::string(*icon, size_t(GetHandleSize(icon))), "icon picture");
}

// An index outside the list is an ordinary case for callers: getters return -1 and clear the
// result, while putting a record does nothing and returns noErr. Putting a whole entry at such an
// index does fail, with -1.
TEST_F(BatchTest, GettersAndSettersOutsideTheList) {
  add(source("a.mov"));
  Rect r{1, 1, 1, 1};
  EXPECT_EQ(batch_put_manual_crop(-1, &r), noErr) << "no item: nothing, and no error";
  EXPECT_EQ(batch_get_manual_crop(5, &r), -1);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 0);
  SInt32 t = 99;
  EXPECT_EQ(batch_get_poster_time(0, &t), -1) << "no record yet";
  EXPECT_EQ(t, 0);
  batch_entry e{};
  EXPECT_EQ(batch_get_entry(1, &e), -1);
  EXPECT_EQ(batch_put_entry(-1, &e), -1);
}

// Ownership in both directions: a put copies the caller's handle, and a get hands out a handle
// that the caller must dispose of.
TEST_F(BatchTest, HandleRecordsBelongToTheCaller) {
  add(source("a.mov"));
  Handle mine = NewHandle(5);
  std::memcpy(*mine, "marks", 5);
  ASSERT_EQ(batch_put_keyframes(0, mine), noErr);
  std::memcpy(*mine, "other", 5);  // the stored copy is not the caller's handle
  Handle got = nullptr;
  ASSERT_EQ(batch_get_keyframes(0, &got), noErr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(*got, 5), "marks");
  // Both handles are the test's own by now: got came from the getter, and mine was never taken
  // over by the put.
  DisposeHandle(got);
  DisposeHandle(mine);
  // No handle: the record is only removed.
  ASSERT_EQ(batch_put_keyframes(0, nullptr), noErr);
  EXPECT_EQ(batch_get_keyframes(0, &got), -1);
  // The getter also resets the caller's handle to null, so the value already disposed of above
  // cannot be used by mistake.
  EXPECT_EQ(got, nullptr);
}

// A changed setting sends the item back to ready, an unchanged one does not. The comparison has to
// use the name as it is stored, after cutting.
TEST_F(BatchTest, SettingNamesAreCutAndKeepStatusWhenUnchanged) {
  add(source("a.mov"), "Web", 13);
  batch_set_setting_name(0, "Web");
  EXPECT_EQ(entry(0).status(), 13) << "the same name leaves a Done item Done";
  std::string forty(40, 'n');
  batch_set_setting_name(0, forty.c_str());
  // The name field is 32 bytes, so 40 characters are cut to 31 and a terminating zero.
  EXPECT_EQ(entry(0).setting_name(), std::string(31, 'n'));
  EXPECT_EQ(entry(0).status(), kStatusReady);
  batch_set_status(0, kStatusDone, 0);
  // The 40 characters given differ from the 31 stored. Comparing them uncut would see a new name
  // and wrongly reset the Done status.
  batch_set_setting_name(0, forty.c_str());
  EXPECT_EQ(entry(0).status(), kStatusDone) << "the first 31 characters are what count";
}

TEST_F(BatchTest, AddIsRefusedWhenFullOrClosed) {
  std::string a = source("a.mov");
  // Fill the list to its limit quickly: the items share one source, each with its
  // own alias.
  for (int i = 0; i < kBatchMaxItems; ++i) {
    FSSpec s = spec_of(a);
    ASSERT_EQ(batch_add(&s, "", 0, 0), noErr) << i;
  }
  EXPECT_EQ(g_batch.count, kBatchMaxItems);
  FSSpec s = spec_of(a);
  // Reports from filling the list are dropped, so the check below sees only what the refused add
  // says, which is nothing.
  reports().clear();
  EXPECT_EQ(batch_add(&s, "", 0, 0), -1);
  EXPECT_TRUE(reports().empty());
  batch_close();
  // After the close the refusal has another cause: no batch is open, whatever the number of items
  // was.
  EXPECT_EQ(batch_add(&s, "", 0, 0), -1);
}

// Two separate conditions make a batch multiple: an item with a nonzero alternates group, or more
// than one item. The group is set back to 0 before the second item is added, so each is tested by
// itself.
TEST_F(BatchTest, MultipleOutputs) {
  EXPECT_FALSE(batch_is_multiple());
  add(source("a.mov"));
  EXPECT_FALSE(batch_is_multiple());
  batch_entry e = entry(0);
  e.set_alt_group(3);
  batch_put_entry(0, &e);
  EXPECT_TRUE(batch_is_multiple()) << "one item of an alternates group";
  e.set_alt_group(0);
  batch_put_entry(0, &e);
  add(source("b.mov"));
  EXPECT_TRUE(batch_is_multiple());
}

// A failed open must leave nothing half open, so log_ref and res_ref are checked to be 0 as well
// as the error.
TEST_F(BatchTest, OpenAnswersForMissingFileAndMissingList) {
  batch_close();
  FSSpec missing = spec_of(folder_.scratch() + "/no such batch");
  EXPECT_EQ(batch_open(&missing), fnfErr);
  EXPECT_EQ(g_batch.log_ref, 0);
  std::string plain = source("plain file", "just text");
  FSSpec p = spec_of(plain);
  EXPECT_NE(batch_open(&p), noErr) << "a file without a list is no batch";
  EXPECT_EQ(g_batch.log_ref, 0);
  EXPECT_EQ(g_batch.res_ref, 0);
}

// A batch file written by hand: `entries` as the list, aliases for the listed ids.
class BatchRepair : public BatchTest {
 protected:
  // Builds an entry in memory only. Clearing it first makes the fields not set here zero.
  batch_entry item(const std::string& path, SInt16 id) {
    batch_entry e{};
    e.clear();
    e.set_file_name(path);
    e.set_res_id(id);
    e.set_priority(5);
    e.set_status(1);
    return e;
  }
  // Replaces the list in the file with the given entries, then makes a source file and an alias
  // for each id in alias_ids. An entry whose id is left out of alias_ids is how a test makes a
  // damaged item. The tests call batch_open themselves afterwards.
  void write(const std::vector<batch_entry>& entries, const std::vector<SInt16>& alias_ids,
             size_t extra_bytes = 0) {
    with_closed_fork([&](SInt16 ref) {
      Handle old = Get1Resource(kResBatchList, kBatchListId);
      if (old) {
        // RemoveResource takes the list out of the file's map but does not free it, so the handle
        // is disposed of separately.
        RemoveResource(old);
        DisposeHandle(old);
      }
      // extra_bytes adds a zeroed tail, which makes the list's size no whole number of entries.
      Handle list = NewHandleClear(Size(entries.size() * kBatchEntrySize + extra_bytes));
      for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(*list + i * kBatchEntrySize, entries[i].bytes, kBatchEntrySize);
      Str255 name;
      pstr_set(name, kBatchListName);
      AddResource(list, kResBatchList, kBatchListId, name);
      // The source file is written before its alias is made, so that the alias has a real target
      // to resolve to.
      for (SInt16 id : alias_ids) {
        std::string path = folder_.scratch() + "/src" + std::to_string(id);
        test_env::write_file(path, "x");
        FSSpec target = spec_of(path);
        Handle alias = nullptr;
        ASSERT_EQ(NewAlias(nullptr, &target, &alias), noErr);
        Str255 n;
        pstr_set(n, "src");
        // AddResource hands the alias over to the resource file, so it is not disposed of here.
        AddResource(alias, kResSourceAlias, id, n);
      }
      // Writes the added resources out; until this call they exist only in memory.
      UpdateResFile(ref);
    });
  }
  // Gives the same path that write uses for this id, so an entry's name and its alias agree.
  std::string src(SInt16 id) { return folder_.scratch() + "/src" + std::to_string(id); }
};

TEST_F(BatchRepair, EachEntryIsCheckedOnItsOwn) {
  // Five entries, aliases only for the first, third and fifth: the later valid
  // items stay even though fewer aliases than entries exist.
  write({item(src(128), 128), item(src(129), 129), item(src(130), 130), item(src(131), 131),
         item(src(132), 132)},
        {128, 130, 132});
  ASSERT_EQ(batch_open(&spec_), noErr);
  ASSERT_EQ(g_batch.count, 3);
  EXPECT_EQ(entry(0).res_id(), 128);
  EXPECT_EQ(entry(1).res_id(), 130);
  EXPECT_EQ(entry(2).res_id(), 132);
  // Two entries, 129 and 131, were dropped, yet the user gets one report for the whole batch.
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("There were errors in the batch."), std::string::npos);
  // The repaired list was written: the next open finds nothing to repair.
  reports().clear();
  reopen();
  EXPECT_EQ(g_batch.count, 3);
  EXPECT_TRUE(reports().empty());
}

// Damage that can be put right inside an entry is repaired and the item kept. Only the alias for
// its id decides whether it stays, so the first item survives with a meaningless file name.
TEST_F(BatchRepair, DamagedEntriesAreMadeSafe) {
  batch_entry long_name = item("", 128);
  std::memset(long_name.bytes, 'a', 256);   // no terminator in the name
  // Fills all 32 bytes of the setting name, so this field has no terminator either.
  std::memset(long_name.bytes + 0x100, 'b', 32);
  long_name.set_priority(0);
  batch_entry high = item(src(129), 129);
  high.set_priority(99);
  bytes_put_u32le(high.bytes + 0x128, 0xdeadbeef);  // a stored "handle"
  // A list whose size is no multiple of 372 holds as many whole entries as fit.
  write({long_name, high}, {128, 129}, 100);
  ASSERT_EQ(batch_open(&spec_), noErr);
  // The list is 2 * 372 + 100 = 844 bytes; the last 100 cannot hold an entry and are ignored.
  ASSERT_EQ(g_batch.count, 2);
  EXPECT_EQ(entry(0).file_name(), std::string(255, 'a'));
  EXPECT_EQ(entry(0).setting_name(), std::string(31, 'b'));
  // Priorities are brought into 1 to 10: the stored 0 becomes 1 and the 99 becomes 10.
  EXPECT_EQ(entry(0).priority(), 1);
  EXPECT_EQ(entry(1).priority(), 10);
  EXPECT_EQ(batch_icon(1), nullptr) << "the stored icon value is never used as a handle";
  // Repairs of this kind are silent; the error report in the test above came with dropped items.
  EXPECT_TRUE(reports().empty());
}

// Two entries share id 128 and therefore one set of records. The first keeps them, and dropping
// the second must not delete records by id as batch_remove does.
TEST_F(BatchRepair, ADuplicateIdDropsOnlyTheDuplicate) {
  write({item(src(128), 128), item(src(128), 128), item(src(129), 129)}, {128, 129});
  ASSERT_EQ(batch_open(&spec_), noErr);
  ASSERT_EQ(g_batch.count, 2);
  EXPECT_EQ(entry(0).res_id(), 128);
  EXPECT_EQ(entry(1).res_id(), 129);
  EXPECT_EQ(reports().size(), 1u);
  // The records of the kept item with that id are still there.
  FSSpec resolved{};
  EXPECT_EQ(batch_resolve_alias(0, &resolved, 0), noErr);
  EXPECT_EQ(fspath_of(resolved), src(128));
}

// Writes a list of two and then a list of one. A single list of 372 bytes shows that neither the
// old resource nor its longer size stays behind.
TEST_F(BatchTest, ListIsReplacedNotAppended) {
  add(source("a.mov"));
  add(source("b.mov"));
  ASSERT_EQ(batch_write_list(), noErr);
  batch_remove(0);
  ASSERT_EQ(batch_write_list(), noErr);
  with_closed_fork([](SInt16) {
    EXPECT_EQ(Count1Resources(kResBatchList), 1);
    EXPECT_EQ(resource_bytes(kResBatchList, kBatchListId).size(), 372u);
  });
}

// A child process is made to exit partway through writing the list, and the parent then opens what
// is on the disk. The old list must still be readable, with the old setting name.
TEST_F(BatchTest, AnInterruptedListWriteLeavesTheOldList) {
  add(source("a.mov"), "Old");
  add(source("b.mov"), "Old");
  // Closed before the fork so that the child opens the file for itself and the parent holds no
  // open state that the child's writes would make stale.
  batch_close();
  pid_t pid = fork();
  if (pid == 0) {
    // _exit ends the child without returning into the test framework. Code 1 means the batch did
    // not open and 2 that the write ran to its end; the parent fails on either.
    if (batch_open(&spec_) != noErr) _exit(1);
    batch_set_setting_name(0, "New");
    batch_remove(1);  // its records go at once; the list is written below
    // Set after the removal, so the exit comes during the list write and not while the records are
    // being removed.
    res_test_exit_before_header(true);
    batch_write_list();
    _exit(2);  // the write finished: the hook did not stop it
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 1);
  ASSERT_NE(WEXITSTATUS(status), 2);
  ASSERT_EQ(batch_open(&spec_), noErr) << "a list is still there";
  // The count may be 1 although the old list names two items: b.mov's records were removed before
  // the interruption, and an entry without its alias is dropped on opening.
  ASSERT_GE(g_batch.count, 1);
  EXPECT_EQ(entry(0).setting_name(), "Old");
}

// Opens twenty lists of random bytes and checks the rules that hold for every entry let through:
// names that fit their fields, priorities in range, unique ids and an existing source.
TEST_F(BatchTest, RandomListsOpenIntoSafeEntries) {
  // A fixed seed gives the same lists on each run, so a failure can be repeated.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 20; ++round) {
    batch_close();
    ASSERT_EQ(batch_new(&spec_), noErr);
    std::vector<SInt16> ids;
    for (int i = 0; i < 4; ++i) {
      add(source("s" + std::to_string(i)));
      ids.push_back(entry(SInt16(i)).res_id());
    }
    // A list of random bytes in which some entries carry ids that have aliases.
    size_t n = rng() % 12;
    // A random tail of 0 to 371 bytes follows the n entries: with n = 3 and a tail of 50 the list
    // is 1166 bytes long. With n = 0 it holds no whole entry.
    std::string list(n * kBatchEntrySize + rng() % kBatchEntrySize, '\0');
    for (char& c : list) c = char(rng());
    // About half the entries get a real id at offset 0x124, as purely random ids would nearly
    // always be dropped. Ids are picked from four with repeats, which also produces duplicates.
    for (size_t i = 0; i < n; ++i)
      if (rng() % 2) bytes_put_u16le(&list[i * kBatchEntrySize + 0x124], uint16_t(ids[rng() % 4]));
    {
      batch_res_scope scope;
      Handle old = Get1Resource(kResBatchList, kBatchListId);
      SetHandleSize(old, Size(list.size()));
      std::memcpy(*old, list.data(), list.size());
      // Marks the changed handle for writing; UpdateResFile would otherwise leave the old list in
      // the file.
      ChangedResource(old);
      UpdateResFile(g_batch.res_ref);
      ReleaseResource(old);
    }
    g_batch.count = 0;  // nothing of the old list is written back at close
    batch_close();
    ASSERT_EQ(batch_open(&spec_), noErr);
    std::vector<SInt16> seen;
    for (SInt16 i = 0; i < g_batch.count; ++i) {
      batch_entry e = entry(i);
      // Strictly less than the field's size, because the last byte is kept for the terminator.
      EXPECT_LT(e.file_name().size(), kBatchFileNameSize);
      EXPECT_LT(e.setting_name().size(), kBatchSettingNameSize);
      EXPECT_GE(e.priority(), 1);
      EXPECT_LE(e.priority(), 10);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), e.res_id()), 0) << "ids stay unique";
      EXPECT_NE(std::find(ids.begin(), ids.end(), e.res_id()), ids.end()) << "only items with a source";
      seen.push_back(e.res_id());
    }
  }
}

// The scripted answer stands for the user's choice in the save dialog. Afterwards the open batch
// is the copy, with its items.
TEST_F(BatchTest, SaveAsCopiesTheBatchAndOpensTheCopy) {
  add(source("a.mov"), "Web");
  std::string copy = folder_.scratch() + "/Copy Batch";
  responder_script("save", "Save batch file as:", {1, copy, {}});
  ASSERT_EQ(batch_save_as(), noErr);
  EXPECT_EQ(fspath_of(g_batch.file), copy);
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(entry(0).setting_name(), "Web");
  EXPECT_TRUE(test_env::exists(batch_path_)) << "the old batch file stays";
}

// The chosen file exists and is no batch, so its contents must give way to the batch instead of
// stopping the save.
TEST_F(BatchTest, SaveAsReplacesAnExistingFile) {
  add(source("a.mov"));
  std::string copy = source("Existing", "old contents");
  responder_script("save", "Save batch file as:", {1, copy, {}});
  ASSERT_EQ(batch_save_as(), noErr);
  EXPECT_EQ(g_batch.count, 1);
  EXPECT_EQ(fspath_of(g_batch.file), copy);
}

// The copy goes into a folder that does not exist, so it cannot be made. The error is returned,
// and the batch that was open stays open with its items.
TEST_F(BatchTest, FailedSaveAsKeepsTheBatchOpen) {
  add(source("a.mov"), "Web");
  responder_script("save", "Save batch file as:",
                   {1, folder_.scratch() + "/no such folder/Copy", {}});
  EXPECT_NE(batch_save_as(), noErr);
  EXPECT_EQ(fspath_of(g_batch.file), batch_path_);
  ASSERT_EQ(g_batch.count, 1);
  EXPECT_EQ(entry(0).setting_name(), "Web");
}

// Copying a file over itself could destroy it, so choosing the batch's own path must count as
// success with nothing changed.
TEST_F(BatchTest, SaveAsOntoItselfChangesNothing) {
  add(source("a.mov"));
  responder_script("save", "Save batch file as:", {1, batch_path_, {}});
  ASSERT_EQ(batch_save_as(), noErr);
  EXPECT_EQ(g_batch.count, 1);
  EXPECT_NE(g_batch.log_ref, 0) << "still open";
  // An answer of 0 is the user's Cancel, which gives noErr and leaves the same batch open.
  responder_script("save", "Save batch file as:", {0, "", {}});
  EXPECT_EQ(batch_save_as(), noErr) << "cancelled";
  EXPECT_EQ(fspath_of(g_batch.file), batch_path_);
}

}  // namespace

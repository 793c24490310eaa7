/*
 * Tests the Resource Manager against real fork files kept beside a small data file. Two helpers,
 * build_fork and read_fork, know the byte layout independently of the code under test, so its
 * writer and its reader can each be checked without the other. The fixture makes the data file,
 * and make adds resources that stay pending until UpdateResFile, WriteResource or CloseResFile
 * stores them. Most tests therefore close and reopen the fork before comparing. Later tests damage
 * forks, exceed the size limit or kill a child process in mid-update. ResError holds the result of
 * the latest call, so it is read right after it.
 */
#include "platform/toolbox/resources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/toolbox/files.h"
#include "platform/toolbox/fspath.h"
#include "platform/toolbox/macerrors.h"
#include "platform/toolbox/memory.h"
#include "platform/toolbox/process.h"
#include "files_test_support.h"
#include "support/test_env.h"

namespace {

// The new handle belongs to the caller until AddResource accepts it. The copy is skipped for an
// empty text, where there is nothing to move.
Handle handle_of(const std::string& bytes) {
  Handle h = NewHandle(Size(bytes.size()));
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::string bytes_of(Handle h) {
  if (!h) return "<null>";
  // The length comes from the handle and not from a terminator, as the data may contain zero
  // bytes.
  return std::string(*h, size_t(GetHandleSize(h)));
}

std::string get1(ResType type, SInt16 id) {
  Handle h = Get1Resource(type, id);
  return h ? bytes_of(h) : "<none>";
}

// A resource as the tests describe it.
struct res {
  ResType type;
  SInt16 id;
  std::string name;  // "" for none
  std::string data;
};

// An independent writer of the classic layout: data at 256, then the map; types in
// order of first appearance. The offsets of every field are known to the tests that
// corrupt them.
struct fork_image {
  std::vector<uint8_t> bytes;
  uint32_t map_off = 0, map_len = 0, type_list = 28;
  std::vector<uint32_t> ref_at;  // offset of each reference in the map
};

// Builds the data area first, because the references need its offsets. The map follows: 28 fixed
// bytes, a 2-byte type count, 8 bytes for each type, 12 for each reference, then the names. The
// header comes last, when both lengths are known. No value is range-checked, so the items must be
// small enough for the 16-bit and 24-bit fields.
fork_image build_fork(const std::vector<res>& items) {
  fork_image f;
  std::vector<uint8_t> data;
  std::vector<uint32_t> data_rel;
  for (auto& r : items) {
    // The offset points at the 4-byte length in front of the data, not at the data itself. In
    // kSample the first item takes 4 + 10 bytes, so the second starts at 14 and the third at 14 +
    // 4 + 3000 = 3018.
    data_rel.push_back(uint32_t(data.size()));
    uint8_t len[4];
    bytes_put_u32be(len, uint32_t(r.data.size()));
    data.insert(data.end(), len, len + 4);
    data.insert(data.end(), r.data.begin(), r.data.end());
  }
  std::vector<ResType> types;
  for (auto& r : items)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  // Room for the type entries is reserved now and filled in later, so that the references can
  // simply be appended. Four types give 28 + 2 + 32 = 62 bytes, and the first reference lands at
  // 62.
  std::vector<uint8_t> map(28 + 2 + 8 * types.size(), 0);
  std::vector<uint8_t> names;
  bytes_put_u16be(&map[24], 28);
  // Counts are stored less one, so four types are written as 3. An empty list would give 0xFFFF,
  // which read_fork turns back into zero.
  bytes_put_u16be(&map[28], uint16_t(types.size() - 1));
  f.ref_at.resize(items.size());
  for (size_t t = 0; t < types.size(); ++t) {
    uint16_t count = 0;
    // Reference lists are located from the start of the type list, not of the map. With four types
    // the first list is at 62 - 28 = 34.
    uint16_t list = uint16_t(map.size() - 28);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].type != types[t]) continue;
      ++count;
      // Unlike the stored list offset, this one counts from the start of the map, so a test adds
      // map_off to reach the bytes in the file.
      f.ref_at[i] = uint32_t(map.size());
      uint8_t ref[12] = {};
      bytes_put_u16be(ref, uint16_t(items[i].id));
      // 0xFFFF means that the resource has no name. Zero cannot serve for this, being the offset
      // of the first name.
      uint16_t name_off = 0xFFFF;
      if (!items[i].name.empty()) {
        name_off = uint16_t(names.size());
        names.push_back(uint8_t(items[i].name.size()));
        names.insert(names.end(), items[i].name.begin(), items[i].name.end());
      }
      bytes_put_u16be(ref + 2, name_off);
      // The data offset is 24 bits wide: its top byte goes here and the low 16 bits follow. The
      // byte before it, ref[4], holds the attributes and stays zero.
      ref[5] = uint8_t(data_rel[i] >> 16);
      bytes_put_u16be(ref + 6, uint16_t(data_rel[i]));
      map.insert(map.end(), ref, ref + 12);
    }
    // Taken after the references were appended, since an insert may move the vector's storage and
    // leave an earlier pointer dangling.
    uint8_t* te = &map[30 + 8 * t];
    bytes_put_u32be(te, types[t]);
    bytes_put_u16be(te + 4, uint16_t(count - 1));
    bytes_put_u16be(te + 6, list);
  }
  // The size is recorded before the names are appended, which makes it the offset of the name list
  // within the map.
  bytes_put_u16be(&map[26], uint16_t(map.size()));
  map.insert(map.end(), names.begin(), names.end());
  f.bytes.assign(256, 0);
  f.map_off = uint32_t(256 + data.size());
  f.map_len = uint32_t(map.size());
  bytes_put_u32be(&f.bytes[0], 256);
  bytes_put_u32be(&f.bytes[4], f.map_off);
  bytes_put_u32be(&f.bytes[8], uint32_t(data.size()));
  bytes_put_u32be(&f.bytes[12], f.map_len);
  f.bytes.insert(f.bytes.end(), data.begin(), data.end());
  f.bytes.insert(f.bytes.end(), map.begin(), map.end());
  return f;
}

// An independent reader: (type, id, name, data) of every resource, in map order.
std::vector<res> read_fork(const std::string& b) {
  // Reads go through at(), which throws past the end, so a short or damaged file fails the test
  // instead of reading stray memory.
  auto u8 = [&](size_t o) { return uint8_t(b.at(o)); };
  auto u16 = [&](size_t o) { return uint32_t(u8(o) << 8 | u8(o + 1)); };
  auto u32 = [&](size_t o) { return u16(o) << 16 | u16(o + 2); };
  uint32_t d = u32(0), m = u32(4);
  uint32_t tl = m + u16(m + 24), nl = m + u16(m + 26);
  std::vector<res> out;
  // The mask wraps a stored 0xFFFF round to zero types, the form an empty fork takes.
  uint32_t ntypes = (u16(tl) + 1) & 0xFFFF;
  for (uint32_t t = 0; t < ntypes; ++t) {
    ResType type = u32(tl + 2 + 8 * t);
    uint32_t count = u16(tl + 6 + 8 * t) + 1, refs = tl + u16(tl + 8 + 8 * t);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t r = refs + 12 * i;
      res x{type, SInt16(u16(r)), "", ""};
      if (u16(r + 2) != 0xFFFF) x.name = b.substr(nl + u16(r + 2) + 1, u8(nl + u16(r + 2)));
      // The top byte of this word is the attributes, so the mask keeps just the 24-bit offset. The
      // data starts 4 bytes later, after its length.
      uint32_t at = d + (u32(r + 4) & 0xFFFFFF);
      x.data = b.substr(at + 4, u32(at));
      out.push_back(x);
    }
  }
  return out;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  test_env::write_file(path, std::string(b.begin(), b.end()));
}

class ResourceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = env_.scratch() + "/clip.mov";
    test_env::write_file(data_, "data fork");
    spec_ = spec_of(data_);
  }
  // Runs before env_ is destroyed, so the forks are closed while the fixture's folder is still in
  // use. CurResFile answers -1 once no file is open, which ends the loop.
  void TearDown() override {
    // Leave no file open for the next test.
    while (CurResFile() != -1) CloseResFile(CurResFile());
    res_test_exit_before_header(false);
  }

  // Makes the file's fork with the given resources through the Resource Manager.
  SInt16 make(const std::vector<res>& items) {
    FSpCreateResFile(&spec_, FOUR_CC("TVOD"), FOUR_CC("MooV"), smSystemScript);
    EXPECT_EQ(ResError(), noErr);
    SInt16 ref = FSpOpenResFile(&spec_, fsRdWrPerm);
    EXPECT_GT(ref, 0);
    for (auto& r : items) {
      AddResource(handle_of(r.data), r.type, r.id, pstr(r.name));
      EXPECT_EQ(ResError(), noErr);
    }
    // The file is returned open and current, with its additions not yet flushed. A test that looks
    // at the fork on disk has to update or close it first.
    return ref;
  }

  // The path of the companion file that holds the resources. Inside the fixture this name hides
  // the system call fork(), which is why interrupted_update is a free function.
  std::string fork() const { return fspath_companion(data_); }

  test_env::ProgramFolder env_;
  std::string data_;
  FSSpec spec_;
};

// The entries cover a type that appears twice with another in between, a negative id, a type with
// a non-ASCII byte, missing names and empty data. Texts with a zero byte are given an explicit
// length, since otherwise they would end at that byte.
const std::vector<res> kSample = {
    {FOUR_CC("STR#"), 128, "Messages", std::string("\x02\x00\x03one\x03two", 10)},
    {FOUR_CC("PICT"), 200, "", std::string(3000, '\x7f')},
    {FOUR_CC("STR#"), 129, "", "x"},
    {FOUR_CC("B\xA8Ki"), -4000, "A long setting name with spaces", std::string("\x01\x02\x00\xff", 4)},
    {FOUR_CC("empt"), 1, "empty", ""},
};

TEST_F(ResourceManager, RoundTripThroughCloseAndReopen) {
  SInt16 ref = make(kSample);
  CloseResFile(ref);
  ASSERT_EQ(ResError(), noErr);

  // What another reader of the layout sees.
  std::vector<res> seen = read_fork(test_env::read_file(fork()));
  ASSERT_EQ(seen.size(), kSample.size());
  for (auto& want : kSample) {
    // Resources are looked up by type and id because the writer may group them in another order
    // than they were added.
    auto it = std::find_if(seen.begin(), seen.end(),
                           [&](const res& r) { return r.type == want.type && r.id == want.id; });
    ASSERT_NE(it, seen.end()) << want.id;
    EXPECT_EQ(it->name, want.name);
    EXPECT_EQ(it->data, want.data) << "bytes are stored exactly as given";
  }

  ref = FSpOpenResFile(&spec_, fsRdPerm);
  ASSERT_GT(ref, 0);
  EXPECT_EQ(Count1Types(), 4);
  EXPECT_EQ(Count1Resources(FOUR_CC("STR#")), 2);
  ResType t = 0;
  Get1IndType(&t, 1);
  EXPECT_EQ(t, FOUR_CC("STR#"));
  // There are four types, so index 5 is one past the end. The type must be cleared as well as the
  // error set.
  Get1IndType(&t, 5);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(t, 0u);
  for (auto& want : kSample) EXPECT_EQ(get1(want.type, want.id), want.data);

  Handle h = Get1NamedResource(FOUR_CC("B\xA8Ki"), pstr("a LONG setting name with spaces"));
  ASSERT_NE(h, nullptr) << "names match without regard to case";
  EXPECT_EQ(Get1Resource(FOUR_CC("B\xA8Ki"), -4000), h) << "one handle per resource";
  SInt16 id;
  ResType type;
  Str255 name;
  GetResInfo(h, &id, &type, name);
  EXPECT_EQ(id, -4000);
  EXPECT_EQ(type, FOUR_CC("B\xA8Ki"));
  EXPECT_EQ(std::string((char*)name + 1, name[0]), kSample[3].name);
  EXPECT_EQ(HomeResFile(h), ref);
  EXPECT_EQ(GetResourceSizeOnDisk(h), 4);

  Handle second = Get1IndResource(FOUR_CC("STR#"), 2);
  GetResInfo(second, &id, nullptr, nullptr);
  EXPECT_EQ(id, 129);
  // Ids 128 and 129 are taken for this type, which makes 130 the first free one from 128 up.
  EXPECT_EQ(Unique1ID(FOUR_CC("STR#")), 130);
}

// The round trip above checks the writer with read_fork. Here the reader gets a fork from
// build_fork, so a layout mistake shared by the manager's two halves would still show.
TEST_F(ResourceManager, ReadsForksWrittenByOtherWriters) {
  write_bytes(fork(), build_fork(kSample).bytes);
  SInt16 ref = FSpOpenResFile(&spec_, fsRdPerm);
  ASSERT_GT(ref, 0) << ResError();
  for (auto& want : kSample) EXPECT_EQ(get1(want.type, want.id), want.data);
  Handle h = Get1NamedResource(FOUR_CC("STR#"), pstr("Messages"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(bytes_of(h), kSample[0].data);
}

TEST_F(ResourceManager, ChangesRemovalsAndRenamesPersist) {
  SInt16 ref = make(kSample);
  // Stores the sample first, so that the edits below change a fork already on disk instead of
  // additions still in memory.
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);

  Handle pict = Get1Resource(FOUR_CC("PICT"), 200);
  // Shrinks the picture from 3000 bytes to 5. ChangedResource has to come before WriteResource,
  // which would otherwise have no change to store.
  SetHandleSize(pict, 5);
  std::memcpy(*pict, "hello", 5);
  ChangedResource(pict);
  WriteResource(pict);
  ASSERT_EQ(ResError(), noErr);

  Handle gone = Get1Resource(FOUR_CC("STR#"), 129);
  RemoveResource(gone);
  EXPECT_EQ(ResError(), noErr);
  // Once removed, the handle is no longer a resource and belongs to the caller, who must dispose
  // it.
  DisposeHandle(gone);

  Handle str = Get1Resource(FOUR_CC("STR#"), 128);
  SetResInfo(str, 300, pstr("Renamed"));
  EXPECT_EQ(ResError(), noErr);
  CloseResFile(ref);
  ASSERT_EQ(ResError(), noErr);

  ref = FSpOpenResFile(&spec_, fsRdPerm);
  ASSERT_GT(ref, 0);
  EXPECT_EQ(get1(FOUR_CC("PICT"), 200), "hello");
  EXPECT_EQ(get1(FOUR_CC("STR#"), 129), "<none>");
  EXPECT_EQ(get1(FOUR_CC("STR#"), 128), "<none>");
  // The new name is asked for in another case, and the data must have followed it from id 128 to
  // id 300.
  EXPECT_EQ(bytes_of(Get1NamedResource(FOUR_CC("STR#"), pstr("renamed"))), kSample[0].data);
  EXPECT_EQ(Count1Resources(FOUR_CC("STR#")), 1);
}

TEST_F(ResourceManager, AddWriteDetachLeavesTheHandleWithTheCaller) {
  SInt16 ref = make({});
  Handle h = handle_of("preferences");
  AddResource(h, FOUR_CC("Pref"), 128, pstr("Prefs"));
  WriteResource(h);
  // Detaching after the write keeps both sides: the file has its copy and h stays valid for the
  // caller, even after the file is closed.
  DetachResource(h);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(HomeResFile(h), -1) << "no longer a resource";
  EXPECT_EQ(bytes_of(h), "preferences");

  // A changed resource detached before any write is still written.
  Handle late = handle_of("late");
  AddResource(late, FOUR_CC("Pref"), 129, nullptr);
  DetachResource(late);
  // The edit comes after the detach and before the close. Finding "late" in the file, not "LATE",
  // shows that the bytes to write were captured when the handle was detached.
  std::memcpy(*late, "LATE", 4);  // the caller's handle is its own now
  CloseResFile(ref);
  DisposeHandle(h);
  DisposeHandle(late);

  ref = FSpOpenResFile(&spec_, fsRdPerm);
  EXPECT_EQ(get1(FOUR_CC("Pref"), 128), "preferences");
  EXPECT_EQ(get1(FOUR_CC("Pref"), 129), "late");
}

TEST_F(ResourceManager, UnloadedResourcesKeepTheirDataWhenMarkedChanged) {
  SInt16 ref = make({{FOUR_CC("Pref"), 128, "", "payload"}, {FOUR_CC("Pref"), 129, "", "second"}});
  CloseResFile(ref);
  ref = FSpOpenResFile(&spec_, fsRdWrPerm);
  // With loading off, a lookup still gives a handle, but an empty one. The setting is not tied to
  // one file, so it is switched back on right after the lookups.
  SetResLoad(false);
  Handle h = Get1Resource(FOUR_CC("Pref"), 128);
  Handle other = Get1Resource(FOUR_CC("Pref"), 129);
  SetResLoad(true);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetHandleSize(h), 0) << "nothing read with loading off";
  // The size comes from the fork, 7 bytes for "payload", while the handle itself still holds none.
  EXPECT_EQ(GetMaxResourceSize(h), 7);
  // Both handles are marked as changed while empty. Writing them as they stand would replace the
  // stored data with nothing, so the close must keep the old bytes.
  SetResAttrs(h, resChanged | resPurgeable);
  ChangedResource(other);
  CloseResFile(ref);

  ref = FSpOpenResFile(&spec_, fsRdPerm);
  Handle back = Get1Resource(FOUR_CC("Pref"), 128);
  EXPECT_EQ(bytes_of(back), "payload");
  // Purgeable is stored with the resource, whereas the changed bit describes pending work and must
  // not come back from the file.
  EXPECT_EQ(GetResAttrs(back), resPurgeable);
  EXPECT_EQ(get1(FOUR_CC("Pref"), 129), "second");
  SetResLoad(false);
  CloseResFile(ref);
  ref = FSpOpenResFile(&spec_, fsRdPerm);
  Handle lazy = Get1Resource(FOUR_CC("Pref"), 129);
  SetResLoad(true);
  LoadResource(lazy);
  EXPECT_EQ(bytes_of(lazy), "second");
}

TEST_F(ResourceManager, RefusesWhatWouldLoseOrDuplicate) {
  SInt16 ref = make({{FOUR_CC("Pref"), 128, "", "one"}});
  Handle dup = handle_of("two");
  // A refused addition leaves the handle with the caller, so dup is disposed further down.
  AddResource(dup, FOUR_CC("Pref"), 128, nullptr);
  EXPECT_EQ(ResError(), addResFailed) << "no second resource of the same type and id";
  Handle same = Get1Resource(FOUR_CC("Pref"), 128);
  AddResource(same, FOUR_CC("Pref"), 5, nullptr);
  EXPECT_EQ(ResError(), addResFailed) << "a handle is one resource";
  AddResource(nullptr, FOUR_CC("Pref"), 6, nullptr);
  EXPECT_EQ(ResError(), addResFailed);

  Handle fresh = handle_of("unwritten");
  AddResource(fresh, FOUR_CC("Pref"), 7, nullptr);
  // The addition is not on disk yet, so the release is refused and the handle stays attached to
  // its file.
  ReleaseResource(fresh);
  EXPECT_EQ(ResError(), resAttrErr) << "releasing would lose unwritten data";
  EXPECT_EQ(HomeResFile(fresh), ref);

  EXPECT_EQ(Get1Resource(FOUR_CC("none"), 1), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  Handle stranger = handle_of("x");
  GetResInfo(stranger, nullptr, nullptr, nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  RemoveResource(stranger);
  EXPECT_EQ(ResError(), resNotFound);
  DisposeHandle(stranger);
  DisposeHandle(dup);
  // An unknown reference number must not disturb the current file.
  UseResFile(ref + 77);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(CurResFile(), ref);
  CloseResFile(ref);

  ref = FSpOpenResFile(&spec_, fsRdPerm);
  ASSERT_GT(ref, 0);
  Handle ro = handle_of("ro");
  AddResource(ro, FOUR_CC("Pref"), 9, nullptr);
  EXPECT_EQ(ResError(), addResFailed) << "a file opened for reading takes no additions";
  DisposeHandle(ro);
  Handle one = Get1Resource(FOUR_CC("Pref"), 128);
  RemoveResource(one);
  EXPECT_EQ(ResError(), rmvResFailed);
}

TEST_F(ResourceManager, OpenErrors) {
  // A file without a fork, a missing file, and a missing folder.
  EXPECT_EQ(FSpOpenResFile(&spec_, fsRdPerm), -1);
  // An existing file without resources gives eofErr, which lets a caller tell it from a missing
  // file and its fnfErr.
  EXPECT_EQ(ResError(), eofErr);
  FSSpec missing = spec_of(env_.scratch() + "/nothing.mov");
  EXPECT_EQ(FSpOpenResFile(&missing, fsRdPerm), -1);
  EXPECT_EQ(ResError(), fnfErr);

  SInt16 ref = make({});
  CloseResFile(ref);
  FSpCreateResFile(&spec_, 0, 0, smSystemScript);
  EXPECT_EQ(ResError(), dupFNErr) << "an existing fork is kept";
  EXPECT_GT(FSpOpenResFile(&spec_, fsRdPerm), 0);
}

TEST_F(ResourceManager, OpeningTwiceAnswersTheSameFile) {
  SInt16 ref = make({{FOUR_CC("Pref"), 1, "", "a"}});
  FSSpec other = spec_of(data_);
  // With parID cleared, this spec need not match spec_ field by field. The second open must still
  // recognise the same file.
  other.parID = 0;
  EXPECT_EQ(FSpOpenResFile(&other, fsRdWrPerm), ref);
  EXPECT_EQ(get1(FOUR_CC("Pref"), 1), "a") << "unwritten additions are visible";
}

TEST_F(ResourceManager, SearchChainGoesFromTheCurrentFileToOlderOnes) {
  std::string older_path = env_.scratch() + "/older";
  test_env::write_file(older_path, "");
  FSSpec older = spec_of(older_path);
  FSpCreateResFile(&older, 0, 0, smSystemScript);
  SInt16 a = FSpOpenResFile(&older, fsRdWrPerm);
  AddResource(handle_of("old-only"), FOUR_CC("TEXT"), 1, pstr("shared"));
  AddResource(handle_of("old-both"), FOUR_CC("TEXT"), 2, nullptr);
  // Opened after a, so b becomes the current file and the chain runs from b to a. Id 2 exists in
  // both files, to show which copy wins.
  SInt16 b = make({{FOUR_CC("TEXT"), 2, "", "new-both"}, {FOUR_CC("TEXT"), 3, "", "new-only"}});
  ASSERT_NE(a, b);
  EXPECT_EQ(CurResFile(), b);

  EXPECT_EQ(bytes_of(GetResource(FOUR_CC("TEXT"), 1)), "old-only");
  EXPECT_EQ(bytes_of(GetResource(FOUR_CC("TEXT"), 2)), "new-both") << "the newest file first";
  EXPECT_EQ(bytes_of(GetNamedResource(FOUR_CC("TEXT"), pstr("SHARED"))), "old-only");
  EXPECT_EQ(Get1Resource(FOUR_CC("TEXT"), 1), nullptr);
  // The chain-wide count includes both copies of id 2, two resources from each file, while
  // Count1Resources looks at b alone.
  EXPECT_EQ(CountResources(FOUR_CC("TEXT")), 4);
  EXPECT_EQ(Count1Resources(FOUR_CC("TEXT")), 2);
  // Ids 1 to 3 are in use here, yet the search for a free id starts at 128.
  EXPECT_EQ(UniqueID(FOUR_CC("TEXT")), 128);

  UseResFile(a);
  EXPECT_EQ(GetResource(FOUR_CC("TEXT"), 3), nullptr) << "newer files are not searched";
  EXPECT_EQ(bytes_of(GetResource(FOUR_CC("TEXT"), 2)), "old-both");

  UseResFile(b);
  CloseResFile(b);
  EXPECT_EQ(CurResFile(), a) << "closing the current file makes the one before it current";
}

TEST_F(ResourceManager, TypeAndCreatorLiveInTheForkHeader) {
  SInt16 ref = make({});
  CloseResFile(ref);
  std::string b = test_env::read_file(fork());
  ASSERT_GE(b.size(), 24u);
  // The type sits right after the 16 bytes of offsets and lengths, and the creator after it.
  // FSpCreateResFile takes them the other way round, creator first.
  EXPECT_EQ(bytes_get_u32be(b.data() + 16), FOUR_CC("MooV"));
  EXPECT_EQ(bytes_get_u32be(b.data() + 20), FOUR_CC("TVOD"));

  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&spec_, &info), noErr);
  info.fdType = FOUR_CC("Pref");
  ASSERT_EQ(FSpSetFInfo(&spec_, &info), noErr);
  // Updates keep the header area.
  ref = FSpOpenResFile(&spec_, fsRdWrPerm);
  // Adding a resource makes the close rewrite the fork, which must carry over the type just set.
  AddResource(handle_of("x"), FOUR_CC("Pref"), 1, nullptr);
  CloseResFile(ref);
  b = test_env::read_file(fork());
  EXPECT_EQ(bytes_get_u32be(b.data() + 16), FOUR_CC("Pref"));
}

struct corruption {
  const char* what;
  std::function<void(fork_image&)> apply;
};

// Overwrites a big-endian field at an offset from the start of the file. Fields of the map need
// map_off added.
void put32(fork_image& f, size_t at, uint32_t v) { bytes_put_u32be(&f.bytes[at], v); }
void put16(fork_image& f, size_t at, uint16_t v) { bytes_put_u16be(&f.bytes[at], v); }

TEST_F(ResourceManager, RefusesForksThatRunPastTheirBounds) {
  const std::vector<res> items = {{FOUR_CC("TEXT"), 1, "name", "hello"}, {FOUR_CC("PICT"), 2, "", "pic"}};
  // With these items the data takes 9 + 7 = 16 bytes, so the map starts at 272 and is 75 bytes
  // long. Within it, 30 is the first type entry, with its count at + 4 and its list offset at + 6,
  // and ref_at[0] is 46. File offset 256 is the first resource's length. Some values aim at sums
  // that wrap in 32 bits: 0xFFFFFFFF + 4 gives 3, and 0xFFFFFFF0 plus the data length of 16 gives
  // 0.
  const corruption cases[] = {
      {"map offset past the end", [](fork_image& f) { put32(f, 4, uint32_t(f.bytes.size())); }},
      {"map length past the end", [](fork_image& f) { put32(f, 12, f.map_len + 1); }},
      {"data length past the end", [](fork_image& f) { put32(f, 8, 0x7FFFFFF0); }},
      {"data offset past the end", [](fork_image& f) { put32(f, 0, 0xFFFFFFF0); }},
      {"map inside the data", [](fork_image& f) { put32(f, 4, 256); }},
      {"map too short for its header", [](fork_image& f) { put32(f, 12, 20); }},
      {"truncated header", [](fork_image& f) { f.bytes.resize(10); }},
      {"truncated map", [](fork_image& f) { f.bytes.resize(f.bytes.size() - 3); }},
      {"type list past the map", [](fork_image& f) { put16(f, f.map_off + 24, uint16_t(f.map_len)); }},
      {"name list past the map", [](fork_image& f) { put16(f, f.map_off + 26, uint16_t(f.map_len + 9)); }},
      {"more types than the map holds", [](fork_image& f) { put16(f, f.map_off + 28, 0x00FF); }},
      {"more references than the map holds", [](fork_image& f) { put16(f, f.map_off + 30 + 4, 0x0100); }},
      {"reference list past the map", [](fork_image& f) { put16(f, f.map_off + 30 + 6, 0xFFF0); }},
      {"name past the map", [](fork_image& f) { put16(f, f.map_off + f.ref_at[0] + 2, 0x0400); }},
      {"data offset past the data",
       [](fork_image& f) { put16(f, f.map_off + f.ref_at[0] + 6, 0x7000); }},
      {"data length past the data", [](fork_image& f) { put32(f, 256, 0x00FFFFFF); }},
      {"data length overflowing", [](fork_image& f) { put32(f, 256, 0xFFFFFFFF); }},
  };
  for (const corruption& c : cases) {
    // Each case starts from a new image, so damage does not add up from one case to the next.
    fork_image f = build_fork(items);
    c.apply(f);
    write_bytes(fork(), f.bytes);
    EXPECT_EQ(FSpOpenResFile(&spec_, fsRdWrPerm), -1) << c.what;
    EXPECT_EQ(ResError(), mapReadErr) << c.what;
  }

  // The untouched image opens, so the cases above fail for their corruption alone.
  write_bytes(fork(), build_fork(items).bytes);
  SInt16 ref = FSpOpenResFile(&spec_, fsRdPerm);
  EXPECT_GT(ref, 0);
  CloseResFile(ref);

  // A fork over 16 MiB is refused before it is read.
  ASSERT_EQ(truncate(fork().c_str(), kResForkMaxSize + 1), 0);
  // Lengthening the file left its header and map intact, so the size alone is the reason for this
  // refusal.
  EXPECT_EQ(FSpOpenResFile(&spec_, fsRdPerm), -1);
  EXPECT_EQ(ResError(), mapReadErr);
}

// Damage anywhere in the header or map is either refused or read within bounds.
TEST_F(ResourceManager, RandomDamageIsRefusedOrReadWithinBounds) {
  const fork_image good = build_fork(kSample);
  // A fixed seed makes the damage the same on each run, so a failure can be repeated from the
  // round number in its message.
  uint32_t seed = 12345;
  // Steps a linear congruential generator and drops the low 8 bits, which repeat with short
  // periods and would make the remainders below poorly spread.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  int refused = 0, opened = 0;
  for (int round = 0; round < 400; ++round) {
    fork_image f = good;
    for (int k = 0; k < 3; ++k) {
      // Mostly the header and the map, where the offsets are.
      size_t at = (next() % 4 == 0) ? next() % 16 : f.map_off + next() % f.map_len;
      f.bytes[at] = uint8_t(next());
    }
    write_bytes(fork(), f.bytes);
    SInt16 ref = FSpOpenResFile(&spec_, fsRdPerm);
    if (ref == -1) {
      EXPECT_EQ(ResError(), mapReadErr) << round;
      ++refused;
      continue;
    }
    ++opened;
    for (SInt16 t = 1; t <= Count1Types(); ++t) {
      ResType type;
      Get1IndType(&type, t);
      for (SInt16 i = 1; i <= Count1Resources(type); ++i) {
        Handle h = Get1IndResource(type, i);
        // A fork that was accepted must be able to deliver each resource it lists, so a null
        // handle here means a bad reference passed the checks at open.
        ASSERT_NE(h, nullptr) << round;
        EXPECT_LE(GetHandleSize(h), long(f.bytes.size()));
      }
    }
    CloseResFile(ref);
  }
  // Both outcomes have to occur. If one were missing, half of the checks above would not have run.
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

TEST_F(ResourceManager, AForkOver16MiBIsNotWritten) {
  SInt16 ref = make({{FOUR_CC("TEXT"), 1, "", "keep"}});
  UpdateResFile(ref);
  long before = long(test_env::read_file(fork()).size());
  // The data alone is as large as the limit, so its length field, the header and the map push the
  // fork over it.
  Handle big = NewHandleClear(kResForkMaxSize);
  ASSERT_NE(big, nullptr);
  AddResource(big, FOUR_CC("BIG "), 1, nullptr);
  UpdateResFile(ref);
  EXPECT_EQ(ResError(), dskFulErr);
  EXPECT_EQ(long(test_env::read_file(fork()).size()), before);
  // Removed before the close, which would otherwise try to write the oversized resource again. The
  // small one must then still be readable.
  RemoveResource(big);
  DisposeHandle(big);
  CloseResFile(ref);
  ref = FSpOpenResFile(&spec_, fsRdPerm);
  EXPECT_EQ(get1(FOUR_CC("TEXT"), 1), "keep");
}

TEST_F(ResourceManager, DeadSpaceIsCompactedAway) {
  SInt16 ref = make({{FOUR_CC("TEXT"), 1, "", "x"}});
  std::string payload(4000, 'p');
  for (int i = 0; i < 300; ++i) {
    Handle h = Get1Resource(FOUR_CC("TEXT"), 1);
    // The first letter changes in each round, so a stale copy can be told from the last one
    // written. The last round, 299, leaves 'n', as 299 % 26 is 13.
    payload[0] = char('a' + i % 26);
    SetHandleSize(h, Size(payload.size()));
    std::memcpy(*h, payload.data(), payload.size());
    ChangedResource(h);
    WriteResource(h);
    ASSERT_EQ(ResError(), noErr);
  }
  struct stat st;
  ASSERT_EQ(stat(fork().c_str(), &st), 0);
  // 300 appended copies would take 1.2 MB.
  EXPECT_LT(st.st_size, 200 * 1024);
  CloseResFile(ref);
  ref = FSpOpenResFile(&spec_, fsRdPerm);
  EXPECT_EQ(get1(FOUR_CC("TEXT"), 1), payload);
  std::vector<files_entry> entries;
  ASSERT_EQ(files_list_folder(env_.scratch(), &entries, true), noErr);
  for (auto& e : entries) EXPECT_EQ(e.name.find(".#res-"), std::string::npos) << "temporary left behind";
}

// A child process updates the fork and dies where the header would be rewritten.
int interrupted_update(const FSSpec& spec, const std::function<void()>& change) {
  pid_t pid = fork();
  // The child leaves through _exit, so it runs none of the parent's gtest or exit handlers. Status
  // 1 means that the fork did not open and 2 that the update ran to its end. A child killed by a
  // signal gives -1 in the parent.
  if (pid == 0) {
    SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    if (ref < 0) _exit(1);
    change();
    res_test_exit_before_header(true);
    UpdateResFile(ref);
    _exit(2);  // the update finished: the hook did not stop it
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ResourceManager, AnInterruptedUpdateLeavesTheOldForkReadable) {
  // Removing 200 KiB leaves most of the fork dead, which is what should lead the second step to
  // compact instead of append.
  const std::string big(200 * 1024, 'B');
  struct step {
    const char* what;
    std::function<void()> change;
  };
  const step steps[] = {
      {"appending a change",
       [] {
         Handle h = Get1Resource(FOUR_CC("TEXT"), 1);
         SetHandleSize(h, 3);
         std::memcpy(*h, "new", 3);
         ChangedResource(h);
         AddResource(handle_of("added"), FOUR_CC("TEXT"), 5, nullptr);
       }},
      {"compacting after a removal",
       [] { RemoveResource(Get1Resource(FOUR_CC("BIG "), 1)); }},
  };
  for (const step& s : steps) {
    SInt16 ref = make({{FOUR_CC("TEXT"), 1, "", "old"}, {FOUR_CC("BIG "), 1, "", big}});
    // Closed before the child is started, so the child opens the fork from disk and the parent
    // holds no copy of its own.
    CloseResFile(ref);
    std::string before = test_env::read_file(fork());

    // 77 is the status expected when the child stops at the hook. The 1, 2 and -1 of
    // interrupted_update are therefore failures here.
    EXPECT_EQ(interrupted_update(spec_, s.change), 77) << s.what;
    std::string after = test_env::read_file(fork());
    // The file may have grown, but the first 16 bytes locate the data and the map. While they are
    // unchanged, a reader still finds the old map, and so the old resources.
    EXPECT_EQ(after.substr(0, 16), before.substr(0, 16)) << s.what;

    ref = FSpOpenResFile(&spec_, fsRdWrPerm);
    ASSERT_GT(ref, 0) << s.what;
    EXPECT_EQ(get1(FOUR_CC("TEXT"), 1), "old") << s.what;
    EXPECT_EQ(get1(FOUR_CC("BIG "), 1), big) << s.what;
    EXPECT_EQ(get1(FOUR_CC("TEXT"), 5), "<none>") << s.what;

    // The fork takes further updates after the dead bytes.
    AddResource(handle_of("later"), FOUR_CC("TEXT"), 6, nullptr);
    CloseResFile(ref);
    ref = FSpOpenResFile(&spec_, fsRdPerm);
    EXPECT_EQ(get1(FOUR_CC("TEXT"), 6), "later") << s.what;
    CloseResFile(ref);
    // The next step calls make again, which expects no error, and FSpCreateResFile answers
    // dupFNErr where a fork exists. The file is therefore deleted and written anew.
    FSpDelete(&spec_);
    test_env::write_file(data_, "data fork");
  }
}

TEST_F(ResourceManager, TheProgramModuleOpensTheInstalledResourceFile) {
  std::string installed = platform_app_resource_path();
  bool made = !test_env::exists(installed);
  if (made) write_bytes(installed, build_fork({{FOUR_CC("STR "), 128, "", "installed"}}).bytes);
  std::vector<res> want = read_fork(test_env::read_file(installed));
  // The checks below use want[0], so the list must have an entry.
  ASSERT_FALSE(want.empty());

  FSSpec module{};
  ASSERT_TRUE(fspath_set(&module, platform_module_path()));
  ASSERT_FALSE(test_env::exists(platform_module_path())) << "no file needed in the program folder";
  SInt16 ref = FSpOpenResFile(&module, fsRdPerm);
  // The spec names a module that does not exist in the program folder, so this open has to fall
  // back on the installed resources. The data comparison confirms which file was opened.
  EXPECT_GT(ref, 0) << ResError();
  EXPECT_EQ(get1(want[0].type, want[0].id), want[0].data);
  CloseResFile(ref);
  if (made) unlink(installed.c_str());
}

}  // namespace

// Output file naming: composed names by kind, numbering, cutting to length, dots,
// the choice of the output for single items and batches, and the final rename.
#include <gtest/gtest.h>

#include <string>

#include "batch_engine_state.h"
#include "batch_fixture.h"
#include "engine/batch_log.h"
#include "engine/media.h"
#include "engine/media_out_name.h"
#include "settings/panel_list.h"
#include "settings/setting_record.h"
#include "settings/settings_store.h"
#include "shell/alert.h"
#include "shell/prefs.h"
#include "shell/util/pstr.h"

namespace {

// A Pascal string holds its length in byte 0 and its text from byte 1, with no terminator to rely
// on, so the length is passed to the constructor explicitly.
std::string text_of(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Fixture for the naming tests. The naming calls take most of their input from globals (media
// record, current setting, preferences, batch, engine flags), so a test sets these up first and
// then looks at the name or file spec that comes back.
class Naming : public BatchTest {
 protected:
  // These globals outlive a test, so each one is put back to a known state here. The append
  // preference starts off and the setting is called "Untitled"; a test that wants the setting's
  // name in a file name has to ask for it through setting().
  void SetUp() override {
    BatchTest::SetUp();
    g_test_engine = batch_test_engine{};
    panel_list_register_all();
    set_curr_deflt();
    g_media = media_record{};
    g_prefs.append_setting_name = 0;
    settings_copy_curr_name("Untitled");
  }
  void TearDown() override {
    g_test_engine = batch_test_engine{};
    g_prefs.append_setting_name = 0;
    BatchTest::TearDown();
  }
  // format, the setting's extension, panel (1,5), the preference, the setting's name
  void setting(uint8_t format, const char* ext, bool panel, bool append, const char* name) {
    // The format goes into both the current and the processing setting, while the extension and
    // the name are given to the current one only.
    g_curr_setting.set_output_format(format);
    g_proc_setting.set_output_format(format);
    g_curr_setting.set_file_extension(ext);
    setting_set_enabled(1, 5, panel ? 1 : 0);
    g_prefs.append_setting_name = append ? 1 : 0;
    settings_copy_curr_name(name);
  }
  // A run of several outputs: two items, engine busy.
  void several_outputs() {
    // Final names depend on this state. With the same setting and preference, a several-output run
    // gives "interview_Web.mov", while a single output keeps its plain base name. Call it before
    // composing.
    add(source("one.mov"));
    add(source("two.mov"));
    g_test_engine.multi = 1;
  }
  // The base name travels through g_media.out_name, not as an argument, so each call overwrites
  // what the last one left there. The result keeps the folder of out_name, which is why the
  // expected values start with "/D/".
  std::string compose(const std::string& out_name, SInt16 kind, SInt16 number) {
    pstr_set(g_media.out_name, out_name.c_str());
    Str255 name;
    media_out_compose_name(name, kind, number);
    return text_of(name);
  }
};

TEST_F(Naming, KindsInABatch) {
  several_outputs();
  setting(1, ".mov", true, true, "Web");
  const std::string d = "/D/";
  struct Case {
    SInt16 kind, number;
    const char* want;
  };
  // The extension is dropped from "interview.Web.mov" first. Offered, final and link names then
  // join base and setting with '_' and add an extension; the work, suspended, unflattened and
  // stopped names keep the '.' and add a marker with no extension. Number 0 adds nothing, others
  // get at least two digits (7 gives "07"), and the unknown kind 42 yields the bare
  // "interview.Web".
  const Case cases[] = {
      {kOutOffered, 0, "interview_Web.mov"},
      {kOutWork, 0, "interview.Web_Work"},
      {kOutSuspended, 0, "interview.Web_Susp"},
      {kOutUnflattened, 0, "interview.Web_Unflattened"},
      {kOutFinal, 0, "interview_Web.mov"},
      {kOutFinal, 1, "interview_Web01.mov"},
      {kOutFinal, 7, "interview_Web07.mov"},
      {kOutFinal, 12, "interview_Web12.mov"},
      {kOutWebPage, 0, "interview_Web.html"},
      {kOutRtsp, 0, "interview_Web.rtsp"},
      {kOutRam, 0, "interview_Web.ram"},
      {kOutAsx, 0, "interview_Web.asx"},
      {kOutStopped, 0, "interview.Web_Stop"},
      {42, 0, "interview.Web"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(compose(d + "interview.Web.mov", c.kind, c.number), d + c.want)
        << "kind " << c.kind << " number " << c.number;
  // Work names in turn compose back to the same final name.
  EXPECT_EQ(compose(d + "interview.Web_Work.mov", kOutFinal, 0), d + "interview_Web.mov");
}

TEST_F(Naming, FinalNameOfASingleOutputIsTheBaseName) {
  // The preference is on and the setting is named, yet "Web" must stay out of the name, because no
  // several-output run is set up here. A number still goes between base and extension.
  setting(1, ".mov", true, true, "Web");
  EXPECT_EQ(compose("/D/clip.mov", kOutFinal, 0), "/D/clip.mov");
  EXPECT_EQ(compose("/D/clip.mov", kOutFinal, 1), "/D/clip01.mov");
}

TEST_F(Naming, WindowsMediaDots) {
  several_outputs();
  setting(8, ".asf", true, false, "Web");
  // The last four characters of "my.movie" are "ovie", so no extension is recognised and the whole
  // name is the base. Its dot becomes '_', and in the final name so does the dot of ".asf"; the
  // .asx and .html names below keep theirs.
  EXPECT_EQ(compose("/D/my.movie", kOutFinal, 0), "/D/my_movie_asf");
  EXPECT_EQ(compose("/D/my.movie", kOutAsx, 0), "/D/my_movie.asx");
  EXPECT_EQ(compose("/D/my.movie", kOutWebPage, 0), "/D/my_movie.html");
  // A '.' among the last four characters ends the base.
  EXPECT_EQ(compose("/D/movie.ab", kOutAsx, 0), "/D/movie.asx");
}

TEST_F(Naming, LongNamesAreCutToThirtyOneCharacters) {
  several_outputs();
  setting(1, ".mov", true, true, "Web");
  std::string forty(40, 'a');
  // 22 letters plus the nine characters of ".Web_Work" make 31. The base gives way first; the
  // short setting name stays whole.
  EXPECT_EQ(compose("/D/" + forty + ".mov", kOutWork, 0), "/D/" + std::string(22, 'a') + ".Web_Work");
  // The setting text is cut only once it is at least as long as the file name.
  settings_copy_curr_name(std::string(20, 'S'));
  // With a setting name of 20 characters both parts shrink: 13 letters, the dot, 12 of the
  // setting's name and the five of "_Work" again make 31.
  EXPECT_EQ(compose("/D/" + forty + ".mov", kOutWork, 0),
            "/D/" + std::string(13, 'a') + "." + std::string(12, 'S') + "_Work");
  // Multi-byte characters are never split.
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xC3\xA9";  // e-acute, two bytes each
  g_prefs.append_setting_name = 0;
  std::string got = compose("/D/" + wide + ".mov", kOutWork, 0);
  // The length is counted in bytes. With the preference off only base and marker remain: 26 bytes,
  // which are 13 two-byte characters, plus five for "_Work" make 31.
  EXPECT_EQ(got, "/D/" + wide.substr(0, 26) + "_Work");
}

TEST_F(Naming, EmptyParts) {
  several_outputs();
  setting(1, "", false, false, "Web");
  // With no extension, no enabled panel and no appended setting name, the base must pass through
  // unchanged.
  EXPECT_EQ(compose("/D/clip", kOutFinal, 0), "/D/clip");
  // A very long extension with nothing left to cut cannot loop for ever.
  setting(1, std::string(31, 'x').c_str(), true, false, "Web");
  // The base is empty, so there is nothing to shorten, and "03" with 31 letters comes to 33
  // characters. The cutting has to stop and return the overlong name. The extension is used as
  // given, without a dot being added.
  EXPECT_EQ(compose("/D/", kOutFinal, 3), "/D/03" + std::string(31, 'x'));
}

TEST_F(Naming, SettingNamesStayOneComponent) {
  several_outputs();
  // A setting's name is free text, so it may hold characters that would lead the path into another
  // folder.
  setting(1, ".mov", true, true, "../../etc");
  std::string got = compose("/D/clip.mov", kOutFinal, 0);
  // Position 2 is the slash that closes "/D/"; a later one would mean that the setting's name had
  // added a path component.
  EXPECT_EQ(got.rfind('/'), 2u) << got;
  // The six characters of "../../" each turn into '_', and the joining '_' before them makes
  // seven.
  EXPECT_EQ(got, "/D/clip_______etc.mov");
}

TEST_F(Naming, CutSuffix) {
  struct Case {
    const char *name, *ending, *want;
  };
  // The ending is cut only if something is left in front of it, so "_Work" on its own stays. The
  // comparison is case-sensitive, and an empty ending or a name shorter than the ending changes
  // nothing.
  const Case cases[] = {{"clip_Work", "_Work", "clip"},
                        {"_Work", "_Work", "_Work"},
                        {"clip_work", "_Work", "clip_work"},
                        {"clip", "", "clip"},
                        {"a", "_Work", "a"}};
  for (const Case& c : cases) {
    char buf[64];
    // The suffix is cut in place, so the literal is copied into a writable buffer first.
    std::snprintf(buf, sizeof buf, "%s", c.name);
    media_name_cut_suffix(buf, c.ending);
    EXPECT_STREQ(buf, c.want) << c.name << " - " << c.ending;
  }
}

TEST_F(Naming, ExtensionsByFormat) {
  struct Case {
    uint8_t format;
    int8_t player;
    const char* want;
  };
  // Format 2 is the one listed with two results: player level 4 gives ".ra" and level 6 gives
  // ".rm". Formats 6 and 106 and the unknown 77 give an empty extension, so callers must cope with
  // a name that has none.
  const Case cases[] = {{1, 0, ".mov"},   {2, 4, ".ra"},   {2, 6, ".rm"},  {6, 0, ""},
                        {8, 0, ".asf"},   {9, 0, ".avi"},  {101, 0, ".jpg"}, {102, 0, ".gif"},
                        {103, 0, ".png"}, {104, 0, ".pict"}, {105, 0, ".qif"}, {106, 0, ""},
                        {201, 0, ".aif"}, {77, 0, ""}};
  for (const Case& c : cases) {
    g_curr_setting.set_output_format(c.format);
    g_curr_setting.set_rm_player_level(c.player);
    char ext[32];
    media_out_extension(ext);
    EXPECT_STREQ(ext, c.want) << int(c.format);
  }
  g_curr_setting.set_output_format(1);
  // The limit depends on the format. The value 32 for format 1 is one more than the 31 characters
  // to which the long names above are cut.
  EXPECT_EQ(media_out_name_limit(), 32);
  g_curr_setting.set_output_format(9);
  EXPECT_EQ(media_out_name_limit(), 60);
}

TEST_F(Naming, MakeSpecNumbersUntilFree) {
  several_outputs();
  setting(1, ".mov", true, true, "Web");
  std::string d = folder_.scratch();
  pstr_set(g_media.out_name, (d + "/interview.Web.mov").c_str());
  // The spec goes in with a placeholder name, which a successful call replaces.
  FSSpec spec = spec_of(d + "/anything");
  ASSERT_EQ(media_out_make_spec(&spec, kOutFinal), noErr);
  EXPECT_EQ(fspath_of(spec), d + "/interview_Web.mov");
  // Making a spec only picks a name. Once these two files exist, the plain name and number 01 are
  // both taken, so the next call has to arrive at 02.
  source("interview_Web.mov");
  source("interview_Web01.mov");
  ASSERT_EQ(media_out_make_spec(&spec, kOutFinal), noErr);
  EXPECT_EQ(fspath_of(spec), d + "/interview_Web02.mov");
  // Work names carry the output extension.
  ASSERT_EQ(media_out_make_spec(&spec, kOutWork), noErr);
  // media_out_compose_name alone gives "interview.Web_Work"; the ".mov" is added on top by
  // media_out_make_spec. No such file exists yet, so no number is needed.
  EXPECT_EQ(fspath_of(spec), d + "/interview.Web_Work.mov");
}

TEST_F(Naming, MakeSpecGivesUpAfterOneHundredNames) {
  several_outputs();
  setting(1, ".mov", true, false, "Web");
  std::string d = folder_.scratch();
  source("x.mov");
  // Together with "x.mov" this takes all hundred candidates, the plain name and 01 to 99. The zero
  // in front of single digits must match the composed form, or the names would not collide.
  for (int n = 1; n <= 99; ++n) source("x" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".mov");
  pstr_set(g_media.out_name, (d + "/x.mov").c_str());
  FSSpec spec = spec_of(d + "/kept name");
  EXPECT_EQ(media_out_make_spec(&spec, kOutFinal), -1);
  // On failure the caller's spec must come back as it went in, so a caller never holds a half-made
  // name.
  EXPECT_EQ(fspath_of(spec), d + "/kept name");
}

TEST_F(Naming, FinalRenameNeverReplacesAFile) {
  several_outputs();
  setting(1, ".mov", true, false, "Web");
  std::string d = folder_.scratch();
  // The two files differ in content, so the checks below can tell whether the older output was
  // overwritten or merely kept its name.
  std::string work = source("clip_Work.mov", "new output");
  source("clip.mov", "an older output");
  pstr_set(g_media.out_name, (d + "/clip.mov").c_str());
  g_media.out_spec = spec_of(work);
  // The rename starts from the work file in out_spec. "clip.mov" is taken, so it moves on to
  // "clip01.mov" and then updates out_spec, which later steps use to find the output.
  ASSERT_EQ(media_cl_rename(), noErr);
  EXPECT_EQ(fspath_of(g_media.out_spec), d + "/clip01.mov");
  EXPECT_EQ(test_env::read_file(d + "/clip01.mov"), "new output");
  EXPECT_EQ(test_env::read_file(d + "/clip.mov"), "an older output");
}

TEST_F(Naming, FinalRenameFailsClearlyWhenNoNameIsFree) {
  several_outputs();
  setting(1, ".mov", true, false, "Web");
  std::string d = folder_.scratch();
  source("x.mov", "taken");
  for (int n = 1; n <= 99; ++n) source("x" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".mov", "taken");
  std::string work = source("x_Work.mov", "new output");
  pstr_set(g_media.out_name, (d + "/x.mov").c_str());
  // out_spec points at the work file before the rename and must still do so after the failure;
  // otherwise the finished output could no longer be found through it.
  g_media.out_spec = spec_of(work);
  EXPECT_NE(media_cl_rename(), noErr);
  // A run of several outputs is unattended: the error is a line of the batch log.
  EXPECT_NE(test_env::read_file(batch_path_).find(
                "Cannot make unique name for compressed file (tried 99!)"),
            std::string::npos);
  EXPECT_EQ(fspath_of(g_media.out_spec), work) << "the output keeps its work name";
  EXPECT_EQ(test_env::read_file(work), "new output");
  EXPECT_EQ(test_env::read_file(d + "/x.mov"), "taken");
}

TEST_F(Naming, SuspendedAndStoppedNames) {
  several_outputs();
  std::string d = folder_.scratch();
  struct Case {
    uint8_t format;
    const char* ext;
    const char* want;
  };
  const Case cases[] = {{1, ".mov", "/clip_Susp.mov"}, {201, ".aif", "/clip_Stop.aif"}};
  for (const Case& c : cases) {
    setting(c.format, c.ext, true, false, "Web");
    // While the engine is suspending, the rename gives a marked name in place of the final one:
    // "_Susp" for format 1 and "_Stop" for format 201. Both keep their extension.
    g_test_engine.suspending = 1;
    std::string work = source(std::string("clip_Work") + c.ext);
    pstr_set(g_media.out_name, (d + "/clip" + c.ext).c_str());
    g_media.out_spec = spec_of(work);
    ASSERT_EQ(media_cl_rename(), noErr);
    EXPECT_EQ(fspath_of(g_media.out_spec), d + c.want);
  }
}

TEST_F(Naming, SingleItemOffersTheSourceNameWithTheOutputExtension) {
  add(source("clip.avi"));
  g_media.in_spec = spec_of(folder_.scratch() + "/clip.avi");
  std::string out = folder_.scratch() + "/chosen.mov";
  for (bool panel : {true, false}) {
    setting(1, ".mov", panel, false, "Web");
    // Queues the answer to the next save dialog: 1 accepts, followed by the chosen path. The log
    // records the name the dialog offered, which has the output extension with the panel on and
    // none with it off.
    responder_script("save", "", {1, out, {}});
    ASSERT_EQ(media_out_choose_spec(), noErr);
    EXPECT_EQ(responder_log().back(), panel ? "save: clip.mov" : "save: clip");
    EXPECT_EQ(fspath_of(g_media.out_spec), out);
    EXPECT_EQ(text_of(g_media.out_name), out);
  }
  // The chosen folder becomes the batch destination.
  FSSpec dest{};
  // No destination was set by hand, so the folder found here can only come from the file chosen
  // above.
  ASSERT_EQ(batch_check_dest(&dest), noErr);
  EXPECT_EQ(fspath_of(dest), folder_.scratch());
  // A first value of 0 stands for a cancelled dialog, which the caller sees as -1.
  responder_script("save", "", {0, "", {}});
  EXPECT_EQ(media_out_choose_spec(), -1) << "cancelled";
}

TEST_F(Naming, SingleItemMayNotOverwriteItsSource) {
  std::string src = source("clip.mov", "source bytes");
  add(src);
  g_media.in_spec = spec_of(src);
  setting(1, ".mov", true, false, "Web");
  std::string other = source("other.mov", "old output");
  // Two answers are queued because the first one, the source itself, is refused with a report and
  // the dialog is shown again. The second answer then ends the loop.
  responder_script("save", "", {1, src, {}});
  responder_script("save", "", {1, other, {}});
  ASSERT_EQ(media_out_choose_spec(), noErr);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("must not have the same name as the input movie"), std::string::npos);
  EXPECT_EQ(test_env::read_file(src), "source bytes");
  EXPECT_EQ(fspath_of(g_media.out_spec), other);
  EXPECT_FALSE(test_env::exists(other)) << "the file chosen for replacing is removed";
}

TEST_F(Naming, SingleItemMayNotReplaceAFileTheBatchNeeds) {
  std::string src = source("clip.mov");
  add(src);
  g_media.in_spec = spec_of(src);
  setting(1, ".mov", true, false, "Web");
  std::string other = source("other.mov");
  // Replacing a chosen file removes it, so picking the batch file would destroy the running batch.
  // It is refused in the same way as the source, and the second answer is used.
  responder_script("save", "", {1, batch_path_, {}});
  responder_script("save", "", {1, other, {}});
  ASSERT_EQ(media_out_choose_spec(), noErr);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_NE(reports()[0].find("file that the batch uses"), std::string::npos);
  EXPECT_EQ(fspath_of(g_media.out_spec), other);
  // Reading the batch back from disk shows that the file itself survived, and not just the copy in
  // memory.
  reopen();
  EXPECT_EQ(g_batch.count, 1) << "the batch file is whole";
}

TEST_F(Naming, BatchOutputGoesToTheDestination) {
  several_outputs();
  setting(1, ".mov", true, true, "Web");
  std::string d = folder_.scratch() + "/dest";
  ASSERT_EQ(test_env::run("mkdir -p '" + d + "'"), 0);
  // With a destination set and several outputs no dialog is scripted; the folder comes from the
  // batch and the name from the source.
  g_batch.dest = spec_of(d);
  g_media.in_spec = spec_of(source("interview.avi"));
  ASSERT_EQ(media_out_choose_spec(), noErr);
  // The stored name joins the setting with a '.', unlike the '_' of final names.
  // media_out_compose_name later turns this form into "interview_Web.mov".
  EXPECT_EQ(text_of(g_media.out_name), d + "/interview.Web.mov");
  EXPECT_EQ(fspath_of(g_media.out_spec), d + "/interview.Web.mov");
  // An existing output is never chosen again.
  test_env::write_file(d + "/interview.Web.mov", "earlier");
  ASSERT_EQ(media_out_choose_spec(), noErr);
  // Just two things are required here: the name differs from the existing file's, and the path
  // still begins with the destination folder. How the new name is formed is left open.
  EXPECT_NE(text_of(g_media.out_name), d + "/interview.Web.mov");
  EXPECT_EQ(fspath_of(g_media.out_spec).rfind(d + "/", 0), 0u);
  // Without the preference the setting stays out of the name.
  g_prefs.append_setting_name = 0;
  g_media.in_spec = spec_of(source("noext"));
  ASSERT_EQ(media_out_choose_spec(), noErr);
  // A source without an extension gives an output name without one, even though the setting has
  // ".mov".
  EXPECT_EQ(text_of(g_media.out_name), d + "/noext");
}

TEST_F(Naming, ScriptedSingleOutput) {
  add(source("clip.mov"));
  g_media.in_spec = spec_of(folder_.scratch() + "/clip.avi");
  setting(9, ".avi", true, true, "Web");
  aevent_begin();  // a scripting request is being served
  std::string given = folder_.scratch() + "/given.avi";
  g_ae_dest = spec_of(given);
  // The flag marks g_ae_dest as valid. The first choice below uses the destination up, and the
  // second one falls back to composing a name.
  g_ae_dest_given = 1;
  ASSERT_EQ(media_out_choose_spec(), noErr);
  EXPECT_EQ(fspath_of(g_media.out_spec), given);
  EXPECT_EQ(text_of(g_media.out_name), given);
  // The given file is taken once; then the source's name is composed, with the
  // setting's name since no one is asked.
  ASSERT_EQ(media_out_choose_spec(), noErr);
  // Unlike the given file, the composed name is stored without a folder.
  EXPECT_EQ(text_of(g_media.out_name), "clip_Web.avi");
  // The empty check has to come first, since back() on an empty log is undefined.
  EXPECT_TRUE(responder_log().empty() || responder_log().back().rfind("save:", 0) != 0)
      << "no dialog";
  // Ends the request begun above, so later tests do not run as if a script were still being
  // served.
  aevent_end();
}

TEST_F(Naming, ExportPluginOutputsKeepTheSourceName) {
  several_outputs();
  setting(106, "", false, false, "Web");
  std::string d = folder_.scratch() + "/dest";
  ASSERT_EQ(test_env::run("mkdir -p '" + d + "'"), 0);
  g_batch.dest = spec_of(d);
  g_media.in_spec = spec_of(source("picture.psd"));
  ASSERT_EQ(media_out_choose_spec(), noErr);
  // For format 106 the source's name is kept whole, extension included. out_name holds the bare
  // file name, while out_spec carries the destination folder.
  EXPECT_EQ(text_of(g_media.out_name), "picture.psd");
  EXPECT_EQ(fspath_of(g_media.out_spec), d + "/picture.psd");
  g_test_engine.multi = 0;
  // For a single output the spec already names a file in the folder; the source's name replaces
  // "earlier.out" there.
  g_media.out_spec = spec_of(d + "/earlier.out");
  ASSERT_EQ(media_out_choose_spec(), noErr);
  EXPECT_EQ(fspath_of(g_media.out_spec), d + "/picture.psd") << "only the name changes";
}

}  // namespace

// The standard effect dialog: the list it offers, confirm and cancel (the
// parameters rewritten only when confirmed), the preview of the picture through the
// chosen effect as its parameters change, and interpolations offered only when asked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "effect_params.h"
#include "platform/bytes.h"
#include "platform/quickdraw/qdpict.h"
#include "platform/quicktime/effects_dialog.h"
#include "platform/responder.h"
#include "platform/toolbox/memory.h"
#include "support/qt_app.h"
#include "support/test_env.h"
#include "support/test_pattern.h"

namespace {

using test_pattern::kHeight;
using test_pattern::kWidth;

// Runs the standard effect dialog without a user and checks what it leaves in the parameter
// container. The fixture builds the effect list; its run method queues a scripted answer, opens
// the dialog, lets a callback look at or change the widgets, then pumps events until the dialog
// reports confirm or cancel. Results are read back as raw bytes, as a filter graph text or as the
// texts of single atoms, and the preview as RGB bytes to set against the test pattern. The answer
// must be queued before the dialog opens.
std::string bytes_of(Handle h) { return std::string(*h, size_t(GetHandleSize(h))); }
// The container's effect and options as one filter graph text, such as "gblur=sigma=2.00:steps=1";
// the None effect gives an empty text.
std::string graph_of(Handle h) { return effect_graph_text(*h, int32_t(GetHandleSize(h))); }

// Every atom of `type` in the container's root, as text.
std::vector<std::string> texts_of(Handle h, OSType type) {
  std::vector<std::string> out;
  // Looks atoms up by ID from 1 to their count, so the IDs must run without gaps, as params
  // numbers its options.
  for (QTAtomID id = 1; id <= QTCountChildrenOfType(h, kParentAtomIsContainer, type); ++id) {
    int32_t n = 0;
    Ptr p = nullptr;
    // The pointer reaches into the container itself, so the text is copied out at once.
    if (QTGetAtomDataPtr(h, QTFindChildByID(h, kParentAtomIsContainer, type, id, nullptr), &n, &p) == noErr)
      out.emplace_back(p, size_t(n));
  }
  return out;
}

// Pattern frame 3 as a picture, as a movie's frame reaches the dialog.
PicHandle pattern_picture() {
  GWorldPtr g = nullptr;
  Rect r{0, 0, kHeight, kWidth};
  EXPECT_EQ(NewGWorld(&g, 32, &r, nullptr, nullptr, 0), noErr);
  test_pattern::draw(g, 3);
  std::vector<uint8_t> pict;
  EXPECT_TRUE(qd_pict_from_pixmap(*GetGWorldPixMap(g), &pict));
  // The world can go already: the picture's bytes are in the vector, and the handle made next gets
  // its own copy. The caller disposes that handle with KillPicture.
  DisposeGWorld(g);
  Handle h = NewHandle(Size(pict.size()));
  std::memcpy(*h, pict.data(), pict.size());
  return h;
}

std::vector<uint8_t> rgb_of(const QImage& image) {
  const QImage im = image.convertToFormat(QImage::Format_RGB888);
  std::vector<uint8_t> out;
  // Copied row by row because QImage pads each row to a multiple of four bytes: 5 pixels take 15
  // bytes but a stride of 16. A null image gives an empty vector.
  for (int y = 0; y < im.height(); ++y) out.insert(out.end(), im.constScanLine(y), im.constScanLine(y) + im.width() * 3);
  return out;
}

// The visible dialog found by its title, or null. Since hidden ones are passed over, run also uses
// it to check that the dialog has gone after dismissal.
QDialog* shown_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Choose an Effect") return d;
  return nullptr;
}

// The image in the label named "preview", or a null image when there is no dialog or no such
// label, which then fails the comparison of pixels instead of crashing.
QImage preview_of(QDialog* d) {
  auto* label = d ? d->findChild<QLabel*>("preview") : nullptr;
  return label ? label->pixmap().toImage() : QImage();
}

class EffectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    test_qt_app();
    responder_clear();
    // Effects of 0 to 1 sources, with None put in front; the list test filters the installed
    // effects by the same limit.
    ASSERT_EQ(QTGetEffectsList(&list_, 0, 1, elOptionsIncludeNoneInList), noErr);
  }
  void TearDown() override {
    QTDisposeAtomContainer(list_);
    // A scripted answer still waiting here means that a dialog the test counted on never took it.
    EXPECT_EQ(responder_pending(), 0u);
  }

  // The dialog over `h` answered with `a`, run the way the program runs it; `while_up`
  // sees it once it is up.
  OSErr run(Handle h, const responder_answer& a, int32_t options = 0, PicHandle picture = nullptr,
            const std::function<void(QDialog*)>& while_up = {}) {
    responder_script("options", "Choose an Effect", a);
    QTParameterDialog dialog = 0;
    // A dialog that can't be created ends the run with its error, before anything is up to
    // dismiss.
    if (OSErr err = QTCreateStandardParameterDialog(list_, h, options, &dialog)) return err;
    if (picture) {
      QTParamPreviewRecord r{1, picture};
      EXPECT_EQ(QTStandardParameterDialogDoAction(dialog, pdActionSetPreviewPicture, &r), noErr);
    }
    QDialog* d = shown_dialog();
    EXPECT_NE(d, nullptr) << "the dialog is up";
    // Called before the first event is pumped, so the scripted answer has the last word over what
    // the callback sets: the preview test leaves sigma at 8.0 here and still confirms 6.00.
    if (while_up && d) while_up(d);
    OSErr result = noErr;
    // noErr and featureUnsupported both mean that the dialog goes on; another result, such as
    // codecParameterDialogConfirm or userCanceledErr, ends it. The limit of 100 turns keeps a
    // dialog that never answers from hanging the test, and the caller's comparison of results then
    // fails.
    for (int turns = 0; turns < 100; ++turns) {
      EventRecord e{};
      WaitNextEvent(everyEvent, &e, 0, nullptr);
      result = QTIsStandardParameterDialogEvent(&e, dialog);
      if (result != noErr && result != featureUnsupported) break;
    }
    EXPECT_EQ(QTDismissStandardParameterDialog(dialog), noErr);
    EXPECT_EQ(shown_dialog(), nullptr) << "dismissed";
    return result;
  }

  QTAtomContainer list_ = nullptr;
};

TEST_F(EffectDialog, TheListIsNoneThenTheInstalledEffectsOfUpToOneSource) {
  std::vector<std::string> names;
  for (const std::string& t : texts_of(list_, kEffectNameAtom)) names.push_back(t);
  const std::vector<std::string> types = texts_of(list_, kEffectTypeAtom);
  ASSERT_EQ(names.size(), types.size());
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "None");
  // None is listed with effect type 0.
  EXPECT_EQ(bytes_get_u32be(reinterpret_cast<const uint8_t*>(types[0].data())), 0u);
  std::vector<std::string> installed;
  // Builds the expected list from the components themselves, numbered from 1, so the test doesn't
  // depend on which effects are installed.
  for (int16_t i = 1; i <= CountEffectComponents(); ++i) {
    OSType type = 0;
    std::string name;
    ASSERT_EQ(GetEffectComponentInfo(i, &type, nullptr, &name), noErr);
    QTAtomContainer d = nullptr;
    ASSERT_EQ(GetEffectParameterDescription(type, &d), noErr);
    int32_t n = 0, sources = 0;
    Ptr p = nullptr;
    QTGetAtomDataPtr(d, QTFindChildByID(d, kParentAtomIsContainer, kEffectSourceCount, 1, nullptr), &n, &p);
    // Copied before the container that holds it is disposed. The count is in native byte order,
    // unlike the effect type above, which is read as big-endian.
    std::memcpy(&sources, p, 4);
    QTDisposeAtomContainer(d);
    if (sources <= 1) installed.push_back(name);
  }
  // Order counts too: after None, the list must follow the component numbering.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), installed);

  QTAtomContainer bare = nullptr;
  ASSERT_EQ(QTGetEffectsList(&bare, 0, 1, 0), noErr);
  EXPECT_EQ(texts_of(bare, kEffectNameAtom), installed) << "no None unless asked";
  QTDisposeAtomContainer(bare);
  // Asks for effects of 5 to 9 sources to get a list with no entries.
  ASSERT_EQ(QTGetEffectsList(&bare, 5, 9, 0), noErr);
  QTParameterDialog dialog = 0;
  Handle h = params(FOUR_CC("blur"), {});
  EXPECT_EQ(QTCreateStandardParameterDialog(bare, h, 0, &dialog), paramErr) << "nothing to choose from";
  QTDisposeAtomContainer(bare);
  QTDisposeAtomContainer(h);
}

TEST_F(EffectDialog, ConfirmRewritesTheParametersAndCancelLeavesThemWhole) {
  struct answer_case {
    const char* what;
    responder_answer answer;
    OSErr result;
    const char* graph;  // after the dialog; null: the container is byte for byte as it was
  };
  // In an answer, 1 presses OK and 0 cancels. The container starts with sigma alone, so the
  // steps=1 in the expected graphs is filled in by default. Places in the list count from 0, which
  // is None, so "effect=1" is the first effect, Blur.
  const answer_case cases[] = {
      {"cancel", {0, "", {}}, userCanceledErr, nullptr},
      {"cancel after changes", {0, "", {"effect=Negative", "sigma=9.00"}}, userCanceledErr, nullptr},
      {"OK untouched", {1, "", {}}, codecParameterDialogConfirm, "gblur=sigma=2.00:steps=1"},
      {"a new sigma", {1, "", {"sigma=4.25"}}, codecParameterDialogConfirm, "gblur=sigma=4.25:steps=1"},
      {"a value out of range is refused", {1, "", {"sigma=-3"}}, codecParameterDialogConfirm,
       "gblur=sigma=2.00:steps=1"},
      {"another effect by name", {1, "", {"effect=Negative"}}, codecParameterDialogConfirm, "negate"},
      {"by place in the list", {1, "", {"effect=1", "steps=3"}}, codecParameterDialogConfirm,
       "gblur=sigma=2.00:steps=3"},
      {"None", {1, "", {"effect=0"}}, codecParameterDialogConfirm, ""},
  };
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new container for each case, so that no answer builds on the one before.
    Handle h = params(FOUR_CC("blur"), {"sigma=2.00"});
    const std::string before = bytes_of(h);
    EXPECT_EQ(run(h, c.answer), c.result);
    if (c.graph) EXPECT_EQ(graph_of(h), c.graph);
    else EXPECT_EQ(bytes_of(h), before);
    // An empty graph alone could hide a leftover type, so None must also have removed the atom
    // that names the effect.
    if (c.graph && !*c.graph) EXPECT_EQ(QTFindChildByID(h, kParentAtomIsContainer, kParameterWhatName, 1, nullptr), 0);
    QTDisposeAtomContainer(h);
  }
}

TEST_F(EffectDialog, ThePreviewIsThePictureThroughTheChosenEffect) {
  PicHandle pic = pattern_picture();
  const std::vector<uint8_t> plain = test_pattern::rgb(3);
  std::vector<uint8_t> negative = plain;
  // The exact picture expected from Negative: each channel v becomes 255 - v, so 0 turns into 255
  // and 200 into 55.
  for (uint8_t& v : negative) v = uint8_t(255 - v);
  std::vector<uint8_t> none_shown, negative_shown, blur_shown, more_blur_shown;
  std::vector<std::vector<uint8_t>> generators_shown;
  // Starts from no effect, so the first preview read is the unchanged picture.
  Handle h = params(kNoEffectType, {});
  const std::string shot = test_artifact_path("effect-dialog.png");
  EXPECT_EQ(run(h, {1, "", {"effect=Blur", "sigma=6.00", shot}}, 0, pic,
                [&](QDialog* d) {
                  none_shown = rgb_of(preview_of(d));
                  auto* list = d->findChild<QListWidget*>();
                  ASSERT_NE(list, nullptr);
                  // The preview is read right after the row changes, with no events pumped
                  // between, so it must be redrawn within the selection change itself.
                  list->setCurrentRow(list->row(list->findItems("Negative", Qt::MatchExactly)[0]));
                  negative_shown = rgb_of(preview_of(d));
                  list->setCurrentRow(list->row(list->findItems("Blur", Qt::MatchExactly)[0]));
                  blur_shown = rgb_of(preview_of(d));
                  auto* sigma = d->findChild<QDoubleSpinBox*>();
                  ASSERT_NE(sigma, nullptr);
                  sigma->setValue(8.0);
                  more_blur_shown = rgb_of(preview_of(d));
                  for (const char* generator : {"Clouds", "Fire", "Ripple"}) {
                    const auto found = list->findItems(generator, Qt::MatchExactly);
                    // A generator that isn't in the list is skipped, so the checks on generators
                    // cover just those found.
                    if (found.isEmpty()) continue;
                    list->setCurrentRow(list->row(found[0]));
                    generators_shown.push_back(rgb_of(preview_of(d)));
                  }
                  list->setCurrentRow(list->row(list->findItems("Blur", Qt::MatchExactly)[0]));
                }),
            codecParameterDialogConfirm);
  EXPECT_EQ(graph_of(h), "gblur=sigma=6.00:steps=1");
  EXPECT_EQ(test_pattern::psnr(none_shown, plain.data(), plain.size()), 99) << "None shows the picture itself";
  EXPECT_EQ(test_pattern::psnr(negative_shown, negative.data(), negative.size()), 99);
  const double blurred = test_pattern::psnr(blur_shown, plain.data(), plain.size());
  // The lower bound shows that the blurred preview is still this picture, the upper one that it
  // isn't the plain copy.
  EXPECT_GT(blurred, 15);
  EXPECT_LT(blurred, 40) << "the preview is drawn through the effect";
  EXPECT_LT(test_pattern::psnr(more_blur_shown, plain.data(), plain.size()), blurred)
      << "a stronger blur is drawn again as the value changes";
  for (const std::vector<uint8_t>& g : generators_shown) {
    // Checked first because psnr is told to compare plain.size() bytes.
    ASSERT_EQ(g.size(), plain.size());
    EXPECT_LT(test_pattern::psnr(g, plain.data(), plain.size()), 40) << "a generator draws its own picture";
    // If every byte equalled the first, the count would be the whole size: a blank picture.
    EXPECT_NE(std::count(g.begin(), g.end(), g[0]), std::ptrdiff_t(g.size())) << "and not a blank one";
  }
  EXPECT_FALSE(test_env::read_file(shot).empty());
  QTDisposeAtomContainer(h);
  KillPicture(pic);
}

TEST_F(EffectDialog, InterpolationsAreOfferedOnlyWhenAsked) {
  auto moving_boxes = [](QDialog* d) {
    int n = 0;
    // Adds 1 for each box labelled "to", the one that gives a parameter an end value.
    for (QCheckBox* b : d->findChildren<QCheckBox*>()) n += b->text() == "to";
    return n;
  };
  // Starting at -1 tells a callback that never ran from a dialog with no such boxes, which gives
  // 0.
  int plain = -1, advanced = -1;
  bool kept_checked = false;
  Handle h = params(FOUR_CC("blur"), {"sigma=2.00"});
  // "sigma~5.00" asks for an end value, where "sigma=5.00" would change the start. Without the
  // interpolation option it must leave no trace.
  EXPECT_EQ(run(h, {1, "", {"sigma~5.00"}}, 0, nullptr, [&](QDialog* d) { plain = moving_boxes(d); }),
            codecParameterDialogConfirm);
  EXPECT_TRUE(texts_of(h, kEffectParameterEndName).empty()) << "no end values without interpolations";
  const std::string shot = test_artifact_path("effect-dialog-advanced.png");
  EXPECT_EQ(run(h, {1, "", {"sigma~5.00", shot}}, pdOptionsAllowOptionalInterpolations, nullptr,
                [&](QDialog* d) { advanced = moving_boxes(d); }),
            codecParameterDialogConfirm);
  EXPECT_EQ(plain, 0);
  EXPECT_EQ(advanced, 2) << "sigma and steps";
  EXPECT_EQ(texts_of(h, kEffectParameterEndName), std::vector<std::string>{"sigma=5.00"});
  EXPECT_EQ(graph_of(h), "gblur=sigma=2.00:steps=1") << "the start value stays";
  // Opened again, the dialog shows what it stored, and OK keeps it.
  EXPECT_EQ(run(h, {1, "", {}}, pdOptionsAllowOptionalInterpolations, nullptr,
                [&](QDialog* d) {
                  // One checked box is enough: sigma alone was given an end value, so the one for
                  // steps may stay clear.
                  for (QCheckBox* b : d->findChildren<QCheckBox*>())
                    kept_checked = kept_checked || (b->text() == "to" && b->isChecked());
                }),
            codecParameterDialogConfirm);
  EXPECT_TRUE(kept_checked);
  // The last answer changed nothing, so this end value can only have come through the dialog from
  // the container.
  EXPECT_EQ(texts_of(h, kEffectParameterEndName), std::vector<std::string>{"sigma=5.00"});
  QTDisposeAtomContainer(h);
}

}  // namespace

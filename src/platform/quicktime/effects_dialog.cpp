// The standard effect dialog: the effects of a list beside a preview of the source
// picture drawn through the chosen one, and its parameters under them.
#include "platform/quicktime/effects_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/options_fields.h"
#include "platform/quickdraw/qdsurface.h"
#include "platform/quicktime/effects_internal.h"
#include "platform/responder.h"
#include "platform/toolbox/memory.h"

namespace {

// Also the name under which a scripted answer for this dialog is looked up, so changing it changes
// which scripts match.
constexpr const char* kTitle = "Choose an Effect";
constexpr int kPreviewWidth = 240, kPreviewHeight = 180;

// An entry's position in the list equals its row in the list widget.
struct list_entry {
  OSType type;
  std::string name;
};

std::vector<list_entry> read_list(QTAtomContainer list) {
  std::vector<list_entry> out;
  const int16_t n = QTCountChildrenOfType(list, kParentAtomIsContainer, kEffectTypeAtom);
  // Type and name atoms are paired by ID. The IDs are expected to run from 1 to the count, as
  // QTGetEffectsList() writes them.
  for (QTAtomID id = 1; id <= n; ++id) {
    const QTAtom t = QTFindChildByID(list, kParentAtomIsContainer, kEffectTypeAtom, id, nullptr);
    const QTAtom nm = QTFindChildByID(list, kParentAtomIsContainer, kEffectNameAtom, id, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    // An entry without a four-byte type is skipped, while one without a name is kept with an empty
    // name.
    if (!t || QTGetAtomDataPtr(list, t, &size, &data) || size != 4) continue;
    list_entry e{bytes_get_u32be(reinterpret_cast<const uint8_t*>(data)), {}};
    if (nm && QTGetAtomDataPtr(list, nm, &size, &data) == noErr) e.name.assign(data, size_t(size));
    out.push_back(std::move(e));
  }
  return out;
}

// The end values a container holds ('oend' atoms), read as its options are.
parsed_params end_values(QTAtomContainer c, OSType type) {
  parsed_params p;
  // effects_options_for() applies values only when the types agree, so the stored effect's type is
  // set here to let the end values through.
  p.type = type;
  QTAtom a = 0;
  while (QTNextChildAnyType(c, kParentAtomIsContainer, a, &a) == noErr && a) {
    QTAtomType t = 0;
    QTAtomID id = 0;
    int32_t size = 0;
    Ptr data = nullptr;
    if (QTGetAtomTypeAndID(c, a, &t, &id) || t != kEffectParameterEndName) continue;
    if (QTGetAtomDataPtr(c, a, &size, &data)) continue;
    const std::string kv(data, size_t(size));
    // The first equals sign separates key and value, as in effects_parse_params().
    const size_t eq = kv.find('=');
    if (eq != std::string::npos) p.options.push_back({kv.substr(0, eq), kv.substr(eq + 1)});
  }
  return p;
}

// Flags and choices have no values in between to move through, so they get no end field.
bool interpolates(const option_desc& o) { return o.type == option_desc::integer; }

// Selecting a row runs choose(), which rebuilds the parameter form and the preview; editing a
// field only redraws the preview. The controls hold the current values, and nothing reaches the
// caller's container before accept(). The dialog keeps that container's handle without owning it,
// so it has to stay valid for as long as the dialog may be accepted.
class effect_dialog : public QDialog {
 public:
  effect_dialog(std::vector<list_entry> list, QTAtomContainer parameters, bool interpolations)
      : list_(std::move(list)), parameters_(parameters), interpolations_(interpolations) {
    setWindowTitle(kTitle);
    // Read once. Choosing another effect and coming back starts again from these stored values,
    // not from edits made in between.
    effects_parse_params(*parameters, int32_t(GetHandleSize(parameters)), &stored_);
    stored_ends_ = end_values(parameters, stored_.type);

    auto* effects = new QListWidget;
    for (const list_entry& e : list_) effects->addItem(QString::fromStdString(e.name));
    effects->setMinimumWidth(effects->sizeHintForColumn(0) + 24);
    preview_ = new QLabel;
    preview_->setFixedSize(kPreviewWidth, kPreviewHeight);
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setFrameShape(QFrame::StyledPanel);
    params_ = new QGroupBox;
    auto* top = new QHBoxLayout;
    top->addWidget(effects, 1);
    top->addWidget(preview_, 0, Qt::AlignTop);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(top);
    whole->addWidget(params_);
    whole->addWidget(buttons);
    list_widget_ = effects;
    preview_->setObjectName("preview");
    // Turns the way the dialog closed into the result that QTIsStandardParameterDialogEvent()
    // reports. Until then outcome stays noErr.
    connect(this, &QDialog::finished, this,
            [this](int r) { outcome = r == QDialog::Accepted ? codecParameterDialogConfirm : OSErr(userCanceledErr); });

    // Starts on the stored effect's row, or on the first row if the list does not have it.
    int first = 0;
    for (size_t i = 0; i < list_.size(); ++i)
      if (list_[i].type == stored_.type) first = int(i);
    // Connected before the row is set, so that the first selection already builds the form and the
    // preview through choose(). The preview label and the parameter box must exist by then.
    connect(effects, &QListWidget::currentRowChanged, this, [this](int row) { choose(row); });
    effects->setCurrentRow(first);
  }

  ~effect_dialog() override {
    if (source_) DisposeGWorld(source_);
  }

  // The picture the preview starts from, scaled to fit the preview box.
  OSErr set_source(PicHandle pic) {
    if (!pic) return paramErr;
    Rect frame{};
    QDGetPictureBounds(pic, &frame);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    if (w <= 0 || h <= 0) return paramErr;
    // The 1.0 keeps small pictures at their own size. A 480 by 270 picture gives min(1, 0.5,
    // 0.667) = 0.5 and is drawn at 240 by 135.
    const double fit = std::min({1.0, double(kPreviewWidth) / w, double(kPreviewHeight) / h});
    // A very flat or narrow picture could scale to nothing, so each side keeps at least one pixel.
    // At 2000 by 3 the factor is 0.12 and the height of 0.36 becomes 1.
    const Rect box{0, 0, int16_t(std::max(1, int(h * fit))), int16_t(std::max(1, int(w * fit)))};
    GWorldPtr world = nullptr;
    if (OSErr err = NewGWorld(&world, 32, &box, nullptr, nullptr, 0)) return err;
    CGrafPtr saved = nullptr;
    GDHandle saved_dev = nullptr;
    // DrawPicture draws into the current port, so the caller's port and device are saved and put
    // back around it.
    GetGWorld(&saved, &saved_dev);
    SetGWorld(world, nullptr);
    DrawPicture(pic, &box);
    SetGWorld(saved, saved_dev);
    // The old source goes only once its replacement is drawn, so a failed allocation leaves the
    // earlier preview in place.
    if (source_) DisposeGWorld(source_);
    source_ = world;
    render();
    return noErr;
  }

  // A scripted user's answer, given through the dialog's own controls.
  void answer(const responder_answer& a) {
    // Code 0 stands for Cancel, and the stored parameters are left as they were.
    if (a.code == 0) {
      reject();
      return;
    }
    std::vector<std::string> values, ends, shots;
    for (std::string p : a.paths) {
      // The separator that comes first decides the kind: "amount=10" sets a value and "amount~50"
      // an end value, which is rewritten to "amount=50" for the shared parser.
      const size_t sep = p.find_first_of("=~");
      if (p.size() > 4 && p.compare(p.size() - 4, 4, ".png") == 0) {
        shots.push_back(p);
      } else if (p.rfind("effect=", 0) == 0) {
        // Takes effect at once and rebuilds the form. Values are only collected in this loop and
        // applied after it, so the effect may stand anywhere among the answers.
        pick(p.substr(7));
      } else if (sep != std::string::npos && p[sep] == '~') {
        ends.push_back(p.replace(sep, 1, "="));
      } else {
        values.push_back(p);
      }
    }
    // Read after the loop, so these are the options of the effect just picked.
    std::vector<option_desc> opts = values_now(), end_opts = ends_now();
    std::vector<bool> moving = moving_now();
    options_apply_answer(values, &opts);
    options_apply_answer(ends, &end_opts);
    // Giving an end value also ticks the option's box, provided interpolation is allowed and the
    // option can move. Otherwise the end value would not be stored.
    for (size_t i = 0; i < opts.size(); ++i)
      for (const std::string& kv : ends)
        if (kv.substr(0, kv.find('=')) == opts[i].key && interpolations_ && interpolates(opts[i])) moving[i] = true;
    // Puts the answers into new controls, because accept() and the preview both read from the
    // controls.
    build_form(opts, end_opts, moving);
    render();
    for (const std::string& path : shots) {
      adjustSize();
      list_widget_->scrollToItem(list_widget_->currentItem());
      grab().save(QString::fromStdString(path), "PNG");
    }
    accept();
  }

  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    // The selection was made in the constructor, before the list was on screen, so the chosen row
    // is brought into view here.
    list_widget_->scrollToItem(list_widget_->currentItem());
  }

  void accept() override {
    // Stores before the base class closes the dialog and emits finished, so the parameters are
    // already written when the outcome reads as confirmed. The slot is virtual, so the OK button
    // also arrives here.
    store();
    QDialog::accept();
  }

  int scripted_turns = -1;  // null events before a scripted answer; -1: none
  responder_answer script;
  OSErr outcome = noErr;  // noErr while the dialog is up

 private:
  // The controls of one option. moves and end stay null for an option that cannot move. The
  // widgets belong to the parameter box and die with the next build_form().
  struct field {
    QWidget* value = nullptr;
    QCheckBox* moves = nullptr;
    QWidget* end = nullptr;
  };

  // Null means no effect: either nothing is selected, or the entry's type is not installed, as
  // with the "None" entry.
  const effect_row* row() const {
    return row_ >= 0 && size_t(row_) < list_.size() ? effects_row_of(list_[size_t(row_)].type) : nullptr;
  }

  void pick(const std::string& which) {
    char* end = nullptr;
    const long n = std::strtol(which.c_str(), &end, 10);
    int at = -1;
    // Text that is wholly a number is taken as a row counted from 0, so "2" picks the third entry.
    // A number outside the list falls through to the search by name.
    if (!which.empty() && end && *end == 0) at = n >= 0 && size_t(n) < list_.size() ? int(n) : -1;
    for (size_t i = 0; at < 0 && i < list_.size(); ++i)
      if (list_[i].name == which) at = int(i);
    // An unknown effect leaves the selection unchanged.
    if (at >= 0) list_widget_->setCurrentRow(at);
  }

  void choose(int r) {
    row_ = r;
    const effect_row* e = row();
    std::vector<option_desc> opts, ends;
    std::vector<bool> moving;
    if (e) {
      // Both lists come from the same description, so they have equal length and order.
      // build_form() relies on that when it pairs them by index.
      opts = effects_options_for(*e, stored_);
      ends = effects_options_for(*e, stored_ends_);
      for (const option_desc& o : opts) {
        bool m = false;
        // The box starts ticked only when the container held an end value for this key and the
        // stored effect is the one chosen.
        if (e->type == stored_.type && interpolations_ && interpolates(o))
          for (const auto& kv : stored_ends_.options) m = m || kv.first == o.key;
        moving.push_back(m);
      }
    }
    build_form(opts, ends, moving);
    render();
  }

  void build_form(const std::vector<option_desc>& opts, const std::vector<option_desc>& ends,
                  const std::vector<bool>& moving) {
    // The old layout has to go first, since Qt does not install a second layout on a widget that
    // already has one.
    delete params_->layout();
    // Only direct children are listed. Deleting a widget also deletes its own children, so a
    // deeper list would lead to widgets already gone.
    for (QWidget* w : params_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
    fields_.clear();
    // Kept as the description of the current form. values_now() and ends_now() copy it and fill in
    // what the controls show.
    opts_ = opts;
    auto* form = new QFormLayout(params_);
    const effect_row* e = row();
    params_->setTitle(e ? QString::fromUtf8(e->name) + " Parameters" : QString("Parameters"));
    if (opts.empty())
      form->addRow(new QLabel(e ? "This effect has no parameters." : "No effect is applied."));
    for (size_t i = 0; i < opts.size(); ++i) {
      field f;
      f.value = options_field_new(opts[i]);
      options_field_on_change(f.value, [this] { render(); });
      auto* line = new QHBoxLayout;
      line->addWidget(f.value, 1);
      if (interpolations_ && interpolates(opts[i])) {
        f.moves = new QCheckBox("to");
        f.moves->setToolTip("Moves from the first value to this one over the effect's span");
        f.end = options_field_new(ends[i]);
        // Set before the toggled signal is connected, so building the form does not trigger a
        // preview for each ticked box.
        f.moves->setChecked(moving[i]);
        f.end->setEnabled(moving[i]);
        // A copy of the pointer for the lambda, since f is local to this pass of the loop. With
        // the end widget as context, the connection ends when that widget is deleted.
        QWidget* end = f.end;
        connect(f.moves, &QCheckBox::toggled, end, [this, end](bool on) {
          end->setEnabled(on);
          render();
        });
        options_field_on_change(f.end, [this] { render(); });
        line->addWidget(f.moves);
        line->addWidget(f.end, 1);
      }
      form->addRow(QString::fromStdString(opts[i].name), line);
      fields_.push_back(f);
    }
    // A layout shows new children of a shown dialog only at the next event turn.
    for (QWidget* w : params_->findChildren<QWidget*>()) w->show();
  }

  std::vector<option_desc> values_now() const {
    std::vector<option_desc> v = opts_;
    // fields_ and opts_ have the same order and length, so one index serves both.
    for (size_t i = 0; i < v.size(); ++i) v[i].value = options_field_value(fields_[i].value, v[i]);
    return v;
  }
  // An option without an end field keeps the value the form was built with. It does no harm,
  // because put() writes only the ends of ticked options.
  std::vector<option_desc> ends_now() const {
    std::vector<option_desc> v = opts_;
    for (size_t i = 0; i < v.size(); ++i)
      if (fields_[i].end) v[i].value = options_field_value(fields_[i].end, v[i]);
    return v;
  }
  std::vector<bool> moving_now() const {
    std::vector<bool> m;
    for (const field& f : fields_) m.push_back(f.moves && f.moves->isChecked());
    return m;
  }

  // Writes the chosen effect and values into `h`.
  void put(Handle h) const {
    const effect_row* e = row();
    if (!e) {
      // Writes an empty container, which removes any effect stored there before.
      effects_put_params(h, kNoEffectType, {});
      return;
    }
    // This replaces the whole container, so the end values have to be inserted after it.
    effects_put_params(h, e->type, values_now());
    const std::vector<option_desc> ends = ends_now();
    const std::vector<bool> moving = moving_now();
    // End atoms are numbered on their own from 1 and skip options that do not move. The key inside
    // the atom, not its ID, ties it to its option.
    QTAtomID id = 1;
    for (size_t i = 0; i < ends.size(); ++i) {
      if (!moving[i]) continue;
      const std::string kv = ends[i].key + "=" + effects_value_text(ends[i], ends[i].value);
      QTInsertChild(h, kParentAtomIsContainer, kEffectParameterEndName, id++, 0, int32_t(kv.size()), kv.data(),
                    nullptr);
    }
  }

  void store() { put(parameters_); }

  // The source picture through the chosen effect halfway through its span, where
  // a ripple has spread and a value moving to an end value is on its way.
  void render() {
    if (!source_) {
      preview_->setText("No source picture");
      return;
    }
    // Starts from the plain source, which is what the preview shows if any step of the rendering
    // fails.
    QImage shown = qd_port_snapshot(source_);
    const effect_row* e = row();
    if (e) {
      PixMapHandle pm = GetGWorldPixMap(source_);
      // The output takes the source's bounds because an effect sequence needs both pictures at the
      // same size.
      const Rect box = (*pm)->bounds;
      GWorldPtr out = nullptr;
      Handle h = NewHandle(0);
      ImageDescription d{};
      d.idSize = sizeof d;
      d.cType = e->type;
      d.width = int16_t(box.right - box.left);
      d.height = int16_t(box.bottom - box.top);
      d.depth = 32;
      EffectSequence seq = nullptr;
      if (h && NewGWorld(&out, 32, &box, nullptr, nullptr, 0) == noErr) {
        // Writes the controls' state into a scratch handle, so previewing leaves the caller's
        // container alone until the dialog is accepted.
        put(h);
        if (EffectSequenceBegin(&seq, &d, *h, int32_t(GetHandleSize(h)), out) == noErr &&
            EffectSequenceSetSource(seq, source_) == noErr &&
            EffectSequenceFrameWhen(seq, 50, 100) == noErr)
          shown = qd_port_snapshot(out);
        EffectSequenceEnd(seq);
      }
      if (out) DisposeGWorld(out);
      if (h) DisposeHandle(h);
    }
    preview_->setPixmap(QPixmap::fromImage(shown));
  }

  std::vector<list_entry> list_;
  QTAtomContainer parameters_;
  bool interpolations_;
  // The start and end values the container held when the dialog was created.
  parsed_params stored_, stored_ends_;
  QListWidget* list_widget_ = nullptr;
  QLabel* preview_ = nullptr;
  QGroupBox* params_ = nullptr;
  std::vector<option_desc> opts_;
  std::vector<field> fields_;
  // Owned by the dialog; null until a preview picture has been set.
  GWorldPtr source_ = nullptr;
  int row_ = -1;
};

// Owns the open dialogs. Callers hold only a number, so an unknown or dismissed one is found
// missing instead of being followed as a pointer.
std::map<QTParameterDialog, std::unique_ptr<effect_dialog>>& dialogs() {
  static std::map<QTParameterDialog, std::unique_ptr<effect_dialog>> d;
  return d;
}

effect_dialog* dialog_of(QTParameterDialog id) {
  auto it = dialogs().find(id);
  return it == dialogs().end() ? nullptr : it->second.get();
}

}  // namespace

OSErr QTGetEffectsList(QTAtomContainer* list, int32_t minSources, int32_t maxSources, int32_t getOptions) {
  if (!list) return paramErr;
  *list = nullptr;
  QTAtomContainer c = nullptr;
  if (OSErr err = QTNewAtomContainer(&c)) return err;
  QTAtomID id = 1;
  auto add = [&](OSType type, const char* name) {
    // Big-endian, as read_list() expects it.
    uint8_t t[4];
    bytes_put_u32be(t, type);
    QTInsertChild(c, kParentAtomIsContainer, kEffectTypeAtom, id, 0, 4, t, nullptr);
    // The name is stored without a terminating zero; its length is the atom's size.
    QTInsertChild(c, kParentAtomIsContainer, kEffectNameAtom, id, 0, int32_t(std::strlen(name)), name, nullptr);
    ++id;
  };
  // "None" comes first and is added whatever the source limits are.
  if (getOptions & elOptionsIncludeNoneInList) add(kNoEffectType, "None");
  // Both limits are inclusive: 1 to 1 lists the effects that take one source, and 0 to 0 those
  // that take none.
  for (const effect_row* r : effects_installed())
    if (r->sources >= minSources && r->sources <= maxSources) add(r->type, r->name);
  *list = c;
  return noErr;
}

OSErr QTCreateStandardParameterDialog(QTAtomContainer effectList, QTAtomContainer parameters,
                                      int32_t dialogOptions, QTParameterDialog* createdDialog) {
  if (!effectList || !parameters || !createdDialog) return paramErr;
  *createdDialog = 0;
  // The entries are copied, so the dialog does not need effectList afterwards. It does keep the
  // parameters handle and writes to it on acceptance.
  std::vector<list_entry> list = read_list(effectList);
  if (list.empty()) return paramErr;
  responder_answer a;
  const bool scripted = responder_take("options", kTitle, &a);
  if (!scripted && responder_headless()) responder_unscripted("options", kTitle);
  auto d = std::make_unique<effect_dialog>(std::move(list), parameters,
                                           (dialogOptions & pdOptionsAllowOptionalInterpolations) != 0);
  if (scripted) {
    d->script = a;
    // The first null event lowers this from 1 to 0 and the second finds 0 and gives the answer. It
    // is then -1, so the answer is given once.
    d->scripted_turns = 1;
  }
  d->setWindowModality(Qt::ApplicationModal);
  // Returns at once although the dialog is modal. The program learns the result by passing its
  // events to QTIsStandardParameterDialogEvent().
  d->show();
  // Numbers start at 1 and are not reused after a dismissal, which leaves 0 to mean that no dialog
  // was created.
  static QTParameterDialog next = 0;
  *createdDialog = ++next;
  dialogs()[next] = std::move(d);
  return noErr;
}

OSErr QTStandardParameterDialogDoAction(QTParameterDialog dialog, int32_t action, void* params) {
  effect_dialog* d = dialog_of(dialog);
  if (!d) return paramErr;
  if (action == pdActionSetPreviewPicture) {
    auto* p = static_cast<QTParamPreviewRecord*>(params);
    // The dialog previews a single source, so only source number 1 is accepted.
    if (!p || p->sourceID != 1) return paramErr;
    return d->set_source(p->sourcePicture);
  }
  return paramErr;
}

OSErr QTIsStandardParameterDialogEvent(EventRecord* event, QTParameterDialog dialog) {
  effect_dialog* d = dialog_of(dialog);
  if (!d || !event) return paramErr;
  // A scripted user answers once the dialog has been up a turn and the program
  // has nothing else to do.
  if (d->outcome == noErr && d->scripted_turns >= 0 && event->what == nullEvent && d->scripted_turns-- == 0)
    d->answer(d->script);
  // A scripted answer closes the dialog synchronously, so its result is returned by the same call.
  // Later calls return it again until the dialog is dismissed.
  if (d->outcome != noErr) return d->outcome;
  // The dialog's own input reaches it through the window system, never as a
  // Toolbox event.
  return featureUnsupported;
}

OSErr QTDismissStandardParameterDialog(QTParameterDialog dialog) {
  if (!dialog_of(dialog)) return paramErr;
  // Destroys the dialog and its preview source. Dismissing a dialog that is still open stores
  // nothing.
  dialogs().erase(dialog);
  return noErr;
}

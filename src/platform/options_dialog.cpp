/*
 * Edits lists of options in a modal Qt form, or takes the answer from the scripted responder when
 * it has one for the title. Two forms live here. The first works on option_desc records with
 * integer values, builds one field per record and writes accepted values back in place. The second
 * works on options_entry records read from an AVClass and keeps its answer as "name=value" text,
 * where a value equal to its default text is left out. In both, the responder is asked before any
 * widget is made, and typed or scripted values pass a range or choice check before they are
 * stored.
 */
#include "platform/options_dialog.h"
#include "platform/options_fields.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "platform/responder.h"
#include "platform/win32/win32_internal.h"

namespace {

// The gate for scripted and edited values alike. For an option with decimals, v is the already
// scaled number, as min and max are. A choice with an empty list refuses every value.
bool accepts(const option_desc& o, int64_t v) {
  switch (o.type) {
    case option_desc::integer: return v >= o.min && v <= o.max;
    case option_desc::flag: return v == 0 || v == 1;
    case option_desc::choice:
      return std::any_of(o.choices.begin(), o.choices.end(), [&](const auto& c) { return c.second == v; });
  }
  return false;
}

// Stored units per shown unit: decimals 2 gives 100, decimals 0 gives 1.
double scale_of(const option_desc& o) { return std::pow(10.0, o.decimals); }

}  // namespace

// Splits each text at its first '=' and tries it on every option with that key. Unknown keys and
// refused numbers are passed over without a report, and when a key comes twice the later accepted
// value wins.
void options_apply_answer(const std::vector<std::string>& paths, std::vector<option_desc>* options) {
  for (const std::string& kv : paths) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    const char* text = kv.c_str() + eq + 1;
    for (option_desc& o : *options) {
      if (o.key != kv.substr(0, eq)) continue;
      char* end = nullptr;
      int64_t v = 0;
      if (o.decimals > 0) {
        const double d = std::strtod(text, &end);
        // end == text catches an empty value and *end catches trailing characters such as "5x".
        // strtod also reads "inf" and "nan", which llround could not turn into a usable integer.
        if (!end || *end || end == text || !std::isfinite(d)) continue;
        // With decimals 2, "1.25" becomes 125, the unit that min, max and value are kept in.
        v = std::llround(d * scale_of(o));
      } else {
        // On overflow strtoll returns the nearest 64-bit limit, so it is the range check in
        // accepts that decides on such a number.
        v = std::strtoll(text, &end, 10);
        if (!end || *end || end == text) continue;
      }
      if (accepts(o, v)) o.value = v;
    }
  }
}

// Picks the widget from the option's type and decimals; options_field_value later recognises it by
// its Qt class, so a new kind of field must be added to both, and to options_field_on_change. The
// widget is returned without a parent: the caller must put it into a layout or parent that will
// delete it.
QWidget* options_field_new(const option_desc& o) {
  QWidget* w = nullptr;
  if (o.type == option_desc::choice) {
    auto* box = new QComboBox;
    for (const auto& [text, value] : o.choices) {
      box->addItem(QString::fromUtf8(text.c_str()), qlonglong(value));
      if (value == o.value) box->setCurrentIndex(box->count() - 1);
    }
    w = box;
  } else if (o.type == option_desc::flag) {
    auto* box = new QCheckBox;
    box->setChecked(o.value != 0);
    w = box;
  } else if (o.decimals > 0) {
    auto* spin = new QDoubleSpinBox;
    // Decimals are set first because QDoubleSpinBox rounds its range and value to the decimals in
    // force, 2 by default.
    spin->setDecimals(o.decimals);
    spin->setRange(double(o.min) / scale_of(o), double(o.max) / scale_of(o));
    // One decimal steps by 0.1, two also by 0.1, three by 0.01: from two decimals on, a step moves
    // the last digit but one.
    spin->setSingleStep(1.0 / scale_of(o) * (o.decimals > 1 ? 10 : 1));
    spin->setValue(double(o.value) / scale_of(o));
    w = spin;
  } else {
    auto* spin = new QSpinBox;
    // QSpinBox holds an int, so 64-bit limits are cut to the 32-bit range before the conversion.
    spin->setRange(int(std::max<int64_t>(o.min, INT32_MIN)), int(std::min<int64_t>(o.max, INT32_MAX)));
    spin->setValue(int(o.value));
    w = spin;
  }
  w->setToolTip(QString::fromUtf8(o.help.c_str()));
  return w;
}

// Finds the field's class by cast and turns its content back into the stored unit. Real fields are
// rounded rather than truncated: 0.29 * 100 is slightly under 29 in binary and would otherwise be
// stored as 28. A widget of another class leaves the option's value standing.
int64_t options_field_value(const QWidget* field, const option_desc& o) {
  int64_t v = o.value;
  if (auto* box = qobject_cast<const QComboBox*>(field)) v = box->currentData().toLongLong();
  else if (auto* check = qobject_cast<const QCheckBox*>(field)) v = check->isChecked() ? 1 : 0;
  else if (auto* spin = qobject_cast<const QSpinBox*>(field)) v = spin->value();
  else if (auto* real = qobject_cast<const QDoubleSpinBox*>(field)) v = std::llround(real->value() * scale_of(o));
  return accepts(o, v) ? v : o.value;
}

// The field itself is the connection's context, so the copy of fn held by the lambda goes away
// with the widget. These Qt signals also fire when code changes the field, so an fn that sets the
// same field to a new value is called again.
void options_field_on_change(QWidget* field, const std::function<void()>& fn) {
  if (auto* box = qobject_cast<QComboBox*>(field))
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [fn](int) { fn(); });
  else if (auto* check = qobject_cast<QCheckBox*>(field))
    QObject::connect(check, &QCheckBox::toggled, check, [fn](bool) { fn(); });
  else if (auto* spin = qobject_cast<QSpinBox*>(field))
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [fn](int) { fn(); });
  else if (auto* real = qobject_cast<QDoubleSpinBox*>(field))
    QObject::connect(real, &QDoubleSpinBox::valueChanged, real, [fn](double) { fn(); });
}

namespace {
std::vector<option_desc>& last_offered() {
  static std::vector<option_desc> v;
  return v;
}
}  // namespace

const std::vector<option_desc>& options_dialog_last_offered() { return last_offered(); }

bool options_dialog_run(const std::string& title, std::vector<option_desc>* options) {
  if (!options) return false;
  // Copied before the responder is asked, so the record holds the values as offered, not as
  // answered, and is there even after a cancel.
  last_offered() = *options;
  responder_answer ans;
  if (responder_take("options", title, &ans)) {
    if (ans.code == 0) return false;
    // Refused values do not turn the answer into a cancel: the call still returns true, with those
    // options as they were.
    options_apply_answer(ans.paths, options);
    return true;
  }
  if (responder_headless()) responder_unscripted("options", title);

  QDialog d;
  d.setWindowTitle(QString::fromUtf8(title.c_str()));
  auto* form = new QFormLayout(&d);
  // Runs parallel to *options by index. The widgets belong to the dialog once added to its form,
  // and stay readable after exec because d lives until the function returns.
  std::vector<QWidget*> fields;
  for (const option_desc& o : *options) {
    QWidget* w = options_field_new(o);
    form->addRow(QString::fromUtf8(o.name.c_str()), w);
    fields.push_back(w);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  form->addRow(buttons);
  if (d.exec() != QDialog::Accepted) return false;
  for (size_t i = 0; i < options->size(); ++i) {
    option_desc& o = (*options)[i];
    o.value = options_field_value(fields[i], o);
  }
  return true;
}

// --- over a library class's option descriptions ---

namespace {

// The types whose default is read from the numeric members of default_val. Strings must stay out,
// since default_val is a union and their default is a pointer.
bool is_number_type(AVOptionType t) {
  return t == AV_OPT_TYPE_INT || t == AV_OPT_TYPE_INT64 || t == AV_OPT_TYPE_FLOAT || t == AV_OPT_TYPE_DOUBLE ||
         t == AV_OPT_TYPE_BOOL || t == AV_OPT_TYPE_UINT64;
}

// Takes the text only if strtod consumes all of it. errno is cleared first because strtod sets it
// on a range error but never resets it; "1e400" is refused this way. On failure *out is not
// written.
bool parse_number(const std::string& s, double* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || !end || *end != 0 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The spelling matters, because values are compared with def_text as text. "%g" keeps six
// significant digits and drops trailing zeros, so 0.50 becomes "0.5".
std::string number_text(double v, bool integral) {
  char b[64];
  if (integral) std::snprintf(b, sizeof b, "%lld", static_cast<long long>(std::llround(v)));
  else std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// The pointer leads into the caller's vector and holds only while that vector is unchanged.
const options_entry* find_entry(const std::vector<options_entry>& entries, const std::string& name) {
  for (const options_entry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Text may not contain a newline, which would split it into two lines in options_parse. A choice
// passes by name or as any number within the range, listed or not. An integer is judged by its
// value, so "3.0" and "1e3" pass.
bool value_fits(const options_entry& e, const std::string& value) {
  double v = 0;
  switch (e.kind) {
    case options_entry::k_text: return value.find('\n') == std::string::npos;
    case options_entry::k_bool: return value == "0" || value == "1";
    case options_entry::k_choice:
      for (const options_choice& c : e.choices)
        if (c.name == value) return true;
      return parse_number(value, &v) && v >= e.min && v <= e.max;
    case options_entry::k_int:
      return parse_number(value, &v) && v == std::floor(v) && v >= e.min && v <= e.max;
    case options_entry::k_float: return parse_number(value, &v) && v >= e.min && v <= e.max;
  }
  return false;
}

}  // namespace

std::vector<options_entry> options_of_class(const void* av_class) {
  std::vector<options_entry> out;
  if (!av_class) return out;
  const void* obj = &av_class;  // a fake object: a pointer to the class
  const AVOption* o = nullptr;
  while ((o = av_opt_next(obj, o)) != nullptr) {
    // Constants are not options themselves: they name the values of the options sharing their
    // unit, and are collected below.
    if (o->type == AV_OPT_TYPE_CONST || !(o->flags & AV_OPT_FLAG_ENCODING_PARAM)) continue;
    if (o->flags & AV_OPT_FLAG_DEPRECATED) continue;
    options_entry e;
    e.name = o->name;
    e.help = o->help ? o->help : "";
    e.min = o->min;
    e.max = o->max;
    if (o->unit) {
      e.kind = options_entry::k_choice;
      const AVOption* c = nullptr;
      while ((c = av_opt_next(obj, c)) != nullptr)
        if (c->type == AV_OPT_TYPE_CONST && c->unit && std::string(c->unit) == o->unit)
          e.choices.push_back({c->name, double(c->default_val.i64), c->help ? c->help : ""});
      if (e.choices.empty()) e.kind = options_entry::k_int;
    } else if (o->type == AV_OPT_TYPE_BOOL) {
      e.kind = options_entry::k_bool;
      e.min = 0;
      e.max = 1;
    } else if (o->type == AV_OPT_TYPE_INT || o->type == AV_OPT_TYPE_INT64 || o->type == AV_OPT_TYPE_UINT64) {
      e.kind = options_entry::k_int;
    } else if (o->type == AV_OPT_TYPE_FLOAT || o->type == AV_OPT_TYPE_DOUBLE) {
      e.kind = options_entry::k_float;
    } else if (o->type == AV_OPT_TYPE_STRING) {
      e.kind = options_entry::k_text;
      e.def_text = o->default_val.str ? o->default_val.str : "";
    } else {
      continue;  // kinds a form cannot offer (binary, dictionaries, rationals ...)
    }
    if (is_number_type(o->type)) {
      e.def = (o->type == AV_OPT_TYPE_FLOAT || o->type == AV_OPT_TYPE_DOUBLE) ? o->default_val.dbl
                                                                             : double(o->default_val.i64);
      e.def_text = number_text(e.def, e.kind != options_entry::k_float);
      // A choice's default is spelled by name, as the combo box returns it, so that the text
      // comparison can match. When two names share the value, the last one stands.
      for (const options_choice& c : e.choices)
        if (c.value == e.def) e.def_text = c.name;
    }
    out.push_back(e);
  }
  return out;
}

std::vector<options_entry> options_of_encoder(const char* encoder) {
  const AVCodec* c = encoder ? avcodec_find_encoder_by_name(encoder) : nullptr;
  return c && c->priv_class ? options_of_class(c->priv_class) : std::vector<options_entry>{};
}

// Only the first '=' splits, so "a=1\nb=x=y" gives (a, 1) and (b, x=y). A line with an empty name
// is skipped, and the last line needs no newline.
std::vector<std::pair<std::string, std::string>> options_parse(const std::string& values) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < values.size()) {
    size_t end = values.find('\n', at);
    if (end == std::string::npos) end = values.size();
    std::string line = values.substr(at, end - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos && eq > 0) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return out;
}

// Only lines that options_parse returns are checked, so malformed lines do not fail the test and
// an empty text passes.
bool options_valid(const std::vector<options_entry>& entries, const std::string& values) {
  for (const auto& [name, value] : options_parse(values)) {
    const options_entry* e = find_entry(entries, name);
    if (!e || !value_fits(*e, value)) return false;
  }
  return true;
}

// The child search lets a codec context's private options be reached through the context. A line
// the library refuses is not counted and does not stop those after it.
int options_apply(void* av_object, const std::string& values) {
  int n = 0;
  for (const auto& [name, value] : options_parse(values))
    if (av_opt_set(av_object, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN) >= 0) ++n;
  return n;
}

bool options_dialog_run(void* parent, const std::string& title, const std::vector<options_entry>& entries,
                        std::string* values) {
  if (!values) return false;
  responder_answer ans;
  if (responder_take("options", title, &ans)) {
    if (ans.code == 0) return false;
    // Starts from the stored answer, so a script need name only what it changes. The map also
    // leaves one line per name, sorted by name.
    std::map<std::string, std::string> merged;
    for (const auto& [k, v] : options_parse(*values)) merged[k] = v;
    std::string changes;
    for (const std::string& p : ans.paths) changes += p + "\n";
    if (!options_valid(entries, changes)) return false;  // a refused answer keeps the old one
    for (const auto& [k, v] : options_parse(changes)) merged[k] = v;
    std::string out;
    for (const auto& [k, v] : merged) {
      const options_entry* e = find_entry(entries, k);
      // Names without an entry are dropped here, and so are defaults: with a default of "23",
      // answering "rate=23" removes a stored "rate=30".
      if (e && v != e->def_text) out += k + "=" + v + "\n";
    }
    *values = out;
    return true;
  }
  if (responder_headless()) responder_unscripted("options", title);

  std::map<std::string, std::string> current;
  for (const auto& [k, v] : options_parse(*values)) current[k] = v;
  QWidget* owner = win32_client_widget(static_cast<HWND>(parent));
  QDialog d(owner ? owner->window() : nullptr);
  d.setWindowTitle(QString::fromUtf8(title.c_str()));
  auto* outer = new QVBoxLayout(&d);
  auto* scroll = new QScrollArea;
  auto* body = new QWidget;
  auto* form = new QFormLayout(body);
  scroll->setWidget(body);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  // One reader per entry, in entry order; each case below must add exactly one, as the loop after
  // exec pairs them by index. They hold bare widget pointers and may run only while d exists.
  std::vector<std::function<std::string()>> readers;
  for (const options_entry& e : entries) {
    const std::string now = current.count(e.name) ? current[e.name] : e.def_text;
    QWidget* w = nullptr;
    switch (e.kind) {
      case options_entry::k_bool: {
        auto* b = new QCheckBox;
        b->setChecked(now == "1");
        readers.push_back([b] { return std::string(b->isChecked() ? "1" : "0"); });
        w = b;
        break;
      }
      case options_entry::k_choice: {
        auto* c = new QComboBox;
        for (const options_choice& ch : e.choices) c->addItem(QString::fromUtf8(ch.name.c_str()));
        c->setCurrentText(QString::fromUtf8(now.c_str()));
        readers.push_back([c] { return c->currentText().toUtf8().toStdString(); });
        w = c;
        break;
      }
      case options_entry::k_int: {
        auto* s = new QSpinBox;
        // The limits are cut while still doubles, because converting a double outside int's range
        // to int is undefined.
        s->setRange(int(std::max(e.min, double(INT_MIN))), int(std::min(e.max, double(INT_MAX))));
        double v = 0;
        s->setValue(parse_number(now, &v) ? int(v) : int(e.def));
        readers.push_back([s] { return std::to_string(s->value()); });
        w = s;
        break;
      }
      case options_entry::k_float: {
        auto* s = new QDoubleSpinBox;
        s->setDecimals(3);
        s->setRange(std::max(e.min, -1e9), std::min(e.max, 1e9));
        double v = 0;
        s->setValue(parse_number(now, &v) ? v : e.def);
        readers.push_back([s] { return number_text(s->value(), false); });
        w = s;
        break;
      }
      case options_entry::k_text: {
        auto* l = new QLineEdit(QString::fromUtf8(now.c_str()));
        readers.push_back([l] { return l->text().toUtf8().toStdString(); });
        w = l;
        break;
      }
    }
    w->setToolTip(QString::fromUtf8(e.help.c_str()));
    form->addRow(QString::fromUtf8(e.name.c_str()), w);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  outer->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted) return false;
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string v = readers[i]();
    if (v != entries[i].def_text) out += entries[i].name + "=" + v + "\n";
  }
  // The form's answer meets the same check as a scripted one, and *values is assigned only after
  // it passes.
  if (!options_valid(entries, out)) return false;
  *values = out;
  return true;
}

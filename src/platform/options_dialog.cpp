#include "platform/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/responder.h"

namespace {

bool accepts(const option_desc& o, int64_t v) {
  switch (o.type) {
    case option_desc::integer: return v >= o.min && v <= o.max;
    case option_desc::flag: return v == 0 || v == 1;
    case option_desc::choice:
      return std::any_of(o.choices.begin(), o.choices.end(), [&](const auto& c) { return c.second == v; });
  }
  return false;
}

double scale_of(const option_desc& o) { return std::pow(10.0, o.decimals); }

void apply_answer(const responder_answer& a, std::vector<option_desc>* options) {
  for (const std::string& kv : a.paths) {
    const size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    const char* text = kv.c_str() + eq + 1;
    for (option_desc& o : *options) {
      if (o.key != kv.substr(0, eq)) continue;
      char* end = nullptr;
      int64_t v = 0;
      if (o.decimals > 0) {
        const double d = std::strtod(text, &end);
        if (!end || *end || end == text || !std::isfinite(d)) continue;
        v = std::llround(d * scale_of(o));
      } else {
        v = std::strtoll(text, &end, 10);
        if (!end || *end || end == text) continue;
      }
      if (accepts(o, v)) o.value = v;
    }
  }
}

}  // namespace

bool options_dialog_run(const std::string& title, std::vector<option_desc>* options) {
  if (!options) return false;
  responder_answer ans;
  if (responder_take("options", title, &ans)) {
    if (ans.code == 0) return false;
    apply_answer(ans, options);
    return true;
  }
  if (responder_headless()) responder_unscripted("options", title);

  QDialog d;
  d.setWindowTitle(QString::fromUtf8(title.c_str()));
  auto* form = new QFormLayout(&d);
  std::vector<QWidget*> fields;
  for (const option_desc& o : *options) {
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
      spin->setDecimals(o.decimals);
      spin->setRange(double(o.min) / scale_of(o), double(o.max) / scale_of(o));
      spin->setSingleStep(1.0 / scale_of(o) * (o.decimals > 1 ? 10 : 1));
      spin->setValue(double(o.value) / scale_of(o));
      w = spin;
    } else {
      auto* spin = new QSpinBox;
      spin->setRange(int(std::max<int64_t>(o.min, INT32_MIN)), int(std::min<int64_t>(o.max, INT32_MAX)));
      spin->setValue(int(o.value));
      w = spin;
    }
    w->setToolTip(QString::fromUtf8(o.help.c_str()));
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
    int64_t v = o.value;
    if (auto* box = qobject_cast<QComboBox*>(fields[i])) v = box->currentData().toLongLong();
    else if (auto* check = qobject_cast<QCheckBox*>(fields[i])) v = check->isChecked() ? 1 : 0;
    else if (auto* spin = qobject_cast<QSpinBox*>(fields[i])) v = spin->value();
    else if (auto* real = qobject_cast<QDoubleSpinBox*>(fields[i])) v = std::llround(real->value() * scale_of(o));
    if (accepts(o, v)) o.value = v;
  }
  return true;
}

// The test hook that checks a window's native controls against their texts: each
// text measured with the font its control draws with, through the toolkit's own
// metrics and the room its style leaves for the text.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QVariant>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/win32/win32.h"
#include "platform/win32/win32_internal.h"

namespace {

// The text as the control shows it: a single '&' marks the mnemonic and is not drawn.
QString shown_text(QString t) {
  QString out;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == '&' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

// The room the control's style leaves for its text (an empty rect for controls
// that show no text of their own).
QRect text_room(QWidget* w, QString* text) {
  QStyle* style = w->style();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    *text = shown_text(b->text());
    if (qobject_cast<QCheckBox*>(w)) return style->subElementRect(QStyle::SE_CheckBoxContents, &opt, w);
    if (qobject_cast<QRadioButton*>(w)) return style->subElementRect(QStyle::SE_RadioButtonContents, &opt, w);
    // A push button's frame and margins come off its rectangle.
    QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &opt, w);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &opt, w) / 2;
    return r.adjusted(margin, 0, -margin, 0);
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.currentText = c->currentText();
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    *text = c->currentText();
    return style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    *text = l->text();
    return l->contentsRect();
  }
  return QRect();
}

std::string quoted(const QString& s) { return "\"" + s.toStdString() + "\""; }

constexpr const char* kGivenFont = "win32_given_font";

}  // namespace

void win32_set_control_font(QWidget* w, const QFont& font) {
  if (!w) return;
  w->setProperty(kGivenFont, font);
  win32_fit_control_text(w);
}

void win32_fit_control_text(QWidget* w) {
  if (!w) return;
  const QVariant given = w->property(kGivenFont);
  QFont font = given.isValid() ? given.value<QFont>() : w->font();
  QString text;
  const QRect room = text_room(w, &text);
  if (!text.isEmpty() && room.width() > 0) {
    // The layouts leave a text the room of a narrower font than this one: a text
    // wider than its room is drawn narrower, then smaller, never cut.
    for (int stretch = 100; QFontMetrics(font).horizontalAdvance(text) > room.width() && stretch > 62; stretch -= 6)
      font.setStretch(stretch - 6);
    while (QFontMetrics(font).horizontalAdvance(text) > room.width() && font.pixelSize() > 8)
      font.setPixelSize(font.pixelSize() - 1);
  }
  if (w->font() != font) w->setFont(font);
}

std::vector<std::string> win32_text_fit_problems(HWND window) {
  std::vector<std::string> problems;
  QWidget* top = win32_client_widget(window);
  if (!top) return problems;
  struct shown {
    QWidget* w;
    QString text;
    QRect at;  // in the window's client coordinates
  };
  std::vector<shown> controls;
  for (QWidget* w : top->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(top) || w->width() <= 0 || w->height() <= 0) continue;
    QString text;
    QRect room = text_room(w, &text);
    if (room.isNull()) continue;
    controls.push_back({w, text, QRect(w->mapTo(top, QPoint(0, 0)), w->size())});
    if (text.isEmpty()) continue;
    const QFontMetrics fm(w->font());
    const int need = fm.horizontalAdvance(text);
    if (need > room.width())
      problems.push_back(quoted(text) + " is cut: " + std::to_string(need) + " pixels wide in " +
                         std::to_string(room.width()));
    if (fm.ascent() + fm.descent() > w->height())
      problems.push_back(quoted(text) + " is cut: " + std::to_string(fm.ascent() + fm.descent()) +
                         " pixels high in " + std::to_string(w->height()));
  }
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t k = i + 1; k < controls.size(); ++k) {
      const QRect both = controls[i].at.intersected(controls[k].at);
      if (both.width() > 0 && both.height() > 0)
        problems.push_back(quoted(controls[i].text) + " overlaps " + quoted(controls[k].text));
    }
  return problems;
}

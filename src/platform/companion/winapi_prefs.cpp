/*
 * Shows the preferences dialog over a little-endian byte record owned by the caller. The dialog
 * edits a private copy of the record, and its fallback text sub-dialog writes into that same copy,
 * so nothing reaches the caller until store() copies it back on OK. A scripted answer drives the
 * same widgets through set(), pair by pair, and then takes the same store(). Control ids double as
 * widget object names, and each check box carries its record slot as a property, which is how both
 * set() and store() find them.
 */
#include "platform/companion/winapi_prefs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/bytes.h"
#include "platform/responder.h"
#include "platform/toolbox/text_encoding.h"

// Pattern numbers with the names shown for them. The pattern number is what the record stores, not
// the position in this table.
const winapi_prefs_theme kPrefsThemes[] = {
    {0, "Plain grey"}, {1, "Brushed steel"}, {2, "Stone"}, {3, "Blue weave"}, {4, "Sand"},
};
const int kPrefsThemeCount = int(sizeof kPrefsThemes / sizeof kPrefsThemes[0]);

namespace {

// Record fields are 32-bit little-endian numbers at byte offsets. Going through the byte helpers
// keeps them independent of the machine's own order and alignment.
int32_t get(const uint8_t* r, int at) { return int32_t(bytes_get_u32le(r + at)); }
void put(uint8_t* r, int at, int32_t v) { bytes_put_u32le(r + at, uint32_t(v)); }

// The fallback text as the record holds it (Mac Roman, zero-terminated, at most 255).
std::string record_text(const uint8_t* r) {
  // The scan stops at 255 even when no zero is found, so it stays within the 256-byte field.
  size_t n = 0;
  while (n < 255 && r[kPrefsSlotFallbackText + n]) ++n;
  return std::string(reinterpret_cast<const char*>(r + kPrefsSlotFallbackText), n);
}

// Carriage returns end the record's lines; the edit field shows them as line ends.
QString to_field(const std::string& mac) {
  QString s = QString::fromStdString(text_encoding_macroman_to_utf8(mac));
  s.replace('\r', '\n');
  return s;
}

// The reverse of to_field. The cut comes after the conversion because the limit counts Mac Roman
// bytes, and 255 of them leave the field's last byte for the zero.
std::string from_field(const QString& text) {
  QString s = text;
  s.replace('\n', '\r');
  std::string mac = text_encoding_utf8_to_macroman(s.toStdString());
  if (mac.size() > 255) mac.resize(255);
  return mac;
}

// One check box: its control id, which a script uses, the byte offset of its value in the record,
// and its title with the shortcut letter marked.
struct check_row {
  int id;
  int slot;
  const char* title;
};

// The check boxes by group, with their control ids and record slots.
const check_row kInterfaceChecks[] = {
    {1011, kPrefsSlotChime, "C&hime on completion && error"},
    {1007, kPrefsSlotWizardUnderCursor, "&Wizard: only play movie under cursor"},
    {1008, kPrefsSlotAdvancedEffects, "&Use advanced QuickTime Effects controls"},
    {1012, kPrefsSlotPlaySelection, "Only &play selection between in && out"},
};
const check_row kProcessingChecks[] = {
    {1002, kPrefsSlotMinimizePreview, "&Minimize preview while compressing (faster)"},
    {1003, kPrefsSlotAppendName, "Append setting to file &name"},
    {1004, kPrefsSlotCompareUncompressed, "&Compare uncompressed frames (animation only)"},
    {1005, kPrefsSlotCorrectScaled, "C&orrect for scaled video"},
    {1006, kPrefsSlotCcirResize, "&Auto resize CCIR 601-resolution movies"},
    {1009, kPrefsSlotLoadIntoRam, "&Load source movie into RAM"},
    {1014, kPrefsSlotAlwaysVcm, "Always use &VCM for reading AVI files"},
    {1015, kPrefsSlotSuspendOnMouse, "Suspend compress&ion on mouse movement"},
};
const check_row kAlternateChecks[] = {
    {1013, kPrefsSlotAltFolderInPath, "Includ&e Alternate folder name in Custom Path"},
};

// The fallback kinds offered; 4 and 5 (older records) show as 1 and 2 and are
// kept as they are unless the user picks another kind.
const std::pair<int, const char*> kFallbacks[] = {{1, "Default image"}, {2, "Fallback text"}, {3, "None"}};

// Titles go through the Mac Roman conversion because Qt wants Unicode.
QString qt_title(const char* mac) {
  QString s = QString::fromStdString(text_encoding_macroman_to_utf8(mac));
  return s;
}

// The fallback text dialog (FALLBACK_TEXT_DIALOG): text, alignment, style and the
// picture's size.
class fallback_text_dialog : public QDialog {
 public:
  // Fills its fields from `r` and keeps the pointer for store(). The bytes must outlive the
  // dialog, and they do not change while it is open.
  fallback_text_dialog(QWidget* parent, uint8_t* r) : QDialog(parent), r_(r) {
    setWindowTitle("Fallback Text");
    auto* form = new QFormLayout(this);
    text_ = new QPlainTextEdit(to_field(record_text(r)));
    text_->setObjectName("text");
    form->addRow("&Text:", text_);
    align_ = new QComboBox;
    align_->setObjectName("align");
    // The record's alignment values: 0 left, 1 right, 2 centre.
    align_->addItem("Left", 0);
    align_->addItem("Right", 1);
    align_->addItem("Centre", 2);
    // findData() answers -1 for an alignment not in the list, which max() turns into the first
    // entry, Left.
    align_->setCurrentIndex(std::max(0, align_->findData(get(r, kPrefsSlotFallbackAlign))));
    form->addRow("&Alignment:", align_);
    // The style is a set of bits: 5 is 1 + 4 and ticks Bold and Underline.
    const int style = get(r, kPrefsSlotFallbackStyle);
    auto* styles = new QHBoxLayout;
    const std::pair<int, const char*> bits[] = {{1, "&Bold"}, {2, "&Italic"}, {4, "&Underline"}};
    for (auto [bit, title] : bits) {
      auto* box = new QCheckBox(title);
      box->setObjectName(QString("style%1").arg(bit));
      box->setChecked(style & bit);
      styles->addWidget(box);
      style_boxes_[bit] = box;
    }
    form->addRow("Style:", styles);
    width_ = new QSpinBox;
    // The range is set before the value, as a spin box clamps to its current range: a stored width
    // of 0 shows as 16.
    width_->setRange(16, 2000);
    width_->setValue(get(r, kPrefsSlotFallbackWidth));
    height_ = new QSpinBox;
    height_->setRange(16, 2000);
    height_->setValue(get(r, kPrefsSlotFallbackHeight));
    form->addRow("Picture &width:", width_);
    form->addRow("Picture &height:", height_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
  }

  // Sets a field from a scripted "name=value".
  bool set(const std::string& name, const std::string& value) {
    if (name == "text") {
      // A script writes a line end as a backslash and an "n"; they become one real line end here.
      text_->setPlainText(QString::fromStdString(value).replace("\\n", "\n"));
    } else if (name == "align") {
      align_->setCurrentIndex(std::max(0, align_->findData(std::stoi(value))));
    } else if (name == "style") {
      for (auto& [bit, box] : style_boxes_) box->setChecked(std::stoi(value) & bit);
    } else if (name == "width") {
      width_->setValue(std::stoi(value));
    } else if (name == "height") {
      height_->setValue(std::stoi(value));
    } else {
      // An unknown name is no failure yet: prefs_dialog::set goes on to look among its own
      // controls.
      return false;
    }
    return true;
  }

  void store() {
    const std::string mac = from_field(text_->toPlainText());
    // The whole field is cleared first, which supplies the terminator and leaves no remains of a
    // longer old text behind a shorter new one.
    std::memset(r_ + kPrefsSlotFallbackText, 0, 256);
    std::memcpy(r_ + kPrefsSlotFallbackText, mac.data(), mac.size());
    put(r_, kPrefsSlotFallbackAlign, align_->currentData().toInt());
    // Built from the boxes by adding their bits, the reverse of the constructor: Bold and Italic
    // give 3.
    int style = 0;
    for (auto& [bit, box] : style_boxes_)
      if (box->isChecked()) style |= bit;
    put(r_, kPrefsSlotFallbackStyle, style);
    put(r_, kPrefsSlotFallbackWidth, width_->value());
    put(r_, kPrefsSlotFallbackHeight, height_->value());
  }

 private:
  // Borrowed, not owned: the preferences dialog passes its working copy here.
  uint8_t* r_;
  QPlainTextEdit* text_;
  QComboBox* align_;
  // Keyed by style bit, so that set() and store() can test and collect the bits in a loop.
  std::map<int, QCheckBox*> style_boxes_;
  QSpinBox* width_;
  QSpinBox* height_;
};

// The main dialog. The constructor reads the working copy into widgets and store() reads them
// back, so a new field needs a line in both, unless it is a check box, which a table row covers.
class prefs_dialog : public QDialog {
 public:
  prefs_dialog(uint8_t* record, SInt32 (*choose_image)())
      : QDialog(QApplication::activeWindow()), r_(record), choose_image_(choose_image) {
    std::memcpy(work_, record, kPrefsDialogBytes);
    // The text at 0x08 has 80 bytes. A zero in the last one bounds it before it is read as a C
    // string for the title.
    work_[0x08 + 79] = 0;
    setWindowTitle(QString::fromLatin1(reinterpret_cast<const char*>(work_ + 0x08)) + " Preferences");
    auto* top = new QVBoxLayout(this);

    auto* interface = new QGroupBox("Interface");
    auto* ig = new QGridLayout(interface);
    rates_ = new QComboBox;
    rates_->setObjectName("1000");
    rates_->addItem("KBytes/sec", 1);
    rates_->addItem("Kbits/sec", 2);
    // Any stored value other than 2 shows as KBytes/sec.
    rates_->setCurrentIndex(get(work_, kPrefsSlotRateUnits) == 2 ? 1 : 0);
    theme_ = new QComboBox;
    theme_->setObjectName("1001");
    for (int i = 0; i < kPrefsThemeCount; ++i) theme_->addItem(kPrefsThemes[i].name, kPrefsThemes[i].pattern);
    const int theme = theme_->findData(get(work_, kPrefsSlotTheme));
    // A pattern missing from the table gets an entry of its own, so that OK writes it back
    // unchanged instead of switching to the first theme. It is added last, which is why the next
    // line picks count() - 1.
    if (theme < 0) theme_->addItem(QString("Pattern %1").arg(get(work_, kPrefsSlotTheme)), get(work_, kPrefsSlotTheme));
    theme_->setCurrentIndex(theme >= 0 ? theme : theme_->count() - 1);
    ig->addWidget(labelled("Show data &rates as:", rates_), 0, 0);
    ig->addWidget(labelled("Interface &theme:", theme_), 0, 1);
    add_checks(ig, kInterfaceChecks, 1);

    auto* processing = new QGroupBox("Processing");
    auto* pg = new QGridLayout(processing);
    add_checks(pg, kProcessingChecks, 0);

    auto* alternates = new QGroupBox("Alternate Movies");
    auto* ag = new QGridLayout(alternates);
    fallback_ = new QComboBox;
    fallback_->setObjectName("1010");
    for (auto [value, name] : kFallbacks) fallback_->addItem(name, value);
    const int kind = get(work_, kPrefsSlotFallback);
    // An older 4 is looked up as 1 and a 5 as 2. A value not in the list shows the first entry.
    fallback_->setCurrentIndex(std::max(0, fallback_->findData(kind == 4 ? 1 : kind == 5 ? 2 : kind)));
    select_ = new QPushButton("&Select...");
    select_->setObjectName("3");
    text_button_ = new QPushButton("Te&xt...");
    text_button_->setObjectName("text_button");
    auto* row = new QHBoxLayout;
    row->addWidget(labelled("&Fallback:", fallback_));
    row->addWidget(select_);
    row->addWidget(text_button_);
    row->addStretch(1);
    ag->addLayout(row, 0, 0, 1, 2);
    add_checks(ag, kAlternateChecks, 1);
    connect(fallback_, &QComboBox::currentIndexChanged, this, [this] { follow_fallback(); });
    connect(select_, &QPushButton::clicked, this, [this] {
      if (choose_image_) choose_image_();
    });
    connect(text_button_, &QPushButton::clicked, this, [this] {
      // The sub-dialog gets the working copy, so its OK is still undone by Cancel in the main
      // dialog.
      fallback_text_dialog d(this, work_);
      if (d.exec() == QDialog::Accepted) d.store();
    });
    // The list was set before the signal was connected, so the buttons need this one call to match
    // the starting choice.
    follow_fallback();

    top->addWidget(interface);
    top->addWidget(processing);
    top->addWidget(alternates);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
  }

  // A scripted "id=value": check boxes 0/1, pop-ups by the value they store.
  bool set(const std::string& id, const std::string& value) {
    // The fallback text fields have no widgets in this dialog, so a hidden sub-dialog is made to
    // take the pair and store it in the working copy. Its field names are words and the ids here
    // are mostly numbers, so the two do not collide.
    if (fallback_text_dialog probe(nullptr, work_); probe.set(id, value)) {
      probe.store();
      return true;
    }
    if (QCheckBox* box = findChild<QCheckBox*>(QString::fromStdString(id))) {
      box->setChecked(std::stoi(value) != 0);
      return true;
    }
    if (QComboBox* pop = findChild<QComboBox*>(QString::fromStdString(id))) {
      // The value is matched with the entry's data, not its position: "1000=2" picks Kbits/sec,
      // the second entry. A value that is not offered is refused.
      const int at = pop->findData(std::stoi(value));
      if (at < 0) return false;
      pop->setCurrentIndex(at);
      return true;
    }
    // The Select button is the one push button a script can press. A click on it does nothing
    // while it is disabled, so the fallback has to be set to 1 first.
    if (id == "3") {
      select_->click();
      return true;
    }
    return false;
  }

  // The answers into the caller's record.
  void store() {
    put(work_, kPrefsSlotRateUnits, rates_->currentData().toInt());
    put(work_, kPrefsSlotTheme, theme_->currentData().toInt());
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
      bool ok = false;
      // A box without the property gives ok = false and is passed over.
      const int slot = box->property("slot").toInt(&ok);
      if (ok && slot) put(work_, slot, box->isChecked() ? 1 : 0);
    }
    // Read from the working copy, which still holds the stored kind because the list has changed
    // nothing but the widget.
    const int was = get(work_, kPrefsSlotFallback);
    const int chosen = fallback_->currentData().toInt();
    // An older record's 4 or 5 stays when the user kept its kind.
    if (!((was == 4 && chosen == 1) || (was == 5 && chosen == 2))) put(work_, kPrefsSlotFallback, chosen);
    // The one place where the caller's record is written.
    std::memcpy(r_, work_, kPrefsDialogBytes);
  }

 private:
  template <size_t N>
  void add_checks(QGridLayout* grid, const check_row (&rows)[N], int first_row) {
    for (size_t i = 0; i < N; ++i) {
      // The titles' "&&" is a plain ampersand to the toolkit as well.
      auto* box = new QCheckBox(qt_title(rows[i].title));
      box->setObjectName(QString::number(rows[i].id));
      box->setProperty("slot", rows[i].slot);
      box->setChecked(get(work_, rows[i].slot) != 0);
      // Boxes fill two columns row by row: with first_row 1, the fourth box (i = 3) goes to row 2,
      // column 1.
      grid->addWidget(box, first_row + int(i) / 2, int(i) % 2);
    }
  }

  static QWidget* labelled(const char* title, QWidget* field) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title);
    // The buddy gives the label's shortcut letter a field to move the focus to.
    label->setBuddy(field);
    row->addWidget(label);
    row->addWidget(field);
    row->addStretch(1);
    return holder;
  }

  // Select belongs to the default image and Text to the fallback text; with None both are
  // disabled.
  void follow_fallback() {
    const int kind = fallback_->currentData().toInt();
    select_->setEnabled(kind == 1);
    text_button_->setEnabled(kind == 2);
  }

  uint8_t* r_;
  // Holds each change until store(), including those from the fallback text sub-dialog.
  uint8_t work_[kPrefsDialogBytes];
  SInt32 (*choose_image_)();
  QComboBox* rates_;
  QComboBox* theme_;
  QComboBox* fallback_;
  QPushButton* select_;
  QPushButton* text_button_;
};

}  // namespace

SInt32 WINAPI_ShowPrefsDialog(uint8_t* record, SInt32 (*choose_image)()) {
  if (!record) return 0;
  // Built before the responder is asked, since a scripted answer is applied to the real widgets.
  prefs_dialog dialog(record, choose_image);
  responder_answer answer;
  if (responder_take("prefs", "Preferences", &answer)) {
    if (!answer.code) return 0;
    std::string rest = answer.text;
    // Takes one pair per round: "1011=1;1001=3" first ticks the box 1011, then picks the theme
    // with pattern 3. Without a further semicolon `rest` becomes empty and the loop ends.
    while (!rest.empty()) {
      const size_t semi = rest.find(';');
      const std::string pair = rest.substr(0, semi);
      rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
      const size_t eq = pair.find('=');
      // A pair without "=" or one that no control accepts gives up before store(), so the caller's
      // record keeps all its old values, even if earlier pairs were good.
      if (eq == std::string::npos || !dialog.set(pair.substr(0, eq), pair.substr(eq + 1))) return 0;
    }
    // A path in the answer asks for a picture of the dialog with the scripted values in place. The
    // window was never shown, so it is given its proper size first.
    if (!answer.paths.empty()) {
      dialog.adjustSize();
      dialog.grab().save(QString::fromStdString(answer.paths.front()));
    }
    dialog.store();
    return 1;
  }
  if (responder_headless()) responder_unscripted("prefs", "Preferences");
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.store();
  return 1;
}

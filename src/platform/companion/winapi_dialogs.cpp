/*
 * Shows the program's modal file, folder, setting, rate, time, frame and aspect-ratio dialogs with
 * Qt. Each entry point first offers its kind and a text to the responder through scripted(); a
 * taken answer replaces the window, otherwise a dialog is built on the stack and run. Both routes
 * end in the same caller-owned buffers or request records, and texts go there through copy_out(),
 * which refuses what does not fit. Cancel and a refused answer look alike to the caller: 0 from
 * the functions, -1 in the setting requests, a zero word in the aspect block.
 */
#include "platform/companion/winapi_dialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/responder.h"
#include "platform/win32/win32_internal.h"

namespace {

// Copies with its terminator; a text that does not fit is refused, never cut.
bool copy_out(char* dst, SInt32 size, const std::string& s) {
  // The size counts the terminator: 256 bytes take a text of 255 and refuse one of 256. Sizes are
  // UTF-8 bytes, not characters, and a refusal leaves the buffer as it was.
  if (!dst || size <= 0 || s.size() >= size_t(size)) return false;
  std::memcpy(dst, s.data(), s.size());
  dst[s.size()] = 0;
  return true;
}

// Gives the top-level window around the owner's client widget, so that a dialog is modal to the
// whole window. An owner without a widget gives null, and the dialog then has no parent.
QWidget* owner_widget(HWND owner) {
  QWidget* w = win32_client_widget(owner);
  return w ? w->window() : nullptr;
}

// "Media Files_*.mov;*.qt_All Files (*.*)_*.*__" -> Qt's "Media Files (*.mov *.qt);;..."
QString qt_filter(const char* filter) {
  if (!filter) return {};
  // Fields alternate between description and patterns. The closing "__" leaves empty fields after
  // the last pair, and the first empty description ends the loop.
  QStringList parts = QString::fromUtf8(filter).split('_');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    QString desc = parts[i];
    // A description may already carry its patterns in brackets: "All Files (*.*)" is cut to "All
    // Files" here, and the next line puts the real patterns back, giving "All Files (*.*)" once
    // and not twice.
    int paren = desc.indexOf(" (");
    if (paren >= 0) desc = desc.left(paren);
    out << desc + " (" + patterns + ")";
  }
  return out.join(";;");
}

// Asks the responder; headless without a script the dialog fails loudly.
bool scripted(const char* kind, const std::string& text, responder_answer* out) {
  // True means that `out` holds an answer and no window may be shown. False lets the caller go on
  // to build its dialog.
  if (responder_take(kind, text, out)) return true;
  if (responder_headless()) responder_unscripted(kind, text);
  return false;
}

}  // namespace

SInt32 WINAPI_GetOpenFileName(HWND owner, const char* title, const char* filter,
                              const char* initial_folder, char* path, SInt32 size) {
  responder_answer ans;
  std::string text = title ? title : "";
  // The title is what the responder is asked with. An empty answer text stands for Cancel, as an
  // empty choice does in the real dialog below.
  if (scripted("open", text, &ans)) {
    return !ans.text.empty() && copy_out(path, size, ans.text) ? 1 : 0;
  }
  QString chosen = QFileDialog::getOpenFileName(owner_widget(owner), QString::fromUtf8(text.c_str()),
                                                QString::fromUtf8(initial_folder ? initial_folder : ""),
                                                qt_filter(filter));
  if (chosen.isEmpty()) return 0;
  return copy_out(path, size, chosen.toUtf8().toStdString()) ? 1 : 0;
}

SInt32 WINAPI_GetSaveFileName(HWND owner, void*, char* name, const char* extension,
                              const char* initial_folder, SInt32 name_limit) {
  if (!name) return 0;
  // Taken before anything is written, because `name` is both the default going in and the path
  // coming out.
  std::string def = name;
  responder_answer ans;
  if (scripted("save", def, &ans)) {
    return !ans.text.empty() && copy_out(name, 256, ans.text) ? 1 : 0;
  }
  // The default name is joined to the folder, so the dialog opens there with the name filled in.
  // Every new round of the loop starts from this same place.
  QString start = QDir(QString::fromUtf8(initial_folder ? initial_folder : "")).filePath(
      QString::fromUtf8(def.c_str()));
  QString filter = extension && *extension ? QString("*.") + extension : QString();
  // Asks again until the user cancels or picks a path that passes both the name limit and the
  // 256-byte buffer.
  for (;;) {
    QString chosen = QFileDialog::getSaveFileName(owner_widget(owner), QString(), start, filter);
    if (chosen.isEmpty()) return 0;
    QFileInfo fi(chosen);
    // With the extension "mov", "clip" becomes "clip.mov", while "clip.avi" has a suffix already
    // and stays. This comes before the length test so that the added letters are counted.
    if (fi.suffix().isEmpty() && extension && *extension) chosen += QString(".") + extension;
    // The limit covers the last path component in UTF-8 bytes, extension included; the folder part
    // does not count. Zero or less means no limit.
    if (name_limit > 0 && QFileInfo(chosen).fileName().toUtf8().size() > name_limit) continue;
    // A path of 256 bytes or more is refused by copy_out and leads to another round, not to a cut
    // name.
    if (copy_out(name, 256, chosen.toUtf8().toStdString())) return 1;
  }
}

SInt32 WINAPI_ChooseDirectory(HWND owner, char* path, const char* prompt) {
  responder_answer ans;
  if (scripted("folder", prompt ? prompt : "", &ans)) {
    return !ans.text.empty() && copy_out(path, 256, ans.text) ? 1 : 0;
  }
  // The prompt is shown in the dialog itself (a title bar may be all a window
  // manager shows, or nothing); its last line, when a folder, is where it starts.
  QString text = QString::fromUtf8(prompt ? prompt : "");
  // The prompt's lines may end in carriage returns. Both section() calls and the label need line
  // feeds, so this goes first.
  text.replace('\r', '\n');
  // For "Choose a folder\r/home/movies" the last line is "/home/movies", where the dialog opens,
  // and the first line, "Choose a folder", becomes its title. A last line that names no folder is
  // merely part of the prompt.
  const QString last = text.section('\n', -1);
  QFileDialog dialog(owner_widget(owner), text.section('\n', 0, 0));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Qt's own dialog is needed here, since the prompt label is added to its grid layout below.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (QDir(last).exists()) dialog.setDirectory(last);
  // The label takes a new row under the existing ones, over the full width. The layout then makes
  // it a child of the dialog, which deletes it. With another kind of layout the dialog runs
  // without the label.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setObjectName("prompt");
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
  const QString chosen = dialog.selectedFiles().front();
  return copy_out(path, 256, chosen.toUtf8().toStdString()) ? 1 : 0;
}

void WINAPI_Settings_Dialog(WINAPI_SettingsRequest* rq) {
  if (!rq) return;
  // Set before anything can fail, so each return that does not reach the final assignment reports
  // -1.
  rq->result = -1;
  std::string root = rq->pattern;
  // The pattern names the folder's listing ("<folder>/*.*" or "<folder>/*").
  for (const char* tail : {"/*.*", "/*"}) {
    size_t n = std::strlen(tail);
    if (root.size() >= n && root.compare(root.size() - n, n, tail) == 0) {
      root.resize(root.size() - n);
      break;
    }
  }
  responder_answer ans;
  if (scripted("name", rq->title ? rq->title : "", &ans)) {
    // Here a code of 0 means OK, unlike the time and frame dialogs, where 0 cancels. The first
    // path of the answer is the group folder; without one the setting goes into the root.
    if (ans.code == 0 && !ans.text.empty() && copy_out(rq->name, rq->name_size, ans.text) &&
        copy_out(rq->folder, rq->folder_size, ans.paths.empty() ? root : ans.paths[0]))
      rq->result = 0;
    return;
  }
  QDialog d(owner_widget(rq->owner));
  d.setWindowTitle(QString::fromUtf8(rq->title ? rq->title : ""));
  auto* form = new QFormLayout(&d);
  auto* edit = new QLineEdit(QString::fromUtf8(rq->name ? rq->name : ""));
  // One place is kept for the terminator. The field counts characters and copy_out counts UTF-8
  // bytes, so copy_out still has the last word on a name with accents.
  edit->setMaxLength(rq->name_size > 1 ? rq->name_size - 1 : 255);
  auto* folders = new QComboBox;
  // The first entry stands for the root itself under its display name. Each entry carries its full
  // path as data, and that path, not the label, is what the caller receives.
  folders->addItem(QString::fromUtf8(rq->folder_name ? rq->folder_name : "Settings"),
                   QString::fromStdString(root));
  QDir dir(QString::fromStdString(root));
  // One level of sub-folders is offered, in name order.
  for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    folders->addItem(sub, dir.filePath(sub));
  form->addRow("Name:", edit);
  form->addRow("Folder:", folders);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // OK with an empty name counts as Cancel, and the result stays -1.
  if (d.exec() != QDialog::Accepted || edit->text().isEmpty()) return;
  if (copy_out(rq->name, rq->name_size, edit->text().toUtf8().toStdString()) &&
      copy_out(rq->folder, rq->folder_size, folders->currentData().toString().toUtf8().toStdString()))
    rq->result = 0;
}

void WINAPI_Settings_Rename_Dialog(WINAPI_RenameRequest* rq) {
  // Without a name buffer there is neither an old name to show nor a place for the new one, so the
  // record is left untouched, its result included.
  if (!rq || !rq->name) return;
  rq->result = -1;
  responder_answer ans;
  if (scripted("rename", rq->name, &ans)) {
    // max_length leaves out the terminator, hence the extra byte: a limit of 26 needs a buffer of
    // 27.
    if (ans.code == 0 && !ans.text.empty() && copy_out(rq->name, rq->max_length + 1, ans.text))
      rq->result = 0;
    return;
  }
  QDialog d(owner_widget(rq->owner));
  d.setWindowTitle("Rename Setting");
  auto* form = new QFormLayout(&d);
  auto* edit = new QLineEdit(QString::fromUtf8(rq->name));
  edit->setMaxLength(rq->max_length > 0 ? rq->max_length : 26);
  form->addRow("New name:", edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  if (d.exec() != QDialog::Accepted || edit->text().isEmpty()) return;
  // The old name is overwritten once the new one is known to fit; otherwise it stays and the
  // result remains -1.
  if (copy_out(rq->name, rq->max_length + 1, edit->text().toUtf8().toStdString())) rq->result = 0;
}

SInt16 WINAPI_SequenceRateDialog(HWND owner) {
  responder_answer ans;
  // The answer's code is the item number itself. A code outside 1 to 14 is taken as Cancel.
  if (scripted("rate", "Frame rate", &ans)) return SInt16(ans.code >= 1 && ans.code <= 14 ? ans.code : 0);
  // The order is part of the interface, because the answer is the position in this list. A rate
  // moved or inserted changes the number the caller gets.
  const QStringList rates = {"30", "25", "24", "15", "12", "10", "6", "2", "1", "1/2", "1/3",
                             "1/4", "1/5", "1/10"};
  bool ok = false;
  QString chosen = QInputDialog::getItem(owner_widget(owner), "Image Sequence",
                                         "Frame rate (frames per second):", rates, 0, false, &ok);
  // Items count from 1 so that 0 is free for Cancel: "25" at index 1 gives 2 and "1/10" at index
  // 13 gives 14. The list is not editable, so the chosen text is found in it.
  return ok ? SInt16(rates.indexOf(chosen) + 1) : SInt16(0);
}

SInt32 WINAPI_SetInOutPointsDialog(HINSTANCE, HWND owner, const char* caption, const char* duration,
                                   char* in_text, char* out_text, SInt16, SInt16, SInt16, SInt32 size) {
  // Both buffers are read for the starting texts and written with the answers, so neither may be
  // null.
  if (!in_text || !out_text) return 0;
  const std::string prompt = std::string("Select the section of the movie to be processed (duration ") +
                             (duration ? duration : "") + ")";
  responder_answer ans;
  if (scripted("inout", prompt, &ans)) {
    if (!ans.code) return 0;
    // The answer is split at the first bar: "00:00:01:00|00:00:05:00" gives the in time before it
    // and the out time after it. Without a bar there is no answer.
    const size_t bar = ans.text.find('|');
    if (bar == std::string::npos) return 0;
    return copy_out(in_text, size, ans.text.substr(0, bar)) &&
           copy_out(out_text, size, ans.text.substr(bar + 1));
  }
  QDialog dialog(owner_widget(owner));
  dialog.setWindowTitle(QString::fromLatin1(caption ? caption : ""));
  auto* form = new QFormLayout(&dialog);
  form->addRow(new QLabel(QString::fromStdString(prompt)));
  auto* in = new QLineEdit(QString::fromUtf8(in_text));
  auto* out = new QLineEdit(QString::fromUtf8(out_text));
  // One character less than the buffer, for the terminator. The texts are passed on as typed;
  // their time format is not examined here.
  in->setMaxLength(int(size) - 1);
  out->setMaxLength(int(size) - 1);
  form->addRow("Time In:", in);
  form->addRow("Time Out:", out);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return 0;
  return copy_out(in_text, size, in->text().toStdString()) && copy_out(out_text, size, out->text().toStdString());
}

namespace {
// One edit field under a prompt: nonzero and the text for OK.
bool ask_text(HWND owner, const char* caption, const std::string& prompt, const char* hint,
              std::string* text, int longest) {
  // Shared by the time and frame dialogs for the unscripted case. `text` supplies the starting
  // value and is replaced on OK; Cancel returns before it is touched.
  QDialog dialog(owner_widget(owner));
  dialog.setWindowTitle(QString::fromLatin1(caption ? caption : ""));
  auto* form = new QFormLayout(&dialog);
  form->addRow(new QLabel(QString::fromStdString(prompt)));
  auto* edit = new QLineEdit(QString::fromStdString(*text));
  edit->setMaxLength(longest);
  // The hint is a placeholder, shown while the field is empty. It never becomes part of the
  // answer.
  if (hint) edit->setPlaceholderText(QString::fromLatin1(hint));
  form->addRow(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  *text = edit->text().toStdString();
  return true;
}
}  // namespace

SInt32 WINAPI_GotoToTimeDialog(HINSTANCE, HWND owner, const char* caption, const char* duration,
                               char* time_text, SInt32 size, SInt16, SInt16) {
  if (!time_text || size <= 0) return 0;
  // This prompt serves both as the label in the window and as the text the responder is asked
  // with.
  const std::string prompt = std::string("Go to time (duration ") + (duration ? duration : "") + ")";
  responder_answer ans;
  std::string text = time_text;
  // Script and window both leave their answer in `text`, so the size check at the end holds for
  // either.
  if (scripted("gototime", prompt, &ans)) {
    if (!ans.code) return 0;
    text = ans.text;
  } else if (!ask_text(owner, caption, prompt, "hh:mm:ss:ff", &text, int(size) - 1)) {
    return 0;
  }
  return copy_out(time_text, size, text) ? 1 : 0;
}

SInt32 WINAPI_GotoToFrameDialog(HINSTANCE, HWND owner, const char* caption, SInt32 count, SInt32* frame,
                                SInt16, SInt16) {
  if (!frame) return 0;
  const std::string prompt = "Go to frame (1 to " + std::to_string(count) + ")";
  responder_answer ans;
  // The field opens with the current frame number.
  std::string text = std::to_string(*frame);
  if (scripted("gotoframe", prompt, &ans)) {
    if (!ans.code) return 0;
    text = ans.text;
  } else if (!ask_text(owner, caption, prompt, nullptr, &text, 10)) {
    return 0;
  }
  // Digits only: anything else leaves the number as it was.
  SInt32 n = 0;
  // A sign, a blank or a decimal point ends the call with 0, so "-5" and "12.5" are both refused
  // and *frame keeps its value.
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Digits stop counting once the number has nine of them, which keeps it at or below 999999999
    // and within 32 bits: "12345678901" gives 123456789.
    if (n < 100000000) n = n * 10 + (c - '0');
  }
  // An empty text passes the digit loop without an objection and would otherwise read as frame 0.
  if (text.empty()) return 0;
  *frame = n;
  return 1;
}

namespace {
// Byte offsets into the caller's block. Text i starts at 12 + 15 * i, so the first is at 12, the
// second at 27 and the seventh, the custom field's start, at 102.
constexpr size_t kAspectTextsAt = 12, kAspectTextSize = 15, kAspectCountAt = 240;
constexpr size_t kAspectOkAt = 260, kAspectIndexAt = 264, kAspectValueAt = 268;
// The custom choice is 8, not 7: the scripted codes and the stored index skip 7.
constexpr int kAspectCustom = 8;

// Writes the low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put_u32le(UInt8* p, UInt32 v) {
  for (int i = 0; i < 4; ++i) p[i] = UInt8(v >> (8 * i));
}

// A custom ratio is a positive number; anything else is no answer.
bool ratio_of(const std::string& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // An `end` that has not moved means no number was read. The negated comparison turns away zero,
  // negatives and NaN alike, and `out` keeps its value on refusal. Text after the number is
  // ignored, so "1.5x" gives 1.5.
  if (end == text.c_str() || !(v > 0.0f)) return false;
  *out = v;
  return true;
}
}  // namespace

void WINAPI_AspectRatio_Dialog(UInt8* block) {
  if (!block) return;
  // Cleared first, so every early return below reads as Cancel.
  put_u32le(block + kAspectOkAt, 0);
  UInt32 count = 0;
  // Builds the count from its highest byte down, as the block is little-endian: 07 00 00 00 gives
  // 7.
  for (int i = 3; i >= 0; --i) count = (count << 8) | block[kAspectCountAt + size_t(i)];
  // Seven texts are used at most: six preset values and the custom field's start. The limit also
  // keeps the reads inside the block when the count is larger.
  count = std::min<UInt32>(count, 7);
  std::vector<std::string> texts;
  for (UInt32 i = 0; i < count; ++i) {
    const char* t = reinterpret_cast<const char*>(block + kAspectTextsAt + i * kAspectTextSize);
    // A text may fill its 15 bytes without a terminator, so the length is bounded by the slot.
    texts.emplace_back(t, strnlen(t, kAspectTextSize));
  }
  const std::string start = texts.size() >= 7 ? texts[6] : "1.0";
  int index = 0;
  float custom = 1.0f;
  responder_answer ans;
  if (scripted("aspect", "Aspect Ratio", &ans)) {
    if ((ans.code < 1 || ans.code > 6) && ans.code != kAspectCustom) return;
    index = ans.code;
    // The text is tried for presets too. If it is unusable, a preset goes on with 1.0, but the
    // custom choice has nothing to fall back on and cancels.
    if (!ratio_of(ans.text.empty() ? start : ans.text, &custom)) {
      if (index == kAspectCustom) return;
      custom = 1.0f;
    }
  } else {
    static const char* const kNames[6] = {"Square pixels",      "720 to 640 wide", "720 to 640 wide (486 lines)",
                                          "720 to 768 wide",    "4:3 to 16:9",     "720 to 853 wide"};
    QDialog dialog(owner_widget(nullptr));
    dialog.setWindowTitle("Aspect Ratio");
    auto* form = new QFormLayout(&dialog);
    auto* presets = new QComboBox;
    for (size_t i = 0; i < 6; ++i)
      presets->addItem(QString::fromLatin1(kNames[i]) +
                           (i < texts.size() ? QString(" (%1)").arg(QString::fromLatin1(texts[i].c_str())) : QString()),
                       int(i + 1));
    presets->addItem("Custom", kAspectCustom);
    auto* value = new QLineEdit(QString::fromLatin1(start.c_str()));
    // The list opens on the first preset, so the custom field starts disabled; the connection
    // below enables it while Custom is chosen.
    value->setEnabled(false);
    QObject::connect(presets, &QComboBox::currentIndexChanged, value,
                     [=](int) { value->setEnabled(presets->currentData().toInt() == kAspectCustom); });
    form->addRow("Pixel aspect:", presets);
    form->addRow("Custom width factor:", value);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    for (;;) {
      if (dialog.exec() != QDialog::Accepted) return;
      index = presets->currentData().toInt();
      // ratio_of runs first so that a valid number is stored even with a preset. A bad number
      // matters just for Custom, where the same dialog opens again with its fields kept.
      if (ratio_of(value->text().toStdString(), &custom) || index != kAspectCustom) break;
    }
  }
  put_u32le(block + kAspectIndexAt, UInt32(index));
  // The float's bit pattern is copied into an integer so that it can be written in the block's
  // byte order: 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
  UInt32 bits = 0;
  std::memcpy(&bits, &custom, sizeof bits);
  put_u32le(block + kAspectValueAt, bits);
  // Written last, after the index and value it vouches for.
  put_u32le(block + kAspectOkAt, 1);
}

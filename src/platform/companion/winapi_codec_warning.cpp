/*
 * Shows a modal notice with a check box and turns the box into a preference value. A prepared
 * responder answer is used first, then the headless default, and only then is a dialog built.
 */
#include "platform/companion/winapi_codec_warning.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

#include "platform/responder.h"
#include "platform/win32/win32_internal.h"

SInt32 WINAPI_CodecWarningDialog(HWND owner, void*, const char* title, const char* message,
                                 const char* check_text) {
  const std::string text = message ? message : "";
  responder_answer ans;
  if (responder_take("codec warning", text, &ans)) return ans.text == "1" ? 0 : 1;
  // Only a notice: at start-up nothing may wait on a dialog that cannot be seen.
  if (responder_headless()) return 1;
  QWidget* parent = win32_client_widget(owner);
  // The dialog comes to own the widgets in its layout, so the check box can still be read after
  // exec.
  QDialog d(parent ? parent->window() : nullptr);
  d.setWindowTitle(QString::fromUtf8(title ? title : ""));
  auto* box = new QVBoxLayout(&d);
  box->addWidget(new QLabel(QString::fromUtf8(text.c_str())));
  auto* check = new QCheckBox(QString::fromUtf8(check_text ? check_text : ""));
  box->addWidget(check);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  box->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  d.exec();
  // The box counts however the dialog was closed.
  return check->isChecked() ? 0 : 1;
}

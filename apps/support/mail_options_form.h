// The options dialog: the mail transport and the SMTP server, port and sender.
#pragma once

#include "apps/support/support_settings.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::support {

inline constexpr const char* MailOptionsCaption = "Options";

class TMailOptionsForm : public classlib::TForm {
 public:
  explicit TMailOptionsForm(classlib::TComponent* owner);
  classlib::TRadioGroup* TransportRadioGroup;
  classlib::TGroupBox* SMTPGroupBox;
  classlib::TEdit* SMTPPortEdit;
  classlib::TEdit* SMTPServerNameEdit;
  classlib::TEdit* FromNameEdit;
  classlib::TEdit* FromAddressEdit;
  classlib::TLabel* ExplanationLabel;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;

  void Fill(const TMailSettings& settings);
  // What the dialog shows; a transport other than 0 and 1 reads back as the item chosen.
  TMailSettings Settings() const;
  // OK with a port that is no number from 1 to 65535 is refused with a box; the dialog stays.
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

}  // namespace kavrin::support

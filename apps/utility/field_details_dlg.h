// The field details dialog: the description, default, minimum and maximum of one field. The structure
// editor opens it to edit them, checked against the field's type on OK; a browse window opens it only
// to show them.
#pragma once

#include <optional>
#include <string>

#include "apps/utility/field_details.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

inline constexpr const char* FieldDetailsDlgCaption = "Details for Field";
// Each caller's caption: this and the field's name.
inline constexpr const char* FieldDetailsCaptionPrefix = "Details for Field ";

class TFieldDetailsDlg : public classlib::TForm {
 public:
  explicit TFieldDetailsDlg(classlib::TComponent* owner);

  classlib::TGroupBox* ReferenceGroupBox;
  classlib::TLabel* DescriptionLabel;
  classlib::TEdit* DescriptionEdit;
  classlib::TGroupBox* NewRecordGroupBox;
  classlib::TLabel* DefaultValueLabel;
  classlib::TEdit* DefaultValueEdit;
  classlib::TGroupBox* RangeChecksGroupBox;
  classlib::TLabel* MinValueLabel;
  classlib::TEdit* MinValueEdit;
  classlib::TLabel* MaxValueLabel;
  classlib::TEdit* MaxValueEdit;
  classlib::TButton* OKButton;
  classlib::TButton* CancelButton;

  // Set by each caller before showing: true from a browse window (Close only, nothing checked), false
  // from the structure editor.
  bool ViewOnly = false;
  // The type display name of the field ("String", "Word", ...), which decides the checks on OK.
  std::string FieldType;

  void SetTexts(const TFieldDetailsTexts& texts);
  // The four edits' texts.
  TFieldDetailsTexts Texts() const;
  // Writable (window colour, tab stop) or read-only (silver, no tab stop).
  static void SetEditWritable(classlib::TEdit& edit, bool writable);

  void FormShow(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
};

// The structure editor's "&Details...": the field's texts in edit mode, the value edits writable only
// for types that take values; the texts to keep (Boolean values as "True" or "False") after OK, nothing
// after Cancel.
std::optional<TFieldDetailsTexts> EditFieldDetails(TFieldDetailsDlg& dialog, const std::string& fieldName,
                                                   const std::string& typeDisplayName, const TFieldDetailsTexts& texts);
// A browse window's "&Details...": the texts shown read-only with Close as the only way out.
void ViewFieldDetails(TFieldDetailsDlg& dialog, const std::string& fieldName, const TFieldDetailsTexts& texts);

}  // namespace kavrin::utility

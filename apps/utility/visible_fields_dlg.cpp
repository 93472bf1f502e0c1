/*
 * The dialog lets the user choose which of a data set's fields are visible and in what order. On
 * show, each field's name goes into the right-hand list if the field is visible, or the left-hand
 * list if not. When the dialog closes with OK, fields named on the left are hidden, and fields on
 * the right are shown and given indexes in list order. That work runs with the data set's controls
 * disabled. A null DataSet leaves both lists empty and changes nothing.
 */
#include "apps/utility/visible_fields_dlg.h"

#include "classlib/data/data_set.h"
#include "classlib/data/field.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// The controls stay enabled again however the changes end.
class TControlsDisabled {
 public:
  // Disabling in the constructor and enabling in the destructor means controls are re-enabled even
  // when a field change throws.
  explicit TControlsDisabled(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.DisableControls(); }
  ~TControlsDisabled() { dataSet_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& dataSet_;
};

}  // namespace

TVisibleFieldsDlg::TVisibleFieldsDlg(TComponent* owner)
    : TFieldChooserDlg(owner,
                       TFieldChooserDescription{"VisibleFieldsDlg", VisibleFieldsDlgCaption, "Visible Fields", 82}) {
  OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

void TVisibleFieldsDlg::FormShow(TComponent* sender) {
  AvailableListBox->Clear();
  VisibleListBox->Clear();
  if (DataSet) {
    for (int i = 0; i < DataSet->FieldCount(); ++i) {
      const TField* field = DataSet->Fields(i);
      (field->Visible() ? VisibleListBox : AvailableListBox)->Items().Add(field->FieldName());
    }
  }
  TFieldChooserDlg::FormShow(sender);
}

void TVisibleFieldsDlg::FormCloseQuery(TComponent*, bool&) {
  // canClose is never cleared, so the dialog always closes; only an OK result changes any field.
  if (ModalResult() != mrOk || !DataSet) return;
  TControlsDisabled disabled(*DataSet);
  const TStringItems& hidden = AvailableListBox->Items();
  for (int i = 0; i < hidden.Count(); ++i) {
    // Names the data set no longer has are skipped.
    if (TField* field = DataSet->FindField(hidden.Strings(i))) field->SetVisible(false);
  }
  const TStringItems& shown = VisibleListBox->Items();
  for (int i = 0; i < shown.Count(); ++i) {
    if (TField* field = DataSet->FindField(shown.Strings(i))) {
      // Each shown field takes index i, its place in the right-hand list.
      field->SetIndex(i);
      field->SetVisible(true);
    }
  }
}

}  // namespace kavrin::utility

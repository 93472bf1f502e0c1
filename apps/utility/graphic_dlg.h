// The graphic field dialog: a browse window's graphic field in a data-aware image, its display options,
// Import and Export of a bitmap file, and the field's stored size.
#pragma once

#include <string>

#include "apps/utility/blob_field_dlg.h"

namespace kavrin::utility {

class TGraphicDlg : public TBlobFieldDlg {
 public:
  explicit TGraphicDlg(classlib::TComponent* owner);

  classlib::TDBImage* DBImage1;
  classlib::TCheckBox* CenterCheckBox;
  classlib::TCheckBox* StretchCheckBox;
  classlib::TCheckBox* QuickDrawCheckBox;
  classlib::TLabel* GraphicSizeLabel;

  void CenterCheckBoxClick(classlib::TComponent* sender);
  void StretchCheckBoxClick(classlib::TComponent* sender);
  void QuickDrawCheckBoxClick(classlib::TComponent* sender);
};

// Shows the dialog without its modal loop and without a field, holding the bitmap given: for pictures
// of the window. Hide it afterwards.
void ShowGraphicPreview(TGraphicDlg& dialog, const std::string& fieldName, const std::string& bitmapBytes);

}  // namespace kavrin::utility

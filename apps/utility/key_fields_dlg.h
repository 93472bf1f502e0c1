// The secondary-index fields chooser of the structure editor: which fields make up one secondary index
// and in which order. The twin of the visible-fields chooser on the same TFieldChooserDlg; its lists
// carry each field's name with its field number as the item's object.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apps/utility/chooser_controls.h"
#include "apps/utility/structure_pages.h"
#include "classlib/widgets/std_controls.h"

namespace kavrin::utility {

// The caller's caption: this and the index's name.
inline constexpr const char* KeyFieldsCaptionPrefix = "Details for Secondary Index ";

class TKeyFieldsDlg : public TFieldChooserDlg {
 public:
  explicit TKeyFieldsDlg(classlib::TComponent* owner);

  classlib::TGroupBox* const KeyGroupBox = ChosenGroupBox;
  classlib::TListBox* const KeyListBox = ChosenListBox;

  void KeyListBoxDragOver(classlib::TComponent* sender, classlib::TControl* source, int x, int y,
                          classlib::TDragState state, bool& accept) {
    ChosenListBoxDragOver(sender, source, x, y, state, accept);
  }
  void KeyListBoxDragDrop(classlib::TComponent* sender, classlib::TControl* source, int x, int y) {
    ChosenListBoxDragDrop(sender, source, x, y);
  }
};

// The fields a list box holds (names with their field numbers), in list order; and a list box filled
// with them.
std::vector<TKeyField> KeyFieldsOf(classlib::TListBox& list);
void ShowKeyFields(classlib::TListBox& list, const std::vector<TKeyField>& fields);

// The structure editor's "&Details..." on a secondary index: the index's key fields on the right, every
// other field of the structure (fields, in row order) on the left; the key fields chosen after OK,
// nothing after Cancel.
std::optional<std::vector<TKeyField>> ChooseKeyFields(TKeyFieldsDlg& dialog, const std::string& indexName,
                                                      const std::vector<TKeyField>& fields,
                                                      const std::vector<TKeyField>& keyFields);

}  // namespace kavrin::utility

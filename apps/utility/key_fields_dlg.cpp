/*
 * Chooses an index's key fields on the shared field chooser dialog. Field number and name pairs
 * become chooser items in the two list boxes. After OK, the key list box is read back in its
 * order.
 */
#include "apps/utility/key_fields_dlg.h"

#include <algorithm>

namespace kavrin::utility {

using namespace classlib;

TKeyFieldsDlg::TKeyFieldsDlg(TComponent* owner)
    : TFieldChooserDlg(owner, TFieldChooserDescription{"KeyFieldsDlg", nullptr, "Index Fields", 90}) {}

// The object becomes the field number again, cast back to 16 bits.
std::vector<TKeyField> KeyFieldsOf(TListBox& list) {
  std::vector<TKeyField> fields;
  for (const TChooserItem& item : ChooserItemsOf(list)) {
    fields.push_back(TKeyField{item.Text, static_cast<std::int16_t>(item.Object)});
  }
  return fields;
}

void ShowKeyFields(TListBox& list, const std::vector<TKeyField>& fields) {
  // A new fill starts at the top, whatever the list showed before.
  list.Clear();
  TChooserItems items;
  // The field number rides in the item's object, so it survives the moves between lists.
  for (const TKeyField& field : fields) items.push_back(TChooserItem{field.Name, field.FieldNumber, false});
  ShowChooserItems(list, items);
}

std::optional<std::vector<TKeyField>> ChooseKeyFields(TKeyFieldsDlg& dialog, const std::string& indexName,
                                                      const std::vector<TKeyField>& fields,
                                                      const std::vector<TKeyField>& keyFields) {
  dialog.SetCaption(KeyFieldsCaptionPrefix + indexName);
  std::vector<TKeyField> available;
  for (const TKeyField& field : fields) {
    // Fields are matched by number only, so a key field is left out of the available list even if
    // its name differs.
    const bool inKey = std::any_of(keyFields.begin(), keyFields.end(),
                                   [&](const TKeyField& key) { return key.FieldNumber == field.FieldNumber; });
    if (!inKey) available.push_back(field);
  }
  ShowKeyFields(*dialog.AvailableListBox, available);
  ShowKeyFields(*dialog.KeyListBox, keyFields);
  // Cancel gives nullopt; after OK, the key list's current order is the key order.
  if (dialog.ShowModal() != mrOk) return std::nullopt;
  return KeyFieldsOf(*dialog.KeyListBox);
}

}  // namespace kavrin::utility

// The standard controls: labels, buttons, edits, memos, check boxes, radio buttons and groups, group
// boxes, drop-downs and list boxes.
#pragma once

#include <string>

#include "classlib/data/field_type.h"
#include "classlib/widgets/control.h"
#include "classlib/widgets/graphics.h"
#include "classlib/widgets/string_items.h"
#include "classlib/widgets/ui.h"

class QLabel;
class QPushButton;
class QLineEdit;
class QTextEdit;
class QCheckBox;
class QRadioButton;
class QGroupBox;
class QComboBox;
class QListWidget;

namespace kavrin::classlib {

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum class TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };
// The list box delegate sets only odSelected, odFocused and odDisabled.
enum class TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused };
using TOwnerDrawState = TSetOf<TOwnerDrawStateItem>;
using TDrawItemEvent = std::function<void(TComponent* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;

// The caption as shown: "&" marks the accelerator and is not drawn; "&&" is one "&".
std::string StripAccelerator(const std::string& caption);

// A control that shows its caption with accelerator marks removed and, by default, resizes itself
// to its text.
class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl& parent);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  TWinControl* FocusControl = nullptr;

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;
  void ApplyFont() override;

 private:
  void Fit();
  QLabel* label_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  // On by default, so a new label refits to its text on each caption or font change unless
  // WordWrap is on.
  bool autoSize_ = true;
  bool wordWrap_ = false;
  bool transparent_ = false;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl& parent);
  // Handed to the parent form on every Click; a button without a form ignores it.
  TModalResult ModalResult = mrNone;
  // Enter on the form presses a default button, Esc a cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);
  // Sets the form's modal result first, then OnClick, then the form's close checks.
  void Click() override;
  // Enter on the focused button presses it.
  void KeyDown(Word& key, TShiftState shift) override;

 protected:
  void ApplyCaption() override;
  // Clicks come from Qt's clicked signal and from Enter in KeyDown.
  bool ClicksOnMouseUp() const override { return false; }
  void JoinForm(TForm& form) override;

 private:
  // Passes both flags to the parent form, if there is one.
  void RegisterWithForm();
  QPushButton* button_;
  bool default_ = false;
  bool cancel_ = false;
};

// Common base of the single-line and multi-line edits. It holds MaxLength, ReadOnly, Modified and
// OnChange, and the derived class supplies selection and clipboard work through its own widget.
class TCustomEdit : public TWinControl {
 public:
  TCustomEdit(TWinControl& parent, bool multiLine);
  int MaxLength() const { return maxLength_; }
  virtual void SetMaxLength(int value) = 0;
  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool value) = 0;
  // Set by user edits through Changed, and cleared whenever the program sets the text.
  bool Modified = false;
  virtual int SelStart() const = 0;
  virtual void SetSelStart(int value) = 0;
  virtual int SelLength() const = 0;
  virtual void SetSelLength(int value) = 0;
  virtual std::string SelText() const = 0;
  // Replaces the selection (or inserts at the caret) with text.
  virtual void SetSelText(const std::string& text) = 0;
  virtual void SelectAll() = 0;
  virtual void CutToClipboard() = 0;
  virtual void CopyToClipboard() = 0;
  virtual void PasteFromClipboard() = 0;
  virtual void ClearSelection() = 0;
  // Fires on every text change, whether made by the user or the program.
  TNotifyEvent OnChange;

 protected:
  void Changed();
  void ApplyColor() override;
  // Never negative, since the setters clamp it to 0.
  int maxLength_ = 0;
  bool readOnly_ = false;
  // Raised by a derived ApplyCaption while it writes to the widget, so Changed leaves Modified
  // alone.
  bool settingText_ = false;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TWinControl& parent);
  std::string Caption() const override;
  void SetMaxLength(int value) override;
  void SetReadOnly(bool value) override;
  // '*' (or any character) hides the text; 0 shows it.
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char value);
  TEditCharCase CharCase() const { return charCase_; }
  void SetCharCase(TEditCharCase value);
  int SelStart() const override;
  void SetSelStart(int value) override;
  int SelLength() const override;
  void SetSelLength(int value) override;
  std::string SelText() const override;
  void SetSelText(const std::string& text) override;
  void SelectAll() override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  void ClearSelection() override;
  void KeyPress(char& key) override;
  QLineEdit* LineEdit() const { return edit_; }

 protected:
  void ApplyCaption() override;

 private:
  QLineEdit* edit_;
  // Only zero versus nonzero matters; the widget uses its own mask symbol.
  char passwordChar_ = 0;
  TEditCharCase charCase_ = TEditCharCase::ecNormal;
};

class TMemo;

// A memo's lines, read and written through the memo.
class TMemoLines {
 public:
  // Holds only a reference, because the lines live in the memo's document; this object must not
  // outlive the memo.
  explicit TMemoLines(TMemo& memo) : memo_(memo) {}
  // An empty memo has 0 lines, not one empty line.
  int Count() const;
  // Throws std::out_of_range for an index outside 0..Count-1.
  std::string Strings(int index) const;
  void Add(const std::string& line);
  void Clear();
  std::string Text() const;
  void SetText(const std::string& text);
  // Replaces the whole text with the file's bytes, and throws std::runtime_error if the file
  // cannot be opened.
  void LoadFromFile(const std::string& fileName);
  // Writes Text, with CR LF after every line, and throws std::runtime_error if the file cannot be
  // created or written.
  void SaveToFile(const std::string& fileName) const;

 private:
  TMemo& memo_;
};

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TWinControl& parent);
  TMemoLines& Lines() { return lines_; }
  // Lines end in CR LF, as the class library gives a memo's text.
  std::string Caption() const override;
  void SetMaxLength(int value) override;
  void SetReadOnly(bool value) override;
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool value);
  // When false, Enter typed in the memo inserts no line break.
  bool WantReturns = true;
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  int SelStart() const override;
  void SetSelStart(int value) override;
  int SelLength() const override;
  void SetSelLength(int value) override;
  std::string SelText() const override;
  void SetSelText(const std::string& text) override;
  void SelectAll() override;
  void CutToClipboard() override;
  void CopyToClipboard() override;
  void PasteFromClipboard() override;
  void ClearSelection() override;
  void KeyDown(Word& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  // Reports WantReturns, so whether the memo takes Enter follows that field.
  bool TakesReturn() const override { return WantReturns; }
  QTextEdit* TextEdit() const { return edit_; }
  QWidget* MouseWidget() const override;

 protected:
  void ApplyCaption() override;

 private:
  QTextEdit* edit_;
  // Bound to *this before edit_ exists; it reaches the memo only when one of its methods is
  // called.
  TMemoLines lines_;
  // Matches QTextEdit's default of wrapping at the widget width, which the constructor leaves in
  // place.
  bool wordWrap_ = true;
  bool wantTabs_ = false;
  TScrollStyle scrollBars_ = TScrollStyle::ssNone;
  TAlignment alignment_ = TAlignment::taLeftJustify;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TWinControl& parent);
  bool Checked() const { return state_ == TCheckBoxState::cbChecked; }
  void SetChecked(bool value) { SetState(value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked); }
  TCheckBoxState State() const { return state_; }
  // A change of state fires OnClick, whether by the user or by the program.
  void SetState(TCheckBoxState state);
  // Lets a user click pass through cbGrayed; the program can set cbGrayed either way.
  bool AllowGrayed = false;
  // The user's click or Space: the next state. Derived check boxes may refuse.
  virtual void Toggle();

 protected:
  void ApplyCaption() override;
  bool ClicksOnMouseUp() const override { return false; }

 private:
  // The widget class calls Toggle on the user's click.
  friend class CheckBoxWidget;
  QCheckBox* box_;
  // The library's state, which SetState keeps in step with the widget; OnClick fires only when it
  // changes.
  TCheckBoxState state_ = TCheckBoxState::cbUnchecked;
};

class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(TWinControl& parent);
  bool Checked() const;
  void SetChecked(bool value);

 protected:
  void ApplyCaption() override;
  bool ClicksOnMouseUp() const override { return false; }

 private:
  QRadioButton* button_;
  // Raised while SetChecked writes to the widget, so toggled does not click a second time.
  bool setting_ = false;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl& parent);

 protected:
  void ApplyCaption() override;
  bool TakesClickFocus() const override { return false; }

 private:
  QGroupBox* box_;
};

// A group box holding one radio button per item, rebuilt whenever the items change and laid out in
// Columns columns.
class TRadioGroup : public TWinControl {
 public:
  explicit TRadioGroup(TWinControl& parent);
  ~TRadioGroup() override;
  TStringItems& Items() { return items_; }
  int ItemIndex() const { return itemIndex_; }
  // A change fires OnClick.
  void SetItemIndex(int index);
  int Columns() const { return columns_; }
  void SetColumns(int columns);

 protected:
  void ApplyCaption() override;
  bool ClicksOnMouseUp() const override { return false; }
  void Resized() override;

 private:
  void Rebuild();
  QGroupBox* box_;
  TStringItems items_;
  // Owned here: Rebuild deletes them before creating the new set.
  std::vector<QRadioButton*> buttons_;
  // -1 means no button is checked.
  int itemIndex_ = -1;
  // Kept within 1..16 by SetColumns.
  int columns_ = 1;
  // Raised while SetItemIndex writes the buttons, so their toggled handlers do nothing.
  bool setting_ = false;
};

// A drop-down whose list mirrors Items; the style decides whether the text can be typed.
class TComboBox : public TWinControl {
 public:
  explicit TComboBox(TWinControl& parent);
  ~TComboBox() override;
  TStringItems& Items() { return items_; }
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle style);
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::string Caption() const override;
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool value) { items_.SetSorted(value); }
  void SetMaxLength(int value);
  int DropDownCount = 8;
  // OnChange: the text changed; OnClick: an item was chosen.
  TNotifyEvent OnChange;
  QComboBox* Combo() const { return combo_; }

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;
  bool ClicksOnMouseUp() const override { return false; }

 private:
  QComboBox* combo_;
  TStringItems items_;
  TComboBoxStyle style_ = TComboBoxStyle::csDropDown;
  // Raised during program changes to the list, text or style, so editTextChanged does not fire
  // OnChange.
  bool setting_ = false;
};

// A list widget mirroring Items, with single or multiple selection and optional owner drawing
// through OnDrawItem.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TWinControl& parent);
  ~TListBox() override;
  TStringItems& Items() { return items_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  bool MultiSelect() const { return multiSelect_; }
  void SetMultiSelect(bool value);
  bool ExtendedSelect() const { return extendedSelect_; }
  void SetExtendedSelect(bool value);
  bool Selected(int index) const;
  void SetSelected(int index, bool value);
  int SelCount() const;
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool value) { items_.SetSorted(value); }
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle style);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int value);
  int TopIndex() const;
  void SetTopIndex(int index);
  // The item at a client point; -1 (or, when not existing, the count) past the last item.
  int ItemAtPos(TPoint pos, bool existing) const;
  TRect ItemRect(int index) const;
  void Clear() { items_.Clear(); }
  TCanvas& Canvas() { return canvas_; }
  // Called only in the owner-draw styles and only when set; it must draw the whole row, background
  // included.
  TDrawItemEvent OnDrawItem;
  QListWidget* List() const { return list_; }
  QWidget* MouseWidget() const override;

 protected:
  void ApplyColor() override;
  bool ClicksOnMouseUp() const override { return false; }

 private:
  friend class ListBoxDelegate;
  void ApplySelectionMode();
  QListWidget* list_;
  TStringItems items_;
  // Attached to a painter only while OnDrawItem runs.
  TCanvas canvas_;
  bool multiSelect_ = false;
  // Matters only while MultiSelect is on.
  bool extendedSelect_ = true;
  TListBoxStyle style_ = TListBoxStyle::lbStandard;
  // The row height for lbOwnerDrawFixed only; SetItemHeight keeps it at least 1.
  int itemHeight_ = 16;
};

}  // namespace kavrin::classlib

/*
 * Binds edit, memo, drop-down and image controls to one field each, and a button bar to a data
 * source, through data links. Each field control hooks its link's callbacks: data, editing and
 * active changes redisplay the field, and the update request writes the control's value into the
 * field. A user change first puts the dataset into edit state and then marks the link modified;
 * when that fails, the field is redisplayed instead. A showing_ flag, set while a control writes
 * the field into itself or starts editing, makes the redisplay and edit handlers return early so
 * they do not run into each other. The navigator's private link recomputes which buttons are
 * enabled on every state change, and a click runs the matching dataset step.
 */
#include "classlib/widgets/db_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

#include "classlib/data/blob_stream.h"
#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/edit_mask.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/keys.h"

namespace kavrin::classlib {
namespace {

// Bytes 32 and above count as typed text, and so does backspace; the unsigned cast keeps the high
// bytes of non-ASCII characters in. Enter, Tab and the other control characters do not count.
bool Printable(char key) { return static_cast<unsigned char>(key) >= 32 || key == '\b'; }

// Puts the dataset into edit state for a control being typed into: the state's own notifications must
// not put the field's text back over the control's text and selection.
bool StartEdit(TFieldDataLink& link, bool& showing) {
  // The old value is restored rather than cleared, on both paths, so a call made while the flag is
  // already set leaves it set. While it is set, the data-change and editing-change callbacks
  // return at once instead of rewriting the control.
  const bool old = showing;
  showing = true;
  bool editing = false;
  try {
    // False when the link cannot put the dataset into edit state; callers then drop the key or
    // redisplay the field.
    editing = link.Edit();
  } catch (...) {
    showing = old;
    throw;
  }
  showing = old;
  return editing;
}

// Writes the control's pending edit as the focus leaves it; a value the field refuses keeps the focus
// in the control, and the error goes on to the handler.
void WriteOrKeepFocus(TFieldDataLink& link, TWinControl& control) {
  try {
    // Focus goes back to the control before the exception leaves, so the user stays on the value
    // that was refused.
    link.UpdateRecord();
  } catch (...) {
    control.SetFocus();
    throw;
  }
}

// A picture's bytes go into a blob as they are, whatever text conversion the field makes of its text.
void WritePictureBytes(TField& field, const std::string& bytes) {
  auto* blob = dynamic_cast<TBlobField*>(&field);
  if (!blob) {
    field.SetAsString(bytes);
    return;
  }
  TBlobStream stream(*blob, bmWrite);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Non-blob fields give their string; a blob is read back through a read-mode stream.
std::string ReadPictureBytes(TField& field) {
  auto* blob = dynamic_cast<TBlobField*>(&field);
  if (!blob) return field.AsString();
  TBlobStream stream(*blob, bmRead);
  // The buffer is sized from the blob's reported size, with a negative size taken as 0, then cut
  // to the count Read returned; for example, a size of 100 with 80 bytes read leaves an 80-byte
  // string.
  std::string bytes(static_cast<std::size_t>(std::max<std::int32_t>(stream.GetBlobSize(), 0)), '\0');
  bytes.resize(static_cast<std::size_t>(stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()))));
  return bytes;
}

}  // namespace

// --- TDBEdit --------------------------------------------------------------------------------------

TDBEdit::TDBEdit(TWinControl& parent) : TEdit(parent) {
  // Data, editing and active changes all go through ApplyEditState, which refreshes the mask, the
  // length limit and the read-only state as well as the text, since a new field or dataset state
  // can change any of them.
  link_.OnDataChange = [this] { ApplyEditState(); };
  link_.OnEditingChange = [this] { ApplyEditState(); };
  link_.OnActiveChange = [this] { ApplyEditState(); };
  link_.OnUpdateData = [this] { WriteField(); };
  link_.OnFocusRequest = [this] { SetFocus(); };
  // QLineEdit::textEdited is emitted only for changes the user makes, not for setText, so the
  // field's own redisplay never starts an edit.
  QObject::connect(LineEdit(), &QLineEdit::textEdited, LineEdit(), [this] { Guarded(this, [this] { UserEdited(); }); });
  ApplyEditState();
}

// The link's callbacks capture this, so the data source is detached before the control is gone.
TDBEdit::~TDBEdit() { link_.SetDataSource(nullptr); }

void TDBEdit::SetReadOnly(bool value) {
  // The user's setting is kept apart from the editor's read-only state, which ApplyEditState also
  // forces on while the link is inactive or cannot modify.
  dbReadOnly_ = value;
  link_.SetReadOnly(value);
  ApplyEditState();
}

std::string TDBEdit::EditMask() const { return Field() ? Field()->EditMask() : std::string(); }

void TDBEdit::ApplyEditState() {
  // Returns while StartEdit or ShowField runs, so notifications raised by entering edit state do
  // not write the field's text over what the user is typing.
  if (showing_) return;
  const std::string mask = EditMask();
  // The mask is rebuilt only when the field's mask text changes; an empty mask drops the TEditMask
  // and clears the Qt input mask with an empty string.
  if (mask != maskText_) {
    maskText_ = mask;
    mask_ = mask.empty() ? nullptr : std::make_unique<TEditMask>(mask);
    LineEdit()->setInputMask(mask_ ? QString::fromStdString(mask_->QtInputMask()) : QString());
  }
  // Only string fields limit the length, to the field's Size.
  if (Field() && Field()->DataType() == TFieldType::ftString) SetMaxLength(Field()->Size());
  TEdit::SetReadOnly(dbReadOnly_ || !link_.Active() || !link_.CanModify());
  ShowField();
}

void TDBEdit::ShowField() {
  if (showing_) return;
  showing_ = true;
  std::string text;
  if (TField* field = Field()) {
    // A record being edited, or a focused control, shows the field's Text, the form the user
    // edits; otherwise the control shows DisplayText. A mask formats Text in either case.
    const bool editing = link_.Editing() || Focused();
    text = mask_ ? mask_->Format(field->Text()) : (editing ? field->Text() : field->DisplayText());
  }
  settingText_ = true;
  LineEdit()->setText(QString::fromStdString(text));
  settingText_ = false;
  Modified = false;
  showing_ = false;
}

void TDBEdit::UserEdited() {
  if (showing_) return;
  // When the dataset cannot enter edit state, the typed change is undone by redisplaying the
  // field.
  if (!StartEdit(link_, showing_)) {
    ShowField();
    return;
  }
  link_.Modified();
  Modified = true;
}

void TDBEdit::WriteField() {
  TField* field = Field();
  if (!field) return;
  // With a mask, the shown text, literals and blanks included, goes to the mask to be turned into
  // field text; without one, the editor's text is written as it is.
  const std::string shown = LineEdit()->displayText().toStdString();
  field->SetText(mask_ ? mask_->FieldText(shown) : LineEdit()->text().toStdString());
}

void TDBEdit::KeyDown(Word& key, TShiftState shift) {
  TEdit::KeyDown(key, shift);
  // Escape is consumed only when a change is pending; it then resets the link.
  if (key == VK_ESCAPE && link_.IsModified()) {
    link_.Reset();
    key = 0;
  } else if ((key == VK_DELETE || (key == VK_INSERT && shift.Shift)) && !link_.Edit()) {
    key = 0;
  }
}

void TDBEdit::KeyPress(char& key) {
  TEdit::KeyPress(key);
  // Keys already cancelled, and control characters other than backspace, pass untouched. The rest
  // are checked in turn against the field's valid characters, the mask's literals and the mask's
  // rule at the cursor or selection start, and only then start editing. Backspace skips these
  // checks but still needs edit state.
  if (key == 0 || !Printable(key)) return;
  TField* field = Field();
  if (field && key != '\b' && !field->IsValidChar(static_cast<unsigned char>(key))) {
    key = 0;
    return;
  }
  if (mask_ && key != '\b' && SkipMaskLiteral(key)) {
    key = 0;
    return;
  }
  if (mask_ && key != '\b' &&
      !mask_->Accepts(static_cast<std::size_t>(LineEdit()->hasSelectedText() ? LineEdit()->selectionStart()
                                                                             : LineEdit()->cursorPosition()),
                      key)) {
    key = 0;
    return;
  }
  if (!StartEdit(link_, showing_)) key = 0;
}

bool TDBEdit::SkipMaskLiteral(char key) {
  QLineEdit& edit = *LineEdit();
  std::string text = edit.displayText().toStdString();
  auto cursor = static_cast<std::size_t>(edit.hasSelectedText() ? edit.selectionStart() : edit.cursorPosition());
  const std::string before = text;
  // SkipToLiteral may change both the text and the cursor through their references.
  if (!mask_->SkipToLiteral(text, cursor, key)) return false;
  if (text != before) {
    // The key is still consumed when the dataset refuses edit state, but the text stays as it was.
    if (!StartEdit(link_, showing_)) return true;
    settingText_ = true;
    edit.setText(QString::fromStdString(text));
    settingText_ = false;
    link_.Modified();
    Modified = true;
  }
  edit.setCursorPosition(static_cast<int>(cursor));
  return true;
}

void TDBEdit::DoExit() {
  // When the write throws, ShowField and the base exit handling are skipped and focus is back in
  // the control.
  WriteOrKeepFocus(link_, *this);
  ShowField();
  TEdit::DoExit();
}

// --- TDBMemo --------------------------------------------------------------------------------------

TDBMemo::TDBMemo(TWinControl& parent) : TMemo(parent) {
  link_.OnDataChange = [this] { ApplyEditState(); };
  link_.OnEditingChange = [this] { ApplyEditState(); };
  link_.OnActiveChange = [this] { ApplyEditState(); };
  // The memo writes its whole caption with SetAsString and reads it back with AsString, so no
  // display or edit-text conversion applies.
  link_.OnUpdateData = [this] {
    if (Field()) Field()->SetAsString(Caption());
  };
  link_.OnFocusRequest = [this] { SetFocus(); };
  // QTextEdit::textChanged also fires for programmatic changes, so the showing_ check is what
  // keeps ShowField's own Lines().SetText from starting an edit.
  QObject::connect(TextEdit(), &QTextEdit::textChanged, TextEdit(), [this] {
    Guarded(this, [this] {
      if (showing_) return;
      if (!StartEdit(link_, showing_)) {
        ShowField();
        return;
      }
      link_.Modified();
    });
  });
  ApplyEditState();
}

TDBMemo::~TDBMemo() { link_.SetDataSource(nullptr); }

void TDBMemo::SetReadOnly(bool value) {
  dbReadOnly_ = value;
  link_.SetReadOnly(value);
  ApplyEditState();
}

void TDBMemo::ApplyEditState() {
  if (showing_) return;
  TMemo::SetReadOnly(dbReadOnly_ || !link_.Active() || !link_.CanModify());
  ShowField();
}

void TDBMemo::ShowField() {
  if (showing_) return;
  showing_ = true;
  settingText_ = true;
  Lines().SetText(Field() ? Field()->AsString() : std::string());
  settingText_ = false;
  showing_ = false;
}

void TDBMemo::KeyDown(Word& key, TShiftState shift) {
  TMemo::KeyDown(key, shift);
  if (key == VK_ESCAPE && link_.IsModified()) {
    link_.Reset();
    key = 0;
  } else if (key == VK_DELETE && !link_.Edit()) {
    key = 0;
  }
}

void TDBMemo::KeyPress(char& key) {
  TMemo::KeyPress(key);
  // Enter and Tab are below 32 and fail Printable, but in a memo they are text, so they too need
  // edit state.
  if (key != 0 && (Printable(key) || key == '\r' || key == '\t') && !StartEdit(link_, showing_)) key = 0;
}

void TDBMemo::DoExit() {
  WriteOrKeepFocus(link_, *this);
  TMemo::DoExit();
}

// --- TDBComboBox ----------------------------------------------------------------------------------

TDBComboBox::TDBComboBox(TWinControl& parent) : TComboBox(parent) {
  // No editing-change callback is set, and nothing here ties the drop-down's read-only state to
  // the link.
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (Field()) Field()->SetText(Caption());
  };
  link_.OnFocusRequest = [this] { SetFocus(); };
  // QComboBox::activated fires only on a user choice, not when ShowField sets the index.
  QObject::connect(Combo(), &QComboBox::activated, Combo(),
                   [this](int index) { Guarded(this, [this, index] { Choose(index); }); });
}

TDBComboBox::~TDBComboBox() { link_.SetDataSource(nullptr); }

void TDBComboBox::ShowField() {
  if (showing_) return;
  showing_ = true;
  const std::string text = Field() ? Field()->Text() : std::string();
  const int index = Items().IndexOf(text);
  // In a list-only drop-down the field's text selects the matching item, and IndexOf gives -1 when
  // no item matches; other styles show the text itself.
  if (Style() == TComboBoxStyle::csDropDownList) {
    SetItemIndex(index);
  } else {
    SetCaption(text);
  }
  showing_ = false;
}

void TDBComboBox::Choose(int index) {
  if (showing_) return;
  // A refused edit state puts the shown choice back to the field's value.
  if (!link_.Edit()) {
    ShowField();
    return;
  }
  // When called from the program with an index other than the shown one, the drop-down is moved to
  // that index first.
  if (Combo()->currentIndex() != index) SetItemIndex(index);
  link_.Modified();
}

void TDBComboBox::DoExit() {
  WriteOrKeepFocus(link_, *this);
  TComboBox::DoExit();
}

// --- TDBImage -------------------------------------------------------------------------------------

TDBImage::TDBImage(TWinControl& parent) : TImage(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnActiveChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    if (!Field()) return;
    // An empty picture clears the field; otherwise the picture is written as BMP bytes.
    if (Picture().Empty()) {
      Field()->Clear();
    } else {
      WritePictureBytes(*Field(), Picture().SaveToBytes("BMP"));
    }
  };
}

TDBImage::~TDBImage() { link_.SetDataSource(nullptr); }

void TDBImage::ShowField() {
  TField* field = Field();
  if (!field || field->IsNull()) {
    Clear();
    return;
  }
  TBitmap picture;
  try {
    picture.LoadFromBytes(ReadPictureBytes(*field));
  } catch (const std::exception&) {
    // Bytes that are no picture show as none, as an empty field does.
    picture = TBitmap();
  }
  SetPicture(picture);
}

void TDBImage::LoadPicture(const TBitmap& picture) {
  // When the dataset cannot enter edit state, the picture is ignored and the control keeps showing
  // the field.
  if (!link_.Edit()) return;
  SetPicture(picture);
  link_.Modified();
}

// --- TDBNavigator ---------------------------------------------------------------------------------

class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator& navigator) : navigator_(navigator) {}

 protected:
  // Every change in the data source's activity, dataset or edit state re-evaluates every button.
  void ActiveChanged() override { navigator_.UpdateButtons(); }
  void DataSetChanged() override { navigator_.UpdateButtons(); }
  void EditingChanged() override { navigator_.UpdateButtons(); }

 private:
  TDBNavigator& navigator_;
};

namespace {

// Both tables follow the order of TNavigateBtn, ten entries each to match buttons_, and are
// indexed by the button's value.
const char* const kNavHints[] = {"First record",  "Prior record", "Next record", "Last record", "Insert record",
                                 "Delete record", "Edit record",  "Post edit",   "Cancel edit", "Refresh data"};
const char* const kNavGlyphs[] = {"|<", "<", ">", ">|", "+", "-", "^", "\u2713", "x", "\u21bb"};

}  // namespace

TDBNavigator::TDBNavigator(TWinControl& parent)
    : TWinControl(ControlOwner(parent), &parent), link_(std::make_unique<Link>(*this)) {
  auto* box = new QWidget;
  Attach(box);
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto* button = new QToolButton(box);
    // Buttons never take focus, so a click leaves focus on the control being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setText(QString::fromUtf8(kNavGlyphs[i]));
    button->setToolTip(kNavHints[i]);
    const auto which = static_cast<TNavigateBtn>(i);
    QObject::connect(button, &QToolButton::clicked, button,
                     [this, which] { Guarded(this, [this, which] { BtnClick(which); }); });
    buttons_[i] = button;
    visible_.Include(which);
  }
  SetTabStop(false);
  // At this default size, with all ten buttons shown, each button is 24 pixels wide.
  SetBounds(0, 0, 240, 25);
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons) {
  visible_ = buttons;
  Layout();
}

void TDBNavigator::SetEnabled(bool enabled) {
  TWinControl::SetEnabled(enabled);
  UpdateButtons();
}

void TDBNavigator::Resized() {
  TWinControl::Resized();
  Layout();
}

void TDBNavigator::Layout() {
  int count = 0;
  // Visible buttons share the width equally from left to right; for example, 240 pixels and 7
  // buttons give 34 pixels each and leave 2 pixels unused at the right.
  for (std::size_t i = 0; i < buttons_.size(); ++i) count += visible_.Has(static_cast<TNavigateBtn>(i)) ? 1 : 0;
  const int width = count > 0 ? Width() / count : 0;
  int x = 0;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const bool shown = visible_.Has(static_cast<TNavigateBtn>(i));
    buttons_[i]->setVisible(shown);
    if (!shown) continue;
    buttons_[i]->setGeometry(x, 0, width, Height());
    x += width;
  }
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  const TDataSet* ds = link_->DataSet();
  // Every button is disabled while the navigator is disabled, the link is inactive or there is no
  // dataset.
  if (!Enabled() || !link_->Active() || !ds) return false;
  const bool editing = EditingState(ds->State());
  // Insert, delete and edit need both the dataset and the link to allow changes. Delete also needs
  // a record, edit needs the dataset not to be editing already, and post and cancel need an
  // editing state.
  const bool canModify = ds->CanModify() && !link_->ReadOnly();
  switch (button) {
    case TNavigateBtn::nbFirst:
    case TNavigateBtn::nbPrior: return !ds->Bof();
    case TNavigateBtn::nbNext:
    case TNavigateBtn::nbLast: return !ds->Eof();
    case TNavigateBtn::nbInsert: return canModify;
    case TNavigateBtn::nbDelete: return canModify && !ds->IsEmpty();
    case TNavigateBtn::nbEdit: return canModify && !editing;
    case TNavigateBtn::nbPost:
    case TNavigateBtn::nbCancel: return editing;
    case TNavigateBtn::nbRefresh: return true;
  }
  return false;
}

void TDBNavigator::UpdateButtons() {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setEnabled(ButtonEnabled(static_cast<TNavigateBtn>(i)));
  // Layout runs as well, so the bar's geometry is refreshed on every state change.
  Layout();
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* ds = link_->DataSet();
  // Without an active dataset no step runs, but OnNavClick still fires. A declined delete also
  // reaches OnNavClick, while a step that throws skips it.
  if (ds && link_->Active()) {
    switch (button) {
      case TNavigateBtn::nbFirst: ds->First(); break;
      case TNavigateBtn::nbPrior: ds->Prior(); break;
      case TNavigateBtn::nbNext: ds->Next(); break;
      case TNavigateBtn::nbLast: ds->Last(); break;
      case TNavigateBtn::nbInsert: ds->Insert(); break;
      case TNavigateBtn::nbDelete:
        if (!ConfirmDelete || MessageDlg(DeleteRecordQuestion, TMsgDlgType::mtConfirmation,
                                         {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrOk) {
          ds->Delete();
        }
        break;
      case TNavigateBtn::nbEdit: ds->Edit(); break;
      case TNavigateBtn::nbPost: ds->Post(); break;
      case TNavigateBtn::nbCancel: ds->Cancel(); break;
      case TNavigateBtn::nbRefresh: ds->Refresh(); break;
    }
  }
  if (OnNavClick) OnNavClick(this, button);
}

}  // namespace kavrin::classlib

/*
 * Wraps Qt widgets as the class library's standard controls; most constructors create their
 * widget, hand it to Attach and give it a default size. Widget signals are routed through Guarded
 * into the library's own events (Click, Changed, OnChange). A per-control setting_ or settingText_
 * flag is raised while the program itself writes to a widget, so those writes do not look like
 * user input. The list-based controls keep their strings in a TStringItems whose OnChange
 * callbacks, installed by MirrorItems, copy each insert, delete, change or clear into the widget,
 * and their destructors empty those callbacks again.
 */
#include "classlib/widgets/std_controls.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "classlib/widgets/form.h"
#include "runtime/code_pages.h"

namespace kavrin::classlib {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Maps only the horizontal part, and callers add the vertical flag. Any value other than
// right-justify or center, left-justify included, gives AlignLeft.
Qt::Alignment HorizontalAlignment(TAlignment a) {
  switch (a) {
    case TAlignment::taRightJustify: return Qt::AlignRight;
    case TAlignment::taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// Installs all four item callbacks, replacing any already there; each int argument is the index of
// the affected item.
void MirrorItems(TStringItems& items, std::function<void(int)> inserted, std::function<void(int)> deleted,
                 std::function<void(int)> changed, std::function<void()> cleared) {
  items.OnChange.Inserted = std::move(inserted);
  items.OnChange.Deleted = std::move(deleted);
  items.OnChange.Changed = std::move(changed);
  items.OnChange.Cleared = std::move(cleared);
}

}  // namespace

// Example: "&&Save &As" gives "&Save As". The first pair becomes one "&" and the index skips its
// second half, and the lone "&" before "A" is dropped. A lone "&" at the very end is dropped too.
std::string StripAccelerator(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

// ---- TLabel

TLabel::TLabel(TWinControl& parent) : TControl(ControlOwner(parent), &parent) {
  label_ = new QLabel;
  // Top alignment makes multi-line or enlarged labels start at their top edge.
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Attach(label_);
  SetBounds(0, 0, 65, 13);
}

// Unlike the button, check box and group captions, the label text is shown with accelerator marks
// removed, and the label is then refit to it.
void TLabel::ApplyCaption() {
  label_->setText(Q(StripAccelerator(Caption())));
  Fit();
}

// Resizes to the widget's size hint while keeping Left and Top. It does nothing when AutoSize is
// off or when wrapping, so a wrapping label keeps the bounds it was given.
void TLabel::Fit() {
  if (!autoSize_ || wordWrap_) return;
  const QSize hint = label_->sizeHint();
  SetBounds(Left(), Top(), hint.width(), hint.height());
}

void TLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  label_->setAlignment(HorizontalAlignment(alignment) | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  Fit();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  label_->setWordWrap(value);
}

void TLabel::SetTransparent(bool value) {
  transparent_ = value;
  ApplyColor();
}

void TLabel::ApplyColor() {
  // When transparent, auto-fill is turned off so the parent shows through, and the base colour
  // handling is skipped entirely. Turning it off again reapplies the control's colour.
  if (transparent_) {
    label_->setAutoFillBackground(false);
    return;
  }
  TControl::ApplyColor();
}

void TLabel::ApplyFont() {
  TControl::ApplyFont();
  // A font change alters the size hint, so an auto-sized label is refit after the base class
  // applies the font.
  if (label_) Fit();
}

// ---- TButton

TButton::TButton(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  button_ = new QPushButton;
  // Auto-default off keeps Qt from making a focused button the dialog default by itself; only
  // SetDefault decides that.
  button_->setAutoDefault(false);
  Attach(button_);
  SetBounds(0, 0, 75, 25);
  // Qt's clicked signal goes through Click, so a mouse press reaches the form's modal-result
  // handling just as Enter does.
  QObject::connect(button_, &QPushButton::clicked, button_, [this] { Guarded(this, [this] { Click(); }); });
}

void TButton::ApplyCaption() { button_->setText(Q(Caption())); }

void TButton::SetDefault(bool value) {
  default_ = value;
  button_->setDefault(value);
  RegisterWithForm();
}

void TButton::SetCancel(bool value) {
  cancel_ = value;
  RegisterWithForm();
}

// Called each time either flag changes and passes both, so the form learns of a flag being cleared
// as well as set. With no parent form yet, JoinForm registers the button later.
void TButton::RegisterWithForm() {
  if (TForm* form = ParentForm()) form->SetDialogButton(this, default_, cancel_);
}

void TButton::JoinForm(TForm& form) {
  TWinControl::JoinForm(form);
  // A button with neither flag set is not registered with the joining form.
  if (default_ || cancel_) form.SetDialogButton(this, default_, cancel_);
}

void TButton::KeyDown(Word& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  // After the base handling, an unmodified Enter is consumed by zeroing key, and the button is
  // clicked. Enter with a modifier passes on unchanged.
  if (key == VK_RETURN && shift.NoKeyModifier()) {
    key = 0;
    Click();
  }
}

// With a parent form, the form receives ModalResult and the base Click as a callback, and it
// decides the order of result, OnClick and close checks. Without a form, only OnClick runs.
void TButton::Click() {
  if (TForm* form = ParentForm()) {
    form->ButtonPressed(ModalResult, [this] { TControl::Click(); });
  } else {
    TControl::Click();
  }
}

// ---- TCustomEdit

TCustomEdit::TCustomEdit(TWinControl& parent, bool) : TWinControl(ControlOwner(parent), &parent) {}

void TCustomEdit::Changed() {
  // Text written by the program (settingText_ raised) fires OnChange but does not mark Modified;
  // user edits do both.
  if (!settingText_) Modified = true;
  if (OnChange) OnChange(this);
}

void TCustomEdit::ApplyColor() {
  // Only the Base role is set, which is the background of the text area. With no widget attached,
  // nothing happens.
  if (!Widget()) return;
  QPalette pal = Widget()->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  Widget()->setPalette(pal);
}

// ---- TEdit

TEdit::TEdit(TWinControl& parent) : TCustomEdit(parent, false) {
  edit_ = new QLineEdit;
  Attach(edit_);
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  QObject::connect(edit_, &QLineEdit::textChanged, edit_, [this] { Guarded(this, [this] { Changed(); }); });
}

// Reads the live widget text, so typing shows up in Caption without passing through the stored
// caption.
std::string TEdit::Caption() const { return edit_->text().toStdString(); }

void TEdit::ApplyCaption() {
  // Converts the stored caption by CharCase before showing it. Upper case goes through the
  // runtime's AnsiUpperText; lower case goes byte by byte through std::tolower, so only bytes that
  // tolower changes are lowered.
  std::string text = TControl::Caption();
  if (charCase_ == TEditCharCase::ecUpperCase) {
    text = runtime::AnsiUpperText(text);
  } else if (charCase_ == TEditCharCase::ecLowerCase) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // settingText_ keeps Changed from marking Modified while the program writes the text; Modified
  // is then cleared outright.
  settingText_ = true;
  edit_->setText(Q(text));
  settingText_ = false;
  Modified = false;
}

void TEdit::SetMaxLength(int value) {
  // Negative values become 0. A value of 0 is kept as the property, but the widget is given 32767
  // as its limit.
  maxLength_ = std::max(0, value);
  edit_->setMaxLength(maxLength_ == 0 ? 32767 : maxLength_);
}

void TEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  edit_->setReadOnly(value);
}

void TEdit::SetPasswordChar(char value) {
  passwordChar_ = value;
  // Any nonzero character hides the text, and Qt draws its own mask symbol rather than the chosen
  // character.
  edit_->setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SetCharCase(TEditCharCase value) {
  charCase_ = value;
  // Sends the current widget text back through SetCaption so that ApplyCaption converts it to the
  // new case. Switching back to normal leaves the text as it is.
  SetCaption(Caption());
}

void TEdit::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  // A key already cancelled by the base handling stays 0.
  if (key == 0) return;
  if (charCase_ == TEditCharCase::ecUpperCase) {
    // The key is a Latin-1 character: upper-cased as a character, kept when its capital is none of them.
    const QString upper =
        QString::fromStdString(runtime::AnsiUpperText(QString(QChar(static_cast<unsigned char>(key))).toStdString()));
    if (upper.size() == 1 && upper[0].unicode() <= 0xFF) key = static_cast<char>(upper[0].unicode());
  }
  if (charCase_ == TEditCharCase::ecLowerCase) key = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
}

// With a selection this is its start; otherwise it is the caret, so a zero SelLength then means an
// empty selection at the caret.
int TEdit::SelStart() const { return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition(); }
void TEdit::SetSelStart(int value) { edit_->setCursorPosition(value); }
int TEdit::SelLength() const { return static_cast<int>(edit_->selectedText().size()); }
// Keeps the current start; a negative length makes Qt select backwards from it.
void TEdit::SetSelLength(int value) { edit_->setSelection(SelStart(), value); }
std::string TEdit::SelText() const { return edit_->selectedText().toStdString(); }
void TEdit::SetSelText(const std::string& text) { edit_->insert(Q(text)); }
void TEdit::SelectAll() { edit_->selectAll(); }
void TEdit::CutToClipboard() {
  // Cut and paste are refused while ReadOnly, but copy is always allowed.
  if (!readOnly_) edit_->cut();
}
void TEdit::CopyToClipboard() { edit_->copy(); }
void TEdit::PasteFromClipboard() {
  if (!readOnly_) edit_->paste();
}
void TEdit::ClearSelection() {
  // Deletes only when a selection exists, so with none the character after the caret is left
  // alone.
  if (edit_->hasSelectedText() && !readOnly_) edit_->del();
}

// ---- TMemo

int TMemoLines::Count() const {
  // An empty QTextDocument still holds one block, so the empty case is tested first to report 0
  // lines.
  if (memo_.TextEdit()->document()->isEmpty()) return 0;
  return memo_.TextEdit()->document()->blockCount();
}

std::string TMemoLines::Strings(int index) const {
  // Each line is one text block, and indices outside 0..Count-1 throw std::out_of_range.
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return memo_.TextEdit()->document()->findBlockByNumber(index).text().toStdString();
}

void TMemoLines::Add(const std::string& line) {
  QTextEdit* edit = memo_.TextEdit();
  // Filling an empty document directly avoids inserting a new block that would leave a blank first
  // line.
  if (edit->document()->isEmpty()) {
    edit->setPlainText(Q(line));
    return;
  }
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(Q(line));
}

void TMemoLines::Clear() { memo_.TextEdit()->clear(); }
std::string TMemoLines::Text() const {
  std::string out;
  // Every line, the last one included, is followed by CR LF. For example, lines "a" and "b" give
  // "a\r\nb\r\n", and an empty memo gives "".
  for (int i = 0; i < Count(); ++i) out += Strings(i) + "\r\n";
  return out;
}
// Goes through the memo's caption, where CR LF and lone CR both become line breaks.
void TMemoLines::SetText(const std::string& text) { memo_.SetCaption(text); }

void TMemoLines::LoadFromFile(const std::string& fileName) {
  // The file is read in binary, so its bytes arrive unchanged and line endings are converted only
  // by ApplyCaption.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot open file " + fileName);
  std::ostringstream all;
  all << in.rdbuf();
  memo_.SetCaption(all.str());
}

void TMemoLines::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file " + fileName);
  out << Text();
  // The stream is checked again after writing, so a failed write also throws.
  if (!out) throw std::runtime_error("Cannot write file " + fileName);
}

TMemo::TMemo(TWinControl& parent) : TCustomEdit(parent, true), lines_(*this) {
  edit_ = new QTextEdit;
  // Plain text only, so pasted rich text arrives as plain text.
  edit_->setAcceptRichText(false);
  // Tab moves focus by default, matching wantTabs_ being false.
  edit_->setTabChangesFocus(true);
  Attach(edit_);
  // The viewport receives the mouse events of a scroll area, so it is registered alongside the
  // frame; MouseWidget returns it for the same reason.
  RegisterPart(edit_->viewport());
  SetBounds(0, 0, 185, 89);
  SetColor(clWindow);
  // Applies the ssNone default, so both scroll bars start hidden.
  SetScrollBars(TScrollStyle::ssNone);
  QObject::connect(edit_, &QTextEdit::textChanged, edit_, [this] { Guarded(this, [this] { Changed(); }); });
}

QWidget* TMemo::MouseWidget() const { return edit_->viewport(); }

std::string TMemo::Caption() const {
  // A CR is inserted before every LF; for example, widget text "a\nb" gives "a\r\nb".
  std::string text = edit_->toPlainText().toStdString();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void TMemo::ApplyCaption() {
  std::string text;
  const std::string& in = TControl::Caption();
  // CR LF and lone CR both become LF, and a lone LF passes through. For example, "a\r\nb\rc" gives
  // "a\nb\nc".
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      text += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else {
      text += in[i];
    }
  }
  settingText_ = true;
  edit_->setPlainText(Q(text));
  settingText_ = false;
  // setPlainText builds new blocks, so the alignment is merged into them again.
  SetAlignment(alignment_);
  Modified = false;
}

void TMemo::SetMaxLength(int value) { maxLength_ = std::max(0, value); }

void TMemo::SetReadOnly(bool value) {
  readOnly_ = value;
  edit_->setReadOnly(value);
}

void TMemo::SetWordWrap(bool value) {
  wordWrap_ = value;
  edit_->setLineWrapMode(value ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TMemo::SetWantTabs(bool value) {
  wantTabs_ = value;
  // WantTabs inverts tabChangesFocus; when it is true, Tab types a tab character.
  edit_->setTabChangesFocus(!value);
}

void TMemo::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  const bool h = value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth;
  const bool v = value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth;
  // Each bar is either always shown or always hidden, never shown only as needed.
  edit_->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetAlignment(TAlignment value) {
  alignment_ = value;
  // Sets both the document's default option, for new text, and the format of every existing block.
  QTextOption option = edit_->document()->defaultTextOption();
  option.setAlignment(HorizontalAlignment(value));
  edit_->document()->setDefaultTextOption(option);
  QTextCursor all(edit_->document());
  all.select(QTextCursor::Document);
  QTextBlockFormat format;
  format.setAlignment(HorizontalAlignment(value));
  all.mergeBlockFormat(format);
}

int TMemo::SelStart() const { return edit_->textCursor().selectionStart(); }
void TMemo::SetSelStart(int value) {
  QTextCursor c = edit_->textCursor();
  // characterCount includes the closing paragraph separator, so the last valid caret position is
  // characterCount - 1.
  c.setPosition(std::clamp(value, 0, static_cast<int>(edit_->document()->characterCount()) - 1));
  edit_->setTextCursor(c);
}
int TMemo::SelLength() const {
  const QTextCursor c = edit_->textCursor();
  return c.selectionEnd() - c.selectionStart();
}
void TMemo::SetSelLength(int value) {
  QTextCursor c = edit_->textCursor();
  // Anchors at the selection's start and moves by value, clamped to the document. For example,
  // start 4 and value 3 select positions 4 to 7, and a negative value selects backwards.
  const int start = c.selectionStart();
  c.setPosition(start);
  c.setPosition(std::clamp(start + value, 0, static_cast<int>(edit_->document()->characterCount()) - 1),
                QTextCursor::KeepAnchor);
  edit_->setTextCursor(c);
}
std::string TMemo::SelText() const {
  // Qt reports line breaks inside a selection as U+2029; they become CR LF to match Caption.
  return edit_->textCursor().selectedText().replace(QChar(0x2029), "\r\n").toStdString();
}
void TMemo::SetSelText(const std::string& text) {
  QString t = Q(text);
  // CR LF becomes LF, and the insert replaces the current selection.
  t.replace("\r\n", "\n");
  edit_->textCursor().insertText(t);
}
void TMemo::SelectAll() { edit_->selectAll(); }
void TMemo::CutToClipboard() {
  if (!readOnly_) edit_->cut();
}
void TMemo::CopyToClipboard() { edit_->copy(); }
void TMemo::PasteFromClipboard() {
  if (!readOnly_) edit_->paste();
}
void TMemo::ClearSelection() {
  // The selection is removed only when not ReadOnly.
  if (!readOnly_) edit_->textCursor().removeSelectedText();
}

void TMemo::KeyDown(Word& key, TShiftState shift) { TWinControl::KeyDown(key, shift); }

void TMemo::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  // A memo taking no returns leaves Enter to the default button; with none, Enter does nothing.
  if (key == '\r' && !WantReturns) key = 0;
}

// ---- TCheckBox

class CheckBoxWidget : public QCheckBox {
 public:
  explicit CheckBoxWidget(TCheckBox* owner) : owner_(owner) {}

 protected:
  // Qt calls this when the user clicks or presses Space. Rather than advancing the widget itself,
  // the change goes through TCheckBox::Toggle and SetState.
  void nextCheckState() override {
    Guarded(owner_, [this] { owner_->Toggle(); });
  }

 private:
  TCheckBox* owner_;
};

TCheckBox::TCheckBox(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  box_ = new CheckBoxWidget(this);
  Attach(box_);
  SetBounds(0, 0, 97, 17);
}

void TCheckBox::ApplyCaption() { box_->setText(Q(Caption())); }

void TCheckBox::SetState(TCheckBoxState state) {
  // Tristate is switched on so the widget can show cbGrayed even when AllowGrayed is false;
  // nothing here switches it off again.
  if (state == TCheckBoxState::cbGrayed && !AllowGrayed) box_->setTristate(true);
  const Qt::CheckState q = state == TCheckBoxState::cbChecked  ? Qt::Checked
                           : state == TCheckBoxState::cbGrayed ? Qt::PartiallyChecked
                                                               : Qt::Unchecked;
  // The widget is written on every call, but OnClick fires only when state_ actually changes.
  box_->setCheckState(q);
  if (state == state_) return;
  state_ = state;
  Click();
}

void TCheckBox::Toggle() {
  // The cycle is: unchecked goes to grayed when AllowGrayed, otherwise to checked; checked goes to
  // unchecked; grayed goes to checked.
  switch (state_) {
    case TCheckBoxState::cbUnchecked:
      SetState(AllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbChecked);
      break;
    case TCheckBoxState::cbChecked: SetState(TCheckBoxState::cbUnchecked); break;
    case TCheckBoxState::cbGrayed: SetState(TCheckBoxState::cbChecked); break;
  }
}

// ---- TRadioButton

TRadioButton::TRadioButton(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  button_ = new QRadioButton;
  Attach(button_);
  SetBounds(0, 0, 113, 17);
  QObject::connect(button_, &QRadioButton::toggled, button_, [this](bool on) {
    // Only turning on fires Click, and not while SetChecked is running.
    if (on && !setting_) Guarded(this, [this] { Click(); });
  });
}

void TRadioButton::ApplyCaption() { button_->setText(Q(Caption())); }
bool TRadioButton::Checked() const { return button_->isChecked(); }
void TRadioButton::SetChecked(bool value) {
  // Suppresses the Click from toggled, then clicks once itself when checking, even if already
  // checked; unchecking fires nothing.
  setting_ = true;
  button_->setChecked(value);
  setting_ = false;
  if (value) Click();
}

// ---- TGroupBox

TGroupBox::TGroupBox(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  box_ = new QGroupBox;
  Attach(box_);
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::ApplyCaption() { box_->setTitle(Q(Caption())); }

// ---- TRadioGroup

TRadioGroup::TRadioGroup(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  box_ = new QGroupBox;
  Attach(box_);
  SetBounds(0, 0, 185, 105);
  // Every item change, whatever its index, rebuilds all the buttons.
  auto rebuild = [this](int) { Rebuild(); };
  MirrorItems(items_, rebuild, rebuild, rebuild, [this] { Rebuild(); });
}

// Empties the item callbacks, so no change to items_ can reach Rebuild once this destructor has
// run.
TRadioGroup::~TRadioGroup() { items_.OnChange = {}; }

void TRadioGroup::ApplyCaption() { box_->setTitle(Q(Caption())); }

// Deletes every button and creates one per item, checked when its index matches itemIndex_. A
// button toggling on calls SetItemIndex with the index it captured when created. An itemIndex_
// that is no longer within the items resets to -1, and Resized lays out the new buttons.
void TRadioGroup::Rebuild() {
  for (QRadioButton* b : buttons_) delete b;
  buttons_.clear();
  for (int i = 0; i < items_.Count(); ++i) {
    auto* b = new QRadioButton(Q(items_.Strings(i)), box_);
    b->setChecked(i == itemIndex_);
    QObject::connect(b, &QRadioButton::toggled, b, [this, i](bool on) {
      if (on && !setting_) Guarded(this, [this, i] { SetItemIndex(i); });
    });
    RegisterPart(b);
    buttons_.push_back(b);
    b->show();
  }
  if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
  Resized();
}

void TRadioGroup::Resized() {
  // Buttons fill each column top to bottom. Example: 5 items, 2 columns, a 185 by 105 group: rows
  // = 3, w = (185 - 16) / 2 = 84, h = (105 - 16 - 6) / 3 = 27. Item 3 then lands at x = 8 + 84 =
  // 92, y = 16, with height min(27, 20) = 20.
  const int n = static_cast<int>(buttons_.size());
  if (n > 0) {
    const int cols = std::max(1, columns_);
    const int rows = (n + cols - 1) / cols;
    const int top = 16;
    const int w = std::max(1, (Width() - 16) / cols);
    const int h = std::max(1, (Height() - top - 6) / rows);
    for (int i = 0; i < n; ++i) {
      buttons_[static_cast<std::size_t>(i)]->setGeometry(8 + (i / rows) * w, top + (i % rows) * h, w, std::min(h, 20));
    }
  }
  TWinControl::Resized();
}

void TRadioGroup::SetItemIndex(int index) {
  // Any index outside -1..Count-1 becomes -1.
  if (index < -1 || index >= items_.Count()) index = -1;
  const bool changed = index != itemIndex_;
  itemIndex_ = index;
  setting_ = true;
  for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
    QRadioButton* b = buttons_[static_cast<std::size_t>(i)];
    // Qt will not uncheck the checked button of an auto-exclusive set, so exclusivity is lifted
    // while each button is written; this is what lets index -1 clear every button. setting_ keeps
    // the toggled handlers from calling back in.
    b->setAutoExclusive(false);
    b->setChecked(i == index);
    b->setAutoExclusive(true);
  }
  setting_ = false;
  // OnClick fires only when the index changed.
  if (changed) Click();
}

void TRadioGroup::SetColumns(int columns) {
  // Clamped to 1..16 and laid out again at once; the buttons are not rebuilt.
  columns_ = std::clamp(columns, 1, 16);
  Resized();
}

// ---- TComboBox

TComboBox::TComboBox(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  combo_ = new QComboBox;
  // NoInsert stops Enter from adding typed text to the list, so the list changes only through
  // items_.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  Attach(combo_);
  SetBounds(0, 0, 145, 21);
  SetStyle(TComboBoxStyle::csDropDown);
  SetColor(clWindow);
  MirrorItems(
      items_,
      [this](int i) {
        // setting_ is raised so that edit-text changes caused by inserting items do not fire
        // OnChange.
        setting_ = true;
        combo_->insertItem(i, Q(items_.Strings(i)));
        setting_ = false;
      },
      [this](int i) {
        setting_ = true;
        combo_->removeItem(i);
        setting_ = false;
      },
      [this](int i) { combo_->setItemText(i, Q(items_.Strings(i))); },
      [this] {
        setting_ = true;
        // Clearing the list also clears Qt's edit text, so an editable combo puts back the text it
        // had.
        const QString t = combo_->currentText();
        combo_->clear();
        if (combo_->isEditable()) combo_->setEditText(t);
        setting_ = false;
      });
  // activated comes only from the user choosing an item, and it fires OnChange first, then
  // OnClick.
  QObject::connect(combo_, &QComboBox::activated, combo_, [this](int) {
    Guarded(this, [this] {
      if (OnChange) OnChange(this);
      Click();
    });
  });
  QObject::connect(combo_, &QComboBox::editTextChanged, combo_, [this](const QString&) {
    // Typing fires OnChange only. Program changes made under setting_ are ignored, and so are
    // non-editable styles.
    if (!setting_ && combo_->isEditable())
      Guarded(this, [this] {
        if (OnChange) OnChange(this);
      });
  });
}

TComboBox::~TComboBox() { items_.OnChange = {}; }

void TComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  // Only csDropDown and csSimple are editable; the list-only and owner-draw styles are not. Each
  // editable call registers the combo's current line edit as a part.
  const bool editable = style == TComboBoxStyle::csDropDown || style == TComboBoxStyle::csSimple;
  setting_ = true;
  combo_->setEditable(editable);
  setting_ = false;
  if (editable && combo_->lineEdit()) RegisterPart(combo_->lineEdit());
}

int TComboBox::ItemIndex() const {
  const int i = combo_->currentIndex();
  // An editable combo whose text was typed away from the current item reports -1. For example,
  // with items "Red" and "Blue" at index 0, typing "Rex" gives -1.
  if (i >= 0 && combo_->isEditable() && combo_->currentText() != combo_->itemText(i)) return -1;
  return i;
}

void TComboBox::SetItemIndex(int index) {
  setting_ = true;
  // An out-of-range index selects nothing, and an editable combo also empties its text.
  combo_->setCurrentIndex(index >= 0 && index < items_.Count() ? index : -1);
  if (index < 0 && combo_->isEditable()) combo_->setEditText(QString());
  setting_ = false;
}

std::string TComboBox::Caption() const { return combo_->currentText().toStdString(); }

void TComboBox::ApplyCaption() {
  setting_ = true;
  // Editable styles show the caption as typed text. List-only styles select the item whose text
  // matches exactly, or none when no item matches.
  if (combo_->isEditable()) {
    combo_->setEditText(Q(TControl::Caption()));
  } else {
    combo_->setCurrentIndex(combo_->findText(Q(TControl::Caption())));
  }
  setting_ = false;
}

void TComboBox::SetMaxLength(int value) {
  // Only editable styles have a line edit, so for list-only styles the value is dropped. A value
  // of 0 or less gives 32767.
  if (combo_->lineEdit()) combo_->lineEdit()->setMaxLength(value <= 0 ? 32767 : value);
}

void TComboBox::ApplyColor() {
  QPalette pal = combo_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  // A list-only combo box paints its face with the button colour, not the base.
  pal.setColor(QPalette::Button, ToQColor(Color()));
  combo_->setPalette(pal);
}

// ---- TListBox

class ListBoxDelegate : public QStyledItemDelegate {
 public:
  explicit ListBoxDelegate(TListBox* owner) : owner_(owner) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The standard style, or a missing OnDrawItem, uses Qt's own painting. Otherwise the delegate
    // paints nothing itself: it sets the canvas brush and font to highlight or control colours,
    // attaches the painter only for the handler call, and leaves the whole cell to OnDrawItem.
    if (owner_->style_ == TListBoxStyle::lbStandard || !owner_->OnDrawItem) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    TOwnerDrawState state;
    if (option.state & QStyle::State_Selected) state.Include(TOwnerDrawStateItem::odSelected);
    if (option.state & QStyle::State_HasFocus) state.Include(TOwnerDrawStateItem::odFocused);
    if (!(option.state & QStyle::State_Enabled)) state.Include(TOwnerDrawStateItem::odDisabled);
    const TRect rect = Bounds(option.rect.x(), option.rect.y(), option.rect.width(), option.rect.height());
    TCanvas& canvas = owner_->canvas_;
    canvas.Attach(painter);
    const bool selected = state.Has(TOwnerDrawStateItem::odSelected);
    canvas.Brush.Color = selected ? clHighlight : owner_->Color();
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.Font.Assign(owner_->Font());
    canvas.Font.SetColor(selected ? clHighlightText : owner_->Font().Color());
    Guarded(owner_, [&] { owner_->OnDrawItem(owner_, index.row(), rect, state); });
    canvas.Detach();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Fixed owner-draw rows use ItemHeight; the other styles take Qt's size.
    if (owner_->style_ == TListBoxStyle::lbOwnerDrawFixed) return QSize(option.rect.width(), owner_->itemHeight_);
    return QStyledItemDelegate::sizeHint(option, index);
  }

 private:
  TListBox* owner_;
};

TListBox::TListBox(TWinControl& parent) : TWinControl(ControlOwner(parent), &parent) {
  list_ = new QListWidget;
  auto* delegate = new ListBoxDelegate(this);
  // With the list as its parent, the delegate is deleted along with the list.
  delegate->setParent(list_);
  list_->setItemDelegate(delegate);
  list_->setUniformItemSizes(true);
  Attach(list_);
  RegisterPart(list_->viewport());
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  ApplySelectionMode();
  MirrorItems(
      items_, [this](int i) { list_->insertItem(i, Q(items_.Strings(i))); },
      [this](int i) { delete list_->takeItem(i); }, [this](int i) { list_->item(i)->setText(Q(items_.Strings(i))); },
      [this] { list_->clear(); });
  // Fires on every selection change, whether the user or the program made it.
  QObject::connect(list_, &QListWidget::itemSelectionChanged, list_, [this] { Guarded(this, [this] { Click(); }); });
}

TListBox::~TListBox() { items_.OnChange = {}; }

QWidget* TListBox::MouseWidget() const { return list_->viewport(); }

// Single selection unless MultiSelect is on. Then ExtendedSelect picks Shift and Ctrl range
// selection, otherwise each click toggles one item.
void TListBox::ApplySelectionMode() {
  if (!multiSelect_) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
  } else {
    list_->setSelectionMode(extendedSelect_ ? QAbstractItemView::ExtendedSelection : QAbstractItemView::MultiSelection);
  }
}

void TListBox::SetMultiSelect(bool value) {
  multiSelect_ = value;
  ApplySelectionMode();
}

void TListBox::SetExtendedSelect(bool value) {
  extendedSelect_ = value;
  ApplySelectionMode();
}

// The current row, or -1 for none. In multi-select this is the focused row, which need not be
// selected.
int TListBox::ItemIndex() const { return list_->currentRow(); }

void TListBox::SetItemIndex(int index) {
  // An out-of-range index clears both the current row and every selection.
  if (index < 0 || index >= items_.Count()) {
    list_->setCurrentRow(-1);
    list_->clearSelection();
    return;
  }
  if (multiSelect_) {
    // Moves only the focused row and leaves the set of selected items as it is.
    list_->setCurrentRow(index, QItemSelectionModel::Current);
  } else {
    list_->setCurrentRow(index);
  }
}

bool TListBox::Selected(int index) const {
  QListWidgetItem* item = list_->item(index);
  // item returns null for an index outside the list, and that case throws.
  if (!item) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return item->isSelected();
}

void TListBox::SetSelected(int index, bool value) {
  QListWidgetItem* item = list_->item(index);
  if (!item) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  // In single selection, selecting one item first deselects all the others.
  if (!multiSelect_ && value) list_->clearSelection();
  item->setSelected(value);
}

// Gives -1 when MultiSelect is off.
int TListBox::SelCount() const { return multiSelect_ ? static_cast<int>(list_->selectedItems().size()) : -1; }

void TListBox::SetStyle(TListBoxStyle style) {
  style_ = style;
  // Makes Qt query row sizes again, so a new style or height takes effect.
  list_->doItemsLayout();
}

void TListBox::SetItemHeight(int value) {
  itemHeight_ = std::max(1, value);
  list_->doItemsLayout();
}

int TListBox::TopIndex() const {
  // Takes the item under a point just inside the viewport's top-left corner; an empty list reports
  // 0.
  QListWidgetItem* item = list_->itemAt(2, 2);
  return item ? list_->row(item) : 0;
}

void TListBox::SetTopIndex(int index) {
  if (QListWidgetItem* item = list_->item(index)) list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

int TListBox::ItemAtPos(TPoint pos, bool existing) const {
  // pos is in viewport coordinates. Past the last item the result is -1 when existing is true, and
  // the item count otherwise.
  if (QListWidgetItem* item = list_->itemAt(pos.X, pos.Y)) return list_->row(item);
  return existing ? -1 : items_.Count();
}

TRect TListBox::ItemRect(int index) const {
  QListWidgetItem* item = list_->item(index);
  // An out-of-range index gives an empty TRect.
  if (!item) return TRect{};
  const QRect r = list_->visualItemRect(item);
  return Bounds(r.x(), r.y(), r.width(), r.height());
}

void TListBox::ApplyColor() {
  QPalette pal = list_->palette();
  pal.setColor(QPalette::Base, ToQColor(Color()));
  list_->setPalette(pal);
}

}  // namespace kavrin::classlib

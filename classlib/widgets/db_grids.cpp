/*
 * Shows a data link's buffered records in a string grid and turns the grid's navigation into
 * dataset moves. The link's notifications either rebuild the whole grid through Refill or redraw
 * only the current row through RefreshRow. Cell selection, the scroll bar, the wheel and keys move
 * the dataset instead of the grid row, and the grid then follows the active record. Text typed
 * into a cell is held as one pending value with its column, and it is written to the field only by
 * UpdateData, which the link, a change of column, Enter and leaving the grid call. The syncing_
 * flag, set through Flag while the grid updates itself, makes Refill, RefreshRow and SelectCell
 * ignore the cell changes this causes.
 */
#include "classlib/widgets/db_grids.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <cstdlib>

#include "classlib/data/data_source.h"
#include "classlib/data/field.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/keys.h"

namespace kavrin::classlib {
namespace {

// Sets a flag for the lifetime of a scope and restores its previous value on the way out,
// exceptions included, so nested guards leave it set.
class Flag {
 public:
  explicit Flag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Flag() { flag_ = old_; }
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

// Each change to the chosen columns calls changed_, which the grid sets to Refill.
void TDBGridColumns::Add(std::string fieldName) {
  names_.push_back(std::move(fieldName));
  if (changed_) changed_();
}

void TDBGridColumns::Clear() {
  names_.clear();
  if (changed_) changed_();
}

void TDBGridColumns::SetFieldNames(std::vector<std::string> names) {
  names_ = std::move(names);
  if (changed_) changed_();
}

class TDBGrid::Link : public TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override {
    // Pending cell text belongs to the old dataset and is dropped. Columns are sized again and the
    // row buffer is recomputed before the refill.
    grid_.pendingModified_ = false;
    grid_.resize_ = true;
    grid_.UpdateBufferCount();
    grid_.Refill();
  }
  void DataSetChanged() override { grid_.Refill(); }
  void DataSetScrolled(int) override { grid_.Refill(); }
  void LayoutChanged() override {
    grid_.resize_ = true;
    grid_.Refill();
  }
  void EditingChanged() override { grid_.Refill(); }
  // Only the current record's row is redrawn; a null field means every column.
  void RecordChanged(TField* field) override { grid_.RefreshRow(field); }
  void UpdateData() override { grid_.UpdateData(); }
  // A request to focus a field shown as a column selects that column and focuses the grid, and the
  // pointer is cleared after the request is taken; fields not shown leave the pointer untouched.
  void FocusControl(TField*& field) override {
    auto found = std::find(grid_.columns_.begin(), grid_.columns_.end(), field);
    if (found == grid_.columns_.end()) return;
    field = nullptr;
    grid_.SetSelectedIndex(static_cast<int>(found - grid_.columns_.begin()));
    grid_.SetFocus();
  }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(TWinControl& parent) : TStringGrid(parent), link_(std::make_unique<Link>(*this)) {
  dbOptions_ = {TDBGridOption::dgEditing,      TDBGridOption::dgTitles,        TDBGridOption::dgIndicator,
                TDBGridOption::dgColumnResize, TDBGridOption::dgColLines,      TDBGridOption::dgRowLines,
                TDBGridOption::dgTabs,         TDBGridOption::dgConfirmDelete, TDBGridOption::dgCancelOnExit};
  // This row height decides, in UpdateBufferCount, how many records fit.
  SetDefaultRowHeight(18);
  chosen_.changed_ = [this] { Refill(); };
  ApplyOptions();
  Refill();
}

TDBGrid::~TDBGrid() { link_->SetDataSource(nullptr); }

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }
void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateBufferCount();
  Refill();
}
const TDataLink& TDBGrid::DataLink() const { return *link_; }

void TDBGrid::SetOptions(TDBGridOptions options) {
  dbOptions_ = options;
  ApplyOptions();
  Refill();
}

void TDBGrid::SetReadOnly(bool value) {
  // Only the editing option depends on this setting; the grid is not refilled.
  readOnly_ = value;
  ApplyOptions();
}

// Translates the data options into string-grid options, leaving editing out while the grid is
// read-only. Titles, indicator, delete confirmation and cancel-on-exit have no grid option here.
void TDBGrid::ApplyOptions() {
  TGridOptions o;
  if (dbOptions_.Has(TDBGridOption::dgColLines))
    o.Include(TGridOption::goVertLine).Include(TGridOption::goFixedVertLine);
  if (dbOptions_.Has(TDBGridOption::dgRowLines))
    o.Include(TGridOption::goHorzLine).Include(TGridOption::goFixedHorzLine);
  if (dbOptions_.Has(TDBGridOption::dgTabs)) o.Include(TGridOption::goTabs);
  if (dbOptions_.Has(TDBGridOption::dgEditing) && !readOnly_) o.Include(TGridOption::goEditing);
  if (dbOptions_.Has(TDBGridOption::dgColumnResize)) o.Include(TGridOption::goColSizing);
  if (dbOptions_.Has(TDBGridOption::dgRowSelect)) o.Include(TGridOption::goRowSelect);
  if (dbOptions_.Has(TDBGridOption::dgAlwaysShowEditor)) o.Include(TGridOption::goAlwaysShowEditor);
  TStringGrid::SetOptions(o);
}

TField* TDBGrid::Fields(int index) const {
  // Out-of-range indexes give nullptr, as does the single placeholder column shown when there are
  // no fields.
  return index >= 0 && index < FieldCount() ? columns_[static_cast<std::size_t>(index)] : nullptr;
}

// A grid column becomes a field index by subtracting the indicator column, so the indicator column
// itself gives nullptr.
TField* TDBGrid::ColumnField(int col) const { return Fields(col - FirstDataCol()); }
TField* TDBGrid::SelectedField() const { return ColumnField(Col()); }
int TDBGrid::SelectedIndex() const { return Col() - FirstDataCol(); }

void TDBGrid::SetSelectedIndex(int index) {
  if (index < 0 || index >= FieldCount()) return;
  SetCol(index + FirstDataCol());
}

void TDBGrid::SetSelectedField(TField* field) {
  auto found = std::find(columns_.begin(), columns_.end(), field);
  if (found != columns_.end()) SetSelectedIndex(static_cast<int>(found - columns_.begin()));
}

void TDBGrid::Resized() {
  TStringGrid::Resized();
  UpdateBufferCount();
}

void TDBGrid::UpdateBufferCount() {
  // As many records as the rows that fit below the titles: the grid never asks for more.
  const int line = DefaultRowHeight() + GridLineWidth();
  // For example, a height of 200, a row height of 18 and a line width of 1 give 19-pixel lines;
  // with one title row that is (200 - 19) / 19 = 9 records. At least one record is always
  // buffered.
  const int rows = std::max(1, (Height() - FirstDataRow() * line) / std::max(1, line));
  if (rows != link_->BufferCount()) link_->SetBufferCount(rows);
}

std::string TDBGrid::Indicator() const {
  const TDataSet* ds = link_->DataSet();
  if (!ds) return {};
  if (ds->State() == TDataSetState::dsInsert) return IndicatorInsert;
  if (ds->State() == TDataSetState::dsEdit) return IndicatorEdit;
  return IndicatorBrowse;
}

void TDBGrid::Refill() {
  // Re-entry is ignored while a refill, or SelectCell's own focus change, is running.
  if (syncing_) return;
  Flag guard(syncing_);
  const int fc = FirstDataCol();
  const int fr = FirstDataRow();
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  columns_.clear();
  // Chosen names that the dataset lacks are skipped; with none chosen, every visible field becomes
  // a column.
  if (ds && chosen_.Count() > 0) {
    for (const std::string& name : chosen_.names_) {
      if (TField* field = ds->FindField(name)) columns_.push_back(field);
    }
  } else if (ds) {
    for (int i = 0; i < ds->FieldCount(); ++i) {
      if (ds->Fields(i)->Visible()) columns_.push_back(ds->Fields(i));
    }
  }
  const int records = ds ? link_->RecordCount() : 0;
  // At least one data column and one data row remain even with no fields or records.
  SetColCount(fc + std::max<int>(1, static_cast<int>(columns_.size())));
  SetRowCount(fr + std::max(1, records));
  SetFixedCols(fc);
  SetFixedRows(fr);
  // Columns are sized only when the link flagged it, when the column list changed, or when the
  // indicator column came or went, so an ordinary refill keeps the current widths.
  const bool resize = resize_ || columns_ != sizedColumns_ || fc != sizedFixedCols_;
  resize_ = false;
  sizedColumns_ = columns_;
  sizedFixedCols_ = fc;
  // Only a new set of columns is sized: the font is measured for that alone.
  const int charWidth = resize ? std::max(1, QFontMetrics(Font().ToQFont()).horizontalAdvance('0')) : 1;
  if (fc && resize) SetColWidths(0, 12);
  for (int c = 0; c < ColCount() - fc; ++c) {
    TField* field = Fields(c);
    if (fr) SetCells(fc + c, 0, field ? field->DisplayLabel() : std::string());
    if (field && resize) {
      const int chars = std::max<int>(field->DisplayWidth(), static_cast<int>(field->DisplayLabel().size()));
      // The width is the larger of the field's display width and its label length, capped at 40,
      // counted in widths of '0', plus 4 pixels. For example, a display width of 10 under a
      // 4-letter label, with 7-pixel digits, gives 74 pixels.
      SetColWidths(fc + c, std::min(chars, 40) * charWidth + 4);
    }
  }
  const int active = link_->ActiveRecord();
  try {
    for (int r = 0; r < std::max(1, records); ++r) {
      // Only the active record's row gets the indicator; with no records, the one row is blank.
      if (fc) SetCells(0, fr + r, r < records && r == active ? Indicator() : std::string());
      for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
        if (r >= records) {
          SetCells(fc + c, fr + r, std::string());
          continue;
        }
        // Each buffered record is made active in turn so the fields read its values.
        link_->SetActiveRecord(r);
        SetCells(fc + c, fr + r, columns_[static_cast<std::size_t>(c)]->DisplayText());
      }
    }
  } catch (...) {
    // The fields would go on showing the row that failed in place of the current record.
    if (records > 0) link_->SetActiveRecord(active);
    throw;
  }
  // Goes back to the record that was active, so the fields show it again.
  if (records > 0) link_->SetActiveRecord(active);
  // The grid row follows the active record, clamped to the rows that exist. Moving the row hides
  // the editor and drops pending text, which belonged to the row being left.
  const int row = fr + std::clamp(active, 0, std::max(0, records - 1));
  if (row != Row()) {
    HideEditor();
    pendingModified_ = false;
    FocusCell(Col(), row);
  }
  // Outside an editing state nothing can be pending.
  if (!ds || !EditingState(ds->State())) pendingModified_ = false;
  UpdateScrollBars();
  Invalidate();
}

void TDBGrid::RefreshRow(TField* field) {
  if (syncing_ || !link_->Active()) return;
  Flag guard(syncing_);
  const int fc = FirstDataCol();
  const int row = FirstDataRow() + link_->ActiveRecord();
  // Nothing is done while the active record's row lies outside the grid.
  if (row < FixedRows() || row >= RowCount()) return;
  for (int c = 0; c < FieldCount(); ++c) {
    TField* f = columns_[static_cast<std::size_t>(c)];
    if (field && f != field) continue;
    // The cell under an open editor is skipped so the text being typed is not overwritten.
    if (EditorMode() && fc + c == Col()) continue;
    SetCells(fc + c, row, f->DisplayText());
  }
  if (fc) SetCells(0, row, Indicator());
  InvalidateRow(row);
}

bool TDBGrid::SelectCell(int col, int row) {
  // Focus changes that the grid makes itself are let through without moving the dataset.
  if (syncing_) return true;
  if (!TStringGrid::SelectCell(col, row)) return false;
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds) return true;
  const int current = FirstDataRow() + link_->ActiveRecord();
  // Only one cell's text can be pending, so moving to another column of the same record writes it
  // first.
  if (col != Col() && row == current) UpdateData();
  if (row == current) return true;
  // Another row is another record: the dataset moves (posting the edit) and the grid follows it.
  HideEditor();
  // The grid refuses its own move, and the dataset's move makes the link refill and set the row.
  // For example, active record 2 under one title row is grid row 3, so a click on row 5 moves by
  // 2.
  ds->MoveBy(row - current);
  {
    Flag guard(syncing_);
    // A column change is applied under the guard, at the row the refill chose, so this method is
    // not entered again.
    if (col != Col()) FocusCell(col, Row());
  }
  return false;
}

bool TDBGrid::CanEditShow() {
  return dbOptions_.Has(TDBGridOption::dgEditing) && link_->Active() && SelectedField() && TStringGrid::CanEditShow();
}

bool TDBGrid::CanEditModify() {
  if (readOnly_ || !dbOptions_.Has(TDBGridOption::dgEditing) || !link_->Active()) return false;
  TField* field = SelectedField();
  // A blob cell shows a placeholder, not its value: it is edited in a dialog of its own, and a
  // double-click on it must neither put the record into edit state nor lock it.
  if (!field || !field->CanModify() || IsBlobFieldType(field->DataType())) return false;
  // Returns whether the dataset entered edit state, so asking whether a cell may be modified also
  // starts the edit.
  return link_->Edit();
}

bool TDBGrid::CanEditAcceptKey(char key) {
  TField* field = SelectedField();
  return field && field->IsValidChar(static_cast<unsigned char>(key));
}

int TDBGrid::GetEditLimit() {
  TField* field = SelectedField();
  // Only string fields limit the editor, to the field's Size; other types give 0.
  return field && field->DataType() == TFieldType::ftString ? field->Size() : 0;
}

std::string TDBGrid::GetEditText(int col, int) {
  TField* field = ColumnField(col);
  // The editor opens on the field's edit Text, not on the display text in the cell.
  return field ? field->Text() : std::string();
}

void TDBGrid::SetEditText(int col, int row, const std::string& value) {
  // The cell keeps the typed text first, even when that text will not be recorded.
  TStringGrid::SetEditText(col, row, value);
  if (syncing_ || !link_->Active()) return;
  // The text is recorded only when the dataset can enter edit state; a later edit replaces the one
  // pending value and its column.
  if (!CanEditModify()) return;
  pendingCol_ = col;
  pendingText_ = value;
  pendingModified_ = true;
}

void TDBGrid::UpdateData() {
  if (!pendingModified_) return;
  // The flag is cleared before the write, so the text is written at most once, even when SetText
  // throws.
  pendingModified_ = false;
  if (TField* field = ColumnField(pendingCol_)) field->SetText(pendingText_);
}

void TDBGrid::DeleteRecord() {
  TDataSet* ds = link_->DataSet();
  // Does nothing when the grid or dataset cannot change or there is no record.
  if (readOnly_ || !link_->Active() || !ds || !ds->CanModify() || ds->IsEmpty()) return;
  if (dbOptions_.Has(TDBGridOption::dgConfirmDelete) &&
      MessageDlg(DeleteRecordQuestion, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) != mrOk) {
    return;
  }
  // Pending cell text is dropped so that it is not written into another record after the delete.
  HideEditor();
  pendingModified_ = false;
  ds->Delete();
}

bool TDBGrid::IsSequenced() const { return link_->Active(); }

bool TDBGrid::SequencePosition(int& recNo, int& count) const {
  const TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // RecNo counts from 1. A row being inserted has no number, and a number outside 1..count reports
  // no position.
  if (!ds || ds->State() == TDataSetState::dsInsert || !IsSequenced()) return false;
  recNo = ds->RecNo();
  count = ds->RecordCount();
  return count > 0 && recNo >= 1 && recNo <= count;
}

bool TDBGrid::GetVerticalScrollInfo(TScrollInfo& info) {
  const TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds) return false;
  if (ds->State() == TDataSetState::dsInsert) {
    // A new row has no number yet: the bar stays where the record it was inserted at stood.
    info = shownInfo_;
    return true;
  }
  int recNo = 0;
  int count = 0;
  shownNumbered_ = SequencePosition(recNo, count);
  // For example, record 42 of 500 with 20 buffered rows gives Max 499, Page 20 and Position 41.
  if (shownNumbered_) {
    info.Max = count - 1;
    info.Page = std::max(1, link_->BufferCount());
    info.Position = recNo - 1;
  } else if (ds->IsEmpty()) {
    info = {};
  } else {
    info.Max = 2;
    info.Page = 1;
    info.Position = ds->Bof() ? 0 : ds->Eof() ? 2 : 1;
  }
  // Kept for insertion, and for reading a thumb drop against the bar the user saw.
  shownInfo_ = info;
  return true;
}

void TDBGrid::GotoRecNo(int recNo) {
  TDataSet* ds = link_->DataSet();
  // The position is read after CheckBrowseMode, so it reflects the record that call leaves
  // current.
  ds->CheckBrowseMode();
  int current = 0;
  int count = 0;
  if (!SequencePosition(current, count)) return;
  // Any number at or past the count goes to the last record.
  if (recNo >= count) return ds->Last();
  const int distance = recNo - current;
  // For example, from record 10 to record 25 with 20 buffered rows, the distance of 15 is within a
  // page, so the grid calls MoveBy(15).
  if (std::abs(distance) <= std::max(1, link_->BufferCount())) {
    ds->MoveBy(distance);
    return;
  }
  // A far jump lets the dataset go straight to the record instead of reading every record on the way.
  ds->SetRecNo(recNo);
}

void TDBGrid::VerticalScroll(TScrollCode code, int position) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // Dragging the thumb moves nothing.
  if (!ds || code == TScrollCode::scTrack) return;
  HideEditor();
  const int page = std::max(1, link_->BufferCount());
  switch (code) {
    case TScrollCode::scLineUp: ds->Prior(); break;
    case TScrollCode::scLineDown: ds->Next(); break;
    case TScrollCode::scPageUp: ds->MoveBy(-page); break;
    case TScrollCode::scPageDown: ds->MoveBy(page); break;
    case TScrollCode::scTop: ds->First(); break;
    case TScrollCode::scBottom: ds->Last(); break;
    case TScrollCode::scPosition:
      // The position is read against what the bar showed when the thumb was taken.
      if (position <= 0) {
        ds->First();
      } else if (position >= shownInfo_.Max) {
        ds->Last();
      } else if (shownNumbered_) {
        // A numbered bar jumps to record position + 1; on a three-position bar, the middle
        // position moves nothing.
        GotoRecNo(position + 1);
      }
      break;
    case TScrollCode::scTrack: break;
  }
}

bool TDBGrid::DoMouseWheel(TShiftState, int wheelDelta) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds) return false;
  // Fine-grained wheels send parts of a step: they add up to whole records.
  wheelRest_ += wheelDelta;
  // One step is taken per 120 units; for example, three deltas of 40 give steps of 0, 0 and then
  // 1. Division truncates toward zero, so -200 gives -1 step and keeps -80.
  const int steps = wheelRest_ / 120;
  wheelRest_ -= steps * 120;
  if (steps != 0) {
    HideEditor();
    // A positive delta moves to earlier records.
    ds->MoveBy(-steps);
  }
  // The wheel event is consumed even when it made no step.
  return true;
}

void TDBGrid::KeyDown(Word& key, TShiftState shift) {
  // TWinControl's handler runs first, so a key it clears to 0 is not acted on.
  TWinControl::KeyDown(key, shift);
  if (key == 0) return;
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (!ds) {
    TStringGrid::KeyDown(key, shift);
    return;
  }
  const bool canInsert = !readOnly_ && dbOptions_.Has(TDBGridOption::dgEditing) && ds->CanModify();
  switch (key) {
    case VK_UP:
      HideEditor();
      // Up from an untouched new row discards that row instead of moving.
      if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !pendingModified_) {
        ds->Cancel();
      } else {
        ds->Prior();
      }
      break;
    case VK_DOWN:
      HideEditor();
      if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && !pendingModified_) break;
      // Down from an untouched new row does nothing, so blank rows do not pile up; down on the
      // last record appends a row when inserting is allowed.
      if (ds->MoveBy(1) == 0 && ds->Eof() && canInsert) ds->Append();
      break;
    case VK_PRIOR:
      HideEditor();
      // The page keys move by one screen of buffered records.
      ds->MoveBy(-std::max(1, link_->BufferCount()));
      break;
    case VK_NEXT:
      HideEditor();
      ds->MoveBy(std::max(1, link_->BufferCount()));
      break;
    case VK_HOME:
    case VK_END:
      // Without Ctrl, Home and End are left to the string grid.
      if (!shift.Ctrl) {
        TStringGrid::KeyDown(key, shift);
        return;
      }
      HideEditor();
      key == VK_HOME ? ds->First() : ds->Last();
      break;
    case VK_INSERT:
      // Insert works only with no modifier key.
      if (!shift.NoKeyModifier() || !canInsert) return;
      HideEditor();
      ds->Insert();
      break;
    case VK_DELETE:
      // Only Ctrl+Delete deletes the record; plain Delete is neither consumed nor passed on to the
      // string grid.
      if (!shift.Ctrl) return;
      DeleteRecord();
      break;
    case VK_ESCAPE:
      // The cell's pending text goes, then the record's edit.
      HideEditor();
      pendingModified_ = false;
      if (ds && EditingState(ds->State())) {
        ds->Cancel();
      } else {
        // With no edit to cancel, the refill puts the stored values back over any cell text.
        Refill();
      }
      break;
    case VK_RETURN:
      // Enter closes an open editor and writes its text, or opens an editor when none is open.
      if (EditorMode()) {
        UpdateData();
        HideEditor();
      } else {
        ShowEditor();
      }
      break;
    default: TStringGrid::KeyDown(key, shift); return;
  }
  // Every key handled above is consumed.
  key = 0;
}

void TDBGrid::DoExit() {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  if (ds && dbOptions_.Has(TDBGridOption::dgCancelOnExit) && ds->State() == TDataSetState::dsInsert &&
      !ds->Modified() && !pendingModified_) {
    // An untouched new row does not outlive leaving the grid.
    ds->Cancel();
  } else {
    // Otherwise the pending cell text is written to the field before focus leaves.
    UpdateData();
  }
  TStringGrid::DoExit();
}

}  // namespace kavrin::classlib

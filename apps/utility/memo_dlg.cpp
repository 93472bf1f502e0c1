/*
 * Builds the memo field dialog on the shared blob field dialog. MemoDescription supplies its name,
 * captions, width, file dialog texts and option count. The constructor adds the data-aware memo
 * and the two check boxes, then runs their click handlers once so the memo matches the boxes'
 * starting states. BeforeExport writes typing that is still pending back into the field, so an
 * export sees what the memo shows.
 */
#include "apps/utility/memo_dlg.h"

#include "apps/utility/blob_dialog_rules.h"
#include "classlib/data/data_source.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

// OptionCount 2 matches the two AddOption calls in the constructor; Graphic is false because this
// dialog edits text.
const TBlobFieldDescription MemoDescription{.Name = "MemoDlg",
                                            .CaptionPrefix = MemoDlgCaptionPrefix,
                                            .Width = 476,
                                            .ContentsCaption = MemoContentsCaption,
                                            .OptionCount = 2,
                                            .SizeCaption = MemoSizeCaption,
                                            .Contexts = MemoDlgContexts,
                                            .DefaultExt = TextDefaultExt,
                                            .Filter = TextFilter,
                                            .OpenTitle = TextOpenTitle,
                                            .SaveTitle = TextSaveTitle,
                                            .Graphic = false};

}  // namespace

TMemoDlg::TMemoDlg(TComponent* owner) : TBlobFieldDlg(owner, MemoDescription) {
  DBMemo1 = MakeFieldControl<TDBMemo>();
  TabsCheckBox = AddOption(WantTabsCaption);
  WrapCheckBox = AddOption(WordWrapCaption);
  TabsCheckBox->OnClick = [this](TComponent* s) { TabsCheckBoxClick(s); };
  WrapCheckBox->OnClick = [this](TComponent* s) { WrapCheckBoxClick(s); };
  TabsCheckBox->SetChecked(false);
  WrapCheckBox->SetChecked(true);
  // The handlers are called directly so the memo takes the boxes' starting states: tabs are not
  // captured, words wrap, and only a vertical scroll bar is shown.
  TabsCheckBoxClick(this);
  WrapCheckBoxClick(this);
  FinishLayout();
  MemoSizeLabel = sizeLabel_;
}

void TMemoDlg::WrapCheckBoxClick(TComponent*) {
  const bool wrap = WrapCheckBox->Checked();
  // A wrapped memo never needs a horizontal scroll bar, so both bars appear only when wrapping is
  // off.
  DBMemo1->SetScrollBars(wrap ? TScrollStyle::ssVertical : TScrollStyle::ssBoth);
  DBMemo1->SetWordWrap(wrap);
}

void TMemoDlg::TabsCheckBoxClick(TComponent*) { DBMemo1->SetWantTabs(TabsCheckBox->Checked()); }

// What the memo shows is what goes out: text typed in it goes into the field being edited first.
void TMemoDlg::BeforeExport() {
  TFieldDataLink& link = DBMemo1->DataLink();
  // WritesBackOnClose decides from the data set's editing state and the link's modified flag; with
  // no data set attached, nothing is written.
  if (link.DataSet() && WritesBackOnClose(EditingState(link.DataSet()->State()), link.IsModified())) {
    link.UpdateRecord();
  }
}

}  // namespace kavrin::utility

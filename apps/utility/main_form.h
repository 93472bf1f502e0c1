// NORVA's frame: the menus, the tool bar and the two-row status bar, the browse windows it opens, and
// the application's hint, idle and exception handlers. Every command is a method here; the rules that
// enable them and fill the status bar are in menu_states.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/menu_states.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/menus.h"
#include "classlib/widgets/std_controls.h"
#include "components/ascifile.h"
#include "components/hist_menu.h"
#include "components/program_report_printer.h"
#include "components/qel_form_enh.h"
#include "components/reg_files.h"

namespace kavrin::classlib {
class TBusyScope;
class TDatabase;
}  // namespace kavrin::classlib

namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::utility {

class TASCIIExportDlg;
class TASCIIImportDlg;
class TAboutBox;
class TBrowseForm;
class TFieldDetailsDlg;
class TFilterDlg;
class TFindDlg;
class TGraphicDlg;
class TMemoDlg;
class TPrintButtonOptionsDlg;
class TGotoRecordDlg;
class TKeyFieldsDlg;
class TOptionsDlg;
class TProgressDlg;
class TRangeDlg;
class TReverseEngineerOptionsDlg;
class TSearchDlg;
class TSelectKeyDlg;
class TStructureDlg;
class TVisibleFieldsDlg;

inline constexpr const char* MainFormCaption = "KAVRIN Database System Utility";

class TMainForm : public classlib::TForm {
 public:
  explicit TMainForm(classlib::TComponent* owner);
  ~TMainForm() override;

  components::regfiles::TRegFile* RegistrySettings;
  components::histmenu::THistMenu* HistMenu;
  components::qelformenh::TQelFormEnh* QelFormEnh1;
  classlib::TOpenDialog* OpenDialog;
  classlib::TSaveDialog* SaveDialog;
  classlib::TSaveDialog* SaveCodeDialog;
  classlib::TPrinterSetupDialog* PrinterSetupDialog;
  components::ascifile::TAsciiFile* AsciiFile;
  // The report printer of the Print command; tests put one on a recording device in its place.
  std::unique_ptr<components::rptworks::ProgramReportPrinter> ReportPrinter;
  classlib::TPopupMenu* HelpPopup;
  classlib::TMenuItem* WhatsThisItem;

  classlib::TMainMenu* MainMenu;
  classlib::TMenuItem *FileMenu, *FileNewItem, *FileOpenSharedItem, *FileOpenExclusiveItem, *FileCloseItem,
      *PrintSetupItem, *PrintItem, *OptionsItem, *FileExitItem;
  classlib::TMenuItem *EditMenu, *CutItem, *CopyItem, *PasteItem;
  classlib::TMenuItem *ActionMenu, *ImportItem, *ExportItem, *LockItem, *UnlockItem, *StartTxnItem, *CommitTxnItem,
      *RollbackTxnItem, *OrderItem, *SearchItem, *FindItem, *GotoRecordItem, *RangeItem, *FilterItem, *FlushBuffersItem;
  classlib::TMenuItem *UtilitiesMenu, *RestructureItem, *RepairItem, *EmptyItem, *CopyDataFileItem, *RenameItem,
      *DeleteItem, *ReverseEngineerItem;
  classlib::TMenuItem *WindowMenu, *WindowCascadeItem, *WindowTileItem, *WindowArrangeItem, *WindowMinimizeItem;
  classlib::TMenuItem *HelpMenu, *HelpContentsItem, *HelpAboutItem;

  classlib::TPanel* SpeedPanel;
  classlib::TSpeedButton *NewBtn, *OpenSharedBtn, *OpenExclBtn, *PrintBtn, *ImportBtn, *ExportBtn, *OrderBtn,
      *SearchBtn, *FindBtn, *GotoRecordBtn, *RangeBtn, *FilterBtn, *StartTxnBtn, *CommitTxnBtn, *RollbackTxnBtn;
  classlib::TDBNavigator* MainDBNavigator;

  classlib::TPanel* StatusBarPanel;
  classlib::TPanel* UpperStatusRow;
  classlib::TPanel *OpenPanel, *KeyPanel, *FilterPanel, *RangePanel, *RecordsPanel, *LockPanel, *StatusPanel;
  classlib::TImage *ModeImage, *EditableImage, *KeyImage, *FilterImage, *RangeImage, *LockImage;
  classlib::TLabel *ModeLabel, *KeyLabel;

  // The dialogs the program block creates after this window.
  TStructureDlg* StructureDlg = nullptr;
  TAboutBox* AboutBox = nullptr;
  TOptionsDlg* OptionsDlg = nullptr;
  TVisibleFieldsDlg* VisibleFieldsDlg = nullptr;
  TProgressDlg* ProgressDlg = nullptr;
  TKeyFieldsDlg* KeyFieldsDlg = nullptr;
  TFieldDetailsDlg* FieldDetailsDlg = nullptr;
  TSelectKeyDlg* SelectKeyDlg = nullptr;
  TSearchDlg* SearchDlg = nullptr;
  TRangeDlg* RangeDlg = nullptr;
  TGotoRecordDlg* GotoRecordDlg = nullptr;
  TFilterDlg* FilterDlg = nullptr;
  TFindDlg* FindDlg = nullptr;
  TReverseEngineerOptionsDlg* ReverseEngineerOptionsDlg = nullptr;
  TASCIIImportDlg* ASCIIImportDlg = nullptr;
  TASCIIExportDlg* ASCIIExportDlg = nullptr;
  TGraphicDlg* GraphicDlg = nullptr;
  TMemoDlg* MemoDlg = nullptr;
  TPrintButtonOptionsDlg* PrintButtonOptionsDlg = nullptr;

  void OpenDataFileWindow(const std::string& fileName, bool exclusive, bool readOnly);
  void UpdateMenuItems(classlib::TComponent* sender);
  void UpdateStatusBar();
  void ClearStatusBar();
  void DisplayHint(classlib::TComponent* sender);
  void AppIdle(classlib::TComponent* sender, bool& done);
  void AppException(classlib::TComponent* sender, const std::exception& e);
  void DataSource1StateChange(classlib::TComponent* sender);

  // The busy flag of long commands: while set, every menu and button is off and nothing closes.
  bool Busy() const { return busy_; }
  void SetBusy(bool busy);
  // What the status row below shows, as the long commands and the browse windows set it.
  void SetStatusText(const std::string& text);
  // The active MDI child when it is a browse window.
  TBrowseForm* ActiveBrowseForm() const;
  // The state the commands are enabled by, as UpdateMenuItems reads it.
  TWindowStateSnapshot Snapshot() const;
  // The pending command-line file, taken by the first idle event.
  const std::string& PendingFile() const { return pendingFile_; }
  // The "Working Directory" setting; read before a file dialog runs, since an accepted one changes the
  // current folder the default comes from.
  std::string WorkingDirectory();

  void FileNewItemClick(classlib::TComponent* sender);
  void FileOpenSharedItemClick(classlib::TComponent* sender);
  void OpenExclBtnClick(classlib::TComponent* sender);
  void FileCloseItemClick(classlib::TComponent* sender);
  void PrintSetupItemClick(classlib::TComponent* sender);
  void PrintBtnClick(classlib::TComponent* sender);
  void OptionsItemClick(classlib::TComponent* sender);
  void FileExitItemClick(classlib::TComponent* sender);
  void HistMenuClick(classlib::TComponent* sender, const std::string& caption, std::int32_t tag);
  void CutItemClick(classlib::TComponent* sender);
  void CopyItemClick(classlib::TComponent* sender);
  void PasteItemClick(classlib::TComponent* sender);
  void WindowCascadeItemClick(classlib::TComponent* sender);
  void WindowTileItemClick(classlib::TComponent* sender);
  void WindowArrangeItemClick(classlib::TComponent* sender);
  void WindowMinimizeItemClick(classlib::TComponent* sender);
  void HelpContentsItemClick(classlib::TComponent* sender);
  void HelpAboutItemClick(classlib::TComponent* sender);
  void ModifyBtnClick(classlib::TComponent* sender);
  void RebuildIndexesItemClick(classlib::TComponent* sender);
  void EmptyDataFileItemClick(classlib::TComponent* sender);
  void CopyDataFileItemClick(classlib::TComponent* sender);
  void RenameDataFileItemClick(classlib::TComponent* sender);
  void DeleteDataFileItemClick(classlib::TComponent* sender);
  void LockItemClick(classlib::TComponent* sender);
  void FlushBuffersItemClick(classlib::TComponent* sender);
  void UnlockItemClick(classlib::TComponent* sender);
  void StartTxnBtnClick(classlib::TComponent* sender);
  void CommitTxnBtnClick(classlib::TComponent* sender);
  void RollbackTxnBtnClick(classlib::TComponent* sender);
  void OrderBtnClick(classlib::TComponent* sender);
  void SearchBtnClick(classlib::TComponent* sender);
  void RangeBtnClick(classlib::TComponent* sender);
  void GotoRecordItemClick(classlib::TComponent* sender);
  void FilterBtnClick(classlib::TComponent* sender);
  void FindItemClick(classlib::TComponent* sender);
  void ReverseEngineerItemClick(classlib::TComponent* sender);
  void ImportItemClick(classlib::TComponent* sender);
  void ExportItemClick(classlib::TComponent* sender);
  // Writes the unit that recreates the files' tables; the open dialog's read-only box says how they open.
  void GenerateCreateTablesUnit(const std::vector<std::string>& files, bool readOnly, const std::string& creationFolder,
                                const std::string& outputFileName);
  void WhatsThisItemClick(classlib::TComponent* sender);

  void FormCreate(classlib::TComponent* sender);
  void FormClose(classlib::TComponent* sender, classlib::TCloseAction& action);
  void FormDestroy(classlib::TComponent* sender);

 private:
  struct TCommandControls {
    TCommand Command;
    classlib::TMenuItem* Item;
    classlib::TSpeedButton* Button;
  };
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  // Runs a command unless another runs or an engine call waits; the hourglass for the whole of it when
  // asked.
  void RunCommand(const std::function<void()>& command, bool hourglass = false);
  // The open commands' shared part: the dialog, then each chosen file.
  void OpenWithDialog(bool exclusive);
  void OpenRemembered(const std::string& fileName, std::int32_t tag);
  // The structure editor with the dialogs it opens and this window's part in a restructure.
  void ConnectStructureDlg();
  // While a restructure runs: menus off, the status text, the hourglass and the progress window.
  void BeginRestructure(const std::string& dataFileName);
  void EndRestructure();
  void ApplyStatusBar(const TStatusBarTexts& texts);
  void ApplyCommandStates(const TWindowStateSnapshot& state);
  // Runs a command on the active browse window's table; nothing without one.
  void RunOnActiveTable(const std::function<void(dataset::TKAVRINTable&)>& command, bool hourglass = false);
  // A transaction step on the database of the active browse window's table, with its status text.
  void RunTransactionStep(const char* statusText, void (classlib::TDatabase::*step)());
  std::vector<classlib::TForm*> MDIChildrenLastFirst() const;

  std::vector<TCommandControls> commands_;
  bool busy_ = false;
  // Held while the busy flag is set outside a command, so the application refuses closes meanwhile.
  std::unique_ptr<classlib::TBusyScope> busyScope_;
  std::string pendingFile_;
  // What the status bar shows as the idle passes last wrote it.
  std::optional<TStatusBarTexts> shownStatusBar_;
  // The lower row holds the hint of the highlighted menu item.
  bool hintShown_ = false;
};

}  // namespace kavrin::utility

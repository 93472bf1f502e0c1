// PELMAR's main window: the incident table with its Browse and Details pages, the menu and tool bar, the
// options, and the send and copy commands. The rules it applies are in incident_rules, the texts and the
// sending in incident_report and incident_sender.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/support/incident_print.h"
#include "apps/support/incident_rules.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/db_grids.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/ext_controls.h"
#include "classlib/widgets/form.h"
#include "classlib/widgets/menus.h"
#include "classlib/widgets/std_controls.h"
#include "components/program_report_printer.h"
#include "components/qel_form_enh.h"
#include "components/reg_files.h"

namespace kavrin::classlib {
class TDataSource;
}
namespace kavrin::dataset {
class TKAVRINTable;
}

namespace kavrin::support {

class TAboutBox;
class TIncidentImport;
class TIncidentSender;
class TMailOptionsForm;
class TProgressDlg;
class TReportDlg;
class TSearchDlg;
class TSendMailDlg;
class TWindowImportUi;
class TWindowSupportUi;

inline constexpr const char* MainFormCaption = "KAVRIN Customer Support System";
inline constexpr const char* HelpFileName = "PELMAR.HLP";

class TMainForm : public classlib::TForm {
 public:
  explicit TMainForm(classlib::TComponent* owner);
  ~TMainForm() override;

  components::regfiles::TRegFile* RegistrySettings;
  components::qelformenh::TQelFormEnh* QelFormEnh1;
  dataset::TKAVRINTable* IncidentTable;
  classlib::TDataSource* IncidentSource;
  classlib::TSaveDialog* SaveDialog;
  classlib::TOpenDialog* OpenDialog;
  classlib::TPrintDialog* PrintDialog;
  classlib::TPrinterSetupDialog* PrinterSetupDialog;
  // The report printer of the listing and the report; tests put one on a recording device in its place.
  std::unique_ptr<components::rptworks::ProgramReportPrinter> ReportPrinter;
  classlib::TPopupMenu* HelpPopup;
  classlib::TMenuItem* WhatsThisItem;

  classlib::TMainMenu* MainMenu;
  classlib::TMenuItem *FileMenu, *NewItem, *SearchItem, *PrintSetupItem, *PrintMenu, *ListingItem, *CurrentIncidentItem,
      *SendItem, *CopyTextItem, *ImportItem, *OptionsItem, *ExitItem;
  classlib::TMenuItem *HelpMenu, *HelpContentsItem, *AboutItem;

  classlib::TPanel* ToolBar;
  classlib::TSpeedButton *SearchButton, *PrintButton, *SendButton, *CopyTextButton, *ImportButton;
  classlib::TDBNavigator* Navigator;
  classlib::TPageControl* PageControl1;
  classlib::TTabSheet *BrowseSheet, *DetailsSheet;
  classlib::TDBGrid* DBGrid1;
  classlib::TPanel* Panel3;
  classlib::TDBEdit *ReportedByEdit, *ReportedOnEdit, *ReportReleaseEdit, *ResolvedOnEdit, *FixReleaseEdit,
      *KeywordsEdit;
  classlib::TDBComboBox *ResolutionCombo, *AreaCombo, *SeverityCombo;
  classlib::TDBMemo *DescriptionMemo, *NotesMemo;
  classlib::TLabel *DescriptionLabel, *NotesLabel;
  classlib::TStatusBar* StatusBar1;

  // The dialogs the program block creates after this window.
  TAboutBox* AboutBox = nullptr;
  TSearchDlg* SearchDlg = nullptr;
  TReportDlg* ReportDlg = nullptr;
  TProgressDlg* ProgressDlg = nullptr;
  TMailOptionsForm* MailOptionsForm = nullptr;
  TSendMailDlg* SendMailDlg = nullptr;

  const std::string& DataDirectory() const { return dataDirectory_; }
  // Why the start failed (the exception's text); empty when the table opened.
  const std::string& StartError() const { return startError_; }
  bool StartFailed() const { return startFailed_; }
  TIncidentSender& Sender() { return *sender_; }
  // The import with its table copier and the table it reads.
  TIncidentImport& Import() { return *import_; }
  // "Listing" or "Report", and what the report dialog last chose for a listing.
  const std::string& PrintMode() const { return printMode_; }
  const TListingSettings& Listing() const { return listing_; }
  // What the window shows for the incident at hand, as the last record change computed it.
  const TIncidentView& View() const { return view_; }
  // The customer's and the staff's controls.
  std::vector<classlib::TWinControl*> CustomerControls() const;
  std::vector<classlib::TWinControl*> StaffControls() const;

  // Asked before a signal ends the program: a send under way is dropped quietly (no box, no OnDone).
  bool ReadyToEnd();

  void SetDataDirectory();
  void OpenIncidentTable();
  void UpdateView();
  // The listing or the report, by the print mode; nothing while the report printer runs.
  void PrintIncidents();

  void NewItemClick(classlib::TComponent* sender);
  void SearchButtonClick(classlib::TComponent* sender);
  void PrintSetupItemClick(classlib::TComponent* sender);
  void ListingItemClick(classlib::TComponent* sender);
  void CurrentIncidentItemClick(classlib::TComponent* sender);
  void PrintButtonClick(classlib::TComponent* sender);
  void FileSend(classlib::TComponent* sender);
  void CopyTextButtonClick(classlib::TComponent* sender);
  void ImportButtonClick(classlib::TComponent* sender);
  void OptionsItemClick(classlib::TComponent* sender);
  void FileExit(classlib::TComponent* sender);
  void HelpContentsItemClick(classlib::TComponent* sender);
  void About(classlib::TComponent* sender);
  void WhatsThisItemClick(classlib::TComponent* sender);

  void FormCreate(classlib::TComponent* sender);
  void FormShow(classlib::TComponent* sender);
  void FormCloseQuery(classlib::TComponent* sender, bool& canClose);
  void FormDestroy(classlib::TComponent* sender);
  void FormKeyDown(classlib::TComponent* sender, classlib::Word& key, classlib::TShiftState shift);
  void PageControl1Change(classlib::TComponent* sender);
  void IncidentSourceDataChange(classlib::TField* field);
  void IncidentTableNewRecord();
  void IncidentTableBeforeInsert();
  void IncidentTableBeforeEdit();
  void IncidentTableBeforeDelete();
  // After each post and delete: the change reaches the files, though the table is open exclusively.
  void FlushIncidentTable();
  void Panel3Resize(classlib::TComponent* sender);

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildPages();
  void BuildDetails();
  bool Submitted() const;
  void SetStatusText(const std::string& text);

  std::string dataDirectory_;
  std::string startError_;
  bool startFailed_ = false;
  std::int32_t nextIncidentNum_ = 1;
  TIncidentView view_;
  std::unique_ptr<TWindowSupportUi> ui_;
  std::unique_ptr<TIncidentSender> sender_;
  std::string printMode_ = ReportMode;
  TListingSettings listing_;
  std::unique_ptr<TWindowImportUi> importUi_;
  std::unique_ptr<TIncidentImport> import_;
};

}  // namespace kavrin::support

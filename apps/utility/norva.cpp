// NORVA's program block: the application, the main window and the dialogs, created once, then the
// message loop until the main window closes.
#include "apps/utility/about_box.h"
#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/field_details_dlg.h"
#include "apps/utility/filter_dlg.h"
#include "apps/utility/find_dlg.h"
#include "apps/utility/goto_record_dlg.h"
#include "apps/utility/graphic_dlg.h"
#include "apps/utility/help_popup.h"
#include "apps/utility/key_fields_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "apps/utility/status_pictures.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/widgets/application.h"
#include "components/end_signals.h"

// Builds every window before the message loop starts: first the main form, then each dialog. Each
// dialog's pointer is stored in the main form's field of the same name, and the main window
// reaches its dialogs through those fields. The application's title, help file and icon are set
// before any form is created.
int main(int argc, char** argv) {
  using namespace kavrin;
  classlib::TApplication application(argc, argv);
  application.SetTitle(utility::MainFormCaption);
  application.HelpFile = utility::HelpFileName;
  application.Icon = utility::BrowseIcon(false);
  // The main window must exist first, because each dialog's pointer is stored into it as soon as
  // the dialog is created.
  auto* mainForm = application.CreateForm<utility::TMainForm>();
  mainForm->StructureDlg = application.CreateForm<utility::TStructureDlg>();
  mainForm->AboutBox = application.CreateForm<utility::TAboutBox>();
  // This is the progress window the maintenance commands use; if the field stayed null, their
  // progress calls would do nothing.
  mainForm->ProgressDlg = application.CreateForm<utility::TProgressDlg>();
  mainForm->OptionsDlg = application.CreateForm<utility::TOptionsDlg>();
  mainForm->KeyFieldsDlg = application.CreateForm<utility::TKeyFieldsDlg>();
  mainForm->FieldDetailsDlg = application.CreateForm<utility::TFieldDetailsDlg>();
  mainForm->VisibleFieldsDlg = application.CreateForm<utility::TVisibleFieldsDlg>();
  mainForm->SelectKeyDlg = application.CreateForm<utility::TSelectKeyDlg>();
  mainForm->SearchDlg = application.CreateForm<utility::TSearchDlg>();
  mainForm->RangeDlg = application.CreateForm<utility::TRangeDlg>();
  mainForm->GotoRecordDlg = application.CreateForm<utility::TGotoRecordDlg>();
  mainForm->FilterDlg = application.CreateForm<utility::TFilterDlg>();
  mainForm->FindDlg = application.CreateForm<utility::TFindDlg>();
  mainForm->ReverseEngineerOptionsDlg = application.CreateForm<utility::TReverseEngineerOptionsDlg>();
  mainForm->ASCIIImportDlg = application.CreateForm<utility::TASCIIImportDlg>();
  mainForm->ASCIIExportDlg = application.CreateForm<utility::TASCIIExportDlg>();
  mainForm->GraphicDlg = application.CreateForm<utility::TGraphicDlg>();
  // The memo dialog's constructor lays out its controls and applies its tab and wrap settings
  // here, at creation.
  mainForm->MemoDlg = application.CreateForm<utility::TMemoDlg>();
  mainForm->PrintButtonOptionsDlg = application.CreateForm<utility::TPrintButtonOptionsDlg>();
  // Every control of every window opens the main window's "What's This ?" menu.
  for (classlib::TForm* dialog : std::initializer_list<classlib::TForm*>{
           mainForm->StructureDlg, mainForm->AboutBox, mainForm->ProgressDlg, mainForm->OptionsDlg,
           mainForm->KeyFieldsDlg, mainForm->FieldDetailsDlg, mainForm->VisibleFieldsDlg, mainForm->SelectKeyDlg,
           mainForm->SearchDlg, mainForm->RangeDlg, mainForm->GotoRecordDlg, mainForm->FilterDlg, mainForm->FindDlg,
           mainForm->ReverseEngineerOptionsDlg, mainForm->ASCIIImportDlg, mainForm->ASCIIExportDlg,
           mainForm->GraphicDlg, mainForm->MemoDlg, mainForm->PrintButtonOptionsDlg}) {
    // The list repeats the fields set above, so a dialog added there must be added here too, or
    // its controls get no help menu. The main window itself is not in the list.
    utility::AttachHelpPopup(*dialog, mainForm->HelpPopup);
  }
  // Signal handling is installed just before the loop. Run returns once the main window closes,
  // and main then returns 0 without checking any result.
  components::EndOnSignals();
  application.Run();
  return 0;
}

#include "tests/apps/utility/norva_fixture.h"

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
#include "apps/utility/memo_dlg.h"
#include "apps/utility/options_dlg.h"
#include "apps/utility/print_button_options_dlg.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/range_dlg.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/search_dlg.h"
#include "apps/utility/select_key_dlg.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/visible_fields_dlg.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"

namespace kavrin::utility::testing {

using namespace classlib;

void NorvaTest::SetUp() {
  WidgetTest::SetUp();
  Application().SetTitle(MainFormCaption);
  main = Application().CreateForm<TMainForm>();
  ASSERT_EQ(Application().MainForm(), main) << "a form of an earlier test is still the main form";
  main->StructureDlg = Application().CreateForm<TStructureDlg>();
  main->AboutBox = Application().CreateForm<TAboutBox>();
  main->ProgressDlg = Application().CreateForm<TProgressDlg>();
  main->OptionsDlg = Application().CreateForm<TOptionsDlg>();
  main->KeyFieldsDlg = Application().CreateForm<TKeyFieldsDlg>();
  main->FieldDetailsDlg = Application().CreateForm<TFieldDetailsDlg>();
  main->VisibleFieldsDlg = Application().CreateForm<TVisibleFieldsDlg>();
  main->SelectKeyDlg = Application().CreateForm<TSelectKeyDlg>();
  main->SearchDlg = Application().CreateForm<TSearchDlg>();
  main->RangeDlg = Application().CreateForm<TRangeDlg>();
  main->GotoRecordDlg = Application().CreateForm<TGotoRecordDlg>();
  main->FilterDlg = Application().CreateForm<TFilterDlg>();
  main->FindDlg = Application().CreateForm<TFindDlg>();
  main->ReverseEngineerOptionsDlg = Application().CreateForm<TReverseEngineerOptionsDlg>();
  main->ASCIIImportDlg = Application().CreateForm<TASCIIImportDlg>();
  main->ASCIIExportDlg = Application().CreateForm<TASCIIExportDlg>();
  main->GraphicDlg = Application().CreateForm<TGraphicDlg>();
  main->MemoDlg = Application().CreateForm<TMemoDlg>();
  main->PrintButtonOptionsDlg = Application().CreateForm<TPrintButtonOptionsDlg>();
  for (TForm* dialog : Dialogs()) AttachHelpPopup(*dialog, main->HelpPopup);
  main->Show();
}

void NorvaTest::TearDown() {
  CloseAllWindows();
  if (main) {
    for (TForm* dialog : Dialogs()) Free(dialog);
    Free(main);
    main = nullptr;
  }
  ui.Verify();
  WidgetTest::TearDown();
}

std::vector<TForm*> NorvaTest::Dialogs() const {
  return {main->StructureDlg,     main->AboutBox,
          main->ProgressDlg,      main->OptionsDlg,
          main->KeyFieldsDlg,     main->FieldDetailsDlg,
          main->VisibleFieldsDlg, main->SelectKeyDlg,
          main->SearchDlg,        main->RangeDlg,
          main->GotoRecordDlg,    main->FilterDlg,
          main->FindDlg,          main->ReverseEngineerOptionsDlg,
          main->ASCIIImportDlg,   main->ASCIIExportDlg};
}

std::string NorvaTest::MakeTable(const std::string& name, int records) {
  MakeSampleTable(dir.Path(), name, records);
  return dir.PathOf(name + ".DAT");
}

TBrowseForm* NorvaTest::Open(const std::string& path, bool exclusive, bool readOnly) {
  main->OpenDataFileWindow(path, exclusive, readOnly);
  auto* browse = main->ActiveBrowseForm();
  EXPECT_NE(browse, nullptr);
  return browse;
}

void NorvaTest::CloseAllWindows() {
  if (!main) return;
  for (int i = main->MDIChildCount() - 1; i >= 0; --i) {
    auto* browse = dynamic_cast<TBrowseForm*>(main->MDIChildren(i));
    if (!browse) continue;
    dataset::TKAVRINTable& table = *browse->Table1;
    if (table.Active() && EditingState(table.State())) table.Cancel();
    if (TDatabase* database = table.Database(); database && database->InTransaction()) database->Rollback();
    table.Close();
    Free(browse);
  }
}

int NorvaTest::BrowseCount() const {
  int count = 0;
  for (int i = 0; i < main->MDIChildCount(); ++i) {
    if (dynamic_cast<TBrowseForm*>(main->MDIChildren(i))) ++count;
  }
  return count;
}

void ClickItem(TMenuItem* item) {
  Guarded(item, [item] { item->Click(); });
}

}  // namespace kavrin::utility::testing

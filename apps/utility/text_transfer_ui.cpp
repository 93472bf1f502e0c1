/*
 * Binds the text transfer commands to the main window. TWindowTextTransferUi maps each
 * TTextTransferUi call to a message box, the form's import or export dialog, its status bar, the
 * screen cursor, the busy flag or the progress dialog. RunTextImport and RunTextExport each build
 * one on the stack for a single command and hand it the form's text-file component.
 */
#include "apps/utility/text_transfer_ui.h"

#include <optional>
#include <string>

#include "apps/utility/ascii_export_dlg.h"
#include "apps/utility/ascii_import_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "apps/utility/text_transfer.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/screen.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

class TWindowTextTransferUi : public TTextTransferUi {
 public:
  explicit TWindowTextTransferUi(TMainForm& form) : form_(form) {}

  bool OfferTransaction(const std::string& text) override {
    // Yes is the only answer that counts as accepting; closing the box counts as No.
    return MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
  }

  std::optional<TTextImportChoice> AskImport() override {
    TASCIIImportDlg* dialog = form_.ASCIIImportDlg;
    // A form without the dialog acts like a cancelled dialog, so the command returns without
    // running.
    if (!dialog) return std::nullopt;
    // Read before the dialog: an accepted file dialog changes the current folder the setting defaults to.
    dialog->OpenDialog->InitialDir = form_.WorkingDirectory();
    if (dialog->ShowModal() != mrOk) return std::nullopt;
    return dialog->Choice();
  }

  std::optional<TTextExportChoice> AskExport() override {
    TASCIIExportDlg* dialog = form_.ASCIIExportDlg;
    if (!dialog) return std::nullopt;
    dialog->SaveDialog->InitialDir = form_.WorkingDirectory();
    // Only OK yields a choice; any other modal result is a cancel.
    if (dialog->ShowModal() != mrOk) return std::nullopt;
    return dialog->Choice();
  }

  void Inform(const std::string& text) override { MessageDlg(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}); }

  void ShowError(const std::string& text) override { MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}); }

  void SetStatusText(const std::string& text) override { form_.SetStatusText(text); }

  void SetHourglass(bool shown) override { Screen().SetCursor(shown ? crHourGlass : crDefault); }

  // Clearing the flag recomputes the menus (UpdateMenuItems) as well.
  void SetBusy(bool busy) override { form_.SetBusy(busy); }

  void BeginProgress(const std::string& caption, const std::string& label) override {
    TProgressDlg* progress = form_.ProgressDlg;
    // Without a progress dialog nothing is shown, and StepProgress and EndProgress skip it as
    // well.
    if (!progress) return;
    progress->SetCaption(caption);
    progress->ProgressLabel->SetCaption(label);
    progress->RecordLabel->SetCaption("");
    progress->ShowExposed();
    // The commands stay refused meanwhile: the main window is busy.
    Application().ProcessMessages();
    // Steps start only after the window has been shown and pending messages have run.
    progress->StartSteps();
  }

  void StepProgress(const std::string& record, int percent) override {
    if (form_.ProgressDlg) form_.ProgressDlg->Step(record, percent);
  }

  void EndProgress() override {
    if (form_.ProgressDlg) form_.ProgressDlg->Hide();
  }

 private:
  TMainForm& form_;
};

}  // namespace

void RunTextImport(TMainForm& form, dataset::TKAVRINTable& table) {
  TWindowTextTransferUi ui(form);
  // The component is dereferenced without a check, so the form must own one.
  RunTextImportCommand(table, *form.AsciiFile, ui);
}

void RunTextExport(TMainForm& form, dataset::TKAVRINTable& table) {
  TWindowTextTransferUi ui(form);
  RunTextExportCommand(table, *form.AsciiFile, ui);
}

}  // namespace kavrin::utility

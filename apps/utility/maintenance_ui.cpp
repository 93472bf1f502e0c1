/*
 * Adapts the main window to the maintenance commands' window interface. RunMaintenance makes one
 * TWindowMaintenanceUi per command, holding the form by reference and the working folder read when
 * the adapter is built, and hands it to RunMaintenanceCommand, which calls back into it for
 * dialogs, boxes, status text, the busy flag and progress. The open and save dialogs belong to the
 * form and are reused, so each call resets their folder, file name and title. The save dialog's
 * options are restored after every use, even when Execute throws. Progress calls do nothing when
 * the form has no progress window.
 */
#include "apps/utility/maintenance_ui.h"

#include <optional>
#include <string>
#include <vector>

#include "apps/utility/main_form.h"
#include "apps/utility/progress_dlg.h"
#include "classlib/data/session.h"
#include "classlib/widgets/application.h"
#include "classlib/widgets/dialogs.h"
#include "classlib/widgets/screen.h"

namespace kavrin::utility {

using namespace classlib;

namespace {

class TWindowMaintenanceUi : public TMaintenanceUi {
 public:
  // The working folder is read once, before any dialog: an accepted dialog changes the current folder,
  // which the setting's default is.
  explicit TWindowMaintenanceUi(TMainForm& form) : form_(form), folder_(form.WorkingDirectory()) {}

  // The options are assigned whole, so any option left on the form's open dialog by earlier use is
  // dropped; the read-only box is hidden unless the caller asks for it.
  std::vector<std::string> PickFiles(const std::string& title, bool readOnlyBoxShown) override {
    TOpenDialog& dialog = *form_.OpenDialog;
    dialog.InitialDir = folder_;
    dialog.FileName.clear();
    dialog.Title = title;
    dialog.Options = {TOpenOption::ofAllowMultiSelect};
    if (!readOnlyBoxShown) dialog.Options.Set(TOpenOption::ofHideReadOnly, true);
    if (!dialog.Execute()) return {};
    return dialog.Files;
  }

  std::optional<std::string> PickTarget(const std::string& title, bool askBeforeReplacing) override {
    TSaveDialog& dialog = *form_.SaveDialog;
    dialog.InitialDir = folder_;
    dialog.FileName.clear();
    dialog.Title = title;
    // The options are saved so the overwrite prompt changes only for this run. It stays on only
    // when the caller asks for it and the dialog already had it on; for example,
    // askBeforeReplacing true on a dialog with the prompt off leaves it off.
    const TOpenOptions options = dialog.Options;
    dialog.Options.Set(TOpenOption::ofOverwritePrompt,
                       askBeforeReplacing && options.Has(TOpenOption::ofOverwritePrompt));
    bool accepted = false;
    // The options are restored on both paths, so a throwing Execute does not leave the shared
    // dialog with the changed prompt setting.
    try {
      accepted = dialog.Execute();
    } catch (...) {
      dialog.Options = options;
      throw;
    }
    dialog.Options = options;
    if (!accepted) return std::nullopt;
    return dialog.FileName;
  }

  bool Confirm(const std::string& text) override {
    return MessageDlg(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
  }

  void Inform(const std::string& text) override { MessageDlg(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}); }

  void SetStatusText(const std::string& text) override { form_.SetStatusText(text); }

  void SetHourglass(bool shown) override { Screen().SetCursor(shown ? crHourGlass : crDefault); }

  // Clearing the flag recomputes the menus (UpdateMenuItems) as well.
  void SetBusy(bool busy) override { form_.SetBusy(busy); }

  // Without a progress window the call is skipped, and StepProgress and EndProgress then do
  // nothing as well.
  void BeginProgress(const std::string& caption, const std::string& label) override {
    TProgressDlg* progress = form_.ProgressDlg;
    if (!progress) return;
    progress->SetCaption(caption);
    progress->ProgressLabel->SetCaption(label);
    progress->ShowExposed();
    progress->StartSteps();
  }

  void StepProgress(std::int32_t record, std::int32_t percent) override {
    if (form_.ProgressDlg) form_.ProgressDlg->Step(record, percent);
  }

  void EndProgress() override {
    if (form_.ProgressDlg) form_.ProgressDlg->Hide();
  }

  engine::TPasswordHandler PasswordHandler() override { return Session().PasswordHandler(); }

 private:
  TMainForm& form_;
  const std::string folder_;
};

}  // namespace

// The adapter lives for one command only, so the working folder is read afresh each time a command
// runs.
void RunMaintenance(TMainForm& form, TMaintenanceCommand command) {
  TWindowMaintenanceUi ui(form);
  RunMaintenanceCommand(command, ui);
}

}  // namespace kavrin::utility

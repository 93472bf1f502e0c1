/*
 * Derives the main window's state for an incident from a few flags: which commands are on, how the
 * customer and staff controls look, the status text, the edit and delete guards, and the Details
 * page's memo geometry. Each function is pure and reads only its arguments.
 */
#include "apps/support/incident_rules.h"

namespace kavrin::support {

namespace {

// Controls the user may type into keep the normal window colour; kLocked greys them and takes them
// out of the tab order.
constexpr TControlLook kEditable{false, true, TControlColour::Window};
constexpr TControlLook kLocked{true, false, TControlColour::Silver};

}  // namespace

TIncidentView IncidentViewOf(const TIncidentSituation& s) {
  TIncidentView v;
  v.StatusText = s.DetailsPage ? DetailsStatusText : "";
  // On an empty table every command stays off and both looks stay unset, leaving the controls as
  // they were; the status text is still set.
  if (s.Empty) return v;
  v.PrintEnabled = v.SearchEnabled = true;
  if (s.Submitted) {
    v.Customer = kLocked;
  } else {
    // Send and copy are on only for an unsubmitted incident that is not being edited or inserted;
    // for a submitted one they stay off.
    v.SendEnabled = v.CopyEnabled = s.Browsing;
    v.Customer = kEditable;
  }
  v.Staff = s.StaffMode ? kEditable : kLocked;
  return v;
}

bool MayEditIncident(bool submitted, bool staffMode) { return !submitted || staffMode; }

TDeleteGuard DeleteGuardOf(bool submitted) { return submitted ? TDeleteGuard::Refuse : TDeleteGuard::Ask; }

TDetailsLayout DetailsLayoutOf(const TDetailsLayoutInput& in) {
  TDetailsLayout out;
  // 14 is the margin from the panel's edges, and the notes label is centred on the notes memo.
  // Example: panel height 400, memo 100 and label 13 give a memo top of 286 and a label top of 400
  // - 50 - 6 - 14 = 330.
  out.NotesLabelTop = in.PanelHeight - in.NotesMemoHeight / 2 - in.NotesLabelHeight / 2 - 14;
  out.NotesMemoTop = in.PanelHeight - in.NotesMemoHeight - 14;
  // The description memo stretches from its fixed top down to 14 above the notes memo.
  out.DescriptionMemoHeight = out.NotesMemoTop - in.DescriptionMemoTop - 14;
  out.DescriptionLabelTop =
      (in.PanelHeight - in.NotesMemoHeight) - out.DescriptionMemoHeight / 2 - in.DescriptionLabelHeight / 2 - 28;
  out.KeywordsWidth = in.PanelWidth - in.KeywordsLeft - 14;
  out.DescriptionWidth = in.PanelWidth - in.DescriptionLeft - 14;
  out.NotesWidth = in.PanelWidth - in.NotesLeft - 14;
  return out;
}

}  // namespace kavrin::support

// What the main window shows for the incident at hand: which commands are on, how the customer's and the
// staff's controls look, the status text, the edit and delete guards, and the Details page's layout.
#pragma once

#include <optional>
#include <string>

namespace kavrin::support {

inline constexpr const char* DetailsStatusText = "Use PageUp and PageDown keys to navigate through records";
inline constexpr const char* OpeningStatusText = "Opening data files and checking integrity....";
inline constexpr const char* DeleteIncidentQuestion = "Delete this incident?";
inline constexpr const char* SaveChangesQuestion = "Save changes to the current incident report ?";

struct TIncidentSituation {
  bool Empty = false;
  bool Submitted = false;
  bool StaffMode = false;  // "SYSTEM.UNL" exists
  bool Browsing = true;    // neither editing nor inserting
  bool DetailsPage = false;
};

enum class TControlColour { Window, Silver };  // Silver is RGB 192, 192, 192

struct TControlLook {
  bool ReadOnly = false;
  bool TabStop = true;
  TControlColour Colour = TControlColour::Window;
  bool operator==(const TControlLook&) const = default;
};

struct TIncidentView {
  bool SendEnabled = false;
  bool CopyEnabled = false;
  bool PrintEnabled = false;
  bool SearchEnabled = false;
  // Unchanged (nothing) on an empty table.
  std::optional<TControlLook> Customer;
  std::optional<TControlLook> Staff;
  std::string StatusText;
};

TIncidentView IncidentViewOf(const TIncidentSituation& s);

// A submitted incident is edited only in staff mode; otherwise the edit is abandoned without a word.
bool MayEditIncident(bool submitted, bool staffMode);
// A submitted incident is never deleted; any other one after the user agrees.
enum class TDeleteGuard { Refuse, Ask };
TDeleteGuard DeleteGuardOf(bool submitted);

// The Details page's memos and their labels for a panel size; halves rounded toward zero.
struct TDetailsLayoutInput {
  int PanelWidth = 0, PanelHeight = 0;
  int NotesMemoHeight = 0, NotesLabelHeight = 0;
  int DescriptionMemoTop = 0, DescriptionLabelHeight = 0;
  int KeywordsLeft = 0, DescriptionLeft = 0, NotesLeft = 0;
};
struct TDetailsLayout {
  int NotesLabelTop = 0, NotesMemoTop = 0;
  int DescriptionMemoHeight = 0, DescriptionLabelTop = 0;
  int KeywordsWidth = 0, DescriptionWidth = 0, NotesWidth = 0;
  bool operator==(const TDetailsLayout&) const = default;
};
TDetailsLayout DetailsLayoutOf(const TDetailsLayoutInput& in);

}  // namespace kavrin::support

// The main window's rules: (empty, submitted, marker, browse or edit) -> commands, the look of the
// customer's and the staff's controls, the status text; the edit and delete guards; the Details layout.
#include "apps/support/incident_rules.h"

#include <gtest/gtest.h>

namespace kavrin::support {
namespace {

// kOpen and kLocked are the only two looks a control group is expected to take; a group is hidden
// when the expectation is std::nullopt.
constexpr TControlLook kOpen{false, true, TControlColour::Window};
constexpr TControlLook kLocked{true, false, TControlColour::Silver};

// The name of each case says which flags of the situation it sets, and the rows cover every mix of
// empty, submitted, staff, and browsing or editing that the window meets.
TEST(IncidentRulesTest, TheSituationDecidesCommandsAndControls) {
  const struct {
    const char* name;
    TIncidentSituation s;
    bool send, print;
    std::optional<TControlLook> customer, staff;
  } cases[] = {
      {"empty table", {true, false, false, true, false}, false, false, std::nullopt, std::nullopt},
      {"empty table, staff", {true, false, true, true, false}, false, false, std::nullopt, std::nullopt},
      {"customer's incident, browsing", {false, false, false, true, false}, true, true, kOpen, kLocked},
      {"customer's incident, editing", {false, false, false, false, false}, false, true, kOpen, kLocked},
      {"staff, browsing", {false, false, true, true, false}, true, true, kOpen, kOpen},
      {"staff, inserting", {false, false, true, false, false}, false, true, kOpen, kOpen},
      {"submitted", {false, true, false, true, false}, false, true, kLocked, kLocked},
      {"submitted, staff", {false, true, true, true, false}, false, true, kLocked, kOpen},
      {"submitted, staff editing", {false, true, true, false, false}, false, true, kLocked, kOpen},
  };
  // Send and print are checked as pairs: copy must follow send, and search must follow print. In
  // the table, send is on only for a non-empty, unsubmitted incident while browsing, and print is
  // on for every non-empty table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TIncidentView v = IncidentViewOf(c.s);
    EXPECT_EQ(v.SendEnabled, c.send);
    EXPECT_EQ(v.CopyEnabled, c.send);
    EXPECT_EQ(v.PrintEnabled, c.print);
    EXPECT_EQ(v.SearchEnabled, c.print);
    EXPECT_EQ(v.Customer, c.customer);
    EXPECT_EQ(v.Staff, c.staff);
    // No case here turns the Details page on, so the status text must stay empty for all of them.
    EXPECT_EQ(v.StatusText, "");
  }
}

// The hint depends only on the Details page flag: both an empty and a filled table must give the
// same text.
TEST(IncidentRulesTest, TheDetailsPageShowsTheKeysHintEvenOnAnEmptyTable) {
  for (bool empty : {true, false}) {
    TIncidentSituation s;
    s.Empty = empty;
    s.DetailsPage = true;
    EXPECT_EQ(IncidentViewOf(s).StatusText, "Use PageUp and PageDown keys to navigate through records");
  }
}

TEST(IncidentRulesTest, EditAndDeleteGuards) {
  // Of the four flag pairs, only (true, false) forbids an edit.
  EXPECT_TRUE(MayEditIncident(false, false));
  EXPECT_TRUE(MayEditIncident(false, true));
  EXPECT_FALSE(MayEditIncident(true, false));
  EXPECT_TRUE(MayEditIncident(true, true));
  // A false flag leads to a question before deleting, and a true one to a refusal.
  EXPECT_EQ(DeleteGuardOf(false), TDeleteGuard::Ask);
  EXPECT_EQ(DeleteGuardOf(true), TDeleteGuard::Refuse);
}

// The odd inputs 301, 61, 15 and 13 expose any halving that rounds up instead of toward zero.
TEST(IncidentRulesTest, TheDetailsLayoutRoundsHalvesTowardZero) {
  TDetailsLayoutInput in;
  in.PanelWidth = 600;
  in.PanelHeight = 301;
  in.NotesMemoHeight = 61;
  in.NotesLabelHeight = 15;
  in.DescriptionMemoTop = 150;
  in.DescriptionLabelHeight = 13;
  in.KeywordsLeft = 8;
  in.DescriptionLeft = 10;
  in.NotesLeft = 12;
  TDetailsLayout out;
  // The expected values stay as arithmetic on the inputs: 250, 226, 62 and 175. Each width is the
  // panel width less the control's left edge less 14, so 600 - 8 - 14 gives 578.
  out.NotesLabelTop = 301 - 30 - 7 - 14;
  out.NotesMemoTop = 301 - 61 - 14;
  out.DescriptionMemoHeight = 226 - 150 - 14;
  out.DescriptionLabelTop = (301 - 61) - 31 - 6 - 28;
  out.KeywordsWidth = 578;
  out.DescriptionWidth = 576;
  out.NotesWidth = 574;
  EXPECT_EQ(DetailsLayoutOf(in), out);
}

}  // namespace
}  // namespace kavrin::support

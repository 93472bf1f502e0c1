// "Re&verse Engineer...": the options dialog, the open and code save dialogs, the status text and the
// final box, all through the scripted seam, with the unit written only when every table could be read.
#include <QAbstractButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/utility/reverse_engineer.h"
#include "apps/utility/reverse_engineer_options_dlg.h"
#include "classlib/data/variant.h"
#include "engine/data_file.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"

namespace kavrin::utility::testing {
namespace {

namespace fs = std::filesystem;
using namespace classlib;

// A press as Qt delivers it, so the click runs through the guarded entry like a user's.
void Press(TButton* button) {
  // The cast gives null when the wrapper's widget is not a Qt button; ASSERT_NE then returns from
  // this helper only, so the calling test goes on and fails later on the unmet expectations.
  auto* widget = qobject_cast<QAbstractButton*>(button->Widget());
  ASSERT_NE(widget, nullptr);
  widget->click();
}

// Reads the file as raw bytes, so the CR LF line ends of a generated unit are compared exactly as
// written; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReverseEngineerCommandTest : public NorvaTest {
 protected:
  // The current folder is saved first because the command's open dialog moves the process's
  // current folder, and TearDown puts it back so later tests do not resolve relative paths against
  // it.
  void SetUp() override {
    NorvaTest::SetUp();
    previousFolder_ = fs::current_path();
    fs::create_directories(dir.PathOf("tables"));
    fs::create_directories(dir.PathOf("code"));
    fs::create_directories(dir.PathOf("creation"));
    // The options dialog is expected to start with this value in its folder box, and the open
    // dialog to start in it (see ExpectOptions and the InitialDir check).
    main->RegistrySettings->WriteValue("Working Directory", Variant(dir.PathOf("tables")));
    using namespace engine;
    // ONE has one five-character string under a unique primary index; TWO adds a secondary index
    // ByC on its date field, so the generated unit has more than a primary index to write.
    engine::testing::CreateTableAt(dir.PathOf("tables/ONE"), {engine::testing::Field(1, "A", ftString, 5)},
                                   {engine::testing::Index("", {1}, true)});
    engine::testing::CreateTableAt(dir.PathOf("tables/TWO"),
                                   {engine::testing::Field(1, "B", ftInteger), engine::testing::Field(2, "C", ftDate)},
                                   {engine::testing::Index("", {1}, true), engine::testing::Index("ByC", {2})});
  }
  void TearDown() override {
    fs::current_path(previousFolder_);
    NorvaTest::TearDown();
  }

  // The options dialog answered with this folder and Continue.
  void ExpectOptions(const std::string& folder) {
    // The handler runs while the modal form is up: it first checks the box was filled from the
    // Working Directory setting, then replaces the text and presses OK through Qt.
    ui.ExpectModal(ReverseEngineerOptionsCaption, [this, folder](TForm&) {
      EXPECT_EQ(main->ReverseEngineerOptionsDlg->DirectoryEdit->Text(), dir.PathOf("tables"));
      main->ReverseEngineerOptionsDlg->DirectoryEdit->SetText(folder);
      Press(main->ReverseEngineerOptionsDlg->OKButton);
    });
  }

  fs::path previousFolder_;
};

// Only the final message differs with the number of files: one file names its path, two give a
// general sentence; ReadOnly is handed to ExpectOpen as its third argument and differs between the
// cases.
TEST_F(ReverseEngineerCommandTest, OneOrTwoFilesGiveTheUnitAndTheirMessage) {
  struct TCase {
    std::vector<std::string> Files;
    bool ReadOnly;
    std::string Message;
  };
  const TCase cases[] = {
      {{dir.PathOf("tables/ONE.DAT")},
       true,
       "The data file " + dir.PathOf("tables/ONE.DAT") + " was successfully reverse-engineered"},
      {{dir.PathOf("tables/ONE.DAT"), dir.PathOf("tables/TWO.DAT")},
       false,
       "The selected data files were successfully reverse-engineered"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    const std::string output = dir.PathOf("code/Made.Tables.pas");
    // Removing the output keeps the save dialog from finding an existing file, which would bring a
    // replace question that these expectations do not list.
    fs::remove(output);
    // Taken before the click because the open dialog changes the current folder, and the save
    // dialog must start from the folder that was current before it.
    const fs::path before = fs::current_path();
    // Expectations are queued in the order the command asks: options, open, save, then the
    // information box; Verify checks that all of them were used.
    ExpectOptions(dir.PathOf("creation"));
    ui.ExpectOpen(ReverseEngineerOpenTitle, c.Files, c.ReadOnly);
    ui.ExpectSave(ReverseEngineerSaveTitle, output);
    ui.ExpectMessage(TMsgDlgType::mtInformation, c.Message, {TMsgDlgBtn::mbOK}, mrOk);
    ClickItem(main->ReverseEngineerItem);
    ui.Verify();
    // The code dialog started where the process stood before the open dialog moved it.
    EXPECT_EQ(main->SaveCodeDialog->InitialDir, before.string());
    EXPECT_EQ(main->OpenDialog->InitialDir, dir.PathOf("tables"));
    // The same request the command should have built is passed to the pure text generator, so the
    // file must equal that text byte for byte.
    TReverseEngineerRequest request;
    request.Files = c.Files;
    request.CreationFolder = dir.PathOf("creation");
    request.OutputFileName = output;
    const std::string text = ReadFile(output);
    EXPECT_EQ(text, CreateTablesUnitText(request));
    // "Made.Tables.pas" gives the unit name "made": the name is lowercased and cut at its first
    // dot.
    EXPECT_NE(text.find("unit made;\r\n"), std::string::npos);
    EXPECT_NE(text.find("DatabaseName:='" + dir.PathOf("creation") + "';"), std::string::npos);
    // The status text shown while the tables are read must be cleared once the command ends.
    EXPECT_EQ(main->StatusPanel->Caption(), "");
  }
}

// The error box is queued inside the handler, after the options form is already up, so it is
// expected only in answer to the OK press; the form must still be visible afterwards, and Cancel
// then ends the command with no open dialog.
TEST_F(ReverseEngineerCommandTest, AFolderThatIsNoFolderKeepsTheOptionsOpenAndCancelsEndTheCommand) {
  ui.ExpectModal(ReverseEngineerOptionsCaption, [this](TForm&) {
    TReverseEngineerOptionsDlg& dialog = *main->ReverseEngineerOptionsDlg;
    dialog.DirectoryEdit->SetText(dir.PathOf("no such folder"));
    ui.ExpectMessage(TMsgDlgType::mtError, InvalidCreationFolderText, {TMsgDlgBtn::mbOK}, mrOk);
    Press(dialog.OKButton);
    EXPECT_TRUE(dialog.Visible()) << "the dialog closed on a folder that does not exist";
    Press(dialog.CancelButton);
  });
  ClickItem(main->ReverseEngineerItem);
  ui.Verify();

  // Cancelling the open dialog, then the code dialog: no unit, no message.
  ExpectOptions(dir.PathOf("creation"));
  // An empty file list answers the open dialog as cancelled, so no save dialog is queued.
  ui.ExpectOpen(ReverseEngineerOpenTitle, {});
  ClickItem(main->ReverseEngineerItem);
  ui.Verify();
  ExpectOptions(dir.PathOf("creation"));
  ui.ExpectOpen(ReverseEngineerOpenTitle, {dir.PathOf("tables/ONE.DAT")});
  // nullopt answers the save dialog as cancelled; nothing may be written, so the code folder stays
  // empty.
  ui.ExpectSave(ReverseEngineerSaveTitle, std::nullopt);
  ClickItem(main->ReverseEngineerItem);
  ui.Verify();
  EXPECT_TRUE(fs::is_empty(dir.PathOf("code")));
}

TEST_F(ReverseEngineerCommandTest, ATableTheUnitCannotCreateLeavesTheOldFileAndShowsItsField) {
  using namespace engine;
  // The Big field has a type the unit cannot create, so reading WIDE fails after ONE has been
  // read.
  engine::testing::CreateTableAt(
      dir.PathOf("tables/WIDE"),
      {engine::testing::Field(1, "A", ftString, 5), engine::testing::Field(2, "Big", ftFloat10)},
      {engine::testing::Index("", {1}, true)});
  const std::string output = dir.PathOf("code/OLD.PAS");
  // An existing target brings the replace question, answered Yes, so the failure happens after the
  // user agreed to overwrite the file.
  std::ofstream(output, std::ios::binary) << "kept";
  ExpectOptions(dir.PathOf("creation"));
  ui.ExpectOpen(ReverseEngineerOpenTitle, {dir.PathOf("tables/ONE.DAT"), dir.PathOf("tables/WIDE.DAT")});
  ui.ExpectSave(ReverseEngineerSaveTitle, output);
  ui.ExpectMessage(TMsgDlgType::mtWarning, output + " already exists.\nDo you want to replace it?",
                   {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
  ui.ExpectMessage(TMsgDlgType::mtError, "The field Big has a type that the generated unit cannot create",
                   {TMsgDlgBtn::mbOK}, mrOk);
  ClickItem(main->ReverseEngineerItem);
  ui.Verify();
  // The old contents survive even though replacing was confirmed, because the unit is written only
  // after every table has been read.
  EXPECT_EQ(ReadFile(output), "kept");
  EXPECT_EQ(main->StatusPanel->Caption(), "");
  // The tables were let go: they open exclusively at once.
  for (const char* name : {"tables/ONE.DAT", "tables/WIDE.DAT"}) {
    engine::TDataFile table;
    table.SetExclusive(true);
    table.SetFileName(dir.PathOf(name));
    EXPECT_NO_THROW(table.Open()) << name;
  }
}

}  // namespace
}  // namespace kavrin::utility::testing

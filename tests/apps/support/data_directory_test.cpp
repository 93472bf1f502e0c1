// Where PELMAR keeps its incident table for each form of the "Working Directory" setting: the folder is
// made absolute once at the start and kept, whatever folder the open and save dialogs were answered in,
// across imports and the next start; a table is never made over one that exists, and an import never
// writes the table it reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "apps/support/incident_import.h"
#include "apps/support/incident_sender.h"
#include "tests/apps/support/pelmar_window_fixture.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::support::testing {
namespace {

namespace fs = std::filesystem;

constexpr TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};

// HOME for one test.
class HomeFolder {
 public:
  explicit HomeFolder(const std::string& path) {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    ::setenv("HOME", path.c_str(), 1);
  }
  ~HomeFolder() {
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

class DataDirectoryTest : public PelmarWindowTest {
 protected:
  void Stop() {
    for (TForm* f : std::initializer_list<TForm*>{main->AboutBox, main->SearchDlg, main->ReportDlg, main->ProgressDlg,
                                                  main->MailOptionsForm, main->SendMailDlg}) {
      if (f) Free(f);
    }
    Free(main);
    main = nullptr;
  }
  std::vector<std::int32_t> Numbers() {
    std::vector<std::int32_t> numbers;
    for (Table().First(); !Table().Eof(); Table().Next()) {
      numbers.push_back(Table().FieldByName("IncidentNum")->AsInteger());
    }
    return numbers;
  }
  void Import(const std::string& path, const std::string& error = {}) {
    ui.ExpectMessage(TMsgDlgType::mtWarning, ImportQuestion, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
    ui.ExpectOpen(ImportDialogTitle, {path});
    if (!error.empty()) ui.ExpectMessage(TMsgDlgType::mtError, error, kOk, mrOk);
    main->ImportButtonClick(main);
    ui.Verify();
  }
};

TEST_F(DataDirectoryTest, EveryFormOfTheSettingKeepsOneTableWhateverTheDialogsAnswer) {
  const std::string start = dir.PathOf("start");
  const std::string home = dir.PathOf("home");
  const struct {
    const char* setting;
    std::string expected;
  } cases[] = {
      {"", start + "/DATA"},
      {".", start + "/DATA"},
      {"work/../work", start + "/work/DATA"},
      {"~/kavrin", home + "/kavrin/DATA"},
      {"~", home + "/DATA"},
  };
  HomeFolder homeFolder(home);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\"");
    const std::string round = dir.PathOf("round" + std::to_string(++n));
    for (const std::string& folder : {start, c.expected, round + "/desk", round + "/held", round + "/other"}) {
      fs::create_directories(folder);
    }
    fs::current_path(start);
    Write(WorkingDirectoryValue, Variant(std::string(c.setting)));
    MakeIncidentTable(c.expected, {Row(1), Row(2)});
    std::ofstream(c.expected + "/" + StaffMarkerName) << "";
    // The support desk's tables carry the incident table's own name.
    MakeIncidentTable(round + "/desk", {Row(7), Row(8), Row(9)});
    MakeIncidentTable(round + "/held", {Row(5)});
    const std::string desk = round + "/desk/INCIDENT.DAT", held = round + "/held/INCIDENT.DAT";
    const std::string deskBytes = FileBytes(desk), heldBytes = FileBytes(held);

    ASSERT_TRUE(Start()) << main->StartError();
    EXPECT_EQ(main->DataDirectory(), c.expected);
    EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{1, 2}));

    // The save dialog answered in another folder.
    const std::string text = round + "/other/report.txt";
    ui.ExpectSave(TextFileDialogTitle, text);
    ui.ExpectMessage(TMsgDlgType::mtInformation, TextFileCreatedText(text), kOk, mrOk);
    main->CopyTextButtonClick(main);
    ui.Verify();
    EXPECT_EQ(fs::current_path(), fs::path(start)) << "the save dialog moved the current folder";

    // The open dialog answered in the desk's folder: the desk's records arrive in the one local table.
    Import(desk);
    EXPECT_EQ(fs::current_path(), fs::path(start)) << "the open dialog moved the current folder";
    EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(main->DataDirectory(), c.expected);
    ASSERT_TRUE(main->View().Staff.has_value());
    EXPECT_FALSE(main->View().Staff->ReadOnly) << "the marker beside the table is still found";
    EXPECT_TRUE(FileBytes(desk) == deskBytes) << "the table imported was written";

    // A desk's table that another process holds: refused, and neither table changes.
    {
      kavrin::testing::HolderProcess holder(held, kavrin::testing::HolderAccess::ReadWrite,
                                            kavrin::testing::HolderShare::Exclusive);
      ASSERT_TRUE(holder.Ready());
      std::string reason;
      try {
        dataset::TTable probe;
        probe.SetExclusive(true);
        probe.SetDatabaseName(round + "/held");
        probe.SetTableName(IncidentTableName);
        probe.Open();
      } catch (const std::exception& e) {
        reason = e.what();
      }
      ASSERT_NE(reason.find("11013"), std::string::npos) << reason;
      Import(held, ImportFailedText(held, reason));
    }
    EXPECT_TRUE(FileBytes(held) == heldBytes) << "the held table was written";
    EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{7, 8, 9}));

    // The next start finds the same table with every incident.
    Stop();
    fs::current_path(round + "/other");
    ASSERT_TRUE(Start()) << main->StartError();
    if (c.setting[0] == '~') {
      EXPECT_EQ(main->DataDirectory(), c.expected);
      EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{7, 8, 9}));
    } else {
      // The current folder at this start is another one: so is the table, made there, new.
      EXPECT_TRUE(Table().IsEmpty());
    }
    Stop();
    fs::current_path(start);
    ASSERT_TRUE(Start()) << main->StartError();
    EXPECT_EQ(main->DataDirectory(), c.expected);
    EXPECT_EQ(Numbers(), (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_FALSE(fs::exists(round + "/desk/DATA")) << "no table was made in a dialog's folder";
    EXPECT_FALSE(fs::exists(round + "/other/report.txt/DATA"));
    Stop();
  }
}

}  // namespace
}  // namespace kavrin::support::testing

// The memo and graphic field dialogs as a browse window opens them on a double-click: what they show,
// their display options, Import and Export of real files, what a close leaves in the field (seen on
// disk only once the browse window posts), and Import refused by a read-only table, by a record a real
// second process locks, by a file that cannot be read or is no bitmap, and Export to a file that cannot
// be written.
// The engine's headers first: they use a word that Qt's headers define as a macro.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QTextEdit>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/utility/blob_dialog_rules.h"
#include "apps/utility/browse_errors.h"
#include "apps/utility/browse_form.h"
#include "apps/utility/graphic_dlg.h"
#include "apps/utility/main_form.h"
#include "apps/utility/memo_dlg.h"
#include "apps/utility/utility_settings.h"
#include "classlib/data/field.h"
#include "classlib/widgets/db_controls.h"
#include "classlib/widgets/graphics.h"
#include "dataset/table.h"
#include "engine/data_file.h"
#include "runtime/code_pages.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/file_contents.h"
#include "tests/helpers/holder_process.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
using kavrin::testing::PumpIdle;
using kavrin::testing::PumpUntil;
using kavrin::testing::ReadWholeFile;
using kavrin::testing::WriteWholeFile;

namespace en = engine;

const TMsgDlgButtons kOk{TMsgDlgBtn::mbOK};
const TMsgDlgButtons kYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};

// Field numbers as MakeBlobTable creates them; Stored uses them to read the blob columns straight
// from the data file.
constexpr std::int16_t kNotesField = 3;
constexpr std::int16_t kPhotoField = 4;

// A picture as Qt writes a BMP.
std::string BitmapBytes(int width, int height) {
  // Fills a width by height picture white, then paints a red rectangle from (1,1) to half the
  // size; for 24 by 16 that is the rectangle (1,1)-(12,8), so the picture is not a single colour.
  TBitmap picture;
  picture.SetSize(width, height);
  TCanvas& canvas = picture.BeginDraw();
  canvas.Brush.Color = clWhite;
  canvas.FillRect(TRect{0, 0, width, height});
  canvas.Brush.Color = clRed;
  canvas.FillRect(TRect{1, 1, width / 2, height / 2});
  picture.EndDraw();
  // The encoded file bytes are returned, so a test can store them in a field or write them to disk
  // as they are.
  return picture.SaveToBytes("BMP");
}

// A press as Qt delivers it, so the click runs through the guarded entry like a user's: what it raises
// goes to the application's error box.
void Click(TWinControl* control) {
  // qobject_cast yields null when the control's widget is no QAbstractButton, a label for example;
  // the assertion then stops the test and names the control instead of dereferencing null.
  auto* widget = qobject_cast<QAbstractButton*>(control->Widget());
  ASSERT_NE(widget, nullptr) << control->Name();
  // click() goes through Qt's own button handling, so check boxes toggle and Close sets its modal
  // result as they would under the mouse.
  widget->click();
}

// A memo of several blob blocks with CR LF line ends and characters beyond ASCII that the table's code
// page holds.
std::string LongMemo() {
  std::string text;
  // Once converted at one byte a character, each line is 33 bytes plus the digits of its number,
  // so the 60 lines come to 60 × 33 + 111 = 2091 bytes, more than four 512-byte blocks; in UTF-8
  // each line carries six bytes more.
  for (int i = 1; i <= 60; ++i) {
    text += "Zeile " + std::to_string(i) +
            ": Gr\xC3\xB6\xC3\x9F"
            "e \xC2\xBD, caf\xC3\xA9, \xC3\x85ngstr\xC3\xB6m\r\n";
  }
  return text;
}

// One record for MakeBlobTable; an empty optional leaves that blob field null, which differs from
// an empty value.
struct Row {
  std::int32_t id;
  std::string name;
  std::optional<std::string> notes;  // UTF-8
  std::optional<std::string> photo;  // bytes
};

// Fixture shared by every case here: it builds tables in the test folder, reads blob fields back
// from disk, and reaches the main form's memo and graphic dialogs.
class MemoGraphicDlgTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    // A 24 by 16 bitmap that becomes the Photo of record 1 in MakeStandardTable; the first test
    // checks its width of 24 in the dialog.
    bitmap = BitmapBytes(24, 16);
    // Not a picture at all, and a picture that is no bitmap: both must stay as stored.
    png = [] {
      // A 5 by 4 PNG with nothing drawn: a real picture but no BMP data, used as record 2's Photo
      // and as a wrong file to import.
      TBitmap picture;
      picture.SetSize(5, 4);
      return picture.SaveToBytes("PNG");
    }();
  }
  void TearDown() override {
    // Released ahead of the base fixture's teardown; only the lock test sets it.
    holder.reset();
    NorvaTest::TearDown();
  }

  // ID integer (unique primary key), Name string 20, Notes memo, Photo graphic; blocks of 512 bytes.
  std::string MakeBlobTable(const std::string& name, const std::vector<Row>& rows) {
    using en::testing::Field;
    // The table is created on disk first, with field numbers 1 to 4 matching kNotesField and
    // kPhotoField, then filled through a dataset table, so memo text is written as a field writes
    // it, converted to the table's code page as the first test's sizes show.
    en::testing::CreateTableAt(dir.PathOf(name),
                               {Field(1, "ID", en::ftInteger), Field(2, "Name", en::ftString, 20),
                                Field(kNotesField, "Notes", en::ftBlob, 0, en::fstMemo),
                                Field(kPhotoField, "Photo", en::ftBlob, 0, en::fstGraphic)},
                               {en::testing::Index("", {1}, true)});
    dataset::TTable table;
    table.SetDatabaseName(dir.Path());
    table.SetTableName(name + ".DAT");
    table.Open();
    // Each row is appended and posted on its own; the unique index on ID means the rows need
    // distinct IDs.
    for (const Row& row : rows) {
      table.Append();
      table.FieldByName("ID")->SetAsInteger(row.id);
      table.FieldByName("Name")->SetAsString(row.name);
      if (row.notes) table.FieldByName("Notes")->SetAsString(*row.notes);
      // Photo bytes go in through SetAsString as they are, so bytes that are no picture, like
      // record 3's, can be stored too.
      if (row.photo) table.FieldByName("Photo")->SetAsString(*row.photo);
      table.Post();
    }
    // Closed before returning, so nothing of this table is still open when the browse form opens
    // the file.
    table.Close();
    return dir.PathOf(name + ".DAT");
  }
  std::string MakeStandardTable() {
    // Record 1 has a 10-byte note and the 24 by 16 bitmap, record 2 a null note and the PNG,
    // record 3 the long memo and 20 bytes that are no picture; the length 20 takes in the
    // literal's closing zero byte after \x01\x02.
    return MakeBlobTable("PEOPLE", {{1, "Ann", std::string("Short note"), bitmap},
                                    {2, "Bob", std::nullopt, png},
                                    {3, "Cy", LongMemo(), std::string("GIF89a not really\x01\x02", 20)}});
  }

  // The stored bytes of a blob field of the record with this ID, read through a cursor of the test's own;
  // nothing when the field is null.
  std::optional<std::string> Stored(const std::string& path, std::int32_t id, std::int16_t field) {
    // An engine cursor of the test's own sees only what has reached the file, never the browse
    // form's unposted edit; that is how the tests tell a value in the edit buffer from a posted
    // one.
    en::TDataFile table;
    table.SetFileName(path);
    table.Open();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    std::optional<std::string> found;
    bool seen = false;
    // A full scan from the start: each record image is read into the buffer until Next returns
    // anything but success, and the ID in field 1 picks the record.
    table.GotoBOF();
    while (table.Next(image.data()) == en::ec::Success) {
      std::int32_t key = 0;
      bool isNull = true;
      table.GetField(1, image.data(), isNull, &key);
      if (key != id) continue;
      seen = true;
      std::int32_t reference = 0;
      // A null blob field ends the search with nothing found, which is how a null memo reads as
      // std::nullopt rather than as an empty string.
      table.GetField(field, image.data(), isNull, &reference);
      if (isNull) break;
      // Open, size, read and close on the blob, in that order; a size of zero leaves an empty
      // string, which differs from the null case above.
      EXPECT_EQ(table.OpenBlob(field, image.data()), 0);
      std::int32_t size = 0;
      table.BlobSize(field, image.data(), size);
      std::string bytes(static_cast<std::size_t>(size), '\0');
      std::int32_t read = 0;
      if (size > 0) table.ReadBlob(field, image.data(), 0, size, bytes.data(), read);
      table.CloseBlob(field, image.data());
      found = bytes;
      break;
    }
    table.Close();
    // A missing ID fails the test here, so a comparison with nothing cannot pass on an ID that
    // does not exist.
    EXPECT_TRUE(seen) << "no record " << id;
    return found;
  }
  // Turns UTF-8 into the bytes a memo is stored with, so expected stored values and sizes can be
  // written in UTF-8.
  static std::string Oem(const std::string& utf8) { return runtime::Utf8ToOem(utf8); }

  // Selects the cell of the field titled title in the grid's data row row, then double-clicks it as the
  // mouse does.
  void DoubleClick(TBrowseForm* browse, const std::string& title, int row = 1) {
    // Goes through DoubleClickCell, so the grid's own reaction to a double-click runs as well;
    // OpenField leaves that out.
    DoubleClickCell(*browse->DBGrid1, title, row);
  }

  // The grid's double-click handler on the field titled title of the record with this ID (of the
  // current record without one), as the grid calls it, but without the grid's own reaction to a
  // double-click on its current cell, which shows its cell editor and so puts the table into edit state:
  // the state the dialog meets is the one each case sets.
  void OpenField(TBrowseForm* browse, const std::string& title, std::optional<std::int32_t> id = std::nullopt) {
    if (id) {
      // Locate moves the table's current record; a missing ID fails the test before the handler
      // runs.
      ASSERT_TRUE(browse->Table1->Locate("ID", Variant(*id), {}));
    }
    // The grid's selected field decides which dialog the handler opens, so it is set and checked
    // first.
    browse->DBGrid1->SetSelectedField(browse->Table1->FieldByName(title));
    ASSERT_EQ(browse->DBGrid1->SelectedField()->FieldName(), title);
    // The handler gets the grid as its sender and runs inside Guarded, as a user's click runs
    // through the guarded entry.
    Guarded(browse->DBGrid1, [&] { browse->DBGrid1->OnDblClick(browse->DBGrid1); });
  }

  TBrowseForm* OpenAt(const std::string& path, bool readOnly = false) {
    // A null result means the browse form did not open; every caller asserts on it.
    TBrowseForm* browse = Open(path, false, readOnly);
    if (browse) {
      // The data page is made active and idle events pumped, so the grid is on the shown page
      // before any cell is clicked.
      browse->PageControl->SetActivePage(browse->DataSheet);
      PumpIdle();
    }
    return browse;
  }

  // Keys typed at the end of the memo as the user types them, delivered to its editor (not through the
  // focus, which the offscreen platform does not always hand over).
  static void TypeIntoMemo(TMemoDlg& dialog, const std::string& text) {
    QWidget* edit = dialog.DBMemo1->TextEdit();
    // Ctrl+End moves the cursor to the end of the text in a QTextEdit, so the keys are appended to
    // what the field holds, as in "Short noteXY".
    kavrin::testing::PressKey(edit, Qt::Key_End, QString(), Qt::ControlModifier);
    // The key code is derived from the letter, which holds only for upper-case A to Z: 'X' gives
    // Key_A + 23, which is Key_X.
    for (char c : text) kavrin::testing::PressKey(edit, Qt::Key_A + (c - 'A'), QString(QChar(c)));
  }

  void UseLockSettings(int retryCount, int waitTime) {
    // The whole settings record is read, changed and written back, so the other settings keep
    // their values; the casts narrow to the widths of the two settings.
    UtilitySettings settings = ReadUtilitySettings(*main->RegistrySettings);
    settings.LockRetryCount = static_cast<std::uint8_t>(retryCount);
    settings.LockRetryWaitTime = static_cast<std::uint16_t>(waitTime);
    WriteUtilitySettings(*main->RegistrySettings, settings);
  }

  // Both dialogs belong to the main form and are reused for each opening, which is what lets the
  // display options carry over from one opening to the next.
  TMemoDlg& Memo() { return *main->MemoDlg; }
  TGraphicDlg& Graphic() { return *main->GraphicDlg; }

  std::string bitmap;
  std::string png;
  // Set only by the lock test.
  std::unique_ptr<kavrin::testing::HolderProcess> holder;
};

// --- Opening from the grid -------------------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, ADoubleClickShowsTheFieldInItsDialogAndNothingForOtherFields) {
  const std::string path = MakeStandardTable();
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);

  struct Case {
    const char* title;
    int row;
    const char* caption;  // empty: no dialog
    std::string shownText;
    int pictureWidth;
    std::string size;
  };
  // Row 2's null note shows as empty with "0 bytes"; row 3's photo bytes are no picture, so the
  // image is 0 wide while the size still reads "20 bytes". Name and ID are no blob fields and open
  // no dialog.
  const Case cases[] = {
      {"Notes", 1, "Memo Field - Notes", "Short note", 0, "10 bytes"},
      {"Notes", 2, "Memo Field - Notes", "", 0, "0 bytes"},
      // Stored in the table's code page: one byte a character.
      {"Notes", 3, "Memo Field - Notes", LongMemo(), 0, BlobSizeText(static_cast<int>(Oem(LongMemo()).size()))},
      {"Photo", 1, "Graphic Field - Photo", "", 24, BlobSizeText(static_cast<int>(bitmap.size()))},
      {"Photo", 2, "Graphic Field - Photo", "", 5, BlobSizeText(static_cast<int>(png.size()))},
      {"Photo", 3, "Graphic Field - Photo", "", 0, "20 bytes"},
      {"Name", 1, "", "", 0, ""},
      {"ID", 2, "", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " in row " + std::to_string(c.row));
    bool shown = false;
    const bool memo = std::string(c.title) == "Notes";
    // The expectation is registered before the double-click because the dialog is modal and the
    // handler has to run while it is shown; an empty caption registers nothing.
    if (*c.caption) {
      ui.ExpectModal(c.caption, [&](TForm& form) {
        shown = true;
        if (memo) {
          EXPECT_EQ(&form, &Memo());
          EXPECT_EQ(Memo().DBMemo1->DataSource(), browse->DataSource1);
          EXPECT_EQ(Memo().DBMemo1->DataField(), "Notes");
          EXPECT_EQ(Memo().DBMemo1->Caption(), c.shownText);
          EXPECT_EQ(Memo().MemoSizeLabel->Caption(), c.size);
          // The Close button has the focus on opening, not the memo or the image.
          EXPECT_EQ(Memo().ActiveControl(), Memo().CloseBtn);
          Click(Memo().CloseBtn);
        } else {
          EXPECT_EQ(&form, &Graphic());
          EXPECT_EQ(Graphic().DBImage1->DataSource(), browse->DataSource1);
          EXPECT_EQ(Graphic().DBImage1->DataField(), "Photo");
          EXPECT_EQ(Graphic().DBImage1->Picture().Width(), c.pictureWidth);
          EXPECT_EQ(Graphic().GraphicSizeLabel->Caption(), c.size);
          EXPECT_EQ(Graphic().ActiveControl(), Graphic().CloseBtn);
          Click(Graphic().CloseBtn);
        }
        // Close carries mrOk as its modal result, which the next test checks on the button itself.
        EXPECT_EQ(form.ModalResult(), mrOk);
      });
    }
    DoubleClick(browse, c.title, c.row);
    // shown must match whether a dialog was expected: a dialog for Name or ID would meet no
    // expectation, and a dialog that never came would leave shown false.
    EXPECT_EQ(shown, *c.caption != '\0');
    EXPECT_EQ(ui.Pending(), 0);
    // Bound only while shown.
    EXPECT_EQ(Memo().DBMemo1->DataSource(), nullptr);
    EXPECT_EQ(Graphic().DBImage1->DataSource(), nullptr);
  }
  // Opening and closing in browse state changed nothing on disk, even for the memo of several
  // blocks and the bytes that are no picture.
  EXPECT_EQ(Stored(path, 3, kNotesField), Oem(LongMemo()));
  EXPECT_EQ(Stored(path, 3, kPhotoField), std::string("GIF89a not really\x01\x02", 20));
}

TEST_F(MemoGraphicDlgTest, TheDialogsCarryTheirCaptionsHelpContextsAndFileDialogs) {
  struct Control {
    TControl* control;
    const char* caption;
    int tag;
  };
  // The tags are the help contexts: 70 to 75 for the graphic dialog and 76 to 81 for the memo
  // dialog. A group box shares its number with the control inside it, Import, Export and Close
  // each have their own, and both External Files boxes have 0.
  TGraphicDlg& g = Graphic();
  TMemoDlg& m = Memo();
  const Control controls[] = {
      {g.ContentsGroupBox, "Graphic Contents", 70},
      {g.DBImage1, nullptr, 70},
      {g.OptionsGroupBox, "Display Options", 71},
      {g.CenterCheckBox, "Center Graphic", 71},
      {g.StretchCheckBox, "Stretch Graphic", 71},
      {g.QuickDrawCheckBox, "Quick Draw", 71},
      {g.SizeGroupBox, "Graphic Size", 72},
      {g.GraphicSizeLabel, nullptr, 72},
      {g.FilesGroupBox, "External Files", 0},
      {g.LoadBtn, "Import...", 73},
      {g.SaveBtn, "Export...", 74},
      {g.CloseBtn, "&Close", 75},
      {m.ContentsGroupBox, "Memo Contents", 76},
      {m.DBMemo1, nullptr, 76},
      {m.OptionsGroupBox, "Display Options", 77},
      {m.TabsCheckBox, "Want Tabs", 77},
      {m.WrapCheckBox, "Word Wrap", 77},
      {m.SizeGroupBox, "Memo Size", 78},
      {m.MemoSizeLabel, nullptr, 78},
      {m.FilesGroupBox, "External Files", 0},
      {m.LoadBtn, "Import...", 79},
      {m.SaveBtn, "Export...", 80},
      {m.CloseBtn, "&Close", 81},
  };
  for (const Control& c : controls) {
    // A control with no caption to compare is traced by its name, and only its tag is checked.
    SCOPED_TRACE(c.caption ? c.caption : c.control->Name());
    if (c.caption) {
      EXPECT_EQ(c.control->Caption(), c.caption);
    }
    EXPECT_EQ(c.control->Tag, c.tag);
  }
  for (TButton* close : {g.CloseBtn, m.CloseBtn}) {
    // Default and Cancel together let both Enter and Escape press Close, which ends the modal loop
    // with mrOk.
    EXPECT_TRUE(close->Default());
    EXPECT_TRUE(close->Cancel());
    EXPECT_EQ(close->ModalResult, mrOk);
  }
  for (TForm* form : std::initializer_list<TForm*>{&g, &m}) {
    EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsDialog);
    EXPECT_EQ(form->Position(), TPosition::poScreenCenter);
  }

  struct Files {
    TOpenDialog* open;
    TSaveDialog* save;
    const char* ext;
    const char* filter;
    const char* openTitle;
    const char* saveTitle;
  };
  const Files files[] = {
      {g.OpenDialog1, g.SaveDialog1, "BMP", "Bitmaps|*.BMP", "Select a bitmap file to import",
       "Enter a name for the bitmap file"},
      {m.OpenDialog1, m.SaveDialog1, "TXT", "Text Files|*.TXT", "Select a text file to import",
       "Enter a name for the text file"},
  };
  for (const Files& f : files) {
    SCOPED_TRACE(f.ext);
    // The two file dialogs of one kind share extension and filter and differ only in title; the
    // read-only option is checked on the save dialog alone.
    EXPECT_EQ(f.open->DefaultExt, f.ext);
    EXPECT_EQ(f.save->DefaultExt, f.ext);
    EXPECT_EQ(f.open->Filter, f.filter);
    EXPECT_EQ(f.save->Filter, f.filter);
    EXPECT_EQ(f.open->Title, f.openTitle);
    EXPECT_EQ(f.save->Title, f.saveTitle);
    EXPECT_TRUE(f.save->Options.Has(TOpenOption::ofHideReadOnly));
  }
}

// --- Display options -------------------------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, DisplayOptionsTakeEffectAtOnceAndKeepTheirStateBetweenUses) {
  const std::string path = MakeStandardTable();
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  TGraphicDlg& g = Graphic();
  TMemoDlg& m = Memo();

  // Reads back the image's three options, in the order of the three check boxes.
  auto imageState = [&] {
    return std::vector<bool>{g.DBImage1->Center(), g.DBImage1->Stretch(), g.DBImage1->QuickDraw()};
  };
  // Six flags: the memo's WordWrap and the text edit's line wrap, the vertical and horizontal bars
  // forced on, then WantTabs and whether Tab stays in the editor; reading the QTextEdit too shows
  // that each option reached the widget.
  auto memoState = [&] {
    QTextEdit* edit = m.DBMemo1->TextEdit();
    return std::vector<bool>{m.DBMemo1->WordWrap(),
                             edit->lineWrapMode() != QTextEdit::NoWrap,
                             edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn,
                             edit->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn,
                             m.DBMemo1->WantTabs(),
                             !edit->tabChangesFocus()};
  };

  ui.ExpectModal("Graphic Field - Photo", [&](TForm&) {
    EXPECT_TRUE(g.CenterCheckBox->Checked());
    EXPECT_FALSE(g.StretchCheckBox->Checked());
    EXPECT_TRUE(g.QuickDrawCheckBox->Checked());
    // Defaults on the first opening: centred, not stretched, quick draw; each click changes the
    // image at once, before the dialog closes.
    EXPECT_EQ(imageState(), (std::vector<bool>{true, false, true}));
    Click(g.StretchCheckBox);
    EXPECT_EQ(imageState(), (std::vector<bool>{true, true, true}));
    Click(g.CenterCheckBox);
    Click(g.QuickDrawCheckBox);
    EXPECT_EQ(imageState(), (std::vector<bool>{false, true, false}));
    Click(g.CloseBtn);
  });
  DoubleClick(browse, "Photo");
  // The second opening finds the state the first one left, then sets the defaults back.
  ui.ExpectModal("Graphic Field - Photo", [&](TForm&) {
    EXPECT_EQ(imageState(), (std::vector<bool>{false, true, false}));
    Click(g.CenterCheckBox);
    Click(g.StretchCheckBox);
    Click(g.QuickDrawCheckBox);
    EXPECT_EQ(imageState(), (std::vector<bool>{true, false, true}));
    Click(g.CloseBtn);
  });
  DoubleClick(browse, "Photo");

  ui.ExpectModal("Memo Field - Notes", [&](TForm&) {
    EXPECT_FALSE(m.TabsCheckBox->Checked());
    EXPECT_TRUE(m.WrapCheckBox->Checked());
    // Wrapped: the vertical scroll bar only.
    EXPECT_EQ(m.DBMemo1->ScrollBars(), TScrollStyle::ssVertical);
    // Turning wrap off switches to both scroll bars, and turning Tabs on makes Tab a character
    // instead of a move of the focus.
    EXPECT_EQ(memoState(), (std::vector<bool>{true, true, true, false, false, false}));
    Click(m.WrapCheckBox);
    EXPECT_EQ(m.DBMemo1->ScrollBars(), TScrollStyle::ssBoth);
    EXPECT_EQ(memoState(), (std::vector<bool>{false, false, true, true, false, false}));
    Click(m.TabsCheckBox);
    EXPECT_EQ(memoState(), (std::vector<bool>{false, false, true, true, true, true}));
    Click(m.CloseBtn);
  });
  DoubleClick(browse, "Notes");
  // The second opening finds the options as the first left them, then restores the starting state.
  ui.ExpectModal("Memo Field - Notes", [&](TForm&) {
    EXPECT_EQ(memoState(), (std::vector<bool>{false, false, true, true, true, true}));
    Click(m.WrapCheckBox);
    Click(m.TabsCheckBox);
    EXPECT_EQ(memoState(), (std::vector<bool>{true, true, true, false, false, false}));
    Click(m.CloseBtn);
  });
  DoubleClick(browse, "Notes");
}

// --- Import and Export -----------------------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, ImportedFilesExportBackByteForByteAndStayAsTheFileHeldThem) {
  const std::string path = MakeStandardTable();
  // A text file of several blob blocks, and a bitmap with bytes after its pixels that a re-encoding
  // would drop.
  const std::string textFile = dir.PathOf("import.TXT");
  // The last line has no CR LF, so an export that added or dropped a line end would differ from
  // the file.
  const std::string text = LongMemo() + "Last line without an end";
  WriteWholeFile(textFile, text);
  const std::string bitmapFile = dir.PathOf("import.BMP");
  // IsBitmapData accepts the picture despite its tail, so the import takes the file as it is; the
  // tail has to survive into the field and the export.
  const std::string picture = BitmapBytes(40, 30) + "trailing bytes";
  ASSERT_TRUE(IsBitmapData(picture));
  WriteWholeFile(bitmapFile, picture);
  // Every file dialog starts in the setting's folder, also after another one was accepted elsewhere.
  const std::string folder = dir.PathOf("work");
  std::filesystem::create_directory(folder);
  // Written before the browse form opens.
  UtilitySettings settings = ReadUtilitySettings(*main->RegistrySettings);
  settings.WorkingDirectory = folder;
  WriteUtilitySettings(*main->RegistrySettings, settings);
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;

  struct Case {
    const char* title;
    const char* caption;
    std::string file;
    std::string fileBytes;
    std::string stored;  // after the import and after the post
    const char* openTitle;
    const char* saveTitle;
  };
  // The memo is stored converted from UTF-8, yet its export gives back the UTF-8 file bytes; the
  // bitmap is stored and exported byte for byte, trailing bytes included.
  const Case cases[] = {
      {"Notes", "Memo Field - Notes", textFile, text, Oem(text), TextOpenTitle, TextSaveTitle},
      {"Photo", "Graphic Field - Photo", bitmapFile, picture, picture, BitmapOpenTitle, BitmapSaveTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const bool memo = std::string(c.title) == "Notes";
    const std::int16_t field = memo ? kNotesField : kPhotoField;
    // Record 2's value before the import (a null note and the PNG), kept to show that nothing
    // reaches disk before the post.
    const std::optional<std::string> before = Stored(path, 2, field);
    // With their extension: the save dialog adds the default one to a name without.
    const std::string extension = memo ? ".TXT" : ".BMP";
    const std::string exported = dir.PathOf("out_" + std::string(c.title) + extension);
    const std::string exportedAgain = dir.PathOf("again_" + std::string(c.title) + extension);
    ui.ExpectModal(c.caption, [&](TForm&) {
      // Each file dialog and message box is modal as well, so its expectation is queued before the
      // click that opens it.
      ui.ExpectOpen(c.openTitle, {c.file});
      Click(memo ? Memo().LoadBtn : Graphic().LoadBtn);
      EXPECT_EQ(memo ? Memo().OpenDialog1->InitialDir : Graphic().OpenDialog1->InitialDir, folder);
      // The import put the table into edit state, and the size label already counts the stored
      // form, for the memo the converted bytes.
      EXPECT_EQ(table.State(), TDataSetState::dsEdit);
      EXPECT_EQ(memo ? Memo().MemoSizeLabel->Caption() : Graphic().GraphicSizeLabel->Caption(),
                BlobSizeText(static_cast<std::int64_t>(c.stored.size())));
      if (memo) {
        EXPECT_EQ(Memo().DBMemo1->Caption(), text);
      } else {
        EXPECT_EQ(Graphic().DBImage1->Picture().Width(), 40);
      }
      ui.ExpectSave(c.saveTitle, exported);
      Click(memo ? Memo().SaveBtn : Graphic().SaveBtn);
      // Exporting while the edit is still unposted writes the imported value, not what is on disk.
      EXPECT_EQ(ReadWholeFile(exported), c.fileBytes) << "exported in the same edit";
      EXPECT_EQ(memo ? Memo().SaveDialog1->InitialDir : Graphic().SaveDialog1->InitialDir, folder);
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, c.title, 2);
    EXPECT_EQ(ui.Pending(), 0);
    // Nothing is posted by the dialog.
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(Stored(path, 2, field), before);
    // The post comes from the main navigator, as the user would press it; only then does the file
    // on disk change.
    main->MainDBNavigator->BtnClick(TNavigateBtn::nbPost);
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(path, 2, field), c.stored);

    // Exported again from the stored value, over the earlier file once the user agrees.
    WriteWholeFile(exportedAgain,
                   "an older and longer file than the value it is replaced by, " + std::string(9000, '-'));
    ui.ExpectModal(c.caption, [&](TForm&) {
      ui.ExpectSave(c.saveTitle, exportedAgain);
      // Answering Yes to the replace question lets the export go on.
      ui.ExpectMessage(TMsgDlgType::mtWarning, exportedAgain + " already exists.\nDo you want to replace it?", kYesNo,
                       mrYes);
      Click(memo ? Memo().SaveBtn : Graphic().SaveBtn);
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, c.title, 2);
    EXPECT_EQ(ReadWholeFile(exportedAgain), c.fileBytes);
    // Exporting from a stored value starts no edit.
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  }
}

// --- What a close leaves in the field ---------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, ACloseWritesOnlyWhatTheUserChangedAndNothingIsPostedUntilTheGridPosts) {
  const std::string path = MakeStandardTable();
  const std::string bitmapFile = dir.PathOf("new.BMP");
  const std::string picture = BitmapBytes(12, 9);
  WriteWholeFile(bitmapFile, picture);
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;

  // Start is the table's state when the dialog opens; Change is what the user does inside it.
  enum class Start { Browse, Edit, Insert };
  enum class Change { None, Typed, Imported };
  struct Case {
    const char* name;
    Start start;
    const char* title;
    std::int32_t id;  // the record shown (an inserted one gets this ID)
    Change change;
    std::optional<std::string> stored;  // after the post
  };
  const std::string longNotes = Oem(LongMemo());
  const std::string gif("GIF89a not really\x01\x02", 20);
  // For Browse and Edit the ID picks an existing record; an Insert case starts at record 1 and
  // gives its new row this ID, so 10 to 13 are free. Record 2's null memo stays null, and a new
  // record gets a blob value only when typed into or imported.
  const Case cases[] = {
      {"browse, memo of several blocks, unchanged", Start::Browse, "Notes", 3, Change::None, longNotes},
      {"browse, bitmap, unchanged", Start::Browse, "Photo", 1, Change::None, bitmap},
      {"browse, memo typed into", Start::Browse, "Notes", 1, Change::Typed, std::string("Short noteXY")},
      {"edit, memo of several blocks, unchanged", Start::Edit, "Notes", 3, Change::None, longNotes},
      {"edit, bitmap, unchanged", Start::Edit, "Photo", 1, Change::None, bitmap},
      {"edit, a picture that is no bitmap, unchanged", Start::Edit, "Photo", 2, Change::None, png},
      {"edit, bytes that are no picture, unchanged", Start::Edit, "Photo", 3, Change::None, gif},
      {"edit, empty memo, unchanged", Start::Edit, "Notes", 2, Change::None, std::nullopt},
      {"edit, memo typed into", Start::Edit, "Notes", 3, Change::Typed, longNotes + "XY"},
      {"edit, no picture, a bitmap imported", Start::Edit, "Photo", 3, Change::Imported, picture},
      {"insert, memo unchanged", Start::Insert, "Notes", 10, Change::None, std::nullopt},
      {"insert, no picture, unchanged", Start::Insert, "Photo", 11, Change::None, std::nullopt},
      {"insert, memo typed into", Start::Insert, "Notes", 12, Change::Typed, std::string("XY")},
      {"insert, a bitmap imported", Start::Insert, "Photo", 13, Change::Imported, picture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool memo = std::string(c.title) == "Notes";
    const std::int16_t field = memo ? kNotesField : kPhotoField;
    // An insert starts from record 1, which has to exist; ID and Name are set so the later post
    // can succeed under the unique index.
    ASSERT_TRUE(table.Locate("ID", Variant(c.start == Start::Insert ? 1 : c.id), {}));
    if (c.start == Start::Edit) table.Edit();
    if (c.start == Start::Insert) {
      table.Insert();
      table.FieldByName("ID")->SetAsInteger(c.id);
      table.FieldByName("Name")->SetAsString("New");
    }
    // An inserted record is not on disk yet, so there is no earlier value to compare.
    const std::optional<std::string> before = c.start == Start::Insert ? std::nullopt : Stored(path, c.id, field);
    ui.ExpectModal(memo ? "Memo Field - Notes" : "Graphic Field - Photo", [&](TForm&) {
      if (c.change == Change::Typed) {
        TypeIntoMemo(Memo(), "XY");
        // Typing alone takes a table that was in browse state into edit state.
        EXPECT_TRUE(EditingState(table.State()));
      }
      if (c.change == Change::Imported) {
        ui.ExpectOpen(BitmapOpenTitle, {bitmapFile});
        Click(Graphic().LoadBtn);
      }
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, c.title);
    EXPECT_EQ(ui.Pending(), 0);
    // Only browse with no change leaves the table alone; every other case has to be posted through
    // the navigator, and until then disk still holds the old value.
    if (c.start == Start::Browse && c.change == Change::None) {
      EXPECT_EQ(table.State(), TDataSetState::dsBrowse) << "opening and closing alone starts no edit";
    } else {
      // The dialog leaves the record to the grid.
      EXPECT_TRUE(EditingState(table.State()));
      if (c.start != Start::Insert) {
        EXPECT_EQ(Stored(path, c.id, field), before);
      }
      main->MainDBNavigator->BtnClick(TNavigateBtn::nbPost);
      ASSERT_EQ(table.State(), TDataSetState::dsBrowse);
    }
    EXPECT_EQ(Stored(path, c.id, field), c.stored);
    // The other blob field of the record is never touched.
    if (c.start != Start::Insert) {
      const std::int16_t other = memo ? kPhotoField : kNotesField;
      // Record 2's Notes are null in the standard table, so only that pair reads as nothing; every
      // other existing record has both fields.
      EXPECT_EQ(Stored(path, c.id, other).has_value(), c.id != 2 || other == kPhotoField);
    }
  }
}

// --- Failures --------------------------------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, ImportIntoAReadOnlyTableShowsTheErrorAndLoadsNothing) {
  const std::string path = MakeStandardTable();
  const std::string textFile = dir.PathOf("import.TXT");
  WriteWholeFile(textFile, "never loaded");
  const std::string bitmapFile = dir.PathOf("import.BMP");
  WriteWholeFile(bitmapFile, BitmapBytes(6, 6));
  // Opens the browse form with readOnly set.
  TBrowseForm* browse = OpenAt(path, true);
  ASSERT_NE(browse, nullptr);
  for (const char* title : {"Notes", "Photo"}) {
    SCOPED_TRACE(title);
    const bool memo = std::string(title) == "Notes";
    ui.ExpectModal(memo ? "Memo Field - Notes" : "Graphic Field - Photo", [&](TForm&) {
      if (memo) {
        // The editor itself refuses typing, while Import reaches the table and fails there with
        // the error message.
        EXPECT_TRUE(Memo().DBMemo1->TextEdit()->isReadOnly()) << "a read-only table's memo takes no typing";
      }
      ui.ExpectOpen(memo ? TextOpenTitle : BitmapOpenTitle, {memo ? textFile : bitmapFile});
      ui.ExpectMessage(TMsgDlgType::mtError, "Cannot modify a read-only dataset", kOk, mrOk);
      Click(memo ? Memo().LoadBtn : Graphic().LoadBtn);
      EXPECT_EQ(browse->Table1->State(), TDataSetState::dsBrowse);
      EXPECT_EQ(memo ? Memo().DBMemo1->Caption() : std::string(), memo ? "Short note" : "");
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, title, 1);
    EXPECT_EQ(ui.Pending(), 0);
  }
  EXPECT_EQ(Stored(path, 1, kNotesField), std::string("Short note"));
  EXPECT_EQ(Stored(path, 1, kPhotoField), bitmap);
}

TEST_F(MemoGraphicDlgTest, ImportOfARecordAnotherProgramLocksAsksAndLoadsNothingWhenRefused) {
  // Zero retries and zero wait, written before the table is created and opened.
  UseLockSettings(0, 0);
  const std::string path = MakeStandardTable();
  const std::string textFile = dir.PathOf("import.TXT");
  WriteWholeFile(textFile, "loaded once the lock is gone");
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  // A second process opens the table for shared read-write and locks record 1, so the lock is held
  // outside this process, as another program would hold it.
  holder = std::make_unique<kavrin::testing::HolderProcess>(
      path, kavrin::testing::HolderAccess::ReadWrite, kavrin::testing::HolderShare::Shared,
      kavrin::testing::HolderDisposition::OpenExisting, KAVRIN_RECORD_HOLDER);
  ASSERT_TRUE(holder->Ready());
  ASSERT_TRUE(holder->Send("lock 1").ok);

  ui.ExpectModal("Memo Field - Notes", [&](TForm&) {
    ui.ExpectOpen(TextOpenTitle, {textFile});
    // Answering No to the locked-record question gives up: the table stays in browse state and the
    // memo keeps its note and size.
    ui.ExpectMessage(TMsgDlgType::mtWarning, EditRecordLockedQuestion, kYesNo, mrNo);
    Click(Memo().LoadBtn);
    EXPECT_EQ(browse->Table1->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Memo().DBMemo1->Caption(), "Short note");
    EXPECT_EQ(Memo().MemoSizeLabel->Caption(), "10 bytes");
    // Once the other program lets go, the same command loads the file.
    ASSERT_TRUE(holder->Send("unlock 1").ok);
    ui.ExpectOpen(TextOpenTitle, {textFile});
    Click(Memo().LoadBtn);
    EXPECT_EQ(browse->Table1->State(), TDataSetState::dsEdit);
    EXPECT_EQ(Memo().DBMemo1->Caption(), "loaded once the lock is gone");
    Click(Memo().CloseBtn);
  });
  OpenField(browse, "Notes", 1);
  EXPECT_EQ(ui.Pending(), 0);
  // The imported text sits only in the edit buffer; disk keeps the old note until the navigator
  // posts.
  EXPECT_EQ(Stored(path, 1, kNotesField), std::string("Short note"));
  main->MainDBNavigator->BtnClick(TNavigateBtn::nbPost);
  EXPECT_EQ(Stored(path, 1, kNotesField), std::string("loaded once the lock is gone"));
}

TEST_F(MemoGraphicDlgTest, FilesThatCannotBeImportedOrWrittenGiveAMessageAndChangeNothing) {
  const std::string path = MakeStandardTable();
  const std::string missing = dir.PathOf("missing.BMP");
  const std::string textAsBitmap = dir.PathOf("notes.BMP");
  WriteWholeFile(textAsBitmap, "Just some notes, not a picture\r\n");
  const std::string pngFile = dir.PathOf("picture.BMP");
  WriteWholeFile(pngFile, png);
  const std::string noFolder = dir.PathOf("nowhere/out.TXT");
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  dataset::TKAVRINTable& table = *browse->Table1;

  struct Case {
    const char* name;
    const char* title;
    std::string importFile;  // empty: an export
    std::string message;
  };
  // A missing file gives the same read error for memo and graphic; text and a PNG, both named
  // .BMP, are each refused as no bitmap, so the check goes by content, not by the name.
  const Case cases[] = {
      {"missing file into a memo", "Notes", missing,
       "The file \"" + missing + "\" cannot be read: No such file or directory."},
      {"missing file into a graphic", "Photo", missing,
       "The file \"" + missing + "\" cannot be read: No such file or directory."},
      {"text into a graphic", "Photo", textAsBitmap, NotABitmapMessage(textAsBitmap)},
      {"a picture that is no bitmap into a graphic", "Photo", pngFile, NotABitmapMessage(pngFile)},
      {"export of a memo into a missing folder", "Notes", "",
       "The file \"" + noFolder + "\" cannot be written: No such file or directory."},
      {"export of a graphic into a missing folder", "Photo", "",
       "The file \"" + noFolder + "\" cannot be written: No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool memo = std::string(c.title) == "Notes";
    ui.ExpectModal(memo ? "Memo Field - Notes" : "Graphic Field - Photo", [&](TForm&) {
      if (!c.importFile.empty()) {
        ui.ExpectOpen(memo ? TextOpenTitle : BitmapOpenTitle, {c.importFile});
        ui.ExpectMessage(TMsgDlgType::mtError, c.message, kOk, mrOk);
        Click(memo ? Memo().LoadBtn : Graphic().LoadBtn);
      } else {
        // The save path names a folder that does not exist, so the write fails.
        ui.ExpectSave(memo ? TextSaveTitle : BitmapSaveTitle, noFolder);
        ui.ExpectMessage(TMsgDlgType::mtError, c.message, kOk, mrOk);
        Click(memo ? Memo().SaveBtn : Graphic().SaveBtn);
      }
      // Refused before the table was asked for an edit.
      EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
      // The size labels still show record 1's 10-byte note and its bitmap.
      EXPECT_EQ(memo ? Memo().MemoSizeLabel->Caption() : Graphic().GraphicSizeLabel->Caption(),
                memo ? "10 bytes" : BlobSizeText(static_cast<std::int64_t>(bitmap.size())));
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, c.title, 1);
    EXPECT_EQ(ui.Pending(), 0);
  }
  // The failed export created neither the folder nor the file.
  EXPECT_FALSE(std::filesystem::exists(noFolder));
  EXPECT_EQ(Stored(path, 1, kNotesField), std::string("Short note"));
  EXPECT_EQ(Stored(path, 1, kPhotoField), bitmap);
}

TEST_F(MemoGraphicDlgTest, CancelledFileDialogsChangeNothing) {
  const std::string path = MakeStandardTable();
  TBrowseForm* browse = OpenAt(path);
  ASSERT_NE(browse, nullptr);
  for (const char* title : {"Notes", "Photo"}) {
    SCOPED_TRACE(title);
    const bool memo = std::string(title) == "Notes";
    ui.ExpectModal(memo ? "Memo Field - Notes" : "Graphic Field - Photo", [&](TForm&) {
      // No file chosen in the open dialog and no name given in the save dialog are the user
      // cancelling both.
      ui.ExpectOpen(memo ? TextOpenTitle : BitmapOpenTitle, {});
      Click(memo ? Memo().LoadBtn : Graphic().LoadBtn);
      ui.ExpectSave(memo ? TextSaveTitle : BitmapSaveTitle, std::nullopt);
      Click(memo ? Memo().SaveBtn : Graphic().SaveBtn);
      // Cancelling either dialog starts no edit.
      EXPECT_EQ(browse->Table1->State(), TDataSetState::dsBrowse);
      Click(memo ? Memo().CloseBtn : Graphic().CloseBtn);
    });
    OpenField(browse, title, 1);
    EXPECT_EQ(ui.Pending(), 0);
  }
  EXPECT_EQ(Stored(path, 1, kNotesField), std::string("Short note"));
  EXPECT_EQ(Stored(path, 1, kPhotoField), bitmap);
}

// --- For pictures of the window ---------------------------------------------------------------------------

TEST_F(MemoGraphicDlgTest, ThePreviewShowsABitmapWithoutAField) {
  // Shows the dialog without a modal loop and without a field: the bitmap is handed over directly,
  // and width and size come from its bytes.
  ShowGraphicPreview(Graphic(), "Photo", bitmap);
  EXPECT_TRUE(Graphic().Visible());
  EXPECT_EQ(Graphic().Caption(), "Graphic Field - Photo");
  EXPECT_EQ(Graphic().DBImage1->Picture().Width(), 24);
  EXPECT_EQ(Graphic().GraphicSizeLabel->Caption(), BlobSizeText(static_cast<std::int64_t>(bitmap.size())));
  EXPECT_EQ(Graphic().DBImage1->DataSource(), nullptr);
  // Hidden again, so the dialog is not left on screen after the test.
  Graphic().Hide();
}

}  // namespace
}  // namespace kavrin::utility::testing

// Restructures through NORVA's main window and structure editor on Qt's offscreen platform: a large
// table's progress as the user sees it while the engine copies, and a table with a field for each kind
// of type change, whose every carried value is checked against the conversion rules written out below
// and whose every value that cannot be carried raises the data-loss question.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/utility/progress_dlg.h"
#include "apps/utility/sample_table.h"
#include "apps/utility/structure_checks.h"
#include "apps/utility/structure_dlg.h"
#include "apps/utility/utility_routines.h"
#include "classlib/widgets/scripted_ui.h"
#include "engine/bcd.h"
#include "engine/data_file.h"
#include "engine/value_conversion.h"
#include "runtime/conversions.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/format_settings.h"
#include "tests/apps/utility/norva_fixture.h"
#include "tests/engine/table_fixture.h"
#include "tests/helpers/index_scan_check.h"

namespace kavrin::utility::testing {
namespace {

using namespace classlib;
namespace en = kavrin::engine;
namespace rt = kavrin::runtime;
using kavrin::testing::IndexesAgainstScan;
using kavrin::testing::PumpUntil;

constexpr const char* kRestructureTitle = "Select data file(s) to restructure";
const TMsgDlgButtons kDataLossButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAll};

std::int16_t FieldNumberOf(const en::TDataFile& file, const std::string& name) {
  for (std::uint16_t i = 1; i <= file.FieldCount(); ++i) {
    en::TFieldDescriptor field;
    file.FieldDefByIndex(i, field);
    if (field.Name == name) return field.FieldNumber;
  }
  return 0;
}

// --- The fixture -------------------------------------------------------------------------------------------

class RestructureConversionTest : public NorvaTest {
 protected:
  void SetUp() override {
    NorvaTest::SetUp();
    runtime::ResetFormatSettings();
  }

  TStructureDlg& Dlg() { return *main->StructureDlg; }
  TStructureModel& Model() { return Dlg().Model(); }

  // Restructure of path, chosen in the open dialog, with the script as the user's part.
  void Restructure(ScriptedUi& seam, const std::string& path, const std::function<void()>& script) {
    seam.ExpectOpen(kRestructureTitle, {path});
    seam.ExpectModal(std::string(ModifyStructureCaption) + path, [&](TForm&) { script(); });
    ClickItem(main->RestructureItem);
    seam.Verify();
  }

  int RowOf(const std::string& name) {
    for (int row = 1; row <= Model().FieldRowCount(); ++row) {
      if (Model().FieldCell(fcName, row) == name) return row;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
  }

  // Save as the user presses it.
  void PressSave() {
    auto* button = qobject_cast<QAbstractButton*>(Dlg().OKBtn->Widget());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }
};

// --- A large table's progress -------------------------------------------------------------------------------

// Every percent of the gauge is a step of its own from 100 records on; a few thousand show them all.
constexpr std::int32_t kLargeRecords = 5000;

TEST_F(RestructureConversionTest, ALargeTableShowsItsProgressInStepsWithTheMenusOffAndEveryIndexEqualsAScan) {
  const std::string path = MakeTable("LARGE", kLargeRecords);
  // Visits of every record, by id, as they were.
  std::vector<std::int16_t> visitsBefore(static_cast<std::size_t>(kLargeRecords) + 1, -1);
  {
    en::TDataFile old;
    old.SetFileName(path);
    old.SetReadOnly(true);
    old.Open();
    for (std::int32_t n = 1; n <= old.PhysicalRecordCount(); ++n) {
      const en::TRecord* record = old.FetchRecord(n);
      const std::int32_t id = en::TDataFile::GetUniqueID(record->Buffer());
      bool isNull = true;
      old.GetField(sfVisits, record->Buffer(), isNull, &visitsBefore.at(static_cast<std::size_t>(id)));
    }
    old.Close();
  }

  TProgressDlg& progress = *main->ProgressDlg;
  TProgressLog log(*main);

  Restructure(ui, path, [&] {
    TStructureDlg& d = Dlg();
    TStructureModel& m = Model();
    // Visits retyped, Email added.
    const int visits = RowOf("Visits");
    m.SetFieldCell(fcType, visits, "Integer");
    m.SetFieldCell(fcLength, visits, "0");
    const int added = m.FieldRowCount() + 1;
    m.SetFieldRowCount(added);
    m.FieldsGridNewRow(added);
    m.SetFieldCell(fcName, added, "Email");
    m.SetFieldCell(fcLength, added, "40");
    d.Changed();
    // Credit deleted with Ctrl+Delete.
    d.FieldsGrid->Widget()->window()->activateWindow();
    d.FieldsGrid->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return d.FieldsGrid->Focused(); }));
    d.FieldsGrid->SetRow(RowOf("Credit"));
    d.FieldsGrid->SetCol(fcName);
    ui.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete this field ?", {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, mrYes);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
    // ByVisits added.
    const int index = m.KeyRowCount() + 1;
    m.SetKeyRowCount(index);
    m.KeysGridNewRow(index);
    m.SetKeyCell(kcName, index, "ByVisits");
    m.SetIndexFields(index, {{"Visits", m.FieldNumberOfRow(RowOf("Visits"))}});
    d.Changed();
    EXPECT_EQ(d.TotalFieldsEdit->Text(), "10");
    EXPECT_EQ(d.TotalKeysEdit->Text(), "3");
    ui.ExpectMessage(TMsgDlgType::mtError, DataLossMessage(en::TDataLossCause::FieldDropped), kDataLossButtons, mrAll);
    PressSave();
  });
  EXPECT_FALSE(Dlg().Visible());

  // The gauge rose a step at a time from 1 to 100, each step painted, with the window shown and the
  // menus off; the record number beside it was the slot whose copy the step finished.
  log.ExpectEveryStep({.Records = kLargeRecords});
  // ... and afterwards the window is gone and the menus are back.
  EXPECT_FALSE(progress.Visible());
  EXPECT_FALSE(main->Busy());
  EXPECT_TRUE(main->FileMenu->Enabled());
  EXPECT_TRUE(main->RestructureItem->Enabled());

  // The new structure, every index equal to a scan, every Visits carried into its Integer.
  en::TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  table.Open();
  EXPECT_EQ(FieldNumberOf(table, "Credit"), 0);
  const std::int16_t visits = FieldNumberOf(table, "Visits");
  const std::int16_t email = FieldNumberOf(table, "Email");
  ASSERT_NE(visits, 0);
  ASSERT_NE(email, 0);
  EXPECT_EQ(table.FindField(visits)->Type, en::ftInteger);
  ASSERT_EQ(table.IndexCount(), 3);
  EXPECT_EQ(table.GetIndexDef(3).Name, "ByVisits");
  std::int32_t live = 0;
  EXPECT_EQ(IndexesAgainstScan(table, live), std::vector<std::string>{});
  EXPECT_EQ(live, kLargeRecords);
  std::int32_t wrong = 0;
  for (std::int32_t n = 1; n <= table.PhysicalRecordCount(); ++n) {
    const en::TRecord* record = table.FetchRecord(n);
    const std::int32_t id = en::TDataFile::GetUniqueID(record->Buffer());
    bool isNull = true;
    std::int32_t value = -1;
    table.GetField(visits, record->Buffer(), isNull, &value);
    bool emailNull = false;
    table.GetField(email, record->Buffer(), emailNull, nullptr);
    if (isNull || value != visitsBefore.at(static_cast<std::size_t>(id)) || !emailNull) {
      if (++wrong <= 5) ADD_FAILURE() << "record " << id << ": Visits " << value << ", was " << visitsBefore[id];
    }
  }
  EXPECT_EQ(wrong, 0);
  table.Close();
}

// --- Conversions ---------------------------------------------------------------------------------------------

// A field's type as the structure editor shows it and the engine stores it.
struct TKind {
  std::string Name;         // the editor's type name
  std::uint8_t Length = 0;  // size of String and Bytes, decimals of BCD
  std::uint8_t Type() const { return FieldTypeCode(Name); }
  std::uint8_t Subtype() const { return FieldSubtypeCode(Name); }
  std::string LengthText() const { return std::to_string(Length); }
  std::string Text() const {
    return Name == "String" || Name == "Bytes" || Name == "BCD" ? Name + "(" + LengthText() + ")" : Name;
  }
};

// Bytes of the value: the string's characters and its zero, the size of Bytes, 8, 4 or 2 by type.
std::size_t DataSize(const TKind& kind) {
  switch (kind.Type()) {
    case en::ftString: return kind.Length + 1u;
    case en::ftBytes: return kind.Length;
    case en::ftBoolean:
    case en::ftSmallInt:
    case en::ftWord: return 2;
    case en::ftFloat:
    case en::ftBCD:
    case en::ftTimeStamp: return 8;
    default: return 4;
  }
}

using TValue = std::array<std::uint8_t, en::FieldValueBufferSize>;

template <typename T>
TValue ValueOf(T v) {
  TValue value{};
  std::memcpy(value.data(), &v, sizeof v);
  return value;
}
template <typename T>
T Load(const TValue& value) {
  T v;
  std::memcpy(&v, value.data(), sizeof v);
  return v;
}
TValue Text(const std::string& text) {
  TValue value{};
  std::memcpy(value.data(), text.data(), std::min(text.size(), value.size() - 1));
  return value;
}
std::string TextOf(const TValue& value) { return std::string(reinterpret_cast<const char*>(value.data())); }
TValue Raw(std::initializer_list<std::uint8_t> bytes) {
  TValue value{};
  std::copy(bytes.begin(), bytes.end(), value.begin());
  return value;
}

std::int32_t DayOf(rt::TDateTime date) { return rt::DateTimeToTimeStamp(date).Date; }
std::int32_t MillisecondsOf(rt::TDateTime time) { return rt::DateTimeToTimeStamp(time).Time; }
double StampOf(rt::TDateTime dateTime) { return rt::TimeStampToMSecs(rt::DateTimeToTimeStamp(dateTime)); }
rt::Currency Money(std::int64_t tenThousandths) { return rt::Currency::FromRaw(tenThousandths); }
TValue Bcd(int decimals, rt::Currency value) { return ValueOf(en::CurrencyToBCD(decimals, value)); }

// What a conversion gives: the new value as the copy stores it, and whether the old value could not be
// carried (the data-loss question, cause 4).
struct TConverted {
  TValue Value{};
  bool Lost = false;
};

// Integers narrowed to 16 bits keep their low bits; out of the new type's range they are not carried.
void PutInteger(TConverted& c, const TKind& to, std::int64_t v) {
  switch (to.Type()) {
    case en::ftSmallInt:
      c.Value = ValueOf(static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)));
      c.Lost = v < -32768 || v > 32767;
      break;
    case en::ftWord:
      c.Value = ValueOf(static_cast<std::uint16_t>(v & 0xFFFF));
      c.Lost = v < 0 || v > 65535;
      break;
    default:
      c.Value = ValueOf(static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFF)));
      c.Lost = v < INT32_MIN || v > INT32_MAX;
      break;
  }
}

// Text into a string field: cut to its size, not carried when cut.
void PutText(TConverted& c, const TKind& to, const std::string& text) {
  c.Value = Text(text.substr(0, to.Length));
  c.Lost = text.size() > to.Length;
}

// The old value's own bytes, as many as both fields hold; not carried when bytes that are not zero are
// left behind.
void PutRaw(TConverted& c, const TKind& from, const TKind& to, const TValue& old) {
  const std::size_t kept = std::min(DataSize(from), DataSize(to));
  std::copy(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(kept), c.Value.begin());
  c.Lost =
      std::any_of(old.begin() + static_cast<std::ptrdiff_t>(kept),
                  old.begin() + static_cast<std::ptrdiff_t>(DataSize(from)), [](std::uint8_t b) { return b != 0; });
}

// The conversion rules of restructure, by the old type: a non-null value of from carried into a field
// of type to. A pair with no rule is not supported: the value is all zero and is lost. Narrowing is the
// user's choice (a fraction dropped, decimals rounded, a time stamp's date taken), but a value the new
// type cannot hold, text or bytes cut short and text that does not convert are not carried and the user
// is asked; what does not convert takes the new type's zero.
TConverted Convert(const TKind& from, const TKind& to, const TValue& old) {
  TConverted c;
  const std::uint8_t f = from.Type();
  const std::uint8_t t = to.Type();
  if (f == t) {
    if (f == en::ftString || f == en::ftBytes) {
      PutRaw(c, from, to, old);
      if (f == en::ftString) PutText(c, to, TextOf(old));
    } else if (f == en::ftBCD) {
      // Held with the new field's decimals, rounded where it has fewer: the precision the user chose.
      c.Value = Bcd(to.Length, en::BCDToCurrency(Load<std::int64_t>(old)));
    } else {
      c.Value = old;
    }
    return c;
  }
  if (f == en::ftBytes && t != en::ftBlob) {
    PutRaw(c, from, to, old);
    return c;
  }
  if (t == en::ftBytes) {
    PutRaw(c, from, to, old);
    return c;
  }
  switch (f) {
    case en::ftString: {
      const std::string text = TextOf(old);
      rt::TDateTime dt = 0;
      std::int32_t i = 0;
      double d = 0;
      rt::Currency money;
      switch (t) {
        case en::ftDate:
          c.Lost = !rt::TryStrToDate(text, dt);
          c.Value = ValueOf(DayOf(c.Lost ? 0 : dt));
          return c;
        case en::ftTime:
          c.Lost = !rt::TryStrToTime(text, dt);
          c.Value = ValueOf(c.Lost ? 0 : MillisecondsOf(dt));
          return c;
        case en::ftTimeStamp:
          c.Lost = !rt::TryStrToDateTime(text, dt);
          c.Value = ValueOf(StampOf(c.Lost ? 0 : dt));
          return c;
        case en::ftBoolean:
          c.Value = ValueOf(static_cast<std::int16_t>(text == "True"));
          c.Lost = text != "True" && text != "False";
          return c;
        case en::ftSmallInt:
        case en::ftInteger:
        case en::ftWord:
          if (!rt::TryStrToInt(text, i)) {
            c.Lost = true;
            return c;
          }
          PutInteger(c, to, i);
          return c;
        case en::ftFloat:
          c.Lost = !rt::TryStrToFloat(text, d);
          c.Value = ValueOf(c.Lost ? 0.0 : d);
          return c;
        case en::ftBCD:
          c.Lost = !rt::TryStrToCurr(text, money);
          c.Value = Bcd(to.Length, c.Lost ? rt::Currency() : money);
          return c;
      }
      break;
    }
    case en::ftInteger:
    case en::ftSmallInt:
    case en::ftWord: {
      const std::int64_t v = f == en::ftInteger    ? Load<std::int32_t>(old)
                             : f == en::ftSmallInt ? Load<std::int16_t>(old)
                                                   : Load<std::uint16_t>(old);
      switch (t) {
        case en::ftString: PutText(c, to, std::to_string(v)); return c;
        case en::ftSmallInt:
        case en::ftWord:
        case en::ftInteger: PutInteger(c, to, v); return c;
        case en::ftFloat: c.Value = ValueOf(static_cast<double>(v)); return c;
        case en::ftBCD: c.Value = Bcd(to.Length, rt::Currency::FromInt(v)); return c;
        case en::ftBoolean:
          // A boolean is stored as 0 or 1: any other number is true.
          if (f == en::ftInteger) break;
          c.Value = ValueOf(static_cast<std::int16_t>(v != 0));
          return c;
      }
      break;
    }
    case en::ftBoolean: {
      const bool b = Load<std::int16_t>(old) != 0;
      switch (t) {
        case en::ftString: PutText(c, to, b ? "True" : "False"); return c;
        case en::ftSmallInt:
        case en::ftWord:
        case en::ftInteger: PutInteger(c, to, b ? 1 : 0); return c;
        case en::ftBCD: c.Value = Bcd(to.Length, rt::Currency::FromInt(b ? 1 : 0)); return c;
      }
      break;
    }
    case en::ftFloat: {
      const double d = Load<double>(old);
      switch (t) {
        case en::ftString: PutText(c, to, rt::FloatToStr(d)); return c;
        case en::ftSmallInt:
        case en::ftWord:
        case en::ftInteger: {
          const double whole = std::trunc(d);
          if (whole < -9.2e18 || whole > 9.2e18) {
            c.Lost = true;
            return c;
          }
          PutInteger(c, to, static_cast<std::int64_t>(whole));
          return c;
        }
        case en::ftBCD: try { c.Value = Bcd(to.Length, rt::Currency::FromDouble(d));
          } catch (const rt::EConvertError&) {
            c.Value = Bcd(to.Length, rt::Currency());
            c.Lost = true;
          }
          return c;
      }
      break;
    }
    case en::ftBCD: {
      const rt::Currency money = en::BCDToCurrency(Load<std::int64_t>(old));
      switch (t) {
        case en::ftString: PutText(c, to, rt::CurrToStr(money)); return c;
        case en::ftFloat: c.Value = ValueOf(money.ToDouble()); return c;
        case en::ftSmallInt:
        case en::ftWord:
        case en::ftInteger: PutInteger(c, to, money.Raw() / rt::Currency::Scale); return c;
      }
      break;
    }
    case en::ftDate: {
      const std::int32_t day = Load<std::int32_t>(old);
      switch (t) {
        case en::ftString: PutText(c, to, rt::DateToStr(rt::TimeStampToDateTime({0, day}))); return c;
        case en::ftTimeStamp: c.Value = ValueOf(rt::TimeStampToMSecs({0, day})); return c;
      }
      break;
    }
    case en::ftTime: {
      const std::int32_t ms = Load<std::int32_t>(old);
      switch (t) {
        case en::ftString: PutText(c, to, rt::TimeToStr(rt::TimeStampToDateTime({ms, rt::DateDelta}))); return c;
        case en::ftTimeStamp: c.Value = ValueOf(rt::TimeStampToMSecs({ms, rt::DateDelta})); return c;
      }
      break;
    }
    case en::ftTimeStamp: {
      const rt::TTimeStamp stamp = rt::MSecsToTimeStamp(Load<double>(old));
      switch (t) {
        case en::ftString: PutText(c, to, rt::DateTimeToStr(rt::TimeStampToDateTime(stamp))); return c;
        case en::ftDate: c.Value = ValueOf(stamp.Date); return c;
        case en::ftTime: c.Value = ValueOf(stamp.Time); return c;
      }
      break;
    }
  }
  c = TConverted{};
  c.Lost = true;
  return c;
}

// What a field of this kind reads back after the copy stored a value into it: a string cut to its size
// without trailing blanks, null when empty; a blob null without a blob; an AutoInc field the record's id.
struct TStored {
  bool Null = true;
  TValue Value{};
};
TStored Store(const TKind& kind, const TValue& value, std::int32_t id) {
  TStored s;
  if (kind.Type() == en::ftBlob) return s;
  if (kind.Subtype() == en::fstAutoInc) {
    s.Null = false;
    s.Value = ValueOf(id);
    return s;
  }
  if (kind.Type() == en::ftString) {
    std::string text = TextOf(value).substr(0, kind.Length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    s.Null = text.empty();
    s.Value = Text(text);
    return s;
  }
  s.Null = false;
  std::copy(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(DataSize(kind)), s.Value.begin());
  return s;
}

// A stored value as text, for the comparison and its message.
std::string Describe(const TKind& kind, const TStored& s) {
  if (s.Null) return "null";
  char text[64];
  switch (kind.Type()) {
    case en::ftString: return "\"" + TextOf(s.Value) + "\"";
    case en::ftDate: return "day " + std::to_string(Load<std::int32_t>(s.Value));
    case en::ftTime: return std::to_string(Load<std::int32_t>(s.Value)) + " ms";
    case en::ftTimeStamp: std::snprintf(text, sizeof text, "%.17g ms", Load<double>(s.Value)); return text;
    case en::ftBoolean: return "boolean " + std::to_string(Load<std::int16_t>(s.Value));
    case en::ftSmallInt: return std::to_string(Load<std::int16_t>(s.Value));
    case en::ftWord: return std::to_string(Load<std::uint16_t>(s.Value));
    case en::ftInteger: return std::to_string(Load<std::int32_t>(s.Value));
    case en::ftFloat: std::snprintf(text, sizeof text, "%.17g", Load<double>(s.Value)); return text;
    case en::ftBCD: {
      const auto stored = Load<std::int64_t>(s.Value);
      return rt::CurrToStr(en::BCDToCurrency(stored)) + " (" + std::to_string(std::abs(stored % 10)) + " decimals)";
    }
    case en::ftBytes: {
      std::string hex;
      for (std::size_t i = 0; i < DataSize(kind); ++i) {
        std::snprintf(text, sizeof text, "%02x", s.Value[i]);
        hex += text;
      }
      return "bytes " + hex;
    }
    default: return "a value";
  }
}

// One type change, with old values to carry. A sample marked Id holds the record's own id.
struct TSample {
  TValue Value{};
  bool Id = false;
};
struct TConversionCase {
  TKind From;
  TKind To;
  std::vector<TSample> Samples;
  std::string Default{};  // the new field's Default Value, which a null keeps
  std::string Memo{};     // the old blob's text, for a Memo field
};

std::vector<TSample> Samples(std::initializer_list<TValue> values) {
  std::vector<TSample> samples;
  for (const TValue& v : values) samples.push_back({v, false});
  return samples;
}

std::vector<TConversionCase> ConversionCases() {
  const rt::TDateTime date = rt::EncodeDate(1999, 12, 31);
  const rt::TDateTime time = rt::EncodeTime(13, 45, 30, 250);
  const rt::TDateTime stamp = rt::EncodeDate(2001, 2, 3) + rt::EncodeTime(4, 5, 6, 0);
  const std::string longText = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
  const TKind string20{"String", 20};
  const TKind bytes8{"Bytes", 8};
  const TKind bcd2{"BCD", 2};
  std::vector<TConversionCase> cases;
  auto add = [&cases](TKind from, TKind to, std::vector<TSample> samples, std::string fallback = {},
                      std::string memo = {}) {
    cases.push_back({std::move(from), std::move(to), std::move(samples), std::move(fallback), std::move(memo)});
  };
  // String into every type that parses it, and cut.
  add(string20, {"Date"}, Samples({Text(rt::DateToStr(date)), Text("not a date")}));
  add(string20, {"Time"}, Samples({Text(rt::TimeToStr(time)), Text("noon")}));
  add(string20, {"TimeStamp"}, Samples({Text(rt::DateTimeToStr(stamp)), Text("later")}));
  add(string20, {"Boolean"}, Samples({Text("True"), Text("False"), Text("maybe")}));
  add(string20, {"SmallInt"}, Samples({Text("-123"), Text("70000"), Text("abc")}));
  add(string20, {"Integer"}, Samples({Text("2000000000"), Text("12.5"), Text("abc")}), "77");
  add(string20, {"Word"}, Samples({Text("65535"), Text("-1")}));
  add(string20, {"Float"}, Samples({Text("12.5"), Text("1E3"), Text("x")}));
  add(string20, {"BCD", 2}, Samples({Text("12.34"), Text("12.345"), Text("cents")}));
  add(string20, {"Bytes", 8}, Samples({Text("abc"), Text("abcdefghijk")}));
  add(string20, {"String", 10}, Samples({Text("short"), Text(longText)}));
  add(string20, {"Memo"}, Samples({Text("into a blob")}));
  // Integer widened, narrowed, written out and made raw; unsupported into a date or a boolean.
  add({"Integer"}, {"String", 20}, Samples({ValueOf<std::int32_t>(123456), ValueOf<std::int32_t>(-42)}), "none");
  add({"Integer"}, {"String", 3}, Samples({ValueOf<std::int32_t>(123456), ValueOf<std::int32_t>(7)}));
  add({"Integer"}, {"SmallInt"},
      Samples({ValueOf<std::int32_t>(70000), ValueOf<std::int32_t>(-3), ValueOf<std::int32_t>(32767)}));
  add({"Integer"}, {"Word"},
      Samples({ValueOf<std::int32_t>(65535), ValueOf<std::int32_t>(-1), ValueOf<std::int32_t>(70000)}));
  add({"Integer"}, {"Float"}, Samples({ValueOf<std::int32_t>(2000000000), ValueOf<std::int32_t>(-7)}));
  add({"Integer"}, {"BCD", 2}, Samples({ValueOf<std::int32_t>(123), ValueOf<std::int32_t>(-5)}));
  add({"Integer"}, {"Bytes", 2}, Samples({ValueOf<std::int32_t>(0x01020304), ValueOf<std::int32_t>(258)}));
  add({"Integer"}, {"Date"}, Samples({ValueOf<std::int32_t>(730000)}));
  add({"Integer"}, {"Boolean"}, Samples({ValueOf<std::int32_t>(1)}));
  add({"Integer"}, {"AutoInc"}, {{ValueOf<std::int32_t>(0), true}, {ValueOf<std::int32_t>(-9), false}});
  // SmallInt.
  add({"SmallInt"}, {"String", 20}, Samples({ValueOf<std::int16_t>(-123)}));
  add({"SmallInt"}, {"Integer"}, Samples({ValueOf<std::int16_t>(-5), ValueOf<std::int16_t>(32767)}));
  add({"SmallInt"}, {"Boolean"},
      Samples({ValueOf<std::int16_t>(1), ValueOf<std::int16_t>(0), ValueOf<std::int16_t>(5)}));
  add({"SmallInt"}, {"Word"}, Samples({ValueOf<std::int16_t>(7), ValueOf<std::int16_t>(-1)}));
  add({"SmallInt"}, {"Float"}, Samples({ValueOf<std::int16_t>(-7)}));
  add({"SmallInt"}, {"BCD", 1}, Samples({ValueOf<std::int16_t>(-7)}));
  add({"SmallInt"}, {"Bytes", 2}, Samples({ValueOf<std::int16_t>(-2)}));
  add({"SmallInt"}, {"Time"}, Samples({ValueOf<std::int16_t>(1)}));
  // Word.
  add({"Word"}, {"String", 20}, Samples({ValueOf<std::uint16_t>(65535)}));
  add({"Word"}, {"Integer"}, Samples({ValueOf<std::uint16_t>(65535)}));
  add({"Word"}, {"Float"}, Samples({ValueOf<std::uint16_t>(40000)}));
  add({"Word"}, {"BCD", 0}, Samples({ValueOf<std::uint16_t>(40000)}));
  add({"Word"}, {"SmallInt"}, Samples({ValueOf<std::uint16_t>(5), ValueOf<std::uint16_t>(40000)}));
  add({"Word"}, {"Boolean"}, Samples({ValueOf<std::uint16_t>(1), ValueOf<std::uint16_t>(2)}));
  // Boolean.
  add({"Boolean"}, {"String", 20}, Samples({ValueOf<std::int16_t>(1), ValueOf<std::int16_t>(0)}));
  add({"Boolean"}, {"String", 4}, Samples({ValueOf<std::int16_t>(1), ValueOf<std::int16_t>(0)}));
  add({"Boolean"}, {"Integer"}, Samples({ValueOf<std::int16_t>(1), ValueOf<std::int16_t>(0)}));
  add({"Boolean"}, {"Word"}, Samples({ValueOf<std::int16_t>(1)}));
  add({"Boolean"}, {"BCD", 2}, Samples({ValueOf<std::int16_t>(1), ValueOf<std::int16_t>(0)}));
  add({"Boolean"}, {"Float"}, Samples({ValueOf<std::int16_t>(1)}));
  // Float.
  add({"Float"}, {"String", 20}, Samples({ValueOf(12.5), ValueOf(-0.25), ValueOf(1e20)}));
  add({"Float"}, {"String", 4}, Samples({ValueOf(12.5), ValueOf(1234.5)}));
  add({"Float"}, {"SmallInt"}, Samples({ValueOf(12.9), ValueOf(-12.9), ValueOf(1e6)}));
  add({"Float"}, {"Integer"}, Samples({ValueOf(-2.5), ValueOf(3e9)}));
  add({"Float"}, {"Word"}, Samples({ValueOf(7.99), ValueOf(70000.5)}));
  add({"Float"}, {"BCD", 2}, Samples({ValueOf(12.345), ValueOf(-0.5), ValueOf(1e20)}));
  add({"Float"}, {"Currency"}, Samples({ValueOf(99.95)}));
  add({"Float"}, {"Bytes", 8}, Samples({ValueOf(1.5)}));
  add({"Float"}, {"Date"}, Samples({ValueOf(36525.0)}));
  // BCD.
  add(bcd2, {"String", 20}, Samples({Bcd(2, Money(123400)), Bcd(2, Money(-5000))}));
  add(bcd2, {"Float"}, Samples({Bcd(2, Money(123400))}));
  add(bcd2, {"Integer"}, Samples({Bcd(2, Money(129900)), Bcd(2, Money(-129900))}));
  add(bcd2, {"SmallInt"}, Samples({Bcd(2, Money(400005000))}));
  add(bcd2, {"BCD", 4}, Samples({Bcd(2, Money(123400))}));
  add({"BCD", 4}, {"BCD", 2}, Samples({Bcd(4, Money(123456))}));
  add(bcd2, {"Boolean"}, Samples({Bcd(2, Money(10000))}));
  // Dates and times.
  add({"Date"}, {"String", 20}, Samples({ValueOf(DayOf(date))}));
  add({"Date"}, {"TimeStamp"}, Samples({ValueOf(DayOf(date))}));
  add({"Date"}, {"Integer"}, Samples({ValueOf(DayOf(date))}));
  add({"Date"}, {"Time"}, Samples({ValueOf(DayOf(date))}));
  add({"Time"}, {"String", 20}, Samples({ValueOf(MillisecondsOf(time))}));
  add({"Time"}, {"TimeStamp"}, Samples({ValueOf(MillisecondsOf(time))}));
  add({"Time"}, {"Date"}, Samples({ValueOf(MillisecondsOf(time))}));
  add({"TimeStamp"}, {"String", 20}, Samples({ValueOf(StampOf(stamp)), ValueOf(StampOf(date))}));
  add({"TimeStamp"}, {"Date"}, Samples({ValueOf(StampOf(stamp))}));
  add({"TimeStamp"}, {"Time"}, Samples({ValueOf(StampOf(stamp))}));
  add({"TimeStamp"}, {"Float"}, Samples({ValueOf(StampOf(stamp))}));
  // Bytes taken as they are.
  add(bytes8, {"String", 20}, Samples({Raw({'h', 'i', 0, 0, 0, 0, 0, 0})}));
  add(bytes8, {"Integer"}, Samples({Raw({1, 0, 0, 0, 0, 0, 0, 0}), Raw({1, 2, 3, 4, 5, 6, 7, 8})}));
  add(bytes8, {"Bytes", 4}, Samples({Raw({1, 2, 0, 0, 0, 0, 0, 0}), Raw({1, 2, 3, 4, 5, 0, 0, 0})}));
  // Blobs: carried between blob types, never into another type.
  add({"Memo"}, {"Binary"}, Samples({TValue{}}), {}, "a memo of some length");
  add({"Memo"}, {"String", 20}, Samples({TValue{}}), {}, "a memo");
  return cases;
}

// The data-loss questions of cause 4 answered Yes, each with the record whose copy asked it: the
// progress window shows the record copied last.
class TLossRecorder : public ScriptedUi {
 public:
  explicit TLossRecorder(TProgressDlg& progress)
      : ScriptedUi([](const std::string& failure) { ADD_FAILURE() << failure; }), progress_(progress) {}
  TModalResult MessageBox(const TMessageRequest& request) override {
    if (request.Type != TMsgDlgType::mtError || request.Text != DataLossMessage(en::TDataLossCause::Conversion) ||
        request.Buttons != kDataLossButtons) {
      return ScriptedUi::MessageBox(request);
    }
    asked.insert(std::stoi(progress_.RecordLabel->Caption()) + 1);
    return mrYes;
  }
  std::set<std::int32_t> asked;

 private:
  TProgressDlg& progress_;
};

std::string ReadBlobText(en::TDataFile& table, std::int16_t field, std::uint8_t* image) {
  if (table.OpenBlob(field, image) != en::ec::Success) return "<blob error>";
  std::int32_t size = 0;
  table.BlobSize(field, image, size);
  std::string text(static_cast<std::size_t>(size), '\0');
  std::int32_t read = 0;
  table.ReadBlob(field, image, 0, size, text.data(), read);
  table.CloseBlob(field, image);
  return text;
}

TEST_F(RestructureConversionTest, EveryTypeChangeCarriesItsValuesAndAsksWhereOneCannotBeCarried) {
  const std::vector<TConversionCase> cases = ConversionCases();
  // Record n holds one sample in its case's field and nothing in the others; the samples take turns.
  struct TAt {
    std::size_t Case, Sample;
  };
  std::vector<TAt> turns;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t s = 0; s < cases[c].Samples.size(); ++s) turns.push_back({c, s});
  }
  constexpr std::int32_t kRecords = 3000;
  auto turnOf = [&](std::int32_t n) { return turns[static_cast<std::size_t>(n - 1) % turns.size()]; };
  auto numberOf = [](std::size_t c) { return static_cast<std::int16_t>(c + 2); };
  auto nameOf = [](std::size_t c) { return "C" + std::to_string(c + 1); };

  // The old table: ID (AutoInc, the primary key), then a field of each case's old kind.
  const std::string path = dir.PathOf("CONVERT.DAT");
  {
    std::vector<en::TFieldDescriptor> fields{en::testing::Field(1, "ID", en::ftInteger, 0, en::fstAutoInc)};
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const TKind& from = cases[c].From;
      const bool sized = from.Type() == en::ftString || from.Type() == en::ftBytes;
      fields.push_back(
          en::testing::Field(numberOf(c), nameOf(c), from.Type(), sized ? from.Length : 0, from.Subtype()));
      if (from.Type() == en::ftBCD) fields.back().Decimals = from.Length;
    }
    en::testing::CreateTableAt(path, fields, {en::testing::Index("", {1}, true)});
    en::TDataFile table;
    table.SetFileName(path);
    table.SetExclusive(true);
    table.Open();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      const TAt at = turnOf(n);
      const TConversionCase& c = cases[at.Case];
      const std::int16_t field = numberOf(at.Case);
      table.InitRecord(image.data());
      if (c.From.Type() == en::ftBlob) {
        ASSERT_EQ(table.OpenBlob(field, image.data()), en::ec::Success);
        ASSERT_EQ(table.WriteBlob(field, image.data(), 0, static_cast<std::int32_t>(c.Memo.size()), c.Memo.data()),
                  en::ec::Success);
        table.InsertRecord(image.data());
        ASSERT_EQ(table.CloseBlob(field, image.data()), en::ec::Success);
        continue;
      }
      const TSample& sample = c.Samples[at.Sample];
      const TValue value = sample.Id ? ValueOf(n) : sample.Value;
      table.SetField(field, image.data(), value.data());
      table.InsertRecord(image.data());
    }
    table.Close();
  }

  TLossRecorder seam(*main->ProgressDlg);
  Restructure(seam, path, [&] {
    TStructureModel& m = Model();
    ASSERT_EQ(m.FieldRowCount(), static_cast<int>(cases.size()) + 1);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const int row = static_cast<int>(c) + 2;
      ASSERT_EQ(m.FieldCell(fcName, row), nameOf(c));
      ASSERT_EQ(m.FieldCell(fcType, row), cases[c].From.Name);
      m.SetFieldCell(fcType, row, cases[c].To.Name);
      m.SetFieldCell(fcLength, row, cases[c].To.LengthText());
      if (!cases[c].Default.empty()) m.SetFieldCell(fcDefault, row, cases[c].Default);
    }
    Dlg().Changed();
    // The progress window's record number starts from nothing here.
    main->ProgressDlg->RecordLabel->SetCaption("0");
    PressSave();
  });
  EXPECT_FALSE(Dlg().Visible());

  // What each case's field holds in each record, and which records asked.
  en::TDataFile table;
  table.SetFileName(path);
  table.SetReadOnly(true);
  table.Open();
  ASSERT_EQ(table.FieldCount(), cases.size() + 1);
  std::vector<std::string> wrong;
  std::set<std::pair<std::size_t, std::size_t>> reported;
  std::set<std::int32_t> lossExpected;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
  table.SelectIndex(0);
  table.GotoBOF();
  std::int32_t n = 0;
  while (table.Next(image.data()) == en::ec::Success) {
    ++n;
    const std::int32_t id = en::TDataFile::GetUniqueID(image.data());
    ASSERT_EQ(id, n);
    const TAt at = turnOf(n);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const TConversionCase& k = cases[c];
      const std::int16_t field = numberOf(c);
      TStored expected;
      bool lost = false;
      if (c == at.Case) {
        if (k.From.Type() == en::ftBlob) {
          lost = k.To.Type() != en::ftBlob;
        } else {
          const TSample& sample = k.Samples[at.Sample];
          const TValue old = sample.Id ? ValueOf(id) : sample.Value;
          const TConverted converted = Convert(k.From, k.To, old);
          lost = converted.Lost || (k.To.Subtype() == en::fstAutoInc && Load<std::int32_t>(converted.Value) != id);
          expected = Store(k.To, converted.Value, id);
        }
      } else if (!k.Default.empty()) {
        // A null is not carried: the new field keeps its default.
        expected = Store(k.To, k.To.Type() == en::ftString ? Text(k.Default) : ValueOf(std::stoi(k.Default)), id);
      } else if (k.To.Subtype() == en::fstAutoInc) {
        expected = Store(k.To, {}, id);
      }
      if (lost) lossExpected.insert(n);
      TStored stored;
      table.GetField(field, image.data(), stored.Null, stored.Value.data());
      std::string shown = Describe(k.To, stored);
      std::string wanted = Describe(k.To, expected);
      if (c == at.Case && k.From.Type() == en::ftBlob && k.To.Type() == en::ftBlob) {
        shown = stored.Null ? "null" : "\"" + ReadBlobText(table, field, image.data()) + "\"";
        wanted = "\"" + k.Memo + "\"";
      }
      const std::size_t sample = c == at.Case ? at.Sample : SIZE_MAX;
      if (shown != wanted && reported.insert({c, sample}).second) {
        const std::string from = c == at.Case ? (k.From.Type() == en::ftBlob
                                                     ? "its memo"
                                                     : Describe(k.From, Store(k.From, k.Samples[at.Sample].Value, id)))
                                              : "null";
        wrong.push_back(nameOf(c) + " " + k.From.Text() + " -> " + k.To.Text() + " from " + from + ": " + shown +
                        ", expected " + wanted);
      }
    }
  }
  EXPECT_EQ(n, kRecords);
  table.Close();
  EXPECT_EQ(wrong, std::vector<std::string>{});

  // The question came exactly for the records whose value could not be carried: listed by case and
  // sample where the two differ.
  std::vector<std::string> questions;
  std::set<std::pair<std::size_t, std::size_t>> told;
  for (std::int32_t r = 1; r <= kRecords; ++r) {
    const bool asked = seam.asked.count(r) > 0;
    if (asked == (lossExpected.count(r) > 0)) continue;
    const TAt at = turnOf(r);
    if (!told.insert({at.Case, at.Sample}).second) continue;
    const TConversionCase& k = cases[at.Case];
    const std::string from =
        k.From.Type() == en::ftBlob ? "its memo" : Describe(k.From, Store(k.From, k.Samples[at.Sample].Value, r));
    questions.push_back(nameOf(at.Case) + " " + k.From.Text() + " -> " + k.To.Text() + " from " + from +
                        (asked ? ": asked, not expected" : ": not asked, expected"));
  }
  EXPECT_EQ(questions, std::vector<std::string>{});
  EXPECT_FALSE(lossExpected.empty());
}

}  // namespace
}  // namespace kavrin::utility::testing

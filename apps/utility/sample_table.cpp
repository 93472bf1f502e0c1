/*
 * Creates a sample customer table. Any earlier files of that name are deleted, the table is
 * created from fixed field and index descriptors, and records 1 to count are inserted on one
 * exclusive cursor. FillRecord derives every field from Mix(n, what), so a record's contents
 * depend only on its number n. Records that carry a memo are written through OpenBlob, WriteBlob,
 * InsertRecord and CloseBlob, in that order. If anything fails after the table is created, it is
 * closed without writing and its files are deleted before the exception passes on.
 */
#include "apps/utility/sample_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bcd.h"
#include "engine/cache_budget.h"
#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/file_handler.h"
#include "engine/primitives.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"

namespace kavrin::utility {
namespace {

using engine::TDataFile;
using engine::TFieldDescriptor;
using engine::TIndexDescriptor;

// Lower-case particles make the two index orders differ: "da Silva" sorts among the Ds without regard
// to case and after every capital with it.
constexpr std::array kLastNames{
    "Abbott",       "Alvarez", "Baker",   "Barros",   "Bennett",   "Brennan", "Carter",    "Castillo",
    "Chen",         "Clarke",  "Cooper",  "da Silva", "de Groot",  "Dubois",  "Duncan",    "Ellis",
    "Ferreira",     "Fischer", "Fleming", "Foster",   "Gallagher", "Garcia",  "Grant",     "Hansen",
    "Harper",       "Hughes",  "Ibrahim", "Jansen",   "Kaur",      "Keller",  "Kowalski",  "Lambert",
    "Larsen",       "MacLeod", "Marsh",   "McKenzie", "Moreau",    "Murphy",  "Nakamura",  "Nielsen",
    "Novak",        "O'Brien", "Okafor",  "Olsen",    "Patel",     "Perez",   "Quinn",     "Reyes",
    "Richter",      "Rossi",   "Santos",  "Schmidt",  "Sullivan",  "Tanaka",  "Turner",    "van Dijk",
    "van der Berg", "Vargas",  "Walsh",   "Weber",    "Whitfield", "Young",   "Zimmerman", "de la Cruz"};
constexpr std::array kFirstNames{
    "Ada",   "Alan",  "Amara",  "Ana",   "Arjun", "Astrid", "Ben",   "Bianca", "Carlos", "Chloe", "Daniel", "Diana",
    "Elena", "Emil",  "Fatima", "Felix", "Grace", "Hana",   "Hugo",  "Ines",   "Ivan",   "Jack",  "Julia",  "Kenji",
    "Lars",  "Laura", "Leo",    "Lucia", "Maya",  "Marco",  "Nadia", "Noah",   "Olga",   "Omar",  "Paula",  "Pedro",
    "Priya", "Rosa",  "Ruben",  "Sara",  "Sean",  "Sofia",  "Tom",   "Ulla",   "Victor", "Wanda", "Yusuf",  "Zoe"};
constexpr std::array kCities{"Amsterdam", "Athens",    "Auckland",  "Barcelona",  "Berlin",  "Bordeaux",  "Boston",
                             "Brussels",  "Cape Town", "Chicago",   "Copenhagen", "Dublin",  "Edinburgh", "Florence",
                             "Geneva",    "Hamburg",   "Helsinki",  "Krakow",     "Lisbon",  "Lyon",      "Madrid",
                             "Melbourne", "Montreal",  "Munich",    "Nairobi",    "Osaka",   "Oslo",      "Porto",
                             "Prague",    "Quebec",    "Reykjavik", "Rotterdam",  "Seattle", "Seville",   "Stockholm",
                             "Toronto",   "Valencia",  "Vancouver", "Vienna",     "Zurich"};
// DateText indexes this list with (h >> 8) % 12, so it must keep all twelve entries.
constexpr std::array kMonths{"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
constexpr std::array kSeasons{"spring", "summer", "autumn", "winter"};

// Births from 1 January 1940 over 65 years.
constexpr int kFirstBirthYear = 1940;
// There are 23725 days with no leap days counted. The 16 leap days from 1940 to 2000 bring the
// last possible birth date to 15 December 2004.
constexpr std::int32_t kBirthDays = 65 * 365;

// A value of record n that looks random but depends on n and what alone.
std::uint64_t Mix(std::int32_t n, std::uint32_t what) {
  // n goes in the upper bits and what in the low 8 bits, so each (n, what) pair with what below
  // 256 gives a distinct input. The largest what used here is 92.
  std::uint64_t x = (static_cast<std::uint64_t>(n) << 8 | what) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

template <typename List>
const char* Pick(const List& list, std::int32_t n, std::uint32_t what) {
  // The same n and what always pick the same entry. Using a different what for each field keeps
  // one record's fields from moving together.
  return list[Mix(n, what) % list.size()];
}

std::string DateText(std::int32_t n, std::uint32_t what) {
  // One hash serves all three parts. Bits from 0 give the day, 1 to 28, so every month is valid;
  // bits from 8 give the month; bits from 16 give a year from 2005 to 2024. For h = 0x010203:
  // 66051 % 28 = 27 gives day 28, 258 % 12 = 6 gives July, and 1 % 20 gives 2006.
  const std::uint64_t h = Mix(n, what);
  return std::to_string(1 + h % 28) + " " + kMonths[(h >> 8) % kMonths.size()] + " " +
         std::to_string(2005 + (h >> 16) % 20);
}

// Some lines of notes, CR LF between them as the memo controls keep them; about one memo in forty runs
// over several blob blocks.
std::string MemoText(std::int32_t n) {
  std::string text;
  auto line = [&text](const std::string& part) {
    // No separator goes before the first line, so the text never starts or ends with CR LF.
    if (!text.empty()) text += "\r\n";
    text += part;
  };
  // Gives 1 to 4 lines. Line i draws its kind from what = 21 + i and its details from what + 8 or
  // what + 9.
  const std::uint64_t lines = 1 + Mix(n, 20) % 4;
  for (std::uint64_t i = 0; i < lines; ++i) {
    const std::uint32_t what = 21 + static_cast<std::uint32_t>(i);
    switch (Mix(n, what) % 10) {
      case 0: line("Customer since " + std::to_string(1990 + Mix(n, what + 8) % 34) + "."); break;
      case 1: line("Prefers contact by e-mail."); break;
      case 2: line("Prefers contact by phone, mornings only."); break;
      case 3: line(std::string("Asked for the ") + Pick(kSeasons, n, what + 8) + " catalogue."); break;
      case 4: line("Account reviewed on " + DateText(n, what + 8) + "."); break;
      case 5: line(std::string("Moved here from ") + Pick(kCities, n, what + 8) + "."); break;
      case 6: line("Pays by bank transfer; invoices on paper."); break;
      case 7:
        line(std::string("Referred by ") + Pick(kFirstNames, n, what + 8) + " " + Pick(kLastNames, n, what + 9) + ".");
        break;
      case 8: line("Ordered " + std::to_string(2 + Mix(n, what + 8) % 30) + " times last year."); break;
      default: line("Call before delivering."); break;
    }
  }
  // Roughly one memo in forty gets twelve more visit lines. That makes it long enough to span
  // several blob blocks.
  if (Mix(n, 30) % 40 == 0) {
    // The text already holds at least one line at this point, so this adds a bare CR LF, which
    // shows as a blank line before the heading.
    line("");
    line("Visit notes:");
    for (int visit = 1; visit <= 12; ++visit) {
      line("- " + DateText(n, 40 + visit) + ": talked about the " + Pick(kSeasons, n, 60 + visit) +
           " orders and the delivery times to " + Pick(kCities, n, 80 + visit) + ".");
    }
  }
  return text;
}

TFieldDescriptor Field(TSampleField number, const char* name, std::uint8_t type, const char* description,
                       std::uint8_t size = 0, std::uint8_t subtype = engine::fstNone) {
  TFieldDescriptor field;
  field.FieldNumber = number;
  field.Name = name;
  field.Description = description;
  field.Type = type;
  field.Size = size;
  field.Subtype = subtype;
  return field;
}

// The list is built in TSampleField order, so entry number - 1 is that field. The lines below
// depend on this order.
std::vector<TFieldDescriptor> SampleFields() {
  std::vector<TFieldDescriptor> fields{
      Field(sfID, "ID", engine::ftInteger, "Customer number, issued by the engine", 0, engine::fstAutoInc),
      Field(sfLastName, "LastName", engine::ftString, "Family name", 20),
      Field(sfFirstName, "FirstName", engine::ftString, "Given name", 15),
      Field(sfCity, "City", engine::ftString, "City of the delivery address", 20),
      Field(sfBorn, "Born", engine::ftDate, "Date of birth, when known"),
      Field(sfCredit, "Credit", engine::ftFloat, "Credit limit", 0, engine::fstMoney),
      Field(sfBalance, "Balance", engine::ftBCD, "Open balance, negative when in credit"),
      Field(sfActive, "Active", engine::ftBoolean, "Still buying"),
      Field(sfVisits, "Visits", engine::ftSmallInt, "Visits to the shop this year"),
      Field(sfNotes, "Notes", engine::ftBlob, "Free notes", 0, engine::fstMemo),
  };
  // Required, Decimals, Default and Minimum are set here because Field takes none of them. Default
  // and Minimum are given as text.
  fields[sfLastName - 1].Required = true;
  fields[sfBalance - 1].Decimals = 2;
  fields[sfActive - 1].Default = "True";
  fields[sfVisits - 1].Minimum = "0";
  return fields;
}

TIndexDescriptor Index(const char* name, std::initializer_list<std::int16_t> keyFields, bool unique,
                       bool caseInsensitive) {
  TIndexDescriptor index;
  index.Name = name;
  std::size_t i = 0;
  // Copies the key field numbers, in order, into the leading positions of KeyFields.
  for (std::int16_t field : keyFields) index.KeyFields[i++] = field;
  index.Unique = unique;
  index.CaseInsensitive = caseInsensitive;
  return index;
}

std::vector<TIndexDescriptor> SampleIndexes() {
  // The first index is unnamed and unique on ID. Of the other two, only ByName ignores case.
  return {Index("", {sfID}, true, false), Index(SampleByName, {sfLastName, sfFirstName}, false, true),
          Index(SampleByCity, {sfCity, sfLastName, sfFirstName}, false, false)};
}

// A large fill keeps more index pages in memory while the table is open: its secondary keys come in no
// order, and each page let go too soon is read and decoded again (a million records fill in about half
// the time with 64 MiB). Tables take their cache sizes when they open, so only this one sees it.
class TFillCacheBudget {
 public:
  // The budget is records times 64 bytes, capped at 64 MiB. For example, 300 records want 19,200
  // bytes; 1,000,000 want 64,000,000; 2,000,000 are capped at 67,108,864. The budget is only ever
  // raised, never lowered.
  explicit TFillCacheBudget(std::int32_t records) : saved_(engine::TableCacheBudget()) {
    constexpr std::size_t kBytesPerRecord = 64;
    constexpr std::size_t kMost = std::size_t{64} << 20;
    const std::size_t wanted = std::min(kMost, static_cast<std::size_t>(records) * kBytesPerRecord);
    if (wanted > saved_) engine::SetTableCacheBudget(wanted);
  }
  // Restores the budget that was in place before, whether or not the constructor changed it.
  ~TFillCacheBudget() { engine::SetTableCacheBudget(saved_); }
  TFillCacheBudget(const TFillCacheBudget&) = delete;
  TFillCacheBudget& operator=(const TFillCacheBudget&) = delete;

 private:
  std::size_t saved_;
};

void Check(engine::TErrorCode code, const TDataFile& table) {
  // Turns any code other than Success into the engine's exception, naming the table's file.
  if (code != engine::ec::Success) engine::RaiseEngineError(code, table.FileName());
}

// Record n into image, its memo (empty for none) into memo.
void FillRecord(const TDataFile& table, std::int32_t n, std::uint8_t* image, std::string& memo) {
  // InitRecord runs first. Every field not set below keeps the value it gives: ID, Notes, Born for
  // one record in 25, and Active for records not marked inactive.
  table.InitRecord(image);
  table.SetField(sfLastName, image, Pick(kLastNames, n, 1));
  table.SetField(sfFirstName, image, Pick(kFirstNames, n, 2));
  table.SetField(sfCity, image, Pick(kCities, n, 3));
  if (Mix(n, 4) % 25 != 0) {
    // Computed once, on the first call, then reused for every record and every later table.
    static const std::int32_t firstDay = runtime::DateTimeToTimeStamp(runtime::EncodeDate(kFirstBirthYear, 1, 1)).Date;
    const std::int32_t day = firstDay + static_cast<std::int32_t>(Mix(n, 5) % kBirthDays);
    table.SetField(sfBorn, image, &day);
  }
  // The credit runs from 500 to 25,000 in steps of 500.
  const double credit = 500.0 * static_cast<double>(1 + Mix(n, 6) % 50);
  table.SetField(sfCredit, image, &credit);
  // Cents from -500.00 to 99,499.99.
  const auto cents = static_cast<std::int64_t>(Mix(n, 7) % 10000000) - 50000;
  // The raw Currency value counts ten-thousandths, so cents are multiplied by 100. For example,
  // cents = 12345 gives raw 1,234,500, which is 123.45 and is stored as BCD with 2 decimals.
  const std::int64_t balance = engine::CurrencyToBCD(2, runtime::Currency::FromRaw(cents * 100));
  table.SetField(sfBalance, image, &balance);
  if (Mix(n, 8) % 5 == 0) {
    const std::int16_t inactive = 0;
    table.SetField(sfActive, image, &inactive);
  }
  // The value stays within 0 to 119, which keeps it inside the field's Minimum of "0".
  const auto visits = static_cast<std::int16_t>(Mix(n, 9) % 120);
  table.SetField(sfVisits, image, &visits);
  memo.clear();
  // One record in six gets a memo. The string is cleared first because the caller reuses it from
  // one record to the next.
  if (Mix(n, 10) % 6 == 0) memo = MemoText(n);
}

// Each file of an older table goes on its own, so one whose index or blob file is missing is replaced
// too; the data file first, so a table another program holds open stays whole.
void DeleteTableFiles(const std::string& path) {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    engine::TFileHandler file;
    file.SetFileName(path + extension);
    if (file.FileFound()) file.EraseFile();
  }
}

}  // namespace

void MakeSampleTable(const std::string& folder, const std::string& name, std::int32_t records) {
  // The count is checked before any file is deleted or created.
  if (records < 0) throw std::invalid_argument("A sample table cannot have " + std::to_string(records) + " records");
  TDataFile table;
  table.SetExclusive(true);
  table.SetFileName(engine::AddBackslash(folder) + name);
  // The path without its extension, from which DeleteTableFiles builds the three file names.
  const std::string path = engine::StripExtension(table.FileName());
  DeleteTableFiles(path);
  // This call runs before the try block, so a failure here passes on without the cleanup below.
  table.CreateTable(false, "", SampleIndexes(), SampleFields(),
                    static_cast<std::uint16_t>(engine::DefaultBlobBlockSize), "Customers of a small shop");
  try {
    {
      // The inner scope restores the budget as soon as Open returns, because tables take their
      // cache sizes when they open.
      const TFillCacheBudget budget(records);
      table.Open();
    }
    // One image for every record: an exclusive cursor writes its records and pages out when its caches
    // fill and at the close, never per insert.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.RecordSize()));
    std::string memo;
    for (std::int32_t n = 1; n <= records; ++n) {
      FillRecord(table, n, image.data(), memo);
      if (memo.empty()) {
        // A record without a memo needs no blob calls.
        table.InsertRecord(image.data());
        continue;
      }
      // The blob is opened on the record image so that the following InsertRecord stores the
      // written memo with the record.
      Check(table.OpenBlob(sfNotes, image.data()), table);
      try {
        Check(table.WriteBlob(sfNotes, image.data(), 0, static_cast<std::int32_t>(memo.size()), memo.data()), table);
        table.InsertRecord(image.data());
      } catch (...) {
        table.CloseBlob(sfNotes, image.data());
        throw;
      }
      // The blob is closed only after InsertRecord has stored the record.
      Check(table.CloseBlob(sfNotes, image.data()), table);
    }
    // Writes the cached records and pages out. A failure here also takes the cleanup path.
    table.Close();
  } catch (...) {
    // A half-filled sample would pass for a whole one.
    table.CloseWithoutWriting();
    // A failure while deleting is swallowed so that the original exception is the one that reaches
    // the caller.
    try {
      DeleteTableFiles(path);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace kavrin::utility

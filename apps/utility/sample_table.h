// The sample table NORVA opens at its first start, and the large tables the tests and benchmarks browse:
// customers with names, cities, a birth date, money in a float and in a BCD field, a flag, a small
// integer and, for some of them, a memo. The records are a function of their number alone, so every
// table made with the same count holds the same records.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin::utility {

// The table the build makes beside NORVA, and its size.
inline constexpr const char* SampleTableName = "SAMPLE";
inline constexpr std::int32_t SampleTableRecords = 300;

// Field numbers of the sample table, in field order.
enum TSampleField : std::int16_t {
  sfID = 1,         // AutoInc, the primary key
  sfLastName = 2,   // string 20, required
  sfFirstName = 3,  // string 15
  sfCity = 4,       // string 20
  sfBorn = 5,       // date, null for some records
  sfCredit = 6,     // float, money
  sfBalance = 7,    // BCD, 2 decimals
  sfActive = 8,     // boolean, default True
  sfVisits = 9,     // smallint, minimum 0
  sfNotes = 10,     // memo, for some records only
};

// The secondary indexes: LastName;FirstName without regard to case, and City;LastName;FirstName with it.
inline constexpr const char* SampleByName = "ByName";
inline constexpr const char* SampleByCity = "ByCity";

// Makes the table name (".DAT", ".IDX", ".BLB"; an extension given is replaced) in folder with records
// records, deleting a table of that name first. The table is filled on an exclusive cursor that writes
// when its caches fill and at its close, never per record: a million records take about ten seconds in
// a release build. Engine failures pass on as the engine's exception (a table another program holds
// open is left as it is); a table left half made is deleted. A negative count raises
// std::invalid_argument before anything is touched.
void MakeSampleTable(const std::string& folder, const std::string& name, std::int32_t records);

}  // namespace kavrin::utility

/*
 * Copies a table's records to a delimited text file and reads such a file back into the table.
 * ExportFile opens or creates the file and hands it to ExportRecords, which writes an optional
 * label line and then one line per record; ColumnOf formats each visible field and writes blob and
 * graphic values to numbered side files. ImportFile resolves the folder that side files must come
 * from and may open a transaction, then ImportRecords reads lines, locates records by key and
 * edits or appends them, with ReadColumn filling the fields. sideCounter_ is shared across one
 * export, sideFolder_ across one import, and failures inside a run go to the error events.
 */
#include "components/ascifile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "classlib/data/blob_stream.h"
#include "classlib/data/field.h"
#include "classlib/data/other_fields.h"
#include "classlib/data/session.h"
#include "classlib/data/streams.h"
#include "dataset/table.h"
#include "runtime/conversions.h"
#include "runtime/date_time.h"

namespace kavrin::components::ascifile {

namespace {

namespace fs = std::filesystem;
using classlib::TDataSetState;
using classlib::TField;
using classlib::TFieldType;

// Lets the FILE handle be closed when ExportFile leaves early, for example when an error handler
// throws, before it closes the file itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Builds the message from errno, so it must run before any other call can change errno; e.g.
// "Cannot write file " and "out.csv" give "Cannot write file out.csv: " followed by the system's
// error text.
std::string FileMessage(const char* what, const std::string& fileName) {
  return what + fileName + ": " + std::strerror(errno);
}

void WriteText(std::FILE* file, const std::string& text, const std::string& fileName) {
  // An empty text is not written at all; a short write counts as a failure and throws with the
  // current errno.
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    throw EInOutError(FileMessage("Cannot write file ", fileName), errno);
  }
}

// A record stays on one line: CR LF pairs and lone CRs and LFs all go.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Zero-pads to eight digits, so 1 gives "00000001"; a count above 99999999 simply grows longer,
// and the 16-byte buffer holds any 32-bit value.
std::string EightDigits(std::int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08d", static_cast<int>(n));
  return text;
}

// Integer percentage clamped to 0..100, e.g. 3 of 8 gives 300 / 8 = 37; a zero or negative whole
// gives 100 when there is any part and 0 otherwise.
std::uint16_t Percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return part > 0 ? 100 : 0;
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(part * 100 / whole, 0, 100));
}

// Byte offsets are 64-bit, but the progress event takes 32-bit values, so anything past INT32_MAX
// is reported as INT32_MAX.
std::int32_t ClampToLongint(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string Part(const std::string& text, std::size_t position, std::size_t count) {
  // Returns empty instead of letting substr throw when the position is past the end; e.g. a
  // three-character value gives empty parts at positions 4 and 6.
  return position < text.size() ? text.substr(position, count) : std::string();
}

bool Pending(const dataset::TTable& table) {
  return table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert ||
         table.State() == TDataSetState::dsSetKey;
}

// Null when the field is not a blob field; callers then skip copying the data.
classlib::TBlobField* BlobOf(TField& field) { return dynamic_cast<classlib::TBlobField*>(&field); }

}  // namespace

TAsciiFile::TAsciiFile(classlib::TComponent* owner) : TComponent(owner) { UpdateDelimiter(); }

// The delimiter follows the file type at once, and each run recomputes it again before it starts.
void TAsciiFile::SetFileType(TFileType type) {
  fileType_ = type;
  UpdateDelimiter();
}

void TAsciiFile::UpdateDelimiter() { delimiter_ = fileType_ == TFileType::ftTab ? '\t' : ','; }

// --- export ------------------------------------------------------------------------------------------

void TAsciiFile::ExportFile() {
  if (!table_) classlib::DatabaseError("No table to export");
  table_->CheckActive();
  UpdateDelimiter();
  struct stat info {};
  // Appends only when etAppend is chosen and the file already exists; otherwise the file is
  // created or truncated. "b" keeps the CR LF line ends byte for byte, and "e" asks glibc for
  // close-on-exec.
  const bool append = exportType_ == TExportType::etAppend && ::stat(fileName_.c_str(), &info) == 0;
  FilePtr file(std::fopen(fileName_.c_str(), append ? "abe" : "wbe"));
  if (!file) {
    throw EInOutError(FileMessage(append ? "Cannot open file " : "Cannot create file ", fileName_), errno);
  }
  // A failure while writing records goes only to OnExportError; with no handler it is dropped, and
  // the file is still closed.
  try {
    ExportRecords(file.get());
  } catch (const std::exception& error) {
    if (OnExportError) OnExportError(*this, error);
  }
  // The pointer is released before fclose so the deleter cannot close it a second time; a failed
  // final flush surfaces here as a write error.
  if (std::fclose(file.release()) != 0) throw EInOutError(FileMessage("Cannot write file ", fileName_), errno);
}

void TAsciiFile::ExportRecords(std::FILE* file) {
  // Side files are numbered from 1 again in every export.
  sideCounter_ = 0;
  // The side folder is the file name up to and including its last '/', so "out/data.csv" gives
  // "out/"; a name without a slash gives an empty folder, and the side files go to the working
  // directory.
  const std::size_t slash = fileName_.rfind('/');
  const std::string sideFolder = slash == std::string::npos ? std::string() : fileName_.substr(0, slash + 1);
  const std::string lineEnd = "\r\n";
  if (headers_) {
    std::string line;
    bool first = true;
    for (int i = 0; i < table_->FieldCount(); ++i) {
      TField* field = table_->Fields(i);
      if (!field->Visible()) continue;
      if (!first) line.push_back(delimiter_);
      first = false;
      line += Quoted(field->DisplayLabel());
    }
    WriteText(file, line + lineEnd, fileName_);
  }
  table_->First();
  // The total is read once before the loop and only feeds the progress percentage.
  const std::int32_t total = table_->RecordCount();
  std::int32_t count = 0;
  bool abortProcess = false;
  while (!table_->Eof()) {
    std::string line;
    bool first = true;
    for (int i = 0; i < table_->FieldCount(); ++i) {
      TField* field = table_->Fields(i);
      if (!field->Visible()) continue;
      if (!first) line.push_back(delimiter_);
      first = false;
      line += ColumnOf(*field, sideFolder);
    }
    WriteText(file, line + lineEnd, fileName_);
    table_->Next();
    ++count;
    if (OnExportProgress) {
      // Progress is reported after each record has been written; a handler that sets abortProcess
      // stops the export, and the lines already written stay in the file.
      OnExportProgress(*this, Percent(count, total), count, total, abortProcess);
      if (abortProcess) break;
    }
  }
}

std::string TAsciiFile::ColumnOf(TField& field, const std::string& sideFolder) {
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: return Quoted(field.AsString());
    case TFieldType::ftBoolean:
      // A null value stays empty, so that reading the file back keeps it null.
      if (foxproFormat_ && !field.IsNull()) return field.AsBoolean() ? "T" : "F";
      return field.AsString();
    case TFieldType::ftDate: {
      if (!foxproFormat_) return field.AsString();
      if (field.IsNull()) return {};
      int year = 0, month = 0, day = 0;
      runtime::DecodeDate(field.AsDateTime(), year, month, day);
      // A date that decodes with a zero part is written as an empty column. Otherwise the value is
      // four digits of year followed by two digits each of month and day.
      if (year == 0 || month == 0 || day == 0) return {};
      char text[16];
      std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
      return text;
    }
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftAutoInc: return field.AsString();
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: return "\"Invalid Field\"";
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: {
      // Each blob or graphic column takes the next number, even when the record's value is empty.
      // A field that is not a TBlobField still gets an empty side file.
      ++sideCounter_;
      const std::string name =
          sideFolder + EightDigits(sideCounter_) + (field.DataType() == TFieldType::ftGraphic ? ".BMP" : ".GBD");
      classlib::TFileStream side(name, classlib::fmCreate);
      if (classlib::TBlobField* blob = BlobOf(field)) {
        classlib::TBlobStream stored(*blob, classlib::bmRead);
        side.CopyFrom(stored, 0);
      }
      // The column holds the side file's name with its folder prefix, in quotes.
      return "\"" + name + "\"";
    }
    // Other types give an empty column, but the delimiter before it still keeps the later columns
    // in place.
    default: return {};
  }
}

// --- import ------------------------------------------------------------------------------------------

void TAsciiFile::ImportFile() {
  if (!table_) classlib::DatabaseError("No table to import into");
  table_->CheckActive();
  UpdateDelimiter();
  std::error_code error;
  const fs::file_status status = fs::status(fileName_, error);
  // A missing file returns without touching the table, and a failed status check is treated the
  // same way.
  if (!fs::exists(status)) return;
  if (!fs::is_regular_file(status)) throw EInOutError("Cannot open file " + fileName_ + ": not a file", EISDIR);
  const std::uintmax_t size = fs::file_size(fileName_, error);
  // An unknown size becomes 0, which turns off progress reporting in ImportRecords.
  const std::int64_t totalSize = error ? 0 : static_cast<std::int64_t>(size);
  std::unique_ptr<classlib::TFileStream> stream;
  try {
    stream = std::make_unique<classlib::TFileStream>(fileName_, classlib::fmOpenRead);
  } catch (const classlib::EStreamError&) {
    // An open failure is turned into the same EInOutError that export uses, carrying errno.
    throw EInOutError(FileMessage("Cannot open file ", fileName_), errno);
  }
  const fs::path folder = fs::absolute(fs::path(fileName_), error).parent_path();
  const fs::path resolved = fs::canonical(folder, error);
  // When the folder cannot be resolved, sideFolder_ stays empty, and SideFileAllowed then refuses
  // every side file in this import.
  sideFolder_ = error ? std::string() : resolved.string();
  TAsciiLineReader reader(*stream);
  classlib::TDatabase* database = table_->Database();
  // Only a replace import opens a transaction, and only when there is a database with no
  // transaction already open.
  const bool ownTransaction = importType_ == TImportType::itReplace && database && !database->InTransaction();
  bool started = false;
  try {
    if (ownTransaction) {
      database->StartTransaction();
      started = true;
    }
    ImportRecords(reader, totalSize);
    if (started) {
      database->Commit();
      // Cleared after a successful commit. If Commit itself throws, started is still true and the
      // catch rolls back.
      started = false;
    }
  } catch (const std::exception& failure) {
    // Cleanup runs in order: the pending edit is cancelled first, then the own transaction is
    // rolled back. A cleanup failure is held back so OnImportError still sees the original
    // failure. When cleanup succeeds, the original failure goes no further than the event.
    std::exception_ptr cleanupFailure;
    try {
      CancelPendingEdit();
      if (started) RollbackOwnTransaction();
    } catch (...) {
      cleanupFailure = std::current_exception();
    }
    if (OnImportError) OnImportError(*this, failure);
    // A table that could not be put back must not pass for one that was.
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
  }
}

void TAsciiFile::CancelPendingEdit() {
  if (Pending(*table_)) table_->Cancel();
}

void TAsciiFile::RollbackOwnTransaction() {
  table_->Database()->Rollback();
  // After the rollback the cursor is moved back to the first record.
  table_->First();
}

void TAsciiFile::EmptyTable(bool& abortProcess) {
  const std::int32_t start = table_->RecordCount();
  std::int32_t deleted = 0;
  // Deletes the first record until none are left, reporting deleted against the starting count.
  // The flag is shared with ImportRecords, which checks it after each line.
  while (table_->RecordCount() != 0) {
    table_->First();
    table_->Delete();
    ++deleted;
    if (OnImportProgress) OnImportProgress(*this, Percent(deleted, start), deleted, start, abortProcess);
  }
}

void TAsciiFile::ImportRecords(TAsciiLineReader& reader, std::int64_t totalSize) {
  bool abortProcess = false;
  if (importType_ == TImportType::itReplace) EmptyTable(abortProcess);
  table_->First();
  TAsciiColumnReader columns;
  std::string line;
  bool firstLine = true;
  while (reader.ReadLine(line)) {
    // Only the very first line is skipped as a header, and only when Headers is on.
    if (firstLine && headers_) {
      firstLine = false;
      continue;
    }
    firstLine = false;
    columns.Reset(line, delimiter_);
    // A replace import never looks records up. itAppendUpdate appends lines whose key is not
    // found, while itUpdate skips them.
    const bool found = importType_ != TImportType::itReplace && LocateRecord(columns);
    if (found || importType_ != TImportType::itUpdate) {
      if (found) {
        table_->Edit();
      } else {
        table_->Append();
      }
      // LocateRecord has already used up the columns, so reading starts again from the first one.
      columns.Rewind();
      // Every field is passed, but ReadColumn skips the invisible ones, so the columns line up
      // with the visible fields as export wrote them.
      for (int i = 0; i < table_->FieldCount(); ++i) ReadColumn(columns, *table_->Fields(i));
      table_->Post();
    }
    if (totalSize != 0 && OnImportProgress) {
      // Progress counts bytes read from the stream rather than lines.
      const std::int64_t current = reader.Position();
      OnImportProgress(*this, Percent(current, totalSize), ClampToLongint(current), ClampToLongint(totalSize),
                       abortProcess);
    }
    if (abortProcess) break;
  }
}

bool TAsciiFile::LocateRecord(TAsciiColumnReader& columns) {
  // A table without key fields never finds a match, so every line is appended, or skipped under
  // itUpdate.
  if (table_->KeyFieldCount() == 0) return false;
  // In SetKey state, values written into the index fields form the search key. The other visible
  // columns are consumed unread to keep the key columns aligned.
  table_->SetKey();
  for (int i = 0; i < table_->FieldCount(); ++i) {
    TField* field = table_->Fields(i);
    if (!field->Visible()) continue;
    if (field->IsIndexField()) {
      ReadKeyColumn(columns, *field);
    } else {
      columns.NextColumn();
    }
  }
  return table_->GotoKey();
}

void TAsciiFile::ReadKeyColumn(TAsciiColumnReader& columns, TField& field) {
  if (field.DataType() != TFieldType::ftAutoInc) {
    ReadColumn(columns, field);
    return;
  }
  // The engine gives an AutoInc its value, so the column is never stored; it still names the record
  // to find.
  const std::string value = columns.NextColumn();
  // An empty AutoInc column leaves that key part unset.
  if (!value.empty()) field.SetAsInteger(runtime::StrToInt(value));
}

bool TAsciiFile::SideFileAllowed(const std::string& name) const {
  if (sideFolder_.empty()) return false;
  std::error_code error;
  // canonical resolves "..", symlinks and relative names, and relative names resolve against the
  // working directory, not the text file's folder. The target must be an existing regular file
  // lying directly in sideFolder_.
  const fs::path target = fs::canonical(fs::path(name), error);
  if (error || !fs::is_regular_file(target, error) || error) return false;
  return target.parent_path() == fs::path(sideFolder_);
}

void TAsciiFile::ReadColumn(TAsciiColumnReader& columns, TField& field) {
  if (!field.Visible()) return;
  const std::string value = columns.NextColumn();
  // An empty column leaves the field alone: an appended record keeps its initial value and an
  // edited one keeps its stored value.
  if (value.empty()) return;
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftMemo: field.SetAsString(value); break;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
      if (foxproFormat_) {
        field.SetAsInteger(runtime::StrToInt(value));
      } else {
        field.SetAsString(value);
      }
      break;
    case TFieldType::ftBoolean:
      if (foxproFormat_) {
        // Only "T" or "Y" becomes true; every other non-empty value becomes false.
        field.SetAsBoolean(value == "T" || value == "Y");
      } else {
        field.SetAsString(value);
      }
      break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
      if (foxproFormat_) {
        field.SetAsFloat(runtime::StrToFloat(value));
      } else {
        field.SetAsString(value);
      }
      break;
    case TFieldType::ftDate:
      if (foxproFormat_) {
        // The value is split as four characters of year and two each of month and day; a short
        // value leaves the missing parts empty.
        const int year = runtime::StrToInt(Part(value, 0, 4));
        const int month = runtime::StrToInt(Part(value, 4, 2));
        const int day = runtime::StrToInt(Part(value, 6, 2));
        field.SetAsDateTime(runtime::EncodeDate(year, month, day));
      } else {
        field.SetAsString(value);
      }
      break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: {
      classlib::TBlobField* blob = BlobOf(field);
      // A name that is refused, or a field that is not a blob field, leaves the stored blob
      // unchanged.
      if (!blob || !SideFileAllowed(value)) break;
      classlib::TFileStream side(value, classlib::fmOpenRead);
      classlib::TBlobStream stored(*blob, classlib::bmWrite);
      stored.CopyFrom(side, 0);
      break;
    }
    default: break;  // bytes, AutoInc and the other types keep their value
  }
}

}  // namespace kavrin::components::ascifile

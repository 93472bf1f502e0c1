/*
 * Writes a Pascal unit whose CreateTables procedure recreates the chosen data files. For each file
 * it opens the table, reads its field and index descriptors, and emits FieldDefs and IndexDefs and
 * a CreateTable call, then RestructureFieldDefs with defaults, limits and descriptions, the
 * IndexDefs again, and a RestructureTable call carrying encryption, password, description and blob
 * block size. CreateTablesUnitText builds the whole text in memory first. GenerateCreateTablesUnit
 * then writes it to a new temporary file beside the target and renames it over the target, so a
 * failed write leaves the target as it was.
 */
#include "apps/utility/reverse_engineer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "apps/utility/utility_routines.h"
#include "classlib/data/exceptions.h"
#include "runtime/code_pages.h"

namespace kavrin::utility {

namespace fs = std::filesystem;

namespace {

// Every line ends in CR LF, whatever platform the unit is written on.
constexpr const char* kLineEnd = "\r\n";

// The unit's lines, each with its leading tabs.
class TUnitText {
 public:
  void Line(int tabs, std::string_view text) {
    text_.append(static_cast<std::size_t>(tabs), '\t');
    text_.append(text);
    text_.append(kLineEnd);
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

std::string Quoted(std::string_view text) { return "'" + PascalText(text) + "'"; }

const char* BooleanText(bool value) { return value ? "True" : "False"; }

// Every descriptor text written into the unit passes through this conversion before it is escaped
// and quoted.
std::string StoredText(std::string_view stored) { return runtime::DescriptorTextToUtf8(stored); }

void AddHead(TUnitText& unit, std::string_view unitName) {
  unit.Line(0, "unit " + std::string(unitName) + ";");
  unit.Line(0, "");
  unit.Line(0, "interface");
  unit.Line(0, "");
  unit.Line(1, "procedure CreateTables;");
  unit.Line(0, "");
  unit.Line(0, "implementation");
  unit.Line(0, "");
  // The uses clause follows the compiler defines: the branch where both WIN32 and VER100 are
  // defined lists KAVRINTb without DBTables, and the other branches list DBTables and KavrinTB.
  unit.Line(0, "{$IFDEF WIN32}");
  unit.Line(0, "{$IFDEF VER100}");
  unit.Line(0, "uses Forms, DB, KAVRINTb, SysUtils;");
  unit.Line(0, "{$ENDIF}");
  unit.Line(0, "{$IFDEF VER90}");
  unit.Line(0, "uses Forms, DB, DBTables, KavrinTB, SysUtils;");
  unit.Line(0, "{$ENDIF}");
  unit.Line(0, "{$ELSE}");
  unit.Line(0, "uses Forms, DB, DBTables, KavrinTB, SysUtils;");
  unit.Line(0, "{$ENDIF}");
  unit.Line(0, "");
  unit.Line(0, "procedure CreateTables;");
  unit.Line(0, "var");
  unit.Line(1, "TableToCreate: TKAVRINTable;");
  unit.Line(0, "begin");
  // One table object serves every file in the unit; the finally block AddTail writes frees it.
  unit.Line(1, "TableToCreate:=TKAVRINTable.Create(Application);");
  unit.Line(1, "try");
}

void AddTail(TUnitText& unit) {
  unit.Line(1, "finally");
  unit.Line(2, "TableToCreate.Free;");
  unit.Line(1, "end;");
  unit.Line(0, "end;");
  unit.Line(0, "");
  unit.Line(0, "end.");
}

std::string SizeText(const engine::TFieldDescriptor& field) {
  // For ftBCD the Decimals value is written in the size's place: a BCD field with Decimals 2 gives
  // 2 whatever its Size.
  return std::to_string(field.Type == engine::ftBCD ? field.Decimals : field.Size);
}

std::vector<std::string> IndexLines(const engine::TDataFile& table) {
  std::vector<std::string> lines;
  // The primary index, then secondary indexes 1..n.
  for (int i = 0; i <= table.IndexCount(); ++i) {
    const engine::TIndexDescriptor index = table.GetIndexDef(static_cast<std::uint8_t>(i));
    // The primary index is written with an empty name, whatever its descriptor holds.
    lines.push_back("Add(" + Quoted(i == 0 ? std::string() : StoredText(index.Name)) + "," +
                    Quoted(IndexFieldNamesText(table, index.KeyFields)) + "," + IndexOptionsText(i, index) + ");");
  }
  return lines;
}

void AddIndexDefs(TUnitText& unit, const std::vector<std::string>& indexLines) {
  unit.Line(3, "with IndexDefs do");
  unit.Line(4, "begin");
  unit.Line(4, "Clear;");
  for (const std::string& line : indexLines) unit.Line(4, line);
  unit.Line(4, "end;");
}

void AddTable(TUnitText& unit, engine::TDataFile& table, std::string_view folder, std::string_view fileName) {
  std::vector<engine::TFieldDescriptor> fields(table.FieldCount());
  // FieldDefByIndex counts from 1, so descriptor i + 1 lands in fields[i].
  for (std::uint16_t i = 0; i < table.FieldCount(); ++i) table.FieldDefByIndex(i + 1, fields[i]);
  // Every type is checked before a line of this table is written.
  std::vector<std::string> typeNames;
  for (const engine::TFieldDescriptor& field : fields) typeNames.push_back(UnitFieldTypeName(field));
  // Built once, then written twice: after FieldDefs and again after RestructureFieldDefs.
  const std::vector<std::string> indexLines = IndexLines(table);

  unit.Line(2, "with TableToCreate do");
  unit.Line(3, "begin");
  // The creation folder and the file's base name, not the path it was read from, so the unit
  // creates the tables where the request says.
  unit.Line(3, "DatabaseName:=" + Quoted(folder) + ";");
  unit.Line(3, "TableName:=" + Quoted(fileName) + ";");
  unit.Line(3, "Exclusive:=True;");
  unit.Line(3, "with FieldDefs do");
  unit.Line(4, "begin");
  unit.Line(4, "Clear;");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const engine::TFieldDescriptor& field = fields[i];
    unit.Line(4, "Add(" + Quoted(StoredText(field.Name)) + "," + typeNames[i] + "," + SizeText(field) + "," +
                     BooleanText(field.Required) + ");");
  }
  unit.Line(4, "end;");
  AddIndexDefs(unit, indexLines);
  unit.Line(3, "CreateTable;");
  unit.Line(3, "with RestructureFieldDefs do");
  unit.Line(4, "begin");
  unit.Line(4, "Clear;");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const engine::TFieldDescriptor& field = fields[i];
    unit.Line(4, "Add(" + Quoted(StoredText(field.Name)) + "," + typeNames[i] + "," + SizeText(field) + "," +
                     BooleanText(field.Required) + "," + Quoted(StoredText(field.Default)) + "," +
                     Quoted(StoredText(field.Minimum)) + "," + Quoted(StoredText(field.Maximum)) + "," +
                     Quoted(StoredText(field.Description)) + "," +
                     std::to_string(static_cast<std::uint16_t>(field.FieldNumber)) + ");");
  }
  unit.Line(4, "end;");
  AddIndexDefs(unit, indexLines);
  // Arguments in order: encrypted, password, table description, blob block size.
  unit.Line(3, "RestructureTable(" + std::string(BooleanText(table.Encrypted())) + "," +
                   Quoted(StoredText(table.GetPassword())) + "," + Quoted(StoredText(table.GetDescription())) + "," +
                   std::to_string(table.BlobBlockSize()) + ");");
  unit.Line(3, "end;");
}

std::string BaseName(std::string_view path) {
  // Both slash kinds count as separators, so Windows and POSIX paths alike give their last
  // component.
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The message reads: the text, the path, ": ", and the system's error text for the code, which is
// also kept in the exception.
[[noreturn]] void RaiseFileError(const std::string& text, const fs::path& file, int error) {
  throw classlib::EInOutError(text + file.string() + ": " + std::strerror(error), error);
}

}  // namespace

// E.g. "C:\Units\MyTables.Unit.pas" gives "mytables": the folder is dropped, the name is cut at
// its first dot, and only ASCII A-Z are lowered.
std::string UnitNameOf(std::string_view outputFileName) {
  std::string name = BaseName(outputFileName);
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// Only tabs and spaces are trimmed at the front, while tabs, spaces, CR, LF and FF are trimmed at
// the end; one trailing slash goes unless it is all that is left. E.g. "  /data/ " gives "/data",
// "/" stays "/", and a blank folder gives "".
std::string CreationFolderText(std::string_view folder) {
  const std::size_t first = folder.find_first_not_of("\t ");
  if (first == std::string_view::npos) return {};
  std::string_view text = folder.substr(first);
  const std::size_t last = text.find_last_not_of("\t\n\f\r ");
  text = text.substr(0, last + 1);
  if (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return std::string(text);
}

// Quotes are doubled, and bytes below 32 and 127 close the literal and reopen it around a
// character code: "a", tab, "b" becomes a'#9'b, and Quoted gives 'a'#9'b'. Bytes from 128 up are
// copied as they are.
std::string PascalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      out += "''";
    } else if (byte < 32 || byte == 127) {
      out += "'#" + std::to_string(byte) + "'";
    } else {
      out += c;
    }
  }
  return out;
}

std::string IndexFieldNamesText(const engine::TDataFile& dataFile,
                                const std::array<std::int16_t, engine::MaxKeyFields>& keyFields) {
  std::string names;
  for (const std::int16_t number : keyFields) {
    // Key field numbers are read up to the first zero, and the names are joined with ';'.
    if (number == 0) break;
    const engine::TFieldDescriptor* field = dataFile.FindField(number);
    if (!names.empty()) names += ";";
    if (field) names += StoredText(field->Name);
  }
  return names;
}

// E.g. a descending primary index gives [ixPrimary,ixDescending], and a secondary index with no
// flags gives []; add puts a comma before every option but the first.
std::string IndexOptionsText(int indexNumber, const engine::TIndexDescriptor& index) {
  std::string text = "[";
  auto add = [&text](const char* option) {
    if (text.size() > 1) text += ",";
    text += option;
  };
  if (indexNumber == 0) add("ixPrimary");
  if (index.Descending) add("ixDescending");
  if (index.CaseInsensitive) add("ixCaseInsensitive");
  if (index.Unique) add("ixUnique");
  return text + "]";
}

std::string UnitFieldTypeName(const engine::TFieldDescriptor& field) {
  // The dataset layer has no type for a binary blob of its own: ftBlob makes one, and ftParadoxOle
  // makes the plain blob.
  if (field.Type == engine::ftBlob && field.Subtype == engine::fstBinary) return "ftBlob";
  if (field.Type == engine::ftBlob && field.Subtype == engine::fstNone) return "ftParadoxOle";
  if (field.Type == engine::ftVarBytes) return "ftVarBytes";
  const std::string name = FieldTypeSourceName(field.Type, field.Subtype);
  // Any other type the unit cannot name raises EDatabaseError naming the field, before anything of
  // its table is written.
  if (name == "ftUnknown" || name == "ftBinary") {
    throw engine::EDatabaseError("The field " + StoredText(field.Name) +
                                 " has a type that the generated unit cannot create");
  }
  return name;
}

std::string CreateTablesUnitText(const TReverseEngineerRequest& request) {
  TUnitText unit;
  AddHead(unit, UnitNameOf(request.OutputFileName));
  const std::string folder = CreationFolderText(request.CreationFolder);
  for (const std::string& file : request.Files) {
    // A fresh engine object for each file, opened shared, read-only as the request asks, with the
    // request's password handler.
    auto table = std::make_unique<engine::TDataFile>();
    table->SetFileName(file);
    table->SetExclusive(false);
    table->SetReadOnly(request.ReadOnly);
    table->SetPasswordHandler(request.PasswordHandler);
    table->Open();
    // Closed on failure too: the engine object must let go of its files before the error is shown.
    struct TCloseTable {
      engine::TDataFile& table;
      ~TCloseTable() { table.CloseWithoutWriting(); }
    } close{*table};
    AddTable(unit, *table, folder, BaseName(file));
  }
  AddTail(unit);
  return unit.Text();
}

void GenerateCreateTablesUnit(const TReverseEngineerRequest& request) {
  const std::string text = CreateTablesUnitText(request);
  const fs::path target(request.OutputFileName);
  // The temporary goes in the target's own folder, so the rename stays on one file system; a bare
  // file name uses ".".
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  // A hidden name with a random number, so it does not clash with the target or with another run.
  const fs::path temporary = folder / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp");
  // The "x" mode makes fopen fail when the name already exists instead of overwriting that file.
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (!file) RaiseFileError("Cannot create file ", target, errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is taken right after each call, before the next one can change it.
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno;
  std::error_code ignored;
  if (!written || !closed) {
    fs::remove(temporary, ignored);
    // Reports the write's error if the write failed, otherwise the close's.
    RaiseFileError("Cannot write file ", target, written ? closeError : writeError);
  }
  std::error_code renamed;
  // The target is replaced only once the full text is on disk; if the rename fails, the temporary
  // is removed.
  fs::rename(temporary, target, renamed);
  if (renamed) {
    fs::remove(temporary, ignored);
    RaiseFileError("Cannot write file ", target, renamed.value());
  }
}

std::string ReverseEngineeredMessage(const std::vector<std::string>& files) {
  // One file is named in the message; any other count gets the general sentence.
  if (files.size() == 1) return "The data file " + files.front() + " was successfully reverse-engineered";
  return "The selected data files were successfully reverse-engineered";
}

}  // namespace kavrin::utility

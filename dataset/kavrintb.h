// TKAVRINTable: the table component the programs put on their forms, with the engine's own cursor
// settings (in memory, transaction log in memory, lock retries and wait) and record information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/data/field_type.h"
#include "dataset/table.h"
#include "engine/data_file.h"

namespace kavrin::dataset {

class TKAVRINTable;

// The field list of RestructureTable. Each item is the engine's field descriptor, its texts already in
// their stored form (Windows-1252), with the field number it is given.
class TRestructureFieldDefs {
 public:
  explicit TRestructureFieldDefs(TKAVRINTable* table) : table_(table) {}
  TKAVRINTable* Table() const { return table_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const engine::TFieldDescriptor& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  const engine::TFieldDescriptor& operator[](int index) const { return Items(index); }
  void Clear() { items_.clear(); }
  // Texts are UTF-8; size is the length of string and byte fields and the decimals of BCD fields.
  // Refused with EDatabaseError, leaving the list as it was: a missing or repeated name, a type
  // without engine type, a size the type does not take, a field number outside 1..32767 or repeated;
  // with EConvertError a text Windows-1252 cannot hold.
  const engine::TFieldDescriptor& Add(const std::string& name, classlib::TFieldType dataType, std::int32_t size,
                                      bool required, const std::string& defaultValue, const std::string& minimum,
                                      const std::string& maximum, const std::string& description,
                                      std::int32_t fieldNumber);
  // The field's place in the list, found by name as the engine compares names; -1 when absent.
  int IndexOf(const std::string& name) const;

 private:
  TKAVRINTable* table_;
  std::vector<std::unique_ptr<engine::TFieldDescriptor>> items_;
};

class TKAVRINTable : public TTable {
 public:
  explicit TKAVRINTable(classlib::TComponent* owner = nullptr);
  ~TKAVRINTable() override;

  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool inMemory);
  bool TransactionsInMemory() const { return transactionsInMemory_; }
  void SetTransactionsInMemory(bool inMemory);
  std::uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t count);
  std::uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t milliseconds);

  // 0 while closed, -1 while inserting, else the cursor's record number of the active row.
  std::int32_t GetRecordNumber();
  void SetRecordNumber(std::int32_t number);
  bool TableLocked();
  bool RecordLocked();
  bool Encrypted();
  std::string Description();
  TRestructureFieldDefs& RestructureFieldDefs() { return *restructureFieldDefs_; }
  // Gives the closed table the definition of RestructureFieldDefs and IndexDefs (the first the primary
  // index; key fields named by the restructure's fields, which keep their numbers so that records
  // follow them), through the engine's restructure on an exclusive cursor with this table's events.
  // Texts are UTF-8. After a restructure that copies the records the engine numbers the fields by
  // their places again.
  void RestructureTable(bool encrypted, const std::string& password, const std::string& description,
                        std::uint16_t blobBlockSize);

  // RestructureTable hands OnRestructureProgress and OnDataLost to its cursor; otherwise they are only
  // stored: the utility sets the cursor's own events directly.
  engine::TProgressEvent OnRepairProgress, OnIndexProgress, OnRestructureProgress;
  engine::TDataLostEvent OnDataLost;

 protected:
  // The table's own settings apply to this exact class only; a class derived from it opens as a plain
  // table does.
  void ConfigureCursor(engine::TDataFile& cursor) const override;

 private:
  void CheckTableActive() const;
  std::vector<engine::TIndexDescriptor> RestructureIndexes();

  bool inMemory_ = false;
  bool transactionsInMemory_ = false;
  std::uint8_t lockRetryCount_ = 0;
  std::uint16_t lockWaitTime_ = 0;
  std::unique_ptr<TRestructureFieldDefs> restructureFieldDefs_;
};

}  // namespace kavrin::dataset

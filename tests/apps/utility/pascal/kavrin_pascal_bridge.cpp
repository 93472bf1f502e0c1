// The C interface the Pascal test units call: one dataset-layer table per handle, every failure kept as
// the last error's text and answered with a non-zero result, so nothing unwinds through Pascal frames.
#include <exception>
#include <memory>
#include <string>

#include "classlib/data/field_type.h"
#include "dataset/kavrintb.h"

// The program's constructor table, as the linker marks it.
extern "C" {
extern void (*__init_array_start[])(int, char**, char**) __attribute__((weak));
extern void (*__init_array_end[])(int, char**, char**) __attribute__((weak));
}

namespace {

thread_local std::string lastError;

// Set by this file's own static constructor; still false when the program's start-up skipped them.
bool constructorsRan = false;
const struct TConstructorMark {
  TConstructorMark() { constructorsRan = true; }
} constructorMark;

template <typename Action>
int Guard(Action&& action) noexcept {
  try {
    action();
    return 0;
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unknown failure";
  }
  return 1;
}

kavrin::dataset::TKAVRINTable& Table(void* handle) { return *static_cast<kavrin::dataset::TKAVRINTable*>(handle); }

kavrin::classlib::TFieldType FieldType(int ordinal) {
  if (ordinal < 0 || ordinal > static_cast<int>(kavrin::classlib::TFieldType::ftTypedBinary)) {
    throw std::runtime_error("Field type " + std::to_string(ordinal) + " is out of range");
  }
  return static_cast<kavrin::classlib::TFieldType>(ordinal);
}

}  // namespace

extern "C" {

// Free Pascal's start-up code does not run the static constructors of the C++ code linked into its
// program; the Pascal unit calls this first, and it runs them once.
void kavrin_bridge_start() {
  if (constructorsRan || !__init_array_start) return;
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
    (*constructor)(0, nullptr, nullptr);
  }
}

void* kavrin_table_create() {
  void* handle = nullptr;
  Guard([&] { handle = new kavrin::dataset::TKAVRINTable(nullptr); });
  return handle;
}

void kavrin_table_free(void* table) {
  Guard([&] { delete static_cast<kavrin::dataset::TKAVRINTable*>(table); });
}

int kavrin_table_set_database_name(void* table, const char* name) {
  return Guard([&] { Table(table).SetDatabaseName(name); });
}

int kavrin_table_set_table_name(void* table, const char* name) {
  return Guard([&] { Table(table).SetTableName(name); });
}

int kavrin_table_set_exclusive(void* table, int exclusive) {
  return Guard([&] { Table(table).SetExclusive(exclusive != 0); });
}

int kavrin_field_defs_clear(void* table) {
  return Guard([&] { Table(table).FieldDefs().Clear(); });
}

int kavrin_field_defs_add(void* table, const char* name, int type, int size, int required) {
  return Guard([&] { Table(table).FieldDefs().Add(name, FieldType(type), size, required != 0); });
}

int kavrin_index_defs_clear(void* table) {
  return Guard([&] { Table(table).IndexDefs().Clear(); });
}

int kavrin_index_defs_add(void* table, const char* name, const char* fields, int options) {
  return Guard(
      [&] { Table(table).IndexDefs().Add(name, fields, static_cast<kavrin::classlib::TIndexOptions>(options)); });
}

int kavrin_table_create_table(void* table) {
  return Guard([&] { Table(table).CreateTable(); });
}

int kavrin_restructure_field_defs_clear(void* table) {
  return Guard([&] { Table(table).RestructureFieldDefs().Clear(); });
}

int kavrin_restructure_field_defs_add(void* table, const char* name, int type, int size, int required,
                                      const char* defaultValue, const char* minimum, const char* maximum,
                                      const char* description, int fieldNumber) {
  return Guard([&] {
    Table(table).RestructureFieldDefs().Add(name, FieldType(type), size, required != 0, defaultValue, minimum, maximum,
                                            description, fieldNumber);
  });
}

int kavrin_table_restructure(void* table, int encrypted, const char* password, const char* description, int blockSize) {
  return Guard([&] { Table(table).RestructureTable(encrypted != 0, password, description, blockSize); });
}

const char* kavrin_last_error() { return lastError.c_str(); }

}  // extern "C"

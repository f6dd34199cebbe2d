// The checked way from a record to the class a loader takes it as. The class
// table (RecordClassTable.cpp) picks a record's class by its identifier and
// the section loaders pick the class they read by the same identifier: should
// the two ever disagree, the record fails here with the record layer's
// exception instead of being read as a class it is not.
#pragma once
#include "xls/records/BaseRecord.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

namespace nuv2xls {

// "Record with ID 0x%x (NAME) is not of the class its loader reads"
[[noreturn]] void ThrowRecordClassMismatch(uint16_t recordId);

namespace record_cast {

// The loaders are hot, so the usual cases are settled by comparing addresses
// of type descriptions: a record of exactly the class asked for, or of a class
// whose LoaderFamily is the one asked for (every cell as a TCellRecord).
// Anything else goes to dynamic_cast, so a failed compare never refuses a
// record that is a T.
template <class T, class TRecord>
T* Checked(TRecord* record) {
  static_assert(std::is_base_of_v<TBaseRecord, std::remove_const_t<T>>, "records only");
  if (&typeid(*record) == &typeid(T) || record->LoaderFamily() == &typeid(T)) return static_cast<T*>(record);
  if (T* typed = dynamic_cast<T*>(record)) return typed;
  ThrowRecordClassMismatch(record->RecordId);
}

}  // namespace record_cast

template <class T>
T& RecordAs(TBaseRecord& record) {
  return *record_cast::Checked<T>(&record);
}

template <class T>
const T& RecordAs(const TBaseRecord& record) {
  return *record_cast::Checked<const T>(&record);
}

// Takes the record over as a T; a record of another class is freed with the failure.
template <class T>
std::unique_ptr<T> TakeRecordAs(std::unique_ptr<TBaseRecord> record) {
  T* typed = record_cast::Checked<T>(record.get());
  record.release();
  return std::unique_ptr<T>(typed);
}

}  // namespace nuv2xls

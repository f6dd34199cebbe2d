// An owning list of records in stream order with a running stored size.
#pragma once
#include "xls/records/BaseList.h"
#include "xls/records/BaseRecord.h"

#include <cstdint>

namespace nuv2xls {

class TBaseRecordList : public TBaseList<TBaseRecord> {
 public:
  // The running sum of the listed records' stored sizes.
  virtual int64_t StoredSize() const { return RunningSize; }
  // Writes every non-empty item in list order.
  virtual void WriteTo(TRecordOutput& stream);
  // Appends a clone of every record of the other list.
  virtual void CopyFrom(const TBaseRecordList& other);

  // Whoever changes the size of a listed record reports the change here.
  void AdjustStoredSize(int64_t delta) { RunningSize += delta; }

  template <class T>
  T* ItemAs(size_t index) const {
    return static_cast<T*>((*this)[index]);
  }

 protected:
  void ItemAdded(TBaseRecord& record) override { RunningSize += record.StoredSize(); }
  void ItemRemoved(TBaseRecord& record) override { RunningSize -= record.StoredSize(); }

 private:
  int64_t RunningSize = 0;
};

}  // namespace nuv2xls

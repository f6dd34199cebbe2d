// Which class each record identifier is read into. The table lives in
// RecordClassTable.cpp: a new record class is one more line there.
#pragma once
#include "xls/records/BaseRecord.h"

namespace nuv2xls {

using TRecordConstructor = std::unique_ptr<TBaseRecord> (*)(uint16_t recordId, TRecordBody&& body, TRecordArena* arena);

// The constructor of the identifier's class; a plain TBaseRecord for any
// identifier without one. FILEPASS is refused with "File is password protected".
// The record is made in the arena when one is given, else on the heap.
std::unique_ptr<TBaseRecord> CreateRecord(uint16_t recordId, TRecordBody body, TRecordArena* arena = nullptr);

// Whether records of the identifier are read as TIgnoreRecord, which the
// section loaders drop (a lookup, cheaper than asking the record's class).
bool IsDiscardedRecord(uint16_t recordId);

// The BIFF8 name of a record identifier ("SST", "CONTINUE", ...), or null when unknown.
const char* Biff8RecordName(uint16_t recordId);

}  // namespace nuv2xls

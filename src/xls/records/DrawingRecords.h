// Drawing, comment and chart records: records that keep their bodies. The
// drawing layer (Drawing.h) reads MSODRAWINGGROUP, MSODRAWING, OBJ and TXO
// through them.
#pragma once
#include "xls/records/BaseRecord.h"

namespace nuv2xls {

NUV2XLS_PLAIN_RECORD(TXlsEscherRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TDrawingGroupRecord, TXlsEscherRecord);
NUV2XLS_PLAIN_RECORD(TDrawingRecord, TXlsEscherRecord);

// OBJ: a list of sub-records, normally starting with the common object data
// (type 0x0015: object type at offset 4, object id at offset 6).
class TObjRecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TObjRecord)
 public:
  static constexpr uint16_t CommonObjectData = 0x0015;
  static constexpr uint16_t ChartObject = 5;
  static constexpr uint16_t PictureObject = 8;

  using TBaseRecord::TBaseRecord;
  // Type of the first sub-record; 0 when the body is too short to hold one.
  uint16_t FirstSubRecordType() const { return Body.size() >= 2 ? GetWord(0) : 0; }
  // The object type when the first sub-record is the common object data, else 0.
  uint16_t ObjectType() const { return FirstSubRecordType() == CommonObjectData && Body.size() >= 6 ? GetWord(4) : 0; }
  // The 16-bit value at offset 6; 0 when the body is shorter.
  uint16_t ObjectId() const { return Body.size() >= 8 ? GetWord(6) : 0; }
};

// TXO: a text box; its text and formatting runs follow in CONTINUE records.
class TTXORecord : public TBaseRecord {
  NUV2XLS_RECORD_CLASS(TTXORecord)
 public:
  using TBaseRecord::TBaseRecord;
  uint16_t TextLength() const { return GetWord(10); }
  uint16_t RunsLength() const { return GetWord(12); }
};

// NOTE: a cell comment's anchor cell and drawing object id.
class TNoteRecord : public TBaseRowColRecord {
  NUV2XLS_RECORD_CLASS(TNoteRecord)
 public:
  using TBaseRowColRecord::TBaseRowColRecord;
  uint16_t Options() const { return GetWord(4); }
  uint16_t ObjectId() const { return GetWord(6); }
};

NUV2XLS_PLAIN_RECORD(TChartRecord, TBaseRecord);
NUV2XLS_PLAIN_RECORD(TBeginRecord, TChartRecord);
NUV2XLS_PLAIN_RECORD(TEndRecord, TChartRecord);
NUV2XLS_PLAIN_RECORD(TChartAIRecord, TChartRecord);

}  // namespace nuv2xls

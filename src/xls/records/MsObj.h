// The BIFF client records of a drawing's shapes: the OBJ of a shape (with an
// embedded chart's substream or a picture's IMDATA) and the TXO of a text box.
// Each owns its records and writes them after its client atom.
#pragma once
#include "xls/records/ChartSubstream.h"
#include "xls/records/DrawingRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nuv2xls {

class TContinueRecord;
class TRecordInput;
class TRecordOutput;

class TBaseClientData {
 public:
  virtual ~TBaseClientData();
  virtual uint16_t ObjectId() const = 0;
  // The client's BIFF records as the stream holds them.
  virtual int64_t StoredSize() const = 0;
  virtual void WriteTo(TRecordOutput& stream) = 0;
  // CONTINUE records after the client that carry more drawing bytes.
  TContinueRecord* DrawingSpill() const { return Spill.get(); }

 protected:
  std::unique_ptr<TContinueRecord> Spill;
};

class TMsObj : public TBaseClientData {
 public:
  static constexpr uint16_t ImDataId = 0x007F;
  static constexpr uint16_t PictureFormulaSubRecord = 0x0009;

  // Builds the client from its OBJ record, reading what belongs to it from
  // the stream: a chart's substream after a chart OBJ, an IMDATA record
  // after a picture OBJ.
  TMsObj(TRecordInput& stream, TLookAheadHeader& header, const TLabelSSTBinder& bindLabel,
         std::unique_ptr<TBaseRecord> obj);
  ~TMsObj() override;

  uint16_t ObjectId() const override { return Obj->ObjectId(); }
  int64_t StoredSize() const override;
  void WriteTo(TRecordOutput& stream) override;

  const TObjRecord& ObjRecord() const { return *Obj; }
  TChartSubstream* Chart() const { return EmbeddedChart.get(); }
  const TBaseRecord* ImData() const { return PictureData.get(); }
  bool HasPictureFormula() const { return PictureFormula; }

 private:
  std::unique_ptr<TObjRecord> Obj;
  std::unique_ptr<TChartSubstream> EmbeddedChart;
  std::unique_ptr<TBaseRecord> PictureData;
  bool PictureFormula = false;
};

// One formatting run of a text box: from a character on, a font.
struct TTXORun {
  uint16_t FirstChar = 0;
  uint16_t FontIndex = 0;
  uint8_t Reserved[4] = {};
};

class TTXO : public TBaseClientData {
 public:
  // Reads the text and the runs from the TXO's CONTINUE records; a count
  // beyond what they hold fails with "Error reading record".
  explicit TTXO(std::unique_ptr<TBaseRecord> txo);
  ~TTXO() override;

  uint16_t ObjectId() const override { return 0; }
  int64_t StoredSize() const override { return Txo->StoredSize(); }
  void WriteTo(TRecordOutput& stream) override { Txo->WriteTo(stream); }

  const std::u16string& Text() const { return BoxText; }
  const std::vector<TTXORun>& Runs() const { return FormattingRuns; }

 private:
  std::unique_ptr<TTXORecord> Txo;
  std::u16string BoxText;
  std::vector<TTXORun> FormattingRuns;
};

}  // namespace nuv2xls

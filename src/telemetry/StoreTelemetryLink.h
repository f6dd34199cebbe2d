// The part of a store-backed telemetry link that only turns a store's answers
// into the library's argument forms and record layouts, written once for
// every store. TLink (the backend) derives from TStoreTelemetryLink<TLink,
// TStore> and provides, reachable from here:
//   TStore* Store(TLinkHandle handle);  // the store of a handle, nullptr when none
//   std::vector<TArchiveRow> ArchiveRows(TStore& store, int kind, uint16_t channel, uint16_t rtu,
//                                        uint16_t point, int archive, int64_t after, int64_t upTo);
// TStore offers the reads of TTelemetryStore (the concept TelemetryStoreReads,
// StoreContract.h). The backend keeps connecting,
// its checks of names, transactions and errors. The calls are bound at compile
// time: a report's value reads cost no more than in a link written out by hand.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "telemetry/ArchiveSeries.h"
#include "telemetry/LinkRecords.h"
#include "telemetry/StoreContract.h"
#include "telemetry/TelemetryLink.h"
#include "telemetry/TelemetryStore.h"
#include "telemetry/TelemetryStoreSchema.h"
#include "telemetry/TelemetryTime.h"

namespace nuv2xls {

// Reaches the backend by casting itself to TLink, so Store and ArchiveRows need no virtual call.
// Between calls it keeps the latest handle, the Alarms condition, the last event range, the last
// error text and a time converter, all without a lock, so calls on one link must come one at a
// time. A missing store or a refused argument gives the call's own "nothing" value, while an
// ETelemetryError from the store passes through to the caller.
template <class TLink, TelemetryStoreReads TStore>
class TStoreTelemetryLink : public TTelemetryLink {
 public:
  std::string ConnectError() const override { return connectError_; }

  int rlkSystemTime(TLinkHandle handle, char* buffer, int) override {
    TStore* store = StoreOf(handle);
    if (!store || !buffer) return 0;
    // A store with no time of its own falls back to this machine's clock. The length argument is
    // ignored: the buffer must hold kSystemTimeBufferSize bytes.
    int64_t now = store->ServerTime().value_or(static_cast<int64_t>(std::time(nullptr)));
    return CopyLinkText(FormatTelemetryTime(now), buffer, kSystemTimeBufferSize);
  }

  float rlkAnalog(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, const char* timeText,
                  uint16_t parameter) override {
    TStore* store = StoreOf(handle);
    if (!store) return kNoDataSentinel;
    std::optional<TStoredValue> v;
    // An empty text counts like a null one and asks for the current value; parameter is then
    // ignored.
    if (!timeText || !*timeText) {
      v = store->Current(kStorePointAnalog, channel, rtu, point);
    } else {
      int64_t t;
      // Text that is not a time ends as "no data" without asking the store, and raises no error.
      if (!ParseTime(timeText, t)) return kNoDataSentinel;
      v = store->Archived(kStorePointAnalog, channel, rtu, point, parameter, t);
    }
    return v ? ToLinkFloat(v->Value) : kNoDataSentinel;
  }

  int rlkAccumFull(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point, TAccumRecord* record,
                   const char* timeText) override {
    if (!record) return 0;
    // The record is made a valid "no value" answer before anything can fail, so each early return
    // below leaves both floats at the sentinel and not at a plausible 0.
    std::memset(record, 0, sizeof *record);
    record->Value1 = kNoDataSentinel;
    record->Value2 = kNoDataSentinel;
    TStore* store = StoreOf(handle);
    if (!store) return 0;
    std::optional<TStoredValue> v;
    if (!timeText || !*timeText) {
      v = store->Current(kStorePointAccumulator, channel, rtu, point);
    } else {
      int64_t t;
      if (!ParseTime(timeText, t)) return 0;
      // This call has no parameter to choose an archive, so timed readings come from
      // kDefaultArchive.
      v = store->Archived(kStorePointAccumulator, channel, rtu, point, kDefaultArchive, t);
    }
    if (!v) return 0;
    record->Value1 = ToLinkFloat(v->Value);
    record->Value2 = ToLinkFloat(v->Value2);
    // One usable float is enough: 12.5 with a sentinel beside it gives 1, two sentinels give 0. A
    // NaN fails the comparison and so counts as no value.
    return record->Value1 < kNoDataSentinel || record->Value2 < kNoDataSentinel ? 1 : 0;
  }

  int16_t rlkStatus(TLinkHandle handle, uint16_t channel, uint16_t rtu, uint16_t point) override {
    TStore* store = StoreOf(handle);
    if (!store) return -1;
    std::optional<TStoredValue> v = store->Current(kStorePointStatus, channel, rtu, point);
    // The range is tested before the cast because converting a double that does not fit int16_t is
    // undefined. A value inside it loses its fraction, so 1.9 gives 1.
    if (!v || !v->Value || !std::isfinite(*v->Value) || *v->Value < INT16_MIN || *v->Value > INT16_MAX) return -1;
    return static_cast<int16_t>(*v->Value);
  }

  void ReadArchiveSeries(TLinkHandle handle, TSeriesValue what, uint16_t channel, uint16_t rtu, uint16_t point,
                         uint16_t parameter, const char* const* timeTexts, int count, float* out) override {
    TStore* store = StoreOf(handle);
    if (!store) {
      // Each slot is filled even without a store, so the caller never reads an unset float.
      for (int i = 0; i < count; ++i) out[i] = kNoDataSentinel;
      return;
    }
    // ReadSeriesByRange supplies the kind, archive and time bounds; the two callbacks add the
    // store and the point's address. They capture by reference, so they may be used only during
    // this call.
    ReadSeriesByRange(
        what, parameter, timeTexts, count, out, converter_, [&](int archive) { return store->ArchiveStep(archive); },
        [&](int kind, int archive, int64_t after, int64_t upTo) {
          return Backend().ArchiveRows(*store, kind, channel, rtu, point, archive, after, upTo);
        });
  }

  TClassDataBlock* rlkGetStatusClassData(TLinkHandle handle, int count, const uint16_t* addresses) override {
    TStore* store = StoreOf(handle);
    if (!store || !addresses || count <= 0 || count > kMaxClassDataAddresses) return nullptr;
    std::vector<std::optional<std::string>> texts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // Addresses lie flat, three numbers each: for i = 2 the triple starts at addresses[6]. The
      // triple 0xFFFF, 0xFFFF, 7 asks for class 7 itself, any other for the class data of a point.
      const uint16_t* a = addresses + 3 * i;
      texts[i] = a[0] == 0xFFFF && a[1] == 0xFFFF ? store->ClassText(a[2]) : store->PointClassText(a[0], a[1], a[2]);
    }
    return NewClassDataBlock(texts);
  }

  int16_t rlkEventLog(TLinkHandle handle, const char* fromText, const char* toText, uint16_t classMask,
                      TRawEvent* buffer, int capacity, uint32_t* cursor) override {
    TStore* store = StoreOf(handle);
    if (!store || !buffer || !cursor || capacity <= 0 || !fromText || !toText) return 0;
    int64_t from, to;
    if (!ParseRange(fromText, toText, from, to)) return 0;
    // The cursor is the Id of the last event delivered, and the store continues from it. The
    // caller's capacity is cut to kMaxEventBatch, so a larger buffer may come back partly filled
    // with more events still to fetch.
    std::vector<TStoredEvent> events = store->Events(from, to, classMask, *cursor, std::min(capacity, kMaxEventBatch));
    for (size_t i = 0; i < events.size(); ++i) FillRawEvent(events[i], buffer[i]);
    // An empty batch leaves the cursor where it was, so asking again resumes from the same event.
    if (!events.empty()) *cursor = static_cast<uint32_t>(events.back().Id);
    return static_cast<int16_t>(events.size());
  }

  int16_t rlkEventLogArrived(TLinkHandle handle, const char* fromText, const char* toText, uint16_t classMask,
                             TRawEvent* buffer, int capacity, uint32_t* cursor) override {
    TStore* store = StoreOf(handle);
    // This test precedes the other argument checks, so the first call needs only a store and a
    // cursor; buffer and texts may be null. It returns 0 having only marked the starting point,
    // and later calls give what was stored after it.
    if (store && cursor && *cursor == 0) {
      *cursor = static_cast<uint32_t>(store->LastEventId());
      return 0;
    }
    if (!store || !buffer || !cursor || capacity <= 0 || !fromText || !toText) return 0;
    int64_t from, to;
    if (!ParseRange(fromText, toText, from, to)) return 0;
    std::vector<TStoredEvent> events =
        store->EventsArrived(from, to, classMask, *cursor, std::min(capacity, kMaxEventBatch));
    for (size_t i = 0; i < events.size(); ++i) FillRawEvent(events[i], buffer[i]);
    if (!events.empty()) *cursor = static_cast<uint32_t>(events.back().Id);
    return static_cast<int16_t>(events.size());
  }

  void* rlkEventLogByIndex(TLinkHandle handle, uint32_t index, uint32_t timeValue, uint32_t* outValue) override {
    TStore* store = StoreOf(handle);
    if (!store) return nullptr;
    std::optional<TStoredMessage> m = store->Message(index);
    return m ? NewMessageBlock(*m, index, timeValue, outValue) : nullptr;
  }

  int rlkGetObjectName(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point, char* buffer,
                       int size) override {
    TStore* store = StoreOf(handle);
    // Setpoint names are not served here; they need the extra setpoint number of
    // rlkGetObjectNameEx.
    if (!store || !IsPointKind(kind)) return 0;
    return CopyFoundText(store->Name(kind, channel, rtu, point), buffer, size);
  }

  int rlkGetObjectNameEx(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                         uint16_t setpoint, char* buffer, int size) override {
    TStore* store = StoreOf(handle);
    if (!store || kind != kObjectKindSetpoint) return 0;
    return CopyFoundText(store->SetpointName(channel, rtu, point, setpoint), buffer, size);
  }

  int rlkGetObjectProperties(TLinkHandle handle, uint16_t kind, uint16_t channel, uint16_t rtu, uint16_t point,
                             char* buffer, int size) override {
    TStore* store = StoreOf(handle);
    if (!store || !IsPointKind(kind)) return 0;
    return CopyFoundText(store->Properties(kind, channel, rtu, point), buffer, size);
  }

  const char* rlkDecodeTcError(uint8_t code) override {
    TStore* store = Latest();
    const std::string* text = store ? store->TcErrorText(code) : nullptr;
    // The text is copied into a member because the caller gets a bare pointer: it stays valid
    // until the next rlkDecodeTcError on this link or the link's end. Without a store, or for a
    // code it does not know, code 5 reads "Ошибка ТУ, код 5".
    tcErrorText_ = text ? *text : "Ошибка ТУ, код " + std::to_string(code);
    return tcErrorText_.c_str();
  }

  int rlkDriverCall(TLinkHandle, uint32_t, uint16_t, uint16_t) override { return 0; }
  // Class data and message blocks both end here, so NewClassDataBlock and NewMessageBlock must
  // allocate with malloc or its kin, never with new.
  void rlkFreeMemory(void* memory) override { std::free(memory); }

  uint32_t String2Utime(const char* text) override {
    TTelemetryTime t;
    // Times outside 0 to UINT32_MAX are refused because the cast would wrap them into a different
    // date. The result 0 therefore means unreadable or out of range, as well as the epoch itself.
    if (!text || !ParseTelemetryTime(text, t, converter_) || t.Unix < 0 || t.Unix > UINT32_MAX) return 0;
    return static_cast<uint32_t>(t.Unix);
  }

  void Utime2Str(uint32_t value, char* buffer) override {
    if (buffer) CopyLinkText(FormatTelemetryTime(value), buffer, kUtimeTextBufferSize);
  }

  int rbcOpenTable(int, const char*, const char*, const char* table) override {
    if (!Latest() || !table || std::strcmp(table, "Alarms") != 0) return 0;
    // Opening drops the earlier condition, so the order is rbcOpenTable, rbcSetWhere, rbcFindStr;
    // a search straight after opening finds nothing. The link has one condition, shared by all who
    // open the table.
    alarmsWhere_ = {};
    return kAlarmsTableHandle;
  }

  int rbcSetWhere(int, int table, uint32_t field1, uint32_t field2From, uint32_t field2To) override {
    if (table != kAlarmsTableHandle) return 0;
    // The condition stays after a search, so a repeated rbcFindStr asks the same question again
    // and does not move on to a next row.
    alarmsWhere_ = {true, field1, field2From, field2To};
    return 1;
  }

  int rbcFindStr(int, int table, void* record, int size) override {
    TStore* store = Latest();
    if (!store || table != kAlarmsTableHandle || !alarmsWhere_.Set || !record || size <= 0) return 0;
    std::optional<TStoredAlarm> alarm = store->FindAlarm(alarmsWhere_.Field1, alarmsWhere_.From, alarmsWhere_.To);
    if (!alarm) return 0;
    CopyAlarmRecord(*alarm, record, size);
    return 1;
  }

 protected:
  TStoreTelemetryLink() = default;

  // A handle for a new connection, which becomes the latest one.
  TLinkHandle NewHandle() {
    TLinkHandle handle = nextHandle_++;
    if (nextHandle_ <= 0) nextHandle_ = 1;
    latest_ = handle;
    return handle;
  }

  std::string connectError_;
  // The latest connection: the calls without a handle use its store.
  TLinkHandle latest_ = 0;

 private:
  // Nonzero, because 0 from rbcOpenTable means the table could not be opened.
  static constexpr int kAlarmsTableHandle = 1;
  // Far above the task's one-address requests and 20-event batches.
  static constexpr int kMaxClassDataAddresses = 4096;
  // Must stay within INT16_MAX, since the event calls return the batch size as int16_t.
  static constexpr int kMaxEventBatch = 1000;

  static bool IsPointKind(uint16_t kind) {
    return kind == kStorePointStatus || kind == kStorePointAnalog || kind == kStorePointAccumulator;
  }

  // A name or text the store found: an empty one counts as none.
  static int CopyFoundText(const std::optional<std::string>& text, char* buffer, int size) {
    return text && !text->empty() ? CopyLinkText(*text, buffer, size) : 0;
  }

  // Valid only while the TLink part exists, so neither this class's constructor nor its destructor
  // may use it.
  TLink& Backend() { return static_cast<TLink&>(*this); }
  TStore* StoreOf(TLinkHandle handle) { return Backend().Store(handle); }
  // With no connection latest_ is 0, a number no connection gets, so the lookup gives nullptr and
  // the calls without a handle take their "nothing" path.
  TStore* Latest() { return StoreOf(latest_); }

  // Archive time text to Unix seconds.
  bool ParseTime(const char* text, int64_t& unix) {
    TTelemetryTime t;
    // On failure unix is left unset, so callers must test the result before using it.
    if (!ParseTelemetryTime(text, t, converter_)) return false;
    unix = t.Unix;
    return true;
  }

  // The bounds of an event range: every batch of a query passes the same two
  // texts, read once per query rather than once per batch.
  bool ParseRange(const char* fromText, const char* toText, int64_t& from, int64_t& to) {
    // The texts are compared by content, so a caller may pass them from different buffers and
    // still reuse the parsed bounds. A change in either one parses both again.
    if (!range_.Valid || range_.From != fromText || range_.To != toText) {
      // A separate converter: the link's own keeps its hour for the archive texts.
      TTelemetryTime f, t;
      // Both texts are parsed before range_ is written, so a bad one leaves the earlier pair
      // intact and never mixes old and new bounds.
      if (!ParseTelemetryTime(fromText, f) || !ParseTelemetryTime(toText, t)) return false;
      range_ = {true, fromText, toText, f.Unix, t.Unix};
    }
    from = range_.FromUnix;
    to = range_.ToUnix;
    return true;
  }

  // Starts at 1 because rlkConnect returns 0 for failure.
  TLinkHandle nextHandle_ = 1;
  // Shared by the value reads, the series reads and String2Utime.
  TLocalTimeConverter converter_;
  struct TRange {
    bool Valid = false;
    std::string From, To;
    int64_t FromUnix = 0, ToUnix = 0;
  } range_;
  std::string tcErrorText_;
  struct TWhere {
    bool Set = false;
    uint32_t Field1 = 0, From = 0, To = 0;
  } alarmsWhere_;
};

}  // namespace nuv2xls

// Cached descriptions of telemetry points (name, address, reserve address,
// class data), kept by the event log view for the whole run.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "eventlog/TickSource.h"
#include "telemetry/ClassData.h"
#include "telemetry/TelemetryLink.h"

namespace nuv2xls {

struct TPointAddress {
  int32_t Channel = 0, Rtu = 0, Point = 0;
  bool operator==(const TPointAddress&) const = default;
};

struct TPointAddressHash {
  size_t operator()(const TPointAddress& a) const {
    uint64_t k = (uint64_t(uint32_t(a.Channel)) << 42) ^ (uint64_t(uint32_t(a.Rtu)) << 21) ^ uint32_t(a.Point);
    return std::hash<uint64_t>{}(k);
  }
};

// What a description needs to re-read itself from the server.
struct TDynamSource {
  TTelemetryLink& Link;
  TLinkHandle Handle;
  TTickSource& Ticks;
};

constexpr uint32_t kNameRefreshMilliseconds = 60000;
constexpr size_t kMaxPointNameLength = 64;

class TDynamList;

class TDynam {
 public:
  virtual ~TDynam() = default;
  TDynam(const TDynam&) = delete;
  TDynam& operator=(const TDynam&) = delete;

  // Re-reads the name from the server, at most once a minute.
  virtual void Refresh(TDynamSource& source) = 0;
  virtual std::string FormatAddress() const = 0;
  virtual bool IsStatus() const { return false; }

  const std::string& Name() const { return name_; }
  const TPointAddress& Address() const { return address_; }
  const TPointAddress& Reserve() const { return reserve_; }
  uint32_t RefreshTick() const { return refreshTick_; }
  void SetAddress(const TPointAddress& address);
  void SetReserve(const TPointAddress& reserve);

 protected:
  TDynam() = default;
  // True when the name is fresh enough to keep.
  bool NameIsFresh(TDynamSource& source) const;
  // Records the tick and trims the name.
  void FinishRefresh(TDynamSource& source);

  std::string name_;
  uint32_t refreshTick_ = 0;

 private:
  friend class TDynamList;
  TPointAddress address_, reserve_;
  TDynamList* owner_ = nullptr;
  size_t ordinal_ = 0;  // position in the owning list
};

class TStatusDynam final : public TDynam {
 public:
  void Refresh(TDynamSource& source) override;
  std::string FormatAddress() const override;
  bool IsStatus() const override { return true; }

  int16_t Value = 0;
  uint16_t AlarmFlags = 0;  // 0x0800: alarm signal
  ClassData Classes;        // the point's class data
};

class TAnalogDynam final : public TDynam {
 public:
  void Refresh(TDynamSource& source) override;
  std::string FormatAddress() const override;
};

// Owns its descriptions, in insertion order. Lookups by address go through
// indexes that follow every change of a description's address.
class TDynamList {
 public:
  TDynamList() = default;
  TDynamList(const TDynamList&) = delete;
  TDynamList& operator=(const TDynamList&) = delete;
  virtual ~TDynamList();

  size_t Count() const { return items_.size(); }
  TDynam& At(size_t i) const { return *items_.at(i); }
  TDynam& Add(std::unique_ptr<TDynam> item);

  // The first description (in insertion order) of this channel and RTU whose
  // point equals the argument; point 0 matches any point.
  TDynam* Find(int32_t channel, int32_t rtu, int32_t point) const;
  // Calls visit with every description whose address (or reserve address)
  // is a, in insertion order, until a call returns true; true then.
  template <class TVisit>
  bool AnyWithAddress(const TPointAddress& a, TVisit visit) const {
    return Any(byAddress_, a, visit);
  }
  template <class TVisit>
  bool AnyWithReserve(const TPointAddress& a, TVisit visit) const {
    return Any(byReserve_, a, visit);
  }

 private:
  friend class TDynam;
  using TIndex = std::unordered_map<TPointAddress, std::set<size_t>, TPointAddressHash>;
  void Moved(TDynam& item, const TPointAddress& from, const TPointAddress& to, bool reserve);
  static void Unlink(TIndex& index, const TPointAddress& key, size_t ordinal);
  template <class TVisit>
  bool Any(const TIndex& index, const TPointAddress& a, TVisit& visit) const {
    auto it = index.find(a);
    if (it == index.end()) return false;
    for (size_t ordinal : it->second)
      if (visit(static_cast<const TDynam*>(items_[ordinal].get()))) return true;
    return false;
  }

  std::vector<std::unique_ptr<TDynam>> items_;
  TIndex byAddress_, byChannelRtu_, byReserve_;  // byChannelRtu_ keys have point 0
};

class TStatusList final : public TDynamList {};
class TAnalogList final : public TDynamList {};

}  // namespace nuv2xls

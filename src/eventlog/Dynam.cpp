/*
 * Refreshes cached point names over the telemetry link and keeps a list's address indexes in step
 * with its items. A refresh keeps a recent name, otherwise asks the server, and falls back to a
 * text built from the address. Changes of address or reserve address are reported to the owning
 * list, which moves the item's ordinal from the old key to the new one; a status refresh can
 * trigger this too, since the server's answer may carry a reserve address.
 */
#include "eventlog/Dynam.h"

#include <cstdio>
#include <cstring>

#include "eventlog/EventText.h"
#include "platform/Encoding.h"
#include "platform/ScanFormatted.h"

namespace nuv2xls {

namespace {

std::string AddressText(const char* prefix, const TPointAddress& a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%d:%d:%d", prefix, a.Channel, a.Rtu, a.Point);
  return buffer;
}

// The plain name of a point, or the "no descriptor" text.
// The buffer holds 64 characters of UTF-8; the name is cut to 64 characters.
std::string PlainName(TDynamSource& source, uint16_t kind, const TPointAddress& a, const char* missingPrefix) {
  constexpr int kSize = Utf8BufferSize(kMaxPointNameLength);
  char buffer[kSize] = {};
  // Only a result of 1 counts as success; otherwise channel 1, RTU 2, point 3 gives the prefix
  // followed by "1:2:3".
  if (source.Link.rlkGetObjectName(source.Handle, kind, uint16_t(a.Channel), uint16_t(a.Rtu), uint16_t(a.Point), buffer,
                                   kSize) == 1)
    return std::string(Utf8CharPrefix(FieldText(buffer, sizeof buffer), kMaxPointNameLength));
  return AddressText(missingPrefix, a);
}

}  // namespace

void TDynam::SetAddress(const TPointAddress& address) {
  TPointAddress from = address_;
  address_ = address;
  // An item outside a list has no owner to tell; Add indexes it later under the address it holds
  // by then.
  if (owner_ && !(from == address)) owner_->Moved(*this, from, address, false);
}

void TDynam::SetReserve(const TPointAddress& reserve) {
  TPointAddress from = reserve_;
  reserve_ = reserve;
  if (owner_ && !(from == reserve)) owner_->Moved(*this, from, reserve, true);
}

bool TDynam::NameIsFresh(TDynamSource& source) const {
  // The 32-bit unsigned difference survives a wrap of the tick counter: from 0xFFFFFF00 to 0x100
  // is 512 ms.
  return !name_.empty() && static_cast<uint32_t>(source.Ticks.TickCount() - refreshTick_) < kNameRefreshMilliseconds;
}

void TDynam::FinishRefresh(TDynamSource& source) {
  // The tick is also set after a failed query, so the substitute text is kept for the same
  // interval as a real name.
  refreshTick_ = source.Ticks.TickCount();
  name_ = TrimRight(name_);
}

void TStatusDynam::Refresh(TDynamSource& source) {
  if (NameIsFresh(source)) return;
  name_.clear();
  const TPointAddress a = Address();
  char properties[kPropertiesBufferSize] = {};
  bool named = false;
  if (source.Link.rlkGetObjectProperties(source.Handle, kObjectKindStatus, uint16_t(a.Channel), uint16_t(a.Rtu),
                                         uint16_t(a.Point), properties, kPropertiesBufferSize) == 1) {
    std::string_view text = FieldText(properties, sizeof properties);
    size_t at = text.find("Name=");
    if (at != std::string_view::npos) {
      std::string_view rest = text.substr(at + 5);
      // Without a line end, find returns npos and substr keeps the whole remainder.
      rest = rest.substr(0, rest.find("\r\n"));
      name_ = std::string(Utf8CharPrefix(rest, kMaxPointNameLength));
      named = true;
      size_t reserveAt = text.find("Reserve=");
      size_t skip = 8;
      if (reserveAt == std::string_view::npos) {
        reserveAt = text.find("Reserving=");
        skip = 10;
      }
      if (reserveAt != std::string_view::npos) {
        // Starting from the present reserve address lets a component that the scan does not fill
        // keep its value.
        TPointAddress r = Reserve();
        std::string after(text.substr(reserveAt + skip));
        ScanFormatted(after.c_str(), "%d:%d:%d", {&r.Channel, &r.Rtu, &r.Point});
        SetReserve(r);
      }
    }
  }
  // A "Name=" with nothing after it still counts as named and does not lead here.
  if (!named) name_ = PlainName(source, kObjectKindStatus, a, "Отсутствует описатель ТC ");
  FinishRefresh(source);
}

std::string TStatusDynam::FormatAddress() const { return AddressText("#TC", Address()); }

void TAnalogDynam::Refresh(TDynamSource& source) {
  if (NameIsFresh(source)) return;
  name_ = PlainName(source, kObjectKindAnalog, Address(), "Отсутствует описатель ТИ ");
  FinishRefresh(source);
}

std::string TAnalogDynam::FormatAddress() const { return AddressText("#TT", Address()); }

TDynamList::~TDynamList() = default;

TDynam& TDynamList::Add(std::unique_ptr<TDynam> item) {
  TDynam& d = *item;
  d.owner_ = this;
  // Taken before push_back, so it equals the item's index; it stays valid because the list only
  // appends.
  d.ordinal_ = items_.size();
  items_.push_back(std::move(item));
  const TPointAddress& a = d.address_;
  byAddress_[a].insert(d.ordinal_);
  byChannelRtu_[{a.Channel, a.Rtu, 0}].insert(d.ordinal_);
  byReserve_[d.reserve_].insert(d.ordinal_);
  return d;
}

TDynam* TDynamList::Find(int32_t channel, int32_t rtu, int32_t point) const {
  const TIndex& index = point == 0 ? byChannelRtu_ : byAddress_;
  auto it = index.find({channel, rtu, point});
  if (it == index.end() || it->second.empty()) return nullptr;
  // The set is sorted by ordinal, so its first element is the item added earliest.
  return items_[*it->second.begin()].get();
}

void TDynamList::Unlink(TIndex& index, const TPointAddress& key, size_t ordinal) {
  auto it = index.find(key);
  if (it == index.end()) return;
  it->second.erase(ordinal);
  if (it->second.empty()) index.erase(it);
}

void TDynamList::Moved(TDynam& item, const TPointAddress& from, const TPointAddress& to, bool reserve) {
  if (reserve) {
    Unlink(byReserve_, from, item.ordinal_);
    byReserve_[to].insert(item.ordinal_);
    return;
  }
  Unlink(byAddress_, from, item.ordinal_);
  byAddress_[to].insert(item.ordinal_);
  // Unlinking must come before inserting: when only the point changes, both keys are equal, and
  // the reverse order would drop the item from this index.
  Unlink(byChannelRtu_, {from.Channel, from.Rtu, 0}, item.ordinal_);
  byChannelRtu_[{to.Channel, to.Rtu, 0}].insert(item.ordinal_);
}

}  // namespace nuv2xls

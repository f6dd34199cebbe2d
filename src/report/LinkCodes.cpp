/*
 * Scans kLinkCodes in order, with Read deciding which functions see an entry.
 */
#include "report/LinkCodes.h"

namespace nuv2xls {

const TLinkCode* FindValueCode(std::string_view code) {
  // By reference, because the returned pointer must address the static array's entry, not a copy
  // that ends with the loop.
  for (const TLinkCode& entry : kLinkCodes)
    if (entry.Read != TLinkRead::EventTable && code == entry.Code) return &entry;
  return nullptr;
}

std::string ValueCodeList() {
  std::string list;
  for (const TLinkCode& entry : kLinkCodes) {
    if (entry.Read == TLinkRead::EventTable) continue;
    if (!list.empty()) list += ", ";
    list += entry.Code;
  }
  return list;
}

std::string_view EventTableCode() {
  for (const TLinkCode& entry : kLinkCodes)
    if (entry.Read == TLinkRead::EventTable) return entry.Code;
  return {};
}

}  // namespace nuv2xls

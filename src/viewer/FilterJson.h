// A filter form's controls as the page sees them: a JSON object keyed by the
// controls' names, and the description of the form (captions, kinds, items)
// from which the page builds it.
#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "eventlog/EventFilter.h"

namespace nuv2xls {

class ERequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

nlohmann::json FilterFormDescription(const TfrmEventFilter& filter);
nlohmann::json FilterControlsToJson(const TfrmEventFilter& filter);
// Sets the controls that the object names (others keep their state), the
// object patterns from the object list, and applies them. Throws
// ERequestError for a value of the wrong kind or size.
void FilterControlsFromJson(TfrmEventFilter& filter, const nlohmann::json& controls);
// Copies the controls of one filter into another and applies them.
void CopyFilterControls(const TfrmEventFilter& from, TfrmEventFilter& to);

}  // namespace nuv2xls

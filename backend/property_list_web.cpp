// The browser build links no XML library, and a page is never an iOS device, so it never reads
// the iOS service configuration: the property list reads as not well formed there.
#include "backend/native_facade.h"

namespace dd {

nlohmann::json ios_config_json(std::string_view) { return nlohmann::json(nlohmann::json::value_t::discarded); }

}  // namespace dd

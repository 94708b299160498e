// The host's reference-list numbers the plug-in looks items up in.
#pragma once

#include <cstdint>

namespace vantor {

// The cash stations; an item is found by the station's identifier and its
// string property "NetName" is the station's network name.
inline constexpr int32_t RC_STATIONS = 71;
inline constexpr const char* kStationNetNameProp = "NetName";

}  // namespace vantor

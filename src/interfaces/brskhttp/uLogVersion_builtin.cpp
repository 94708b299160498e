// The version information of a build without a version resource: the values
// the Windows build carries in its resource.
#include "interfaces/brskhttp/uLogVersion.h"

namespace brsk {

std::optional<TVersionInfo> ReadSelfVersionInfo() {
  // The fixed information holds 7.0.0.23 as both file and product version;
  // only the ProductVersion string value says 1.0.0.0.
  return TVersionInfo{"Brisko HTTP driver", {7, 0, 0, 23}, {7, 0, 0, 23}};
}

}  // namespace brsk

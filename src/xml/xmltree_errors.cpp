// Required look-ups report through error reporting: a missing attribute with
// code 3485 and its path, a missing child element with 3486 and its name.
#include "base/errors.h"
#include "rtl/Format.h"
#include "xml/xmltree_internal.h"

namespace xml {

constinit base::tPERec err3485{3485, 1, 0, 0, 0, 0, "Attribute \"%s\" is not found", {}, 0};
constinit base::tPERec err3486{3486, 1, 0, 0, 0, 0, "Error: child element \"%s\" not found", {}, 0};

namespace detail {

namespace {
[[noreturn]] void Report(base::tPERec& rec, const std::string& argument) {
  base::ProcessError(rec, {argument});
  // The descriptors raise; should reporting be told to let the code pass, the
  // look-up still cannot go on without its attribute or child.
  throw base::ProcessErrorException(rec.n, rtl::Format(rec.s, {argument}));
}
}  // namespace

void ReportMissingAttribute(const std::string& aPath) { Report(err3485, aPath); }

void ReportMissingChild(const std::string& aName) { Report(err3486, aName); }

}  // namespace detail
}  // namespace xml

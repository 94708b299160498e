// Required look-ups report through error reporting. Until the base library's
// reporting is linked into this library, the failure is raised here in the
// form that reporting gives it ("ZEMTAERR(<code>):<text>").
#include "rtl/Format.h"
#include "rtl/Exceptions.h"
#include "xml/xmltree_internal.h"

namespace xml::detail {

namespace {
[[noreturn]] void Report(int32_t code, const char* format, const std::string& argument) {
  const std::string text = rtl::Format(format, {argument});
  throw rtl::Exception(rtl::Format("ZEMTAERR(%d):%s", {code, text}));
}
}  // namespace

void ReportMissingAttribute(const std::string& aPath) { Report(3485, "Attribute \"%s\" is not found", aPath); }

void ReportMissingChild(const std::string& aName) { Report(3486, "Error: child element \"%s\" not found", aName); }

}  // namespace xml::detail

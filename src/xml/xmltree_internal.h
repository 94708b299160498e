// Pieces shared by the files of the XML library and by nothing else.
#pragma once

#include <string>
#include <string_view>

#include "rtl/Variant.h"

namespace xml::detail {

// TextToXML and VarToXSTR + TextToXML(.., True), appended to `out` in one pass.
void AppendTextToXML(std::string& out, std::string_view aText, bool DecodeCRLF);
void AppendVarToXML(std::string& out, const rtl::Variant& v, int CodePage);

// The list index error, held in the ANSI code page.
const std::string& ListIndexErrorText();
// The three-line text of an enumerated value outside its list (a format with
// three %s), in the ANSI code page.
const std::string& EnumValueErrorFormat();

// Trims bytes 0 to 32 at both ends.
std::string TrimBlanks(const std::string& s);

// Reports a missing attribute (err3485, argument: the path) or child element
// (err3486, argument: the name) through error reporting; never returns.
[[noreturn]] void ReportMissingAttribute(const std::string& aPath);
[[noreturn]] void ReportMissingChild(const std::string& aName);

}  // namespace xml::detail

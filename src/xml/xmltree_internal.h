// Pieces shared by the files of the XML library and by nothing else.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "rtl/Variant.h"

namespace xml {
class TXmlNameTable;
}

namespace xml::detail {

// n bytes, W <= n <= 2W, copied as two words of type W that may overlap.
template <class W>
inline void CopyTwoWords(char* to, const char* from, size_t n) noexcept {
  W a, b;
  std::memcpy(&a, from, sizeof a);
  std::memcpy(&b, from + n - sizeof b, sizeof b);
  std::memcpy(to, &a, sizeof a);
  std::memcpy(to + n - sizeof b, &b, sizeof b);
}

// n bytes copied, a short run (a name, mostly) without a library call: two
// loads and stores that may overlap, none beyond either end.
inline void CopyName(char* to, const char* from, size_t n) noexcept {
  if (n > 16) std::memcpy(to, from, n);
  else if (n >= 8) CopyTwoWords<uint64_t>(to, from, n);
  else if (n >= 4) CopyTwoWords<uint32_t>(to, from, n);
  else if (n >= 2) CopyTwoWords<uint16_t>(to, from, n);
  else if (n == 1) *to = *from;  // not a loop, which the compiler would make a library call
}

// While it lives, the parses of this thread intern into aNames without its
// lock: for a table that no other thread can reach (a document's own, made
// by the load that runs, before anybody else holds the document).
class TUnsharedNamesScope {
public:
  explicit TUnsharedNamesScope(const TXmlNameTable* aNames) noexcept;
  ~TUnsharedNamesScope();
  TUnsharedNamesScope(const TUnsharedNamesScope&) = delete;
  TUnsharedNamesScope& operator=(const TUnsharedNamesScope&) = delete;
  static bool Holds(const TXmlNameTable* aNames) noexcept;

private:
  const TXmlNameTable* FOuter;
};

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

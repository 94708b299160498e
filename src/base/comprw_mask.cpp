/*
 * Turns a mask text into a sorted list of upper-case entries and answers from it whether a
 * property is admitted and which mask applies one level further down. ParseMask splits the text
 * into pieces and joins them again into entries at the outermost commas, so a nested list stays
 * plain text inside its entry. GetSubMask and CollectionSubmask parse that text once the nested
 * object or collection is reached. StringInMask searches around the place where a name would be
 * inserted, so it depends on the sorting set up by the constructor.
 */
#include "base/comprw_mask.h"

#include <cctype>
#include <vector>

#include "base/comprw_format.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/StrUtils.h"

namespace base {

namespace {

char UpperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string s) {
  for (char& c : s) c = UpperAscii(c);
  return s;
}

bool SameHeadInsensitive(const std::string& a, const std::string& b, size_t n) noexcept {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool IsSymbolStart(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsSymbolChar(char c) noexcept { return IsSymbolStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The pieces of a mask text as the platform's text parser yields them:
// symbols, numbers, the contents of quoted strings, and single characters;
// white space between them is dropped.
std::vector<std::string> SplitPieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) <= ' ') {
      ++i;
    } else if (IsSymbolStart(c)) {
      size_t j = i + 1;
      while (j < text.size() && IsSymbolChar(text[j])) ++j;
      pieces.push_back(text.substr(i, j - i));
      i = j;
    } else if (IsDigit(c)) {
      size_t j = i + 1;
      while (j < text.size() && IsDigit(text[j])) ++j;
      // The point joins the number only when a digit follows: "1.5" is one piece, "1.A" is three.
      if (j + 1 < text.size() && text[j] == '.' && IsDigit(text[j + 1])) {
        ++j;
        while (j < text.size() && IsDigit(text[j])) ++j;
      }
      pieces.push_back(text.substr(i, j - i));
      i = j;
    } else if (c == '\'') {
      std::string content;
      size_t j = i + 1;
      for (;;) {
        if (j >= text.size() || text[j] == '\r' || text[j] == '\n') throw rtl::EParserError("Unterminated string");
        if (text[j] == '\'') {
          // A doubled quote inside a quoted string stands for one quote character.
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            content.push_back('\'');
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        content.push_back(text[j++]);
      }
      pieces.push_back(std::move(content));
      i = j;
    } else {
      pieces.emplace_back(1, c);
      ++i;
    }
  }
  return pieces;
}

[[noreturn]] void IllegalSelect(const std::string& entry) {
  ProcessError(err336, {entry});
  // The descriptor raises; should the error library not, the mask is still refused.
  throw rtl::EParserError(rtl::Format("Illegal select string %s", {entry}));
}

}  // namespace

const rtl::ClassInfo& TMask::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TMask, tCompareListInsensitive>("TMask").Build();
  return info;
}

TMask::TMask() {
  SetSorted(true);
  // Ignoring duplicates lets lists from several entries be merged without a check.
  SetDuplicates(rtl::dupIgnore);
}

int32_t TMask::Add(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  // ParseMask also passes empty texts, so "A,,B," yields just A and B.
  if (b == e) return -1;
  return tCompareListInsensitive::Add(s.substr(b, e - b));
}

void TMask::ParseMask(const std::string& mask) {
  std::vector<std::string> pieces = SplitPieces(UpperText(mask));
  size_t first = 0;
  if (!pieces.empty() && pieces[0] == "!") {
    // This toggles because a derived mask starts with its parent's NotMask: a "!" in a nested list
    // reverses the inherited sense.
    NotMask = !NotMask;
    first = 1;
  }
  std::string current;
  int braces = 0, parens = 0;
  for (size_t i = first; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    current += piece;
    if (piece == "{") {
      ++braces;
    } else if (piece == "}") {
      --braces;
    } else if (piece == "(") {
      ++parens;
    } else if (piece == ")") {
      --parens;
    } else if (piece == "," && braces == 0 && parens == 0) {
      // The comma was already appended to the entry and is taken off again. In "A,B.(C,D)" the
      // second comma is met with parens at 1 and stays, which gives the entries A and B.(C,D).
      current.pop_back();
      Add(current);
      current.clear();
    }
  }
  Add(current);
}

bool TMask::StringInMask(const std::string& s) const {
  if (AnyMask) return true;
  if (s.empty()) return false;
  int32_t n = 0;
  // When S is not in the list, n becomes its insertion place, from which both scans below start.
  if (Find(s, n)) return true;
  int32_t star = 0;
  if (Find("*", star)) return true;
  // Prefix entries ending in "*", just before where S would go.
  for (int32_t i = n - 1; i >= 0; --i) {
    const std::string e = Get(i);
    if (e.empty() || UpperAscii(e[0]) != UpperAscii(s[0])) break;
    const size_t l = e.size();
    // The star must stand for at least one character: SHIP* has length 5, so SHIPDATE matches on
    // its first 4 characters and SHIP does not.
    if (s.size() >= l && e.back() == '*' && SameHeadInsensitive(e, s, l - 1)) return true;
  }
  // Paths through S: entries that continue S with a point.
  for (int32_t i = n; i < Count(); ++i) {
    const std::string e = Get(i);
    // This comparison is exact, so S has to be upper case like the parsed entries. CUSTOMER is
    // admitted through CUSTOMER.NAME, since the object must be visited to reach the name.
    if (e.compare(0, s.size(), s) != 0) break;
    if (e.size() > s.size() && e[s.size()] == '.') return true;
  }
  return false;
}

bool TMask::PropInMask(const std::string& propName, const std::string& instanceClassName) const {
  const bool found = Count() > 0 && (StringInMask(propName) ||
                                     (!instanceClassName.empty() && StringInMask(instanceClassName + ":" + propName)));
  // An empty list finds nothing, so a plain mask then admits no property and an exclusion mask
  // admits all of them.
  return NotMask ? !found : found;
}

void TMask::ParseSubList(TMask& into, const std::string& text) const {
  if (into.Count() == 0) {
    into.ParseMask(text);
    return;
  }
  // Parsing into a filled mask could flip its NotMask, so later lists go through a temporary and
  // hand over just their entries.
  TMask temp;
  temp.ParseMask(text);
  for (int32_t i = 0; i < temp.Count(); ++i) into.Add(temp.Get(i));
}

std::unique_ptr<TMask> TMask::GetSubMask(const std::string& propName) const {
  auto r = std::make_unique<TMask>();
  r->NotMask = NotMask;
  const size_t n = propName.size();
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string e = Get(i);
    if (e.compare(0, n, propName) != 0 || e.size() < n) continue;
    // The bare name selects the whole object, which overrides narrower entries for the same
    // property.
    if (e.size() == n) return nullptr;
    if (e[n] != '.') continue;
    if (e.size() == n + 1) IllegalSelect(e);
    if (e[n + 1] == '(') {
      if (e.back() != ')') IllegalSelect(e);
      // For CUSTOMER.(NAME,PHONE) n is 8 and the size 21, so 10 characters from index 10 are
      // taken: NAME,PHONE.
      ParseSubList(*r, e.substr(n + 2, e.size() - n - 3));
      continue;
    }
    const std::string rest = e.substr(n + 1);
    const size_t p1 = rest.find('('), p2 = rest.find('.'), p3 = rest.find(',');
    // A parenthesis marks a class name only when it comes before any point or comma. Otherwise the
    // rest is a deeper path: CUSTOMER.ADDRESS.(CITY) leaves ADDRESS.(CITY) for the next
    // GetSubMask.
    if (p1 == std::string::npos || (p2 != std::string::npos && p2 < p1) || (p3 != std::string::npos && p3 < p1)) {
      r->Add(rest);
      continue;
    }
    // TPERSON(NAME) gives the class name TPERSON and the list NAME.
    r->FFilterClassNames.Add(UpperText(rest.substr(0, p1)));
    if (rest.back() != ')') IllegalSelect(rest);
    ParseSubList(*r, rest.substr(p1 + 1, rest.size() - p1 - 2));
  }
  if ((NotMask && r->Count() == 0) || (r->Count() == 1 && r->Get(0) == "*")) {
    // A mask that restricts nothing is returned as nil, unless it has class names to carry; then
    // it is kept with AnyMask set.
    if (r->FFilterClassNames.Count() == 0) return nullptr;
    r->AnyMask = true;
    r->NotMask = false;
  }
  return r;
}

std::unique_ptr<TMask> TMask::CollectionSubmask() const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string e = Get(i);
    if (e.empty() || e[0] != '{') continue;
    if (e.back() != '}') IllegalSelect(e);
    auto r = std::make_unique<TMask>();
    r->NotMask = NotMask;
    r->ParseMask(e.substr(1, e.size() - 2));
    return r;
  }
  // Without an entry in braces the items can still be selected by path, as in ITEMS.CODE.
  return GetSubMask("ITEMS");
}

}  // namespace base

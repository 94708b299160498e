// The typed view of a node's attributes and the children looked up by name.
#include "rtl/CodePages.h"
#include "rtl/Format.h"
#include "rtl/NumText.h"
#include "rtl/StrUtils.h"
#include "rtl/VarConv.h"
#include "xml/xmltree_document.h"
#include "xml/xmltree_internal.h"
#include "xml/xmltree_values.h"

namespace xml {

namespace detail {

// Converted to the ANSI code page once, on first use, and kept for the life of the program.
// EnumAttrValue fills the three %s in this order: attribute name, element name, permitted values.
const std::string& EnumValueErrorFormat() {
  static const std::string text = rtl::Utf8ToAnsi(
      "Неверное значение атрибута \"%s\" элемента \"%s\".\r\nДопустимые значения:\r\n%s");
  return text;
}

}  // namespace detail

namespace {

// Case folding for the platform's locale-aware comparison: Latin, Latin-1 and
// Cyrillic letters, through the wide form of the ANSI code page.
char16_t FoldCase(char16_t c) {
  // Each range folds to upper case by a fixed distance, so one subtraction serves a whole
  // alphabet: 'a' (0x61) becomes 'A' (0x41).
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0x00F7 is the division sign. Without the exception it would fold to 0x00D7, the multiplication
  // sign, and the two would compare equal.
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return static_cast<char16_t>(c - 32);
  if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 32);
  // This block lies 80 below, not 32: 0x0451 becomes 0x0401.
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 80);
  // This pair sits outside the ranges above, with its capital directly before it.
  if (c == 0x0491) return 0x0490;
  return c;
}

bool AnsiSameText(const std::string& a, const std::string& b) {
  // Differing byte lengths settle the answer before either string is converted.
  if (a.size() != b.size()) return false;
  const std::u16string wa = rtl::CodePageToWide(a, rtl::CP_ACP), wb = rtl::CodePageToWide(b, rtl::CP_ACP);
  for (size_t i = 0; i < wa.size(); ++i)
    if (FoldCase(wa[i]) != FoldCase(wb[i])) return false;
  return true;
}

// The node's path of element names from its outermost element ancestor.
std::string GetXmlPath(const TXmlNode* aNode) {
  // The walk goes up from the node and stops at the first ancestor that is not an element, so a
  // document node adds nothing. A start node that is no element gives an empty path.
  std::string path;
  for (const TXmlNode* n = aNode; n && n->Get_NodeType() == NODE_ELEMENT; n = n->ParentNode())
    if (path.empty()) {
      path = n->Get_NodeName();
    } else {
      // Outer names go in front: for c inside b inside a, the path grows from "c" to "b/c" to
      // "a/b/c".
      std::string outer = n->Get_NodeName();
      outer += '/';
      outer += path;
      path = std::move(outer);
    }
  return path;
}

// "<element path>/@<attribute name>" of a missing attribute.
std::string AttrPath(const TXmlNode& aNode, int32_t aNameID) {
  // For a missing attribute id on element b inside a, this gives "a/b/@id".
  std::string path = GetXmlPath(&aNode);
  path += "/@";
  path += aNode.Names().GetName(aNameID);
  return path;
}

// Maps the attribute's text to its index in aValues, ignoring case. With duplicates the lowest
// index wins, and an empty list matches nothing, so it ends in the exception.
int32_t EnumAttrValue(const TXmlNode& aNode, const TXmlAttrData& anAttrData, const std::vector<std::string>& aValues) {
  const std::string s = rtl::VarToStr(anAttrData.Value);
  for (size_t i = 0; i < aValues.size(); ++i)
    if (AnsiSameText(s, aValues[i])) return static_cast<int32_t>(i);
  // Reached only when nothing matched. The line break goes before every entry but the first, so
  // the list ends without one.
  std::string list;
  for (size_t i = 0; i < aValues.size(); ++i) {
    if (i) list += "\r\n";
    list += aValues[i];
  }
  const std::string attrName = aNode.Names().GetName(anAttrData.NameID);
  const std::string nodeName = aNode.Get_NodeName();
  throw XmlTreeException(rtl::Format(detail::EnumValueErrorFormat(), {attrName, nodeName, list}));
}

// Chooses the route in GetFloatAttr: the types listed convert straight to double, while strings
// and whatever else is not listed go through text.
bool IsNumericForFloat(rtl::TVarType16 t) {
  switch (t) {
    case rtl::varSmallint: case rtl::varInteger: case rtl::varSingle: case rtl::varDouble:
    case rtl::varCurrency: case rtl::varBoolean: case rtl::varShortInt: case rtl::varByte:
    case rtl::varWord: case rtl::varLongWord: case rtl::varInt64:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- look-up

const TXmlAttrData* TXmlNode::FindAttrData(int32_t aNameID) const noexcept {
  // A linear scan in stored order. The pointer returned points into the array's storage, so adding
  // an attribute may leave it dangling.
  for (const auto& a : FAttrs)
    if (a.NameID == aNameID) return &a;
  return nullptr;
}

TXmlAttrData* TXmlNode::FindAttr(int32_t aNameID) noexcept {
  return const_cast<TXmlAttrData*>(FindAttrData(aNameID));
}

bool TXmlNode::AttrExists(const std::string& aName) { return AttrExists(FNames->GetID(aName, true)); }

int32_t TXmlNode::GetAttrType(int32_t aNameID) const noexcept {
  const TXmlAttrData* a = FindAttrData(aNameID);
  // A missing attribute reports varString, so this result cannot tell it from a present string;
  // AttrExists is the test for presence.
  return a ? a->Value.VType() : rtl::varString;
}

int32_t TXmlNode::GetAttrType(const std::string& aName) { return GetAttrType(FNames->GetID(aName, true)); }

// ---- getters

Variant TXmlNode::GetVarAttr(int32_t aNameID, const Variant& aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  return a ? a->Value : aDefault;
}

Variant TXmlNode::GetVarAttr(const std::string& aName, const Variant& aDefault) {
  return GetVarAttr(FNames->GetID(aName, true), aDefault);
}

std::string TXmlNode::GetAttr(int32_t aNameID, const std::string& aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  // The default stands in only for an absent attribute. One that is present with empty text
  // returns that empty text.
  return a ? rtl::VarToStr(a->Value) : aDefault;
}

std::string TXmlNode::GetAttr(const std::string& aName, const std::string& aDefault) {
  return GetAttr(FNames->GetID(aName, true), aDefault);
}

bool TXmlNode::GetBoolAttr(int32_t aNameID, bool aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  return a ? rtl::VarToBool(a->Value) : aDefault;
}

bool TXmlNode::GetBoolAttr(const std::string& aName, bool aDefault) {
  return GetBoolAttr(FNames->GetID(aName, true), aDefault);
}

int64_t TXmlNode::GetIntAttr(int32_t aNameID, int64_t aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  // Every value goes through its text, which is also how SetIntAttr stores it. Text that is no
  // integer does not fall back to aDefault; the conversion's exception reaches the caller.
  return a ? rtl::StrToInt64(rtl::VarToStr(a->Value)) : aDefault;
}

int64_t TXmlNode::GetIntAttr(const std::string& aName, int64_t aDefault) {
  // Resolved outside the try, so only a failure to read the value is reported as a bad integer.
  const int32_t id = FNames->GetID(aName, true);
  try {
    return GetIntAttr(id, aDefault);
  } catch (const rtl::Exception&) {
    // The conversion can fail only on an attribute that exists, so GetAttr finds its raw text here
    // and the "" default is not used.
    throw XmlTreeException(rtl::Format("Bad integer attribute %s value: \"%s\"", {aName, GetAttr(aName, "")}));
  }
}

double TXmlNode::GetFloatAttr(int32_t aNameID, double aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  if (!a) return aDefault;
  // A number stored by SetFloatAttr comes back without a round trip through text, which could cost
  // digits.
  if (IsNumericForFloat(a->Value.VType())) return rtl::VarToDouble(a->Value);
  return XSTRToFloat(rtl::VarToStr(a->Value));
}

double TXmlNode::GetFloatAttr(const std::string& aName, double aDefault) {
  return GetFloatAttr(FNames->GetID(aName, true), aDefault);
}

int32_t TXmlNode::GetHexAttr(int32_t aNameID, int32_t aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  if (!a) return aDefault;
  // The "$" prefix makes StrToInt read hexadecimal: "1F" becomes "$1F" and yields 31.
  std::string text = "$";
  text += rtl::VarToStr(a->Value);
  return rtl::StrToInt(text);
}

int32_t TXmlNode::GetHexAttr(const std::string& aName, int32_t aDefault) {
  return GetHexAttr(FNames->GetID(aName, true), aDefault);
}

double TXmlNode::GetDateTimeAttr(int32_t aNameID, double aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  if (!a) return aDefault;
  // Text is parsed as an XML date; a value stored by SetDateTimeAttr is a date variant already and
  // takes the direct conversion below.
  if (a->Value.IsString()) return XSTRToDateTime(rtl::VarToStr(a->Value));
  return rtl::VarAsDateTime(a->Value);
}

double TXmlNode::GetDateTimeAttr(const std::string& aName, double aDefault) {
  return GetDateTimeAttr(FNames->GetID(aName, true), aDefault);
}

int32_t TXmlNode::GetEnumAttr(int32_t aNameID, const std::vector<std::string>& aValues, int32_t aDefault) const {
  const TXmlAttrData* a = FindAttrData(aNameID);
  // aDefault is returned unchecked, so a caller may pass -1 to recognise a missing attribute. A
  // present value outside aValues raises instead of giving the default.
  return a ? EnumAttrValue(*this, *a, aValues) : aDefault;
}

int32_t TXmlNode::GetEnumAttr(const std::string& aName, const std::vector<std::string>& aValues, int32_t aDefault) {
  return GetEnumAttr(FNames->GetID(aName, true), aValues, aDefault);
}

// ---- required look-ups

std::string TXmlNode::NeedAttr(int32_t aNameID) {
  const TXmlAttrData* a = FindAttrData(aNameID);
  // The report must leave by an exception, because the next line dereferences a without another
  // check.
  if (!a) detail::ReportMissingAttribute(AttrPath(*this, aNameID));
  return rtl::VarToStr(a->Value);
}

std::string TXmlNode::NeedAttr(const std::string& aName) { return NeedAttr(FNames->GetID(aName, true)); }

int32_t TXmlNode::NeedEnumAttr(int32_t aNameID, const std::vector<std::string>& aValues) {
  const TXmlAttrData* a = FindAttrData(aNameID);
  if (!a) detail::ReportMissingAttribute(AttrPath(*this, aNameID));
  return EnumAttrValue(*this, *a, aValues);
}

int32_t TXmlNode::NeedEnumAttr(const std::string& aName, const std::vector<std::string>& aValues) {
  return NeedEnumAttr(FNames->GetID(aName, true), aValues);
}

IXmlNode TXmlNode::NeedChild(int32_t aNameID) {
  TXmlNode* c = FindFirstChild(aNameID);
  // Unlike a missing attribute, a missing child is reported by its bare name, without the path of
  // this node.
  if (!c) detail::ReportMissingChild(FNames->GetName(aNameID));
  return IXmlNode(c);
}

IXmlNode TXmlNode::NeedChild(const std::string& aName) { return NeedChild(FNames->GetID(aName, true)); }

// ---- setters

void TXmlNode::SetVarAttr(int32_t aNameID, const Variant& aValue) {
  // An existing attribute is overwritten where it stands, so its position among the others stays
  // the same.
  if (TXmlAttrData* a = FindAttr(aNameID)) {
    a->Value = aValue;
    return;
  }
  if (FAttrs.size() == FAttrs.capacity()) {
    const size_t c = FAttrs.capacity();
    // Reserving here keeps push_back from doubling the storage. Capacity grows from 0 through 4,
    // 8, 12, 28, 44, 60 and 76 to 95: small steps for the usual short list, then a quarter each
    // time. Arena storage moves to the heap at this point.
    FAttrs.reserve(c + (c <= 8 ? 4 : c <= 64 ? 16 : c / 4));
  }
  FAttrs.push_back(TXmlAttrData{aNameID, aValue});
}

void TXmlNode::SetVarAttr(const std::string& aName, const Variant& aValue) {
  SetVarAttr(FNames->GetID(aName, false), aValue);
}

void TXmlNode::SetAttr(int32_t aNameID, const std::string& aValue) { SetVarAttr(aNameID, Variant(aValue)); }
void TXmlNode::SetAttr(const std::string& aName, const std::string& aValue) { SetVarAttr(aName, Variant(aValue)); }
void TXmlNode::SetBoolAttr(int32_t aNameID, bool aValue) { SetVarAttr(aNameID, Variant::Boolean(aValue)); }
void TXmlNode::SetBoolAttr(const std::string& aName, bool aValue) { SetVarAttr(aName, Variant::Boolean(aValue)); }
// Integers are stored as decimal text, whereas booleans, floats and dates keep their own variant
// type.
void TXmlNode::SetIntAttr(int32_t aNameID, int64_t aValue) { SetVarAttr(aNameID, Variant(rtl::IntToStr(aValue))); }
void TXmlNode::SetIntAttr(const std::string& aName, int64_t aValue) { SetVarAttr(aName, Variant(rtl::IntToStr(aValue))); }
void TXmlNode::SetFloatAttr(int32_t aNameID, double aValue) { SetVarAttr(aNameID, Variant::Double(aValue)); }
void TXmlNode::SetFloatAttr(const std::string& aName, double aValue) { SetVarAttr(aName, Variant::Double(aValue)); }
void TXmlNode::SetDateTimeAttr(int32_t aNameID, double aValue) { SetVarAttr(aNameID, Variant::Date(aValue)); }
void TXmlNode::SetDateTimeAttr(const std::string& aName, double aValue) { SetVarAttr(aName, Variant::Date(aValue)); }


void TXmlNode::SetHexAttr(int32_t aNameID, int32_t aValue, int32_t aDigits) {
  // With aDigits 4, the value 31 is stored as "001F", without the "$" that GetHexAttr adds when
  // reading.
  SetVarAttr(aNameID, Variant(rtl::IntToHex(aValue, aDigits)));
}
void TXmlNode::SetHexAttr(const std::string& aName, int32_t aValue, int32_t aDigits) {
  SetVarAttr(aName, Variant(rtl::IntToHex(aValue, aDigits)));
}

void TXmlNode::SortAttrs() {
  const size_t n = FAttrs.size();
  // Everything before i is already sorted, and the swaps carry entry i into place while shifting
  // larger ones up. For b, c, a the last pass gives a, c, b and then a, b, c. The order is that of
  // the names, not their IDs, and the cost is quadratic.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = 0; j < i; ++j)
      if (Get_AttrName(static_cast<int32_t>(j)) > Get_AttrName(static_cast<int32_t>(i))) std::swap(FAttrs[i], FAttrs[j]);
}

// ---- children by name

TXmlNode* TXmlNode::FindFirstChild(int32_t aNameID) const noexcept {
  // Looks at direct children only, in order, and returns a plain pointer without taking a
  // reference for the caller.
  for (size_t i = 0; i < FKids.size(); ++i) {
    TXmlNode* c = FKids[i];
    if (c->Get_NodeNameID() == aNameID) return c;
  }
  return nullptr;
}

std::string TXmlNode::GetChildText(int32_t aNameID, const std::string& aDefault) {
  TXmlNode* c = FindFirstChild(aNameID);
  return c ? c->Get_Text() : aDefault;
}

std::string TXmlNode::GetChildText(const std::string& aName, const std::string& aDefault) {
  return GetChildText(FNames->GetID(aName, true), aDefault);
}

void TXmlNode::SetChildText(int32_t aNameID, const std::string& aValue) {
  IXmlNode c(FindFirstChild(aNameID));
  // A missing child is appended first, so the call creates the element even when aValue is empty.
  if (!c) c = AppendElement(aNameID);
  c->Set_Text(aValue);
}

void TXmlNode::SetChildText(const std::string& aName, const std::string& aValue) {
  SetChildText(FNames->GetID(aName, false), aValue);
}

IXmlNode TXmlNode::EnsureChild(int32_t aNameID) {
  TXmlNode* c = FindFirstChild(aNameID);
  return c ? IXmlNode(c) : IXmlNode(AppendElement(aNameID));
}

IXmlNode TXmlNode::EnsureChild(const std::string& aName) { return EnsureChild(FNames->GetID(aName, true)); }

// ---- values by path

Variant TXmlNode::Get_Values(const std::string& aName) {
  // An empty name means this node itself, a leading '@' one of its attributes ("@id" reads id),
  // and anything else is a path to select by. A missing attribute or node gives an empty string,
  // not a null variant.
  if (aName.empty()) return Get_TypedValue();
  if (aName[0] == '@') return GetVarAttr(aName.substr(1), Variant(std::string()));
  IXmlNode n = SelectSingleNode(aName);
  return n ? n->Get_TypedValue() : Variant(std::string());
}

// Takes the same three forms of name as Get_Values, but creates a missing attribute or child
// instead of giving an empty result.
void TXmlNode::Set_Values(const std::string& aName, const Variant& aValue) {
  if (aName.empty()) {
    Set_TypedValue(aValue);
    return;
  }
  if (aName[0] == '@') {
    SetVarAttr(aName.substr(1), aValue);
    return;
  }
  IXmlNode n = SelectSingleNode(aName);
  if (!n) n = AppendElement(aName);
  n->Set_TypedValue(aValue);
}

}  // namespace xml

// The text parser: one forward pass, forgiving and non-validating. Elements,
// attributes, the five named entities and numeric references, comments,
// CDATA, processing instructions (the XML declaration sets the code page),
// and a DOCTYPE skipped to its first ">". Every error is an XmlTreeException
// with a fixed text; the nodes appended before it stay. Element nesting is
// limited, so no input can exhaust the stack.
#include <cstring>

#include "rtl/CodePages.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "xml/xmltree_document.h"
#include "xml/xmltree_parser.h"

namespace xml {

namespace {

class TParser {
public:
  TParser(TXmlSource& aSource, TXmlNameTable* aNames, bool aPreserve)
      : src(aSource), names(aNames), preserve(aPreserve) {}

  void ParseXML(TXmlNodeList& aList, int32_t aDepth);

private:
  [[noreturn]] static void Fail(const std::string& aText) { throw XmlTreeException(aText); }

  void SkipBlanks() {
    while (!src.AtEOF() && static_cast<unsigned char>(src.CurChar) <= 32) src.Next();
  }
  void ExpectChar(char c) {
    if (src.AtEOF() || src.CurChar != c) Fail(rtl::Format("Character %s expected", {std::string(1, c)}));
    src.Next();
  }
  void ExpectText(const std::string& aText) {
    for (char c : aText) {
      if (src.AtEOF() || src.CurChar != c) Fail(rtl::Format("\"%s\" expected", {aText}));
      src.Next();
    }
  }
  void ExpectXmlName(std::string& aName);
  int32_t ExpectDecimalInteger();
  int32_t ExpectHexInteger();
  char ExpectXmlEntity();
  void ExpectQuotedText(char aQuote, std::string& aValue);
  std::string ParseTo(const char* aText);
  void ParseText(TXmlNodeList& aList);
  void ParseAttrs(TXmlNode& aNode);
  void ParseElement(TXmlNodeList& aList, int32_t aDepth);
  void ParseProcessingInstruction(TXmlNodeList& aList);
  void Append(TXmlNodeList& aList, TXmlNode* aNode);
  // UTF-8 mode: the value as bytes when every character is one byte, else wide.
  Variant DecodedValue(std::string&& aText);

  TXmlSource& src;
  TXmlNameTable* names;
  bool preserve;
  std::string textToken, nameToken, valueToken;
};

void TParser::Append(TXmlNodeList& aList, TXmlNode* aNode) { aList.Insert(aNode, -1); }

void TParser::ExpectXmlName(std::string& aName) {
  if (!NameCanBeginWith(src.CurChar) || src.AtEOF()) Fail("Name must start with letter or \"_\"");
  aName.clear();
  aName += src.CurChar;
  while (src.Next() && NameCanContain(src.CurChar)) aName += src.CurChar;
}

int32_t TParser::ExpectDecimalInteger() {
  uint32_t v = 0;  // wraps modulo 2^32; only the low eight bits are used
  bool any = false;
  while (!src.AtEOF() && src.CurChar >= '0' && src.CurChar <= '9') {
    v = v * 10 + uint32_t(src.CurChar - '0');
    any = true;
    src.Next();
  }
  if (!any) Fail("Number expected");
  return static_cast<int32_t>(v);
}

int32_t TParser::ExpectHexInteger() {
  uint32_t v = 0;
  bool any = false;
  for (; !src.AtEOF(); src.Next()) {
    const char c = src.CurChar;
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else break;
    v = v * 16 + d;
    any = true;
  }
  if (!any) Fail("Hexadecimal number expected");
  return static_cast<int32_t>(v);
}

char TParser::ExpectXmlEntity() {
  if (!src.Next()) Fail("\"#\" expected or special symbol name");
  if (src.CurChar == '#') {
    if (!src.Next()) Fail("Number expected");
    int32_t n;
    if (src.CurChar == 'x') {
      src.Next();
      n = ExpectHexInteger();
    } else {
      n = ExpectDecimalInteger();
    }
    ExpectChar(';');
    return static_cast<char>(n & 0xFF);
  }
  std::string name;
  ExpectXmlName(name);
  ExpectChar(';');
  if (name == "amp") return '&';
  if (name == "quot") return '"';
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "apos") return '\'';
  Fail(rtl::Format("Bad special symbol name: \"%s\"", {name}));
}

void TParser::ExpectQuotedText(char aQuote, std::string& aValue) {
  aValue.clear();
  src.Next();
  while (!src.AtEOF() && src.CurChar != aQuote) {
    // A run of plain bytes at once.
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = p;
    while (q < end && *q != aQuote && *q != '&' && *q != '<') ++q;
    if (q > p) {
      aValue.append(p, static_cast<size_t>(q - p));
      src.Advance(static_cast<size_t>(q - p));
      continue;
    }
    if (src.CurChar == '&') aValue += ExpectXmlEntity();
    else Fail("Character \"<\" can not be used in attribute values");
  }
  if (src.AtEOF()) Fail(rtl::Format("Character \"%s\" expected", {std::string(1, aQuote)}));
  src.Next();
}

std::string TParser::ParseTo(const char* aText) {
  const size_t termLen = std::strlen(aText);
  std::string token;
  while (!src.AtEOF()) {
    token += src.CurChar;
    src.Next();
    if (token.size() >= termLen && std::memcmp(token.data() + token.size() - termLen, aText, termLen) == 0) {
      token.resize(token.size() - termLen);
      return token;
    }
  }
  Fail(rtl::Format("\"%s\" expected", {std::string(aText)}));
}

Variant TParser::DecodedValue(std::string&& aText) {
  if (!src.fUTF8) return Variant(std::move(aText));
  std::u16string wide;
  size_t chars = 0;
  // The writer puts each 16-bit unit of a wide value into UTF-8 by itself,
  // so the surrogates of a character beyond U+FFFF come as three-byte forms.
  if (!rtl::DecodeUtf8(aText, wide, chars, true)) Fail("Bad UTF8 format");
  if (chars == aText.size()) return Variant(std::move(aText));
  return Variant(std::move(wide));
}

void TParser::ParseText(TXmlNodeList& aList) {
  textToken.clear();
  while (!src.AtEOF() && src.CurChar != '<') {
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = p;
    while (q < end && *q != '<' && *q != '&') ++q;
    if (q > p) {
      textToken.append(p, static_cast<size_t>(q - p));
      src.Advance(static_cast<size_t>(q - p));
      continue;
    }
    if (src.CurChar == '&') textToken += ExpectXmlEntity();
  }
  if (!preserve) {
    bool blank = true;
    for (char c : textToken)
      if (static_cast<unsigned char>(c) > 32) { blank = false; break; }
    if (blank) return;
  }
  Append(aList, new TXmlText(names, DecodedValue(std::string(textToken))));
}

void TParser::ParseAttrs(TXmlNode& aNode) {
  SkipBlanks();
  while (!src.AtEOF() && NameCanBeginWith(src.CurChar)) {
    ExpectXmlName(nameToken);
    SkipBlanks();
    ExpectChar('=');
    SkipBlanks();
    if (src.AtEOF()) Fail("Attribute value expected");
    if (src.CurChar != '\'' && src.CurChar != '"') Fail("String constant expected");
    ExpectQuotedText(src.CurChar, valueToken);
    aNode.SetVarAttr(names->GetID(nameToken, false), DecodedValue(std::string(valueToken)));
    SkipBlanks();
  }
}

void TParser::ParseElement(TXmlNodeList& aList, int32_t aDepth) {
  if (aDepth > MaxXmlNestingDepth) Fail(sXmlTooDeep);
  std::string name;
  ExpectXmlName(name);
  const int32_t id = names->GetID(name, false);
  if (src.AtEOF()) Fail("Element definition is not finished");
  if (static_cast<unsigned char>(src.CurChar) > 32 && src.CurChar != '/' && src.CurChar != '>')
    Fail("Bad character in element name");
  auto* element = new TXmlElement(names, id);
  Append(aList, element);  // stays in the tree when a later step fails
  ParseAttrs(*element);
  if (src.CurChar == '/' && !src.AtEOF()) {
    ExpectText("/>");
    return;
  }
  ExpectChar('>');
  ParseXML(element->GetChilds(), aDepth + 1);
  ExpectChar('/');
  ExpectText(name);
  SkipBlanks();
  ExpectChar('>');
}

void TParser::ParseProcessingInstruction(TXmlNodeList& aList) {
  src.Next();
  std::string target;
  ExpectXmlName(target);
  const int32_t id = names->GetID(target, false);
  auto* pi = new TXmlProcessingInstruction(names, id, std::string());
  Append(aList, pi);
  if (id == names->XmlID()) {
    ParseAttrs(*pi);
    ExpectText("?>");
    src.fCodePage = EncodingToCodePage(pi->GetAttr("encoding", ""));
    if (LoadUTF8AsWideString && src.fCodePage == 65001) src.fUTF8 = true;
    return;
  }
  pi->Set_Text(ParseTo("?>"));
}

void TParser::ParseXML(TXmlNodeList& aList, int32_t aDepth) {
  while (!src.AtEOF()) {
    ParseText(aList);
    if (src.CurChar != '<' || src.AtEOF() || !src.Next()) continue;
    switch (src.CurChar) {
      case '/':
        return;
      case '?':
        ParseProcessingInstruction(aList);
        break;
      case '!':
        if (!src.Next()) break;
        if (src.CurChar == '-') {
          ExpectText("--");
          Append(aList, new TXmlComment(names, ParseTo("-->")));
        } else if (src.CurChar == '[') {
          ExpectText("[CDATA[");
          Append(aList, new TXmlCDATASection(names, ParseTo("]]>")));
        } else {
          ExpectText("DOCTYPE");
          ParseTo(">");
        }
        break;
      default:
        ParseElement(aList, aDepth);
    }
  }
}

}  // namespace

TXmlStmSource::TXmlStmSource(rtl::TStream& aStream, int32_t aBufSize)
    : FStream(aStream), FBuffer(static_cast<size_t>(aBufSize > 0 ? aBufSize : 1), '\0') {
  FSize = FStream.Size() - FStream.Position();
  if (FSize < 0) FSize = 0;
  FPtr = FEnd = FBuffer.data();
  Start();
}

bool TXmlStmSource::Refill() {
  if (FSize <= 0) return false;
  const int32_t n = static_cast<int32_t>(FSize < static_cast<int64_t>(FBuffer.size()) ? FSize : static_cast<int64_t>(FBuffer.size()));
  FStream.ReadBuffer(FBuffer.data(), n);
  FSize -= n;
  FPtr = FBuffer.data();
  FEnd = FPtr + n;
  return true;
}

void TXmlNodeList::ParseXML(TXmlSource& aXML, TXmlNameTable* aNames, bool aPreserveWhiteSpace, int32_t aDepth) {
  TParser parser(aXML, aNames, aPreserveWhiteSpace);
  parser.ParseXML(*this, aDepth);
}

}  // namespace xml

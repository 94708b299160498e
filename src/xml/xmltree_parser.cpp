// The text parser: one forward pass, forgiving and non-validating. Elements,
// attributes, the five named entities and numeric references, comments,
// CDATA, processing instructions (the XML declaration sets the code page),
// and a DOCTYPE skipped to its first ">". Every error is an XmlTreeException
// with a fixed text; the nodes appended before it stay. Element nesting is
// limited, so no input can exhaust the stack.
//
// Speed: runs of name, value and text bytes are taken at once from the
// source's window (byte by byte only where a run meets the window's end);
// names are looked up as views of the input in a cache of the parser's own
// before the shared table (which issues the IDs, in first-seen order); values
// go into their nodes without a copy; nodes and their first arrays come from
// one arena per parse; a repeated attribute is found through a table by name
// ID, so no element costs more than its length.
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtl/CodePages.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "xml/xmltree_document.h"
#include "xml/xmltree_internal.h"
#include "xml/xmltree_parser.h"

namespace xml {

namespace {

struct CharClasses {
  bool nameStart[256] = {};
  bool nameChar[256] = {};
  bool valueStop[256] = {};  // '&', '<' (and the quote, tested apart)
  bool textStop[256] = {};   // '&', '<'
  constexpr CharClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      nameStart[c] = letter;
      nameChar[c] = letter || (c >= '0' && c <= ':') || c == '&' || c == '-' || c == '.';
    }
    valueStop[int('&')] = valueStop[int('<')] = true;
    textStop[int('&')] = textStop[int('<')] = true;
  }
};
constexpr CharClasses kClass;

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// The first byte in [p, end) that is a, b or c; end when there is none.
inline const char* FindAny(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// Whether n bytes are alike, compared eight or four at a time; the last
// load of each side may overlap the one before, none reads beyond n.
inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    uint64_t x, y;
    for (; n > 8; a += 8, b += 8, n -= 8) {
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x, y, u, v;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&u, a + n - 4, 4);
    std::memcpy(&v, b + n - 4, 4);
    return x == y && u == v;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Names seen lately in this parse by their bytes, in front of the shared
// table, so a repeated name costs one comparison, without the table's lock.
// Small and fixed (a slot per hash, the last name wins), so it stays in the
// processor's cache however many names a document has.
class TNameCache {
public:
  explicit TNameCache(TXmlNameTable& aTable)
      : FTable(aTable), FUnshared(detail::TUnsharedNamesScope::Holds(&aTable)), FSlots(kSlots, Slot{0, -1, 0, {}}) {}

  int32_t ID(std::string_view aName, uint32_t aHash) {
    Slot& s = FSlots[SlotOf(aHash)];
    if (s.ID >= 0 && s.Hash == aHash && s.Len == aName.size() && SameBytes(s.Bytes, aName.data(), s.Len))
      return s.ID;
    const int32_t id = FUnshared ? FTable.GetExactIDUnshared(aName, aHash) : FTable.GetExactID(aName, aHash);
    if (aName.size() <= sizeof s.Bytes) {
      s.Hash = aHash;
      s.ID = id;
      s.Len = static_cast<uint8_t>(aName.size());
      detail::CopyName(s.Bytes, aName.data(), aName.size());
    }
    return id;
  }

  // The bytes of a name by its ID and hash; from the table (into spare)
  // when the cache no longer holds it.
  std::string_view NameOf(int32_t anID, uint32_t aHash, std::string& spare) const {
    const Slot& s = FSlots[SlotOf(aHash)];
    if (s.ID == anID) return std::string_view(s.Bytes, s.Len);
    spare = FTable.GetName(anID);
    return spare;
  }

private:
  static constexpr size_t kSlots = 1024;
  static size_t SlotOf(uint32_t h) { return (h ^ (h >> 10) ^ (h >> 20)) & (kSlots - 1); }
  struct Slot {
    uint32_t Hash;
    int32_t ID;  // -1: free
    uint8_t Len;
    char Bytes[23];
  };

  TXmlNameTable& FTable;
  const bool FUnshared;  // no other thread can reach the table
  std::vector<Slot> FSlots;  // on the heap: a parse may run on a small stack
};

thread_local const TXmlNameTable* tUnsharedNames = nullptr;

}  // namespace

namespace detail {

TUnsharedNamesScope::TUnsharedNamesScope(const TXmlNameTable* aNames) noexcept : FOuter(tUnsharedNames) {
  tUnsharedNames = aNames;
}
TUnsharedNamesScope::~TUnsharedNamesScope() { tUnsharedNames = FOuter; }
bool TUnsharedNamesScope::Holds(const TXmlNameTable* aNames) noexcept { return aNames && aNames == tUnsharedNames; }

class TXmlTextParser {
public:
  TXmlTextParser(TXmlSource& aSource, TXmlNameTable* aNames, bool aPreserve)
      : src(aSource), names(aNames), held{aNames}, preserve(aPreserve), cache(*aNames), arena(TXmlArena::Create()) {
    arena->Keep(*aNames);
  }
  ~TXmlTextParser() {
    // The nodes made keep the arena as long as they live.
    arena->CountMade();
    arena->Release();
  }
  TXmlTextParser(const TXmlTextParser&) = delete;
  TXmlTextParser& operator=(const TXmlTextParser&) = delete;

  // Parses into aList, whose existing content stays before the new nodes.
  void ParseInto(TXmlNodeList& aList, int32_t aDepth) {
    parent = aList.FOwnerNode;
    const size_t base = kids.size();
    try {
      ParseXML(aDepth);
    } catch (...) {
      Flush(aList, base);
      throw;
    }
    Flush(aList, base);
  }

private:
  [[noreturn]] static void Fail(const std::string& aText) { throw XmlTreeException(aText); }

  void SkipBlanks() {
    while (!src.AtEOF() && U(src.CurChar) <= 32) src.Next();
  }
  void ExpectChar(char c) {
    if (src.AtEOF() || src.CurChar != c) Fail(rtl::Format("Character %s expected", {std::string(1, c)}));
    src.Next();
  }
  void ExpectText(std::string_view aText) {
    // The whole text at once where the window holds it.
    if (!src.AtEOF() && size_t(src.WindowEnd() - src.WindowPtr()) > aText.size() &&
        SameBytes(src.WindowPtr(), aText.data(), aText.size())) {
      src.Advance(aText.size());
      return;
    }
    for (char c : aText) {
      if (src.AtEOF() || src.CurChar != c) Fail(rtl::Format("\"%s\" expected", {std::string(aText)}));
      src.Next();
    }
  }
  // The name at the current byte, its hash in nameHash; the view lasts until
  // the source moves on.
  std::string_view ExpectXmlName();
  [[gnu::noinline]] std::string_view GatherXmlName();
  void ExpectXmlName(std::string& aName) { aName.assign(ExpectXmlName()); }
  int32_t ExpectDecimalInteger();
  int32_t ExpectHexInteger();
  char ExpectXmlEntity();
  Variant ExpectQuotedValue(char aQuote);
  std::string ParseTo(std::string_view aText);
  void ParseText();
  void AddText(const char* p, size_t n);
  void ParseAttrs(TXmlNode& aNode);
  void ParseElement(int32_t aDepth);
  void ParseProcessingInstruction();
  void ParseXML(int32_t aDepth);
  // UTF-8 mode: the value as bytes when every character is one byte, else wide.
  Variant DecodedValue(std::string&& aText);

  // The nodes made at this level go to kids first and into their list at the
  // level's end (also when an error passes, so they stay in the tree). Each
  // gets its parent and the list's reference while it is new, still in the
  // cache, so that handing a long list over touches no node.
  void Add(TXmlNode* aNode) {
    aNode->AddFirstRef();
    aNode->FParentNode = parent;
    kids.push_back(aNode);
  }
  void Flush(TXmlNodeList& aList, size_t base);
  void FlushInto(TXmlRefArray<TXmlNode>& items, TXmlNode* owner, size_t base, bool aFresh);

  TXmlSource& src;
  TXmlNameTable* names;
  TXmlTableHold::Borrowed held;  // the table for this parse's nodes, which the arena keeps
  bool preserve;
  TNameCache cache;
  TXmlArena* arena;
  TXmlNode* parent = nullptr;  // of the nodes made now
  std::string nameToken, attrNameToken, textToken, valueToken, spareName;
  uint32_t nameHash = 0;
  std::vector<TXmlNode*, detail::TArrayAllocator<TXmlNode*>> kids;
  // Where an attribute name ID stands among the current element's: the
  // stamp tells whether the index is this element's.
  struct AttrSeen {
    uint32_t Stamp;
    uint32_t Index;
  };
  std::vector<AttrSeen> attrSeen;
  uint32_t stamp = 0;
};

void TXmlTextParser::Flush(TXmlNodeList& aList, size_t base) {
  if (kids.size() == base) return;
  FlushInto(aList.Items(), aList.FOwnerNode, base, false);
}

void TXmlTextParser::FlushInto(TXmlRefArray<TXmlNode>& items, TXmlNode* owner, size_t base, bool aFresh) {
  const size_t n = kids.size() - base;
  if (n == 0) return;
  if (aFresh && items.empty()) {
    // A node made by this parse (so of this table) gets exactly the room it
    // needs, from the arena; the commonest list, an element's one child,
    // none, as the array holds it itself.
    if (n == 1) {
      items.push_back_adopted(kids.back());
      kids.pop_back();
      return;
    }
    items.ReserveInArena(*arena, n);
  }
  TXmlNode* const* made = kids.data() + base;
  items.append_adopted(made, n);
  kids.resize(base);
  // Onto the owner's table (a parse into a tree of another table).
  if (owner && owner->FNames.get() != names)
    for (size_t i = items.size() - n; i < items.size(); ++i) items[i]->SetNameTable(owner->FNames.get());
}

std::string_view TXmlTextParser::ExpectXmlName() {
  if (!kClass.nameStart[U(src.CurChar)] || src.AtEOF()) Fail("Name must start with letter or \"_\"");
  const char* p = src.WindowPtr();
  const char* end = src.WindowEnd();
  const char* q = p + 1;
  uint32_t h = U(*p);  // the table's hash, taken on the way
  while (q < end && kClass.nameChar[U(*q)]) h = h * 33u + U(*q++);
  if (q < end) {
    src.Advance(static_cast<size_t>(q - p));
    nameHash = h;
    return std::string_view(p, static_cast<size_t>(q - p));
  }
  return GatherXmlName();
}

// Apart from the common case above, which it would burden with its setup.
std::string_view TXmlTextParser::GatherXmlName() {
  // The name reaches the window's end: gather it across refills.
  nameToken.clear();
  nameToken += src.CurChar;
  while (src.Next() && kClass.nameChar[U(src.CurChar)]) nameToken += src.CurChar;
  nameHash = TXmlNameTable::NameHashKey(nameToken);
  return nameToken;
}

int32_t TXmlTextParser::ExpectDecimalInteger() {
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

int32_t TXmlTextParser::ExpectHexInteger() {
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

char TXmlTextParser::ExpectXmlEntity() {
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

Variant TXmlTextParser::ExpectQuotedValue(char aQuote) {
  src.Next();
  // A value of plain bytes that ends inside the window goes straight into
  // its string.
  if (!src.AtEOF()) {
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = FindAny(p, end, aQuote, '&', '<');
    if (q < end && *q == aQuote) {
      std::string value(p, static_cast<size_t>(q - p));
      src.Advance(static_cast<size_t>(q - p) + 1);
      return DecodedValue(std::move(value));
    }
  }
  valueToken.clear();
  while (!src.AtEOF() && src.CurChar != aQuote) {
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = p;
    while (q < end && *q != aQuote && !kClass.valueStop[U(*q)]) ++q;
    if (q > p) {
      valueToken.append(p, static_cast<size_t>(q - p));
      src.Advance(static_cast<size_t>(q - p));
      continue;
    }
    if (src.CurChar == '&') valueToken += ExpectXmlEntity();
    else Fail("Character \"<\" can not be used in attribute values");
  }
  if (src.AtEOF()) Fail(rtl::Format("Character \"%s\" expected", {std::string(1, aQuote)}));
  src.Next();
  return DecodedValue(std::string(valueToken));
}

// Up to the first occurrence of the terminator, which is consumed. Each
// window is searched at once; where the text so far ends with the start of
// the terminator (it may go on in the next window), bytes go one by one.
std::string TXmlTextParser::ParseTo(std::string_view aText) {
  const size_t termLen = aText.size();
  std::string token;
  auto endsWithStart = [&] {
    for (size_t k = 1; k < termLen && k <= token.size(); ++k)
      if (std::memcmp(token.data() + token.size() - k, aText.data(), k) == 0) return true;
    return false;
  };
  while (!src.AtEOF()) {
    if (endsWithStart()) {
      token += src.CurChar;
      src.Next();
      if (token.size() >= termLen && std::memcmp(token.data() + token.size() - termLen, aText.data(), termLen) == 0) {
        token.resize(token.size() - termLen);
        return token;
      }
      continue;
    }
    const char* p = src.WindowPtr();
    const size_t n = static_cast<size_t>(src.WindowEnd() - p);
    const size_t at = std::string_view(p, n).find(aText);
    if (at != std::string_view::npos) {
      token.append(p, at);
      src.Advance(at + termLen);
      return token;
    }
    token.append(p, n);
    src.Advance(n);
  }
  Fail(rtl::Format("\"%s\" expected", {std::string(aText)}));
}

Variant TXmlTextParser::DecodedValue(std::string&& aText) {
  if (!src.fUTF8) return Variant(std::move(aText));
  std::u16string wide;
  size_t chars = 0;
  // The writer puts each 16-bit unit of a wide value into UTF-8 by itself,
  // so the surrogates of a character beyond U+FFFF come as three-byte forms.
  if (!rtl::DecodeUtf8(aText, wide, chars, true)) Fail("Bad UTF8 format");
  if (chars == aText.size()) return Variant(std::move(aText));
  return Variant(std::move(wide));
}

void TXmlTextParser::ParseText() {
  // No text, markup follows at once: nothing to keep unless white space is
  // kept (an empty text then stands before the markup).
  const bool none = src.AtEOF() || src.CurChar == '<';
  if (none && !preserve) return;
  // Text of plain bytes that ends inside the window: judged and taken at once.
  if (!none) {
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = FindAny(p, end, '<', '&', '<');
    if (q < end && *q == '<') {
      bool blank = true;
      for (const char* b = p; b < q; ++b)
        if (U(*b) > 32) {
          blank = false;
          break;
        }
      src.Advance(static_cast<size_t>(q - p));
      if (blank && !preserve) return;
      AddText(p, static_cast<size_t>(q - p));
      return;
    }
  }
  textToken.clear();
  while (!src.AtEOF() && src.CurChar != '<') {
    const char* p = src.WindowPtr();
    const char* end = src.WindowEnd();
    const char* q = p;
    while (q < end && !kClass.textStop[U(*q)]) ++q;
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
      if (U(c) > 32) {
        blank = false;
        break;
      }
    if (blank) return;
  }
  AddText(textToken.data(), textToken.size());
}

void TXmlTextParser::AddText(const char* p, size_t n) {
  // In UTF-8 a text of single-byte characters stays bytes, as it decodes to
  // itself.
  bool plain = true;
  if (src.fUTF8)
    for (size_t i = 0; i < n && plain; ++i) plain = U(p[i]) < 128;
  if (plain) Add(new (*arena) TXmlText(held, p, n, *arena));
  else Add(new (*arena) TXmlText(held, DecodedValue(std::string(p, n))));
}

void TXmlTextParser::ParseAttrs(TXmlNode& aNode) {
  // Straight into the node's array: a fresh node of this parse.
  TXmlAttrArray& out = aNode.FAttrs;
  ++stamp;
  if (stamp == 0) {  // wrapped: no index may look like this element's
    for (AttrSeen& seen : attrSeen) seen.Stamp = 0;
    stamp = 1;
  }
  {
    SkipBlanks();
    while (!src.AtEOF() && kClass.nameStart[U(src.CurChar)]) {
      // The name is interned once its value has been read; it is kept apart,
      // as an entity in the value reads a name of its own.
      attrNameToken.assign(ExpectXmlName());
      const uint32_t hash = nameHash;
      SkipBlanks();
      ExpectChar('=');
      SkipBlanks();
      if (src.AtEOF()) Fail("Attribute value expected");
      if (src.CurChar != '\'' && src.CurChar != '"') Fail("String constant expected");
      // The value is made where it will stay.
      auto* a = new (out.RoomInArena(*arena)) TXmlAttrData{-1, ExpectQuotedValue(src.CurChar)};
      const int32_t id = cache.ID(attrNameToken, hash);
      // A repeated name sets the value where the name first stood.
      const auto at = static_cast<size_t>(id);
      if (at >= attrSeen.size()) attrSeen.resize(at + 1 + at / 2, AttrSeen{0, 0});
      AttrSeen& seen = attrSeen[at];
      if (seen.Stamp == stamp) {
        out[seen.Index].Value = std::move(a->Value);
        a->~TXmlAttrData();
      } else {
        seen = AttrSeen{stamp, static_cast<uint32_t>(out.size())};
        a->NameID = id;
        out.CommitOne();
      }
      SkipBlanks();
    }
  }
}

void TXmlTextParser::ParseElement(int32_t aDepth) {
  if (aDepth > MaxXmlNestingDepth) Fail(sXmlTooDeep);
  const std::string_view name = ExpectXmlName();
  const uint32_t hash = nameHash;
  const int32_t id = cache.ID(name, hash);
  if (src.AtEOF()) Fail("Element definition is not finished");
  if (U(src.CurChar) > 32 && src.CurChar != '/' && src.CurChar != '>') Fail("Bad character in element name");
  auto* element = new (*arena) TXmlElement(held, id);
  Add(element);  // stays in the tree when a later step fails
  if (src.AtEOF() || (src.CurChar != '>' && src.CurChar != '/')) ParseAttrs(*element);
  if (src.CurChar == '/' && !src.AtEOF()) {
    ExpectText("/>");
    return;
  }
  ExpectChar('>');
  element->FKids.Mark();  // an element with an end tag has a child list, even an empty one
  const size_t base = kids.size();
  TXmlNode* const outer = std::exchange(parent, element);
  try {
    ParseXML(aDepth + 1);
  } catch (...) {
    parent = outer;
    FlushInto(element->FKids, element, base, true);
    throw;
  }
  parent = outer;
  FlushInto(element->FKids, element, base, true);
  ExpectChar('/');
  ExpectText(cache.NameOf(id, hash, spareName));
  SkipBlanks();
  ExpectChar('>');
}

void TXmlTextParser::ParseProcessingInstruction() {
  src.Next();
  const std::string_view target = ExpectXmlName();
  const int32_t id = cache.ID(target, nameHash);
  auto* pi = new (*arena) TXmlProcessingInstruction(held, id, std::string());
  Add(pi);
  if (id == names->XmlID()) {
    ParseAttrs(*pi);
    ExpectText("?>");
    src.fCodePage = EncodingToCodePage(pi->GetAttr("encoding", ""));
    if (LoadUTF8AsWideString && src.fCodePage == 65001) src.fUTF8 = true;
    return;
  }
  pi->FData = ParseTo("?>");
}

void TXmlTextParser::ParseXML(int32_t aDepth) {
  while (!src.AtEOF()) {
    ParseText();
    if (src.CurChar != '<' || src.AtEOF() || !src.Next()) continue;
    switch (src.CurChar) {
      case '/':
        return;
      case '?':
        ParseProcessingInstruction();
        break;
      case '!':
        if (!src.Next()) break;
        if (src.CurChar == '-') {
          ExpectText("--");
          Add(new (*arena) TXmlComment(held, ParseTo("-->")));
        } else if (src.CurChar == '[') {
          ExpectText("[CDATA[");
          Add(new (*arena) TXmlCDATASection(held, ParseTo("]]>")));
        } else {
          ExpectText("DOCTYPE");
          ParseTo(">");
        }
        break;
      default:
        ParseElement(aDepth);
    }
  }
}

}  // namespace detail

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
  detail::TXmlTextParser parser(aXML, aNames, aPreserveWhiteSpace);
  parser.ParseInto(*this, aDepth);
}

}  // namespace xml

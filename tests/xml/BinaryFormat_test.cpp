// Binary XML as written and read: the worked document byte for byte, the
// primitive codings, every node kind and value kind through a round trip,
// and the document's binary load and save paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "XmlTestUtil.h"
#include "rtl/CodePages.h"
#include "rtl/Streams.h"
#include "rtl/os/Os.h"
#include "xml/xmltree.h"

using namespace xml;

namespace {

std::string Hex(const std::string& spaced) {
  std::string out;
  for (size_t i = 0; i < spaced.size();) {
    if (spaced[i] == ' ' || spaced[i] == ',') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(spaced.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

const std::string kHeader = Hex("3C 20 62 69 6E 61 72 79 2D 78 6D 6C 20 3E, 00 00 00 00");

// The worked document: the fixed names, then "a" (5) and "x" (6); one element
// a with x = "1" as a byte string.
const std::string kGolden = Hex(
    "3C 20 62 69 6E 61 72 79 2D 78 6D 6C 20 3E, 00 00 00 00, 07, 05 23 74 65 78 74, "
    "0E 23 63 64 61 74 61 2D 73 65 63 74 69 6F 6E, 08 23 63 6F 6D 6D 65 6E 74, "
    "09 23 64 6F 63 75 6D 65 6E 74, 03 78 6D 6C, 01 61, 01 78, 90 00, 07, 61 01 05 00 00 00, "
    "78 01 06 00 00 00, 83 28 01 00 00 00 00, 87 B6 01 02 00 00 00, 8A C2 01 01 00 00 00, "
    "8C F1 01 04 00 00 00, 8D 82 01 03 00 00 00, 00, 01, 01, 05, 00, 01, 06, 81 00, 01 31, 00");

// What the writer's primitives produce after the header.
std::string Written(uint32_t options, const std::function<void(TBinXmlWriter&)>& write) {
  TStrXmlWriter w(options, 16);
  write(w);
  w.FlushBuf();
  return w.Data().substr(kHeader.size());
}

// Every node of a tree with its kind, name, attributes and values with their
// kinds, an element's simple value and a text node's typed value.
void DumpInto(TXmlNode& n, std::string& out, int depth) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += std::to_string(n.Get_NodeType()) + " " + n.Get_NodeName() + "#" + std::to_string(n.Get_NodeNameID());
  for (int32_t i = 0; i < n.Get_AttrCount(); ++i) {
    const Variant v = n.GetVarAttr(n.Get_AttrNameID(i));
    out += " " + n.Get_AttrName(i) + "=" + std::to_string(v.VType()) + ":" + VarToXSTR(v, 65001);
  }
  if (IXmlElement e = n.AsElement()) {
    if (!e->SimpleValue().IsEmpty()) out += " value " + std::to_string(e->SimpleValue().VType());
  } else if (n.Get_NodeType() == NODE_TEXT) {
    out += " (" + std::to_string(n.Get_DataType()) + ")";
  }
  if (n.Get_NodeType() != NODE_ELEMENT && n.Get_NodeType() != NODE_DOCUMENT) out += " [" + n.Get_Text() + "]";
  out += "\n";
  if (n.HasChildNodes())
    for (int32_t i = 0; i < n.Get_ChildNodes()->Get_Count(); ++i) DumpInto(*n.Get_ChildNodes()->Get_Item(i), out, depth + 1);
}

std::string Dump(TXmlNode& n) {
  std::string out;
  DumpInto(n, out, 0);
  return out;
}

IXmlDocument GoldenDocument() {
  IXmlDocument doc(new TXmlDocument());
  doc->AppendElement("a")->SetAttr("x", "1");
  return doc;
}

// A document with every node kind and every value kind the format carries.
IXmlDocument RichDocument() {
  IXmlDocument doc(new TXmlDocument());
  IXmlElement root = doc->NewDocument("1.0", "windows-1251", "Order");
  doc->InsertBefore(doc->CreateComment("  placed online  "), root);
  root->SetAttr("OrderID", "BR-1");
  root->SetVarAttr("Empty", Variant());
  root->SetVarAttr("Null", Variant::Null());
  root->SetVarAttr("I8", Variant::ShortInt(-5));
  root->SetVarAttr("U8", Variant::Byte(250));
  root->SetVarAttr("I16", Variant::Smallint(-30000));
  root->SetVarAttr("U16", Variant::Word(65000));
  root->SetVarAttr("I32", Variant::Integer(-2000000000));
  root->SetVarAttr("U32", Variant::LongWord(4000000000u));
  root->SetVarAttr("I64", Variant::Int64(-9000000000000000000LL));
  root->SetVarAttr("F32", Variant::Single(0.1f));
  root->SetVarAttr("F64", Variant::Double(-2.5e300));
  root->SetVarAttr("Cur", Variant::Currency(123456789));
  root->SetVarAttr("Date", Variant::Date(45000.25));
  root->SetVarAttr("Yes", Variant::Boolean(true));
  root->SetVarAttr("Raw", Variant::BooleanRaw(1));
  root->SetVarAttr("Wide", Variant(std::u16string(u"\u0416\u00e9")));
  root->SetVarAttr("Bytes", Variant::ByteArray({0, 1, 255}));
  IXmlElement items = root->AppendElement("Items");
  IXmlElement item = items->AppendElement("Item");
  item->SetAttr("Code", "1021");
  item->Set_TypedValue(Variant::Integer(2));  // a simple value, no children
  root->AppendElement("Note")->AppendText("hot & spicy");
  IXmlElement mixed = root->AppendElement("Mixed");
  mixed->AppendText("a");
  mixed->AppendChild(doc->CreateText("")).get()->Set_TypedValue(Variant::Double(1.5));
  mixed->AppendCDATA("x]]>y");
  mixed->AppendComment("\xC6 note");
  mixed->AppendProcessingInstruction("php", "echo 1")->SetAttr("lang", "x");
  root->AppendElement("");  // the empty name has the ID -1
  return doc;
}

TEST(BinaryFormat, TheWorkedDocumentBothWays) {
  IXmlDocument doc = GoldenDocument();
  ASSERT_EQ(kGolden.size(), 129u);
  EXPECT_EQ(ToHex(doc->Get_BinaryXML()), ToHex(kGolden));
  rtl::TStringStream stream;
  doc->SaveBinary(stream, 0);
  EXPECT_EQ(ToHex(stream.DataString()), ToHex(kGolden));

  struct Load {
    const char* name;
    std::function<void(TXmlDocument&)> load;
  };
  const Load loads[] = {
      {"LoadXML", [](TXmlDocument& d) { d.LoadXML(kGolden); }},
      {"LoadBinaryXML", [](TXmlDocument& d) { d.LoadBinaryXML(kGolden); }},
      {"Load of a stream", [](TXmlDocument& d) {
         rtl::TStringStream s(kGolden);
         d.Load(s);
       }},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.name);
    IXmlDocument back(new TXmlDocument());
    back->AppendElement("old")->SetAttr("old", "old");  // replaced by the load
    l.load(*back);
    EXPECT_EQ(Dump(*back), Dump(*doc));
    EXPECT_EQ(back->Names().NameCount(), 7);
    EXPECT_EQ(back->Names().GetName(5), "a");
    EXPECT_EQ(back->Names().GetName(6), "x");
    EXPECT_EQ(back->Names().BucketCount(), 4096);
    // The restored buckets serve look-ups: nothing new is interned.
    EXPECT_EQ(back->Names().GetID("a", false), 5);
    EXPECT_EQ(back->Names().GetID("X", true), 6);
    EXPECT_EQ(back->Names().GetID("#text", false), 0);
    EXPECT_EQ(back->Names().NameCount(), 7);
    EXPECT_EQ(back->Get_BinaryXML(), kGolden);
  }
}

TEST(BinaryFormat, LongintCoding) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "00"},          {127, "7F"},          {128, "80 80"},          {300, "81 2C"},
      {4096, "90 00"},    {32511, "FE FF"},     {32512, "FF 00 7F 00 00"}, {32767, "FF FF 7F 00 00"},
      {65535, "FF FF FF 00 00"}, {65536, "FF 00 00 01 00"}, {-1, "FF FF FF FF FF"},
      {INT32_MAX, "FF FF FF FF 7F"}, {INT32_MIN, "FF 00 00 00 80"},
  };
  for (const auto& [value, bytes] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ToHex(Written(0, [&](TBinXmlWriter& w) { w.WriteLongint(value); })), bytes);
    const std::string data = kHeader + Hex(bytes);
    TStrXmlReader r(data);
    EXPECT_EQ(r.ReadLongint(), value);
    EXPECT_EQ(r.RestSize(), 0);
  }
}

TEST(BinaryFormat, StringCoding) {
  const std::string long32600(32600, 'q');
  const std::string ansi = Written(0, [&](TBinXmlWriter& w) {
    w.WriteAnsiString("");
    w.WriteAnsiString(long32600);
    w.WriteWideString(u"a\u0416");
    w.WriteXmlString("\xC6");
  });
  EXPECT_EQ(ToHex(ansi.substr(0, 6)), "00 FF 58 7F 00 00");
  EXPECT_EQ(ToHex(ansi.substr(6 + 32600)), "02 61 00 16 04 01 C6");
  // Under the wide option an XML string goes through the ANSI code page.
  EXPECT_EQ(ToHex(Written(BINXML_USE_WIDE_CHARS, [](TBinXmlWriter& w) { w.WriteXmlString("a\xC6"); })),
            "02 61 00 16 04");

  const std::string data = kHeader + ansi;
  TStrXmlReader r(data);
  EXPECT_EQ(r.ReadAnsiString(), "");
  EXPECT_EQ(r.ReadAnsiString(), long32600);
  EXPECT_EQ(r.ReadWideString(), u"a\u0416");
  EXPECT_EQ(r.ReadXmlString(), "\xC6");
  EXPECT_EQ(r.RestSize(), 0);
  const std::string wideData = kHeader.substr(0, 14) + Hex("01 00 00 00, 02 61 00 16 04");
  TStrXmlReader wide(wideData);
  EXPECT_EQ(wide.FOptions, BINXML_USE_WIDE_CHARS);
  EXPECT_EQ(wide.ReadXmlString(), "a\xC6");
}

TEST(BinaryFormat, VariantCoding) {
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), "00"},
      {Variant::Null(), "01"},
      {Variant::Boolean(true), "0B FF FF"},
      {Variant::Boolean(false), "0B 00 00"},
      {Variant::BooleanRaw(1), "0B 01 00"},
      {Variant::Double(1.5), "05 00 00 00 00 00 00 F8 3F"},
      {Variant::ByteArray({'a', 'b', 'c'}), "A0 11 03 61 62 63"},
      {Variant::ByteArray({}), "A0 11 00"},
      {Variant::ShortInt(-1), "10 FF"},
      {Variant::Byte(200), "11 C8"},
      {Variant::Smallint(-2), "02 FE FF"},
      {Variant::Word(0xABCD), "12 CD AB"},
      {Variant::Integer(-2), "03 FE FF FF FF"},
      {Variant::LongWord(0x89ABCDEFu), "13 EF CD AB 89"},
      {Variant::Single(1.5f), "04 00 00 C0 3F"},
      {Variant::Currency(15000), "06 98 3A 00 00 00 00 00 00"},
      {Variant::Date(2.0), "07 00 00 00 00 00 00 00 40"},
      {Variant::Int64(-2), "14 FE FF FF FF FF FF FF FF"},
      {Variant(std::u16string(u"\u0416")), "08 01 16 04"},
      {Variant("1"), "81 00 01 31"},
  };
  for (const auto& [value, bytes] : cases) {
    SCOPED_TRACE(bytes);
    // A byte string stays ANSI and a wide string wide, whatever the options.
    for (uint32_t options : {0u, BINXML_USE_WIDE_CHARS}) {
      EXPECT_EQ(ToHex(Written(options, [&](TBinXmlWriter& w) { w.WriteVariant(value); })), bytes);
      std::string data = kHeader + Hex(bytes);
      data[14] = static_cast<char>(options);
      TStrXmlReader r(data);
      Variant back = Variant::Integer(99);  // cleared first
      r.ReadVariant(back);
      EXPECT_EQ(back, value);
      EXPECT_EQ(r.RestSize(), 0);
    }
  }

  struct Bad {
    const char* bytes;
    std::string expected;
  };
  const Bad bad[] = {
      {"09", sBinXmlReadValueError},                          // not a kind of the format
      {"0E", sBinXmlReadValueError},
      {"A0 0C 00", sBinXmlReadValueError},                    // an array of another element type
      {"FF 00 00 01 00", "ERangeError"},                      // 65536
      {"FF FF FF FF FF", "ERangeError"},                      // negative
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.bytes);
    const std::string data = kHeader + Hex(b.bytes);
    TStrXmlReader r(data);
    Variant v;
    std::string got = "(nothing)";
    try {
      r.ReadVariant(v);
    } catch (const XmlTreeException& e) {
      got = e.what();
    } catch (const rtl::ERangeError&) {
      got = "ERangeError";
    }
    EXPECT_EQ(got, b.expected);
  }
}

TEST(BinaryFormat, EveryNodeKindAndValueKindSurvivesARoundTrip) {
  IXmlDocument doc = RichDocument();
  for (uint32_t options : {0u, BINXML_USE_WIDE_CHARS, BINXML_COMPRESSED | 0x100u}) {
    SCOPED_TRACE(options);
    rtl::TStringStream stream;
    doc->SaveBinary(stream, options);
    const std::string bytes = stream.DataString();
    EXPECT_EQ(ToHex(bytes.substr(14, 4)), ToHex(std::string(reinterpret_cast<const char*>(&options), 4)));

    rtl::TStringStream in(bytes);
    IXmlDocument back(new TXmlDocument());
    back->Load(in);
    EXPECT_EQ(Dump(*back), Dump(*doc));
    EXPECT_EQ(back->Get_XML(), doc->Get_XML());
    EXPECT_EQ(back->CodePage(), 1251);
    rtl::TStringStream again;
    back->SaveBinary(again, options);
    EXPECT_EQ(again.DataString(), bytes);
  }
  // Under the wide option names are wide ("a" would be 01 61 00), byte-string values stay ANSI.
  rtl::TStringStream wide;
  doc->SaveBinary(wide, BINXML_USE_WIDE_CHARS);
  EXPECT_NE(wide.DataString().find(Hex("05 4F 00 72 00 64 00 65 00 72 00")), std::string::npos);  // "Order"
  EXPECT_NE(wide.DataString().find(Hex("81 00 04 42 52 2D 31")), std::string::npos);              // "BR-1"
  EXPECT_NE(wide.DataString().find(Hex("06 16 04 20 00 6E 00")), std::string::npos);             // the comment "Ж n..."
}

TEST(BinaryFormat, TheSimpleValueIsStoredOnlyWithoutChildren) {
  IXmlDocument doc(new TXmlDocument());
  IXmlElement e = doc->AppendElement("e");
  e->Set_TypedValue(Variant::Integer(5));
  const std::string alone = doc->Get_BinaryXML();
  e->AppendElement("c");  // hides the simple value
  const std::string hidden = doc->Get_BinaryXML();

  IXmlDocument a(new TXmlDocument());
  a->LoadXML(alone);
  EXPECT_EQ(a->Get_DocumentElement()->Get_DataType(), rtl::varInteger);
  EXPECT_EQ(a->Get_DocumentElement()->Get_Text(), "5");
  IXmlDocument b(new TXmlDocument());
  b->LoadXML(hidden);
  IXmlElement be = b->Get_DocumentElement();
  be->RemoveAllChilds();
  EXPECT_TRUE(be->SimpleValue().IsEmpty());
  EXPECT_EQ(be->Get_Text(), "");
}

TEST(BinaryFormat, SignatureDetection) {
  const std::string signature = BinXmlSignature;
  EXPECT_TRUE(XmlIsInBinaryFormat(signature));
  EXPECT_TRUE(XmlIsInBinaryFormat(kGolden));
  EXPECT_FALSE(XmlIsInBinaryFormat(signature.substr(0, 13)));
  EXPECT_FALSE(XmlIsInBinaryFormat("<Order/>"));
  EXPECT_FALSE(XmlIsInBinaryFormat(""));
  // Thirteen bytes of it, and the signature alone in a stream, are text.
  IXmlDocument doc(new TXmlDocument());
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->LoadXML(signature.substr(0, 13)); }), "Name must start with letter or \"_\"");
  rtl::TStringStream bare(signature);
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->Load(bare); }), "Name must start with letter or \"_\"");
}

TEST(BinaryFormat, DocumentPaths) {
  // Without an element: a stream load is fine, LoadXML applies the root test.
  IXmlDocument noElement(new TXmlDocument());
  noElement->AppendComment("c");
  const std::string bytes = noElement->Get_BinaryXML();
  IXmlDocument doc(new TXmlDocument());
  rtl::TStringStream stream(bytes);
  doc->Load(stream);
  EXPECT_EQ(doc->Get_ChildNodes()->Get_Count(), 1);
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->LoadXML(bytes); }), "Error: no root element");
  EXPECT_EQ(xmltest::XmlErrorOf([&] { LoadXmlDocumentFromXML(bytes); }), "Error: no root element");

  // From the middle of a stream; the reader reads ahead but delivers only its bytes.
  rtl::TStringStream prefixed("junk" + kGolden);
  prefixed.SetPosition(4);
  doc->Load(prefixed);
  EXPECT_EQ(doc->Get_BinaryXML(), kGolden);

  // A file written and read back; an existing file is replaced whole.
  const std::string path = ::testing::TempDir() + "xmltree_binary_test.bxml";
  rtl::os::DeleteFile(path);
  IXmlDocument rich = RichDocument();
  GoldenDocument()->SaveBinary(path, 0);
  rich->SaveBinary(path, BINXML_USE_WIDE_CHARS);
  GoldenDocument()->SaveBinary(path, 0);
  IXmlDocument fromFile(new TXmlDocument());
  fromFile->Load(path);
  EXPECT_EQ(fromFile->Get_BinaryXML(), kGolden);
  EXPECT_EQ(rtl::os::FileSizeOf(path), 129);
  rtl::os::DeleteFile(path);
}

TEST(BinaryFormat, WritesLargerThanTheBufferArriveWhole) {
  // A last item longer than the free buffer space, and many small items
  // that cross the buffer's end.
  IXmlDocument doc(new TXmlDocument());
  IXmlElement root = doc->AppendElement("r");
  for (int i = 0; i < 3000; ++i) root->AppendElement("i")->SetIntAttr("n", i);
  root->AppendText(std::string(70000, 't'));
  const std::string viaString = doc->Get_BinaryXML();
  rtl::TStringStream stream;
  doc->SaveBinary(stream, 0);
  EXPECT_EQ(stream.DataString(), viaString);

  IXmlDocument back(new TXmlDocument());
  back->LoadXML(viaString);
  EXPECT_EQ(back->Get_XML(), doc->Get_XML());
  // Through the stream reader with buffers smaller than every item and
  // larger than the whole, the same tree.
  for (int32_t bufSize : {1, 3, 7, 65536, 1 << 20}) {
    SCOPED_TRACE(bufSize);
    rtl::TStringStream in(viaString);
    in.SetPosition(BinXmlSignatureSize);
    TStmXmlReader reader(in, bufSize);
    IXmlDocument d(new TXmlDocument());
    LoadBinXml(d->Names(), reader);
    LoadBinXml(*d, reader);
    EXPECT_EQ(reader.RestSize(), 0);
    EXPECT_EQ(d->Get_BinaryXML(), viaString);
  }
}

TEST(BinaryFormat, NameTableSection) {
  // A new table writes its five names in five buckets; a loaded table keeps every ID.
  IXmlNameTable fresh(new TXmlNameTable(4096));
  const std::string section = Written(0, [&](TBinXmlWriter& w) { SaveBinXml(*fresh, w); });
  EXPECT_EQ(ToHex(section.substr(section.find(Hex("90 00")), 3)), "90 00 05");

  IXmlNameTable source(new TXmlNameTable(7));
  for (const char* n : {"Order", "order", "ab", "ba", "Status", "Item"}) source->GetID(n, false);
  const std::string saved = Written(0, [&](TBinXmlWriter& w) { SaveBinXml(*source, w); });
  IXmlNameTable target(new TXmlNameTable(4096));
  target->GetID("something", false);  // replaced
  const std::string data = kHeader + saved;
  TStrXmlReader r(data);
  LoadBinXml(*target, r);
  EXPECT_EQ(r.RestSize(), 0);
  EXPECT_EQ(target->BucketCount(), 7);
  ASSERT_EQ(target->NameCount(), source->NameCount());
  for (int32_t id = 0; id < source->NameCount(); ++id) {
    EXPECT_EQ(target->GetName(id), source->GetName(id));
    EXPECT_EQ(target->GetID(source->GetName(id), false), id);
  }
  EXPECT_EQ(target->NameCount(), source->NameCount());
}

TEST(BinaryFormat, NodesTheFormatCannotHoldAreRefusedOnWriting) {
  const std::string writeError = rtl::Utf8ToAnsi("Ошибка записи двоичного XML: некорректный тип узла");
  IXmlDocument doc(new TXmlDocument());
  IXmlElement root = doc->AppendElement("r");
  IXmlDocument inner(new TXmlDocument(&doc->Names()));
  root->AppendChild(inner);
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->Get_BinaryXML(); }), writeError);
  rtl::TStringStream stream;
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->SaveBinary(stream, 0); }), writeError);
  // What was written up to the failure stays, the type byte included.
  EXPECT_EQ(stream.DataString().back(), '\x09');
}

TEST(BinaryFormat, NestingIsLimitedBothWays) {
  // 1000 levels of elements are written and read; one more is refused.
  auto chain = [](int levels) {
    IXmlDocument doc(new TXmlDocument());
    IXmlNode at = doc;
    for (int i = 0; i < levels; ++i) at = at->AppendElement("e");
    return doc;
  };
  IXmlDocument deep = chain(1000);
  const std::string bytes = deep->Get_BinaryXML();
  IXmlDocument back(new TXmlDocument());
  back->LoadXML(bytes);
  EXPECT_EQ(back->Get_BinaryXML(), bytes);

  EXPECT_EQ(xmltest::XmlErrorOf([&] { chain(1001)->Get_BinaryXML(); }), sXmlTooDeep);
  // The same data with one more level: every element record but the
  // innermost is 01 05 00 00 01 (type, name, empty value, no attribute, one
  // child); the innermost is the last five bytes.
  std::string deeper = bytes;
  deeper.insert(deeper.size() - 5, Hex("01 05 00 00 01"));
  EXPECT_EQ(xmltest::XmlErrorOf([&] { back->LoadXML(deeper); }), sXmlTooDeep);
}

}  // namespace

// Binary XML from outside: data cut short, damaged name tables, counts and
// lengths beyond the data, bad kinds, and random damage. Every case ends in
// the format's own errors, never in a crash, a huge allocation or a tree
// whose names do not resolve (run under the sanitizers).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "XmlTestUtil.h"
#include "rtl/CodePages.h"
#include "rtl/Streams.h"
#include "xml/xmltree.h"

using namespace xml;

namespace {

// Bytes of the format's primitives, as the (separately checked) writer makes them.
std::string Bytes(const std::function<void(TBinXmlWriter&)>& write, uint32_t options = 0) {
  TStrXmlWriter w(options, 64);
  write(w);
  w.FlushBuf();
  return w.Data().substr(18);
}
std::string L(int32_t v) {
  return Bytes([&](TBinXmlWriter& w) { w.WriteLongint(v); });
}
std::string S(const std::string& s) {
  return Bytes([&](TBinXmlWriter& w) { w.WriteAnsiString(s); });
}
std::string I4(int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return out;
}

const std::string kHeader = std::string(BinXmlSignature) + std::string(4, '\0');

// The count and the names of a table section.
std::string NamesOnly(const std::vector<std::string>& names, int32_t nameCount = -100) {
  std::string out = L(nameCount == -100 ? static_cast<int32_t>(names.size()) : nameCount);
  for (const auto& n : names) out += S(n);
  return out;
}

struct Bucket {
  int32_t index;
  int32_t count;  // as written; the IDs follow
  std::vector<int32_t> ids;
};

// A name table section: the names, the bucket count, and the bucket records
// (by default the correct ones for 4096 buckets).
std::string Table(const std::vector<std::string>& names, int32_t bucketCount = 4096,
                  std::vector<Bucket> buckets = {}, int32_t nameCount = -100) {
  if (buckets.empty()) {
    std::vector<std::vector<int32_t>> by(static_cast<size_t>(bucketCount));
    for (size_t id = 0; id < names.size(); ++id)
      by[TXmlNameTable::NameHashKey(names[id]) % static_cast<uint32_t>(bucketCount)].push_back(static_cast<int32_t>(id));
    for (size_t i = 0; i < by.size(); ++i)
      if (!by[i].empty()) buckets.push_back({static_cast<int32_t>(i), static_cast<int32_t>(by[i].size()), by[i]});
  }
  std::string out = NamesOnly(names, nameCount);
  out += L(bucketCount) + L(static_cast<int32_t>(buckets.size()));
  for (const auto& b : buckets) {
    out += L(b.index) + L(b.count);
    for (int32_t id : b.ids) out += I4(id);
  }
  return out;
}

const std::vector<std::string> kNames = {"#text", "#cdata-section", "#comment", "#document", "xml", "a", "x"};
// The worked document's body: one element a (5) with x (6) = "1".
const std::string kBody = L(0) + L(1) + "\x01" + L(5) + L(0) + L(1) + L(6) + L(256) + S("1") + L(0);
const std::string kGolden = kHeader + Table(kNames) + kBody;

IXmlDocument RichDocument() {
  IXmlDocument doc(new TXmlDocument());
  IXmlElement root = doc->NewDocument("1.0", "utf-8", "Order");
  root->SetAttr("OrderID", "BR-1");
  root->SetVarAttr("When", Variant::Date(45000.5));
  root->SetVarAttr("Paid", Variant::Boolean(true));
  root->SetVarAttr("Blob", Variant::ByteArray({1, 2, 3, 4}));
  root->SetVarAttr("W", Variant(std::u16string(u"\u0416")));
  IXmlElement item = root->AppendElement("Item");
  item->SetIntAttr("Code", 1021);
  item->Set_TypedValue(Variant::Int64(-7));
  root->AppendElement("Note")->AppendText("hot");
  root->AppendCDATA("raw <data>");
  root->AppendComment("c");
  root->AppendProcessingInstruction("pi", "data")->SetAttr("k", "v");
  return doc;
}

// What a load of the data raised: the XmlTreeException's text, "ERangeError",
// or "loaded". Anything else fails the test.
std::string LoadOutcome(const std::function<void()>& load) {
  try {
    load();
    return "loaded";
  } catch (const XmlTreeException& e) {
    return e.what();
  } catch (const rtl::ERangeError&) {
    return "ERangeError";
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected failure: " << e.what();
    return "other";
  }
}

std::string LoadString(const std::string& data) {
  IXmlDocument doc(new TXmlDocument());
  return LoadOutcome([&] { doc->LoadBinaryXML(data); });
}

// The stream path: the caller has passed the signature, the reader reads the rest.
std::string LoadStream(const std::string& data, int32_t bufSize) {
  rtl::TStringStream stream(data);
  stream.SetPosition(BinXmlSignatureSize);
  IXmlDocument doc(new TXmlDocument());
  return LoadOutcome([&] {
    TStmXmlReader reader(stream, bufSize);
    LoadBinXml(doc->Names(), reader);
    LoadBinXml(*doc, reader);
  });
}

TEST(BinaryDamaged, DataCutShortAnywhere) {
  IXmlDocument rich = RichDocument();
  rtl::TStringStream wide;
  rich->SaveBinary(wide, BINXML_USE_WIDE_CHARS);
  const std::pair<const char*, std::string> inputs[] = {
      {"worked document", kGolden}, {"rich", rich->Get_BinaryXML()}, {"rich, wide", wide.DataString()}};
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    ASSERT_EQ(LoadString(data), "loaded");
    for (size_t n = 0; n < data.size(); ++n) {
      SCOPED_TRACE(n);
      const std::string cut = data.substr(0, n);
      ASSERT_EQ(LoadString(cut), sBinXmlReadError);
      if (n >= static_cast<size_t>(BinXmlSignatureSize)) {
        ASSERT_EQ(LoadStream(cut, 5), sBinXmlReadError);
        ASSERT_EQ(LoadStream(cut, BinXmlBufferSize), sBinXmlReadError);
      }
      if (XmlIsInBinaryFormat(cut)) {
        IXmlDocument doc(new TXmlDocument());
        ASSERT_EQ(LoadOutcome([&] { doc->LoadXML(cut); }), sBinXmlReadError);
        rtl::TStringStream stream(cut);
        if (n > static_cast<size_t>(BinXmlSignatureSize)) {
          ASSERT_EQ(LoadOutcome([&] { doc->Load(stream); }), sBinXmlReadError);
        }
      }
    }
  }
}

TEST(BinaryDamaged, DamagedNameTables) {
  const std::string read = sBinXmlReadError;
  auto names = [](std::vector<std::string> n) { return n; };
  std::vector<std::string> changedFixed = kNames;
  changedFixed[2] = "#Comment";
  struct Case {
    const char* name;
    std::string table;
    std::string expected;
  };
  const Case cases[] = {
      {"the worked table", Table(kNames), "loaded"},
      {"fewer than the five fixed names", Table(names({"#text", "#cdata-section", "#comment", "#document"})), read},
      {"no name at all", Table({}), read},
      {"a fixed name changed", Table(changedFixed), read},
      {"a name count beyond the data", Table(kNames, 4096, {}, 0x7FFFFFFF), read},
      {"a negative name count", Table(kNames, 4096, {}, -1), read},
      {"no bucket", Table(kNames, 0, {{0, 1, {0}}}), read},
      {"a negative bucket count", Table(kNames, -4096, {{0, 1, {0}}}), read},
      {"a bucket count no table needs", Table(kNames, 0x7FFFFFFF, {{0, 1, {0}}}), read},
      {"one bucket for every name", Table(kNames, 1), "loaded"},
      {"a bucket index past the buckets", Table(kNames, 4096, {{4096, 1, {0}}}), "ERangeError"},
      {"a negative bucket index", Table(kNames, 4096, {{-1, 1, {0}}}), "ERangeError"},
      {"an empty bucket record", Table(kNames, 4096, {{808, 0, {}}}), "ERangeError"},
      {"an entry count beyond the data", Table(kNames, 4096, {{808, 0x10000000, {0}}}), read},
      {"a negative entry count", Table(kNames, 4096, {{808, -1, {0}}}), read},
      {"an ID past the names", Table(kNames, 4096, {{808, 1, {7}}}), read},
      {"a negative ID", Table(kNames, 4096, {{808, 1, {-1}}}), read},
      {"a name in another name's bucket", Table(kNames, 4096, {{808, 2, {0, 5}}}), read},
      {"a bucket record count beyond the data", NamesOnly(kNames) + L(4096) + L(0x7FFFFFF), read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = kHeader + c.table + kBody;
    EXPECT_EQ(LoadString(data), c.expected);
    EXPECT_EQ(LoadStream(data, 16), c.expected);
  }
}

TEST(BinaryDamaged, DamagedBodies) {
  const std::string read = sBinXmlReadError;
  const std::string badType = rtl::Utf8ToAnsi("Ошибка чтения двоичного XML: некорректный тип узла");
  // Document body: attributes, children; then one child record.
  const std::string oneChild = L(0) + L(1);
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"the worked body", kBody, "loaded"},
      {"an attribute count beyond the data", L(0x7FFFFFFF) + L(0), read},
      {"a negative attribute count", L(-1) + L(0), read},
      {"an attribute name past the names", L(1) + L(7) + L(0) + L(0), read},
      {"an attribute name below the empty name", L(1) + L(-2) + L(0) + L(0), read},
      {"an attribute with the empty name", L(1) + L(-1) + L(256) + S("v") + L(0), "loaded"},
      {"a child count beyond the data", L(0) + L(1000000), read},
      {"a negative child count", L(0) + L(-3), read},
      {"an element name past the names", oneChild + "\x01" + L(7) + L(0) + L(0) + L(0), read},
      {"node type 0", oneChild + std::string(1, '\0') + L(0), badType},
      {"node type 2", oneChild + "\x02" + L(0), badType},
      {"a document inside a list", oneChild + "\x09" + L(0) + L(0), badType},
      {"a CDATA length beyond the data", oneChild + "\x04" + L(0x7FFFFFFF) + "abc", read},
      {"a negative comment length", oneChild + "\x08" + L(-5) + "abc", read},
      {"a wide length beyond the data", oneChild + "\x03" + L(8) + L(0x3FFFFFFF) + "ab", read},
      {"a byte array beyond the data", oneChild + "\x03" + L(8209) + L(0x7FFFFFFF) + "ab", read},
      {"a negative byte array", oneChild + "\x03" + L(8209) + L(-1), read},
      {"a value of no kind of the format", oneChild + "\x03" + L(13), sBinXmlReadValueError},
      {"a type code above 16 bits", oneChild + "\x03" + L(0x10008), "ERangeError"},
      {"a processing instruction's target past the names", oneChild + "\x07" + L(9) + S("d") + L(0) + L(0), read},
      {"nothing after the last child", oneChild + "\x01" + L(5) + L(0) + L(0) + L(0), "loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = kHeader + Table(kNames) + c.body;
    EXPECT_EQ(LoadString(data), c.expected);
    EXPECT_EQ(LoadStream(data, 3), c.expected);
  }
}

TEST(BinaryDamaged, NodesReadBeforeAFailureStay) {
  // Two elements, then a bad record: the two are in the tree.
  const std::string data = kHeader + Table(kNames) + L(0) + L(3) + "\x01" + L(5) + L(0) + L(0) + L(0) + "\x01" + L(6) +
                           L(0) + L(0) + L(0) + "\x0C";
  IXmlDocument doc(new TXmlDocument());
  EXPECT_EQ(xmltest::XmlErrorOf([&] { doc->LoadBinaryXML(data); }),
            rtl::Utf8ToAnsi("Ошибка чтения двоичного XML: некорректный тип узла"));
  ASSERT_EQ(doc->Get_ChildNodes()->Get_Count(), 2);
  EXPECT_EQ(doc->Get_ChildNodes()->Get_Item(1)->Get_NodeName(), "x");
  EXPECT_EQ(doc->Get_ChildNodes()->Get_Item(1)->Get_ParentNode().get(), doc.get());
}

// Random damage to valid data: bytes changed, inserted, removed, repeated,
// and counts replaced by extreme values. A load either fails with the
// format's errors or gives a tree whose names all resolve and that writes
// back to data that loads to the same bytes again.
TEST(BinaryDamaged, RandomDamageNeverCrashes) {
  IXmlDocument rich = RichDocument();
  rtl::TStringStream wide;
  rich->SaveBinary(wide, BINXML_USE_WIDE_CHARS);
  const std::string seeds[] = {kGolden, rich->Get_BinaryXML(), wide.DataString()};
  std::mt19937 rng(20261227);
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const int32_t extremes[] = {0, 1, -1, 127, 128, 32511, 32512, 65535, 65536, 0x7FFFFFFF, INT32_MIN, 4096, 7};
  int loaded = 0, refused = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 3000; ++round) {
      std::string data = seed;
      const int edits = 1 + static_cast<int>(pick(3));
      for (int e = 0; e < edits; ++e) {
        // The signature stays, so that the text path stays out of it.
        const size_t at = 18 + pick(data.size() - 18);
        switch (pick(5)) {
          case 0: data[at] = static_cast<char>(pick(256)); break;
          case 1: data.insert(at, 1, static_cast<char>(pick(256))); break;
          case 2: data.erase(at, 1 + pick(8)); break;
          case 3: data.insert(at, data.substr(at, 1 + pick(16))); break;
          default: {
            const int32_t v = extremes[pick(std::size(extremes))];
            data.replace(at, std::min<size_t>(5, data.size() - at), L(v));
          }
        }
        if (data.size() <= 18) data = seed;
      }
      IXmlDocument doc(new TXmlDocument());
      const std::string outcome = LoadOutcome([&] { doc->LoadXML(data); });
      if (outcome != "loaded" && outcome != "Error: no root element") {
        ++refused;
        continue;
      }
      ++loaded;
      std::string text, again;
      ASSERT_NO_THROW(again = doc->Get_BinaryXML());
      // The text writer reads the declaration's encoding as text; a value of
      // another kind (a byte array, a date outside the calendar) refuses the
      // conversion, and nothing else may go wrong.
      bool written = true;
      try {
        text = doc->Get_XML();
      } catch (const rtl::EVariantError&) {
        written = false;
      } catch (const rtl::EConvertError&) {
        written = false;
      }
      IXmlDocument back(new TXmlDocument());
      ASSERT_NO_THROW(back->LoadBinaryXML(again));
      ASSERT_EQ(back->Get_BinaryXML(), again);
      if (written) {
        ASSERT_EQ(back->Get_XML(), text);
      }
    }
  }
  // Both ends are reached, so the damage is neither always fatal nor always harmless.
  EXPECT_GT(loaded, 100);
  EXPECT_GT(refused, 100);
}

}  // namespace

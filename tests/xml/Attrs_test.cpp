// Typed attribute access, the required look-ups and the children by name.
#include <gtest/gtest.h>

#include "XmlTestUtil.h"
#include "base/errors.h"
#include "rtl/CodePages.h"
#include "rtl/DateTime.h"

using namespace xml;
using xmltest::XmlErrorOf;

namespace {
// The code and message of the error report a required look-up raises.
std::string FailureOf(const std::function<void()>& f) {
  // Only ProcessErrorException is turned into text. Another exception passes through and fails the
  // test, and a call that raises nothing gives a marker that matches no expected report.
  try {
    f();
  } catch (const base::ProcessErrorException& e) {
    return std::to_string(e.ErrorCode) + " " + e.what();
  }
  return "(no ProcessErrorException)";
}
}  // namespace

// A name the document's table lacks is also matched with its first letter in lower case, so
// "Status" finds "status" until the exact spelling enters the table.
TEST(Attrs, StatusAndTheFirstLetter) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r status='X'/>");
  IXmlElement r = doc->Get_DocumentElement();
  EXPECT_EQ(r->GetAttr("Status", ""), "X");
  EXPECT_EQ(r->GetAttr("", "dflt"), "dflt");
  EXPECT_EQ(r->GetAttr("missing", "dflt"), "dflt");
  r->AppendElement("Status");  // "Status" enters the table: the exact name now wins
  // The empty result is the default passed in: the element has no attribute under the exact name.
  EXPECT_EQ(r->GetAttr("Status", ""), "");
  EXPECT_TRUE(r->AttrExists("status"));
  EXPECT_FALSE(r->AttrExists("Status"));
}

TEST(Attrs, TypedGettersAndTheirErrors) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r n='12' bad='abc' empty='' h='FF' hh='ffffffff' d='2024-03-05T14:07:09' f='1.5' b='1' t='true'/>");
  IXmlElement r = doc->Get_DocumentElement();
  EXPECT_EQ(r->GetIntAttr("n", 5), 12);
  EXPECT_EQ(r->GetIntAttr("none", 5), 5);
  // The look-up by name reports the attribute and its text in the XML error, while the look-up by
  // ID further down lets the conversion's own EConvertError through.
  EXPECT_EQ(XmlErrorOf([&] { r->GetIntAttr("bad", 5); }), "Bad integer attribute bad value: \"abc\"");
  EXPECT_EQ(XmlErrorOf([&] { r->GetIntAttr("empty", 5); }), "Bad integer attribute empty value: \"\"");
  EXPECT_THROW(r->GetIntAttr(doc->Names().GetID("bad", false), 5), rtl::EConvertError);
  EXPECT_THROW(r->GetFloatAttr("empty", 7), rtl::EConvertError);
  // Empty text is a present value, not a missing one. A date reads as 0 instead of the default 7,
  // a float raises, and GetAttr returns "" rather than "dflt".
  EXPECT_EQ(r->GetDateTimeAttr("empty", 7), 0);
  EXPECT_EQ(r->GetAttr("empty", "dflt"), "");
  EXPECT_EQ(r->GetHexAttr("h", 0), 255);
  // Eight hex digits fill all 32 bits, so the result is the signed value -1.
  EXPECT_EQ(r->GetHexAttr("hh", 0), -1);
  EXPECT_DOUBLE_EQ(r->GetDateTimeAttr("d", 0), rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 0));
  EXPECT_EQ(r->GetFloatAttr("f", 0), 1.5);
  EXPECT_TRUE(r->GetBoolAttr("b", false));
  EXPECT_TRUE(r->GetBoolAttr("t", false));
  EXPECT_TRUE(r->GetBoolAttr("none", true));
  // Text that is no boolean raises instead of falling back to the default, which is kept for a
  // missing attribute.
  EXPECT_THROW(r->GetBoolAttr("bad", false), rtl::EVariantError);
}

TEST(Attrs, SettersStoreTheirKinds) {
  IXmlDocument doc(new TXmlDocument());
  IXmlElement e = doc->NewDocument("1.0", "", "e");
  e->SetIntAttr("n", 12);
  e->SetBoolAttr("b", true);
  e->SetFloatAttr("f", 2.5);
  // The whole part counts days and the fraction is the time of day: 45356 is 5 March 2024 and .5
  // is noon.
  e->SetDateTimeAttr("d", 45356.5);
  e->SetHexAttr("h", 255, 4);
  // The digit count is a minimum: 255 with 4 digits is padded to "00FF", while -1 with 2 digits
  // still takes all eight.
  e->SetHexAttr("m", -1, 2);
  e->SetVarAttr("v", Variant::Int64(7));
  struct Case { const char* name; int32_t type; const char* text; } cases[] = {
      {"n", 256, "12"}, {"b", 11, "True"}, {"f", 5, "2.5"}, {"d", 7, "2024-03-05T12:00:00"},
      {"h", 256, "00FF"}, {"m", 256, "FFFFFFFF"}, {"v", 20, "7"}, {"missing", 256, ""}};
  // Integers and hex values are stored as strings, type 256, the same code a missing attribute
  // reports. GetAttr shows the boolean as "True", whereas the XML written at the end of the test
  // has "1".
  for (const auto& c : cases) {
    EXPECT_EQ(e->GetAttrType(c.name), c.type) << c.name;
    EXPECT_EQ(e->GetAttr(c.name, ""), c.text) << c.name;
  }
  EXPECT_TRUE(e->GetBoolAttr("b", false));
  EXPECT_EQ(e->GetHexAttr("h", 0), 255);
  EXPECT_EQ(e->GetHexAttr("m", 0), -1);
  // A stored true converts to the number -1, as variant booleans do, not to 1.
  EXPECT_EQ(e->GetFloatAttr("b", 0), -1);
  EXPECT_EQ(e->GetDateTimeAttr("d", 0), 45356.5);
  // Setting an existing name keeps its place.
  e->SetAttr("n", "13");
  EXPECT_EQ(e->Get_AttrName(0), "n");
  EXPECT_EQ(e->GetIntAttr("n", 0), 13);
  // The writer's text of the same attributes.
  EXPECT_EQ(e->Get_XML(),
            "\r\n<e n=\"13\" b=\"1\" f=\"2.5\" d=\"2024-03-05T12:00:00\" h=\"00FF\" m=\"FFFFFFFF\" v=\"7\"/>");
}

TEST(Attrs, EnumeratedValues) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r kind='beta' other='Gamma'/>");
  IXmlElement r = doc->Get_DocumentElement();
  const std::vector<std::string> values{"Alpha", "Beta"};
  // The default comes back unchecked: 7 is no index into the two values. For a listed value the
  // result is its zero-based position, so "beta" matches "Beta" and gives 1.
  EXPECT_EQ(r->GetEnumAttr("missing", values, 7), 7);
  EXPECT_EQ(r->GetEnumAttr("kind", values, 7), 1);
  EXPECT_EQ(r->NeedEnumAttr("kind", values), 1);
  // A present value outside the list raises an error even though a default was given. The expected
  // text is converted from UTF-8 because the message is in the ANSI code page.
  const std::string expected = rtl::Utf8ToAnsi(
      "Неверное значение атрибута \"other\" элемента \"r\".\r\nДопустимые значения:\r\nAlpha\r\nBeta");
  EXPECT_EQ(XmlErrorOf([&] { r->GetEnumAttr("other", values, 7); }), expected);
  // Cyrillic values compare without regard to case too.
  r->SetAttr("ru", rtl::Utf8ToAnsi("ДА"));
  EXPECT_EQ(r->GetEnumAttr("ru", {rtl::Utf8ToAnsi("нет"), rtl::Utf8ToAnsi("да")}, 9), 1);
}

TEST(Attrs, RequiredAttributesAndChildrenReport) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<?xml version='1.0'?><Order><Item/></Order>");
  IXmlNode item = doc->SelectSingleNode("Order/Item");
  // The report gives the path from the document down to the attribute. An element without a parent
  // starts the path at its own name, and the XML declaration contributes no name, which leaves
  // "/@id".
  EXPECT_EQ(FailureOf([&] { item->NeedAttr("id"); }), "3485 ZEMTAERR(3485):Attribute \"Order/Item/@id\" is not found");
  IXmlNode loose = doc->CreateElement("Item");
  EXPECT_EQ(FailureOf([&] { loose->NeedAttr("id"); }), "3485 ZEMTAERR(3485):Attribute \"Item/@id\" is not found");
  // The declaration is a child node of the document too, placed ahead of the root element.
  IXmlNode decl = doc->Get_ChildNodes()->Get_Item(0);
  EXPECT_EQ(FailureOf([&] { decl->NeedAttr("id"); }), "3485 ZEMTAERR(3485):Attribute \"/@id\" is not found");
  EXPECT_EQ(FailureOf([&] { doc->Get_DocumentElement()->NeedChild("Line"); }),
            "3486 ZEMTAERR(3486):Error: child element \"Line\" not found");
  // Returns the node in the tree itself, not a copy.
  EXPECT_EQ(doc->Get_DocumentElement()->NeedChild("Item"), item);
  item->SetAttr("id", "5");
  EXPECT_EQ(item->NeedAttr("id"), "5");
}

TEST(Attrs, ChildrenByName) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r>first<order>o</order></r>");
  IXmlElement r = doc->Get_DocumentElement();
  // Text nodes answer to the fixed name "#text", so an element's direct text can be read like a
  // child.
  EXPECT_EQ(r->GetChildText("#text", ""), "first");
  EXPECT_EQ(r->GetChildText("Order", "none"), "o");
  EXPECT_EQ(r->GetChildText("missing", "none"), "none");
  // EnsureChild follows the same first-letter rule as the getters, so it returns the existing
  // "order" and adds nothing.
  EXPECT_EQ(r->EnsureChild("Order")->Get_NodeName(), "order");
  r->SetChildText("Name", "x");
  EXPECT_EQ(r->SelectSingleNode("Name")->Get_Text(), "x");
  // The setter uses the exact name: a new "Order" next to "order".
  r->SetChildText("Order", "y");
  EXPECT_EQ(r->SelectNodes("Order")->Get_Count(), 1);
  // The four are the text, "order", "Name" and "Order".
  EXPECT_EQ(r->Get_ChildNodes()->Get_Count(), 4);
  EXPECT_EQ(r->GetChildText("Order", ""), "y");

  IXmlDocument lower = LoadXmlDocumentFromXML("<r><x/></r>");
  // Puts "order" into the name table without creating a node. EnsureChild then finds no child, and
  // the one it makes takes the known lower-case name.
  lower->Names().GetID("order", false);
  IXmlNode made = lower->Get_DocumentElement()->EnsureChild("Order");
  EXPECT_EQ(made->Get_NodeName(), "order");
}

TEST(Attrs, ValuesByPathAndSorting) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r id='1'><a>text</a></r>");
  IXmlElement r = doc->Get_DocumentElement();
  EXPECT_EQ(r->Get_Values("@id"), Variant("1"));
  // A path that matches nothing gives an empty string, for attributes and elements alike.
  EXPECT_EQ(r->Get_Values("@none"), Variant(std::string()));
  EXPECT_EQ(r->Get_Values("a"), Variant("text"));
  EXPECT_EQ(r->Get_Values("b"), Variant(std::string()));
  r->SelectSingleNode("a")->AsElement()->RemoveAllChilds();
  r->Set_Values("a", Variant(5));
  // The element keeps the kind of the value it was given, so the integer is reported as type 3 and
  // not as text.
  EXPECT_EQ(r->SelectSingleNode("a")->Get_DataType(), 3);
  r->Set_Values("a/b", Variant(1));
  // The setter takes "a/b" as a single child name, not as a path, so a second child of r appears
  // beside "a".
  EXPECT_EQ(r->Get_ChildNodes()->Get_Item(1)->Get_NodeName(), "a/b");
  r->Set_Values("@id", Variant(2));
  EXPECT_EQ(r->GetAttrType("id"), 3);

  IXmlElement s = doc->CreateElement("s");
  s->SetAttr("b", "1");
  s->SetAttr("B", "2");
  s->SetAttr("a", "3");
  s->SortAttrs();
  // Sorting is by character code with capitals first, so "B" precedes "a" and "b". Names differing
  // only in case stay separate attributes, and each value moves with its name.
  EXPECT_EQ(s->Get_AttrName(0) + s->Get_AttrName(1) + s->Get_AttrName(2), "Bab");
  EXPECT_EQ(s->GetAttr("B", ""), "2");
}

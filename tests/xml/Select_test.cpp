// Selection of child elements by name, by path and by attribute value.
#include <gtest/gtest.h>

#include "XmlTestUtil.h"

using namespace xml;
using xmltest::XmlErrorOf;

TEST(Select, NamesAndPaths) {
  IXmlDocument doc = LoadXmlDocumentFromXML(
      "<r><a n='1'/>text<a n='2'><b n='2b'/></a><b n='3'/><?a pi?><!--a--></r>");
  IXmlNode r = doc->Get_DocumentElement();
  IXmlNodeList as = r->SelectNodes("a");
  ASSERT_EQ(as->Get_Count(), 2);
  EXPECT_EQ(as->Get_Item(0)->GetAttr("n", ""), "1");
  EXPECT_EQ(as->Get_Item(1)->GetAttr("n", ""), "2");
  EXPECT_EQ(as->Get_Item(0)->Get_ParentNode(), r);  // a list without an owner changes no parent

  struct Case { const char* path; const char* n; } cases[] = {
      {"a", "1"}, {"b", "3"}, {"c", nullptr}, {"a/b", nullptr},  // the first a has no b: no backtracking
      {"/a", "1"}, {"a/", "1"}, {"r", nullptr}, {"a//b", nullptr}, {"", "root"},
      {"a/./b", nullptr}, {"a/*", nullptr}, {"a[1]", nullptr}, {"a b", nullptr}, {"1a", nullptr}};
  for (const auto& c : cases) {
    IXmlNode found = r->SelectSingleNode(c.path);
    if (!c.n) {
      EXPECT_FALSE(found) << c.path;
    } else if (std::string(c.n) == "root") {
      EXPECT_EQ(found, r) << c.path;
    } else {
      ASSERT_TRUE(found) << c.path;
      EXPECT_EQ(found->GetAttr("n", ""), c.n) << c.path;
    }
  }
  EXPECT_EQ(doc->SelectSingleNode("r//b")->GetAttr("n", ""), "3");
  EXPECT_FALSE(r->SelectSingleNode("a/b/c"));
}

TEST(Select, SelectNodesRefusesExpressionsWithoutInterning) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r/>");
  IXmlNode r = doc->Get_DocumentElement();
  const int32_t names = doc->Names().NameCount();
  for (const char* expr : {"a/./b", "a/*", "a[1]", "a b", "1a", "a/b", "", "/a", "*", "."})
    EXPECT_EQ(XmlErrorOf([&] { r->SelectNodes(expr); }), "Select node by expression is not implemented in XmlTree")
        << expr;
  EXPECT_EQ(doc->Names().NameCount(), names);
  IXmlNodeList none = r->SelectNodes("x");
  EXPECT_EQ(none->Get_Count(), 0);
  EXPECT_EQ(r->Get_ChildNodes()->Get_Count(), 0);
}

TEST(Select, FirstLetterCaseFollowsTheTablesHistory) {
  IXmlDocument lower = LoadXmlDocumentFromXML("<root><order/></root>");
  EXPECT_EQ(lower->SelectSingleNode("root/Order")->Get_NodeName(), "order");

  IXmlDocument both = LoadXmlDocumentFromXML("<root><order/><Order/></root>");
  EXPECT_EQ(both->SelectSingleNode("root/Order")->Get_NodeName(), "Order");
  EXPECT_EQ(both->SelectSingleNode("root/order")->Get_NodeName(), "order");

  IXmlDocument shadowed = LoadXmlDocumentFromXML("<root Order='x'><order/></root>");
  EXPECT_FALSE(shadowed->SelectSingleNode("root/Order"));
}

TEST(Select, FindElementByValue) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r><item/><item id='x'/><item id='5' k='first'/><item id='5'/></r>");
  IXmlNode r = doc->Get_DocumentElement();
  for (const Variant& v : {Variant(5), Variant("5"), Variant(5.0), Variant::Int64(5)}) {
    IXmlElement found = r->FindElement("item", "id", v);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetAttr("k", ""), "first");
  }
  EXPECT_FALSE(r->FindElement("item", "id", Variant(6)));
  EXPECT_FALSE(r->FindElement("item", "id", Variant()));
  IXmlElement typed = r->AppendElement("num");
  typed->SetVarAttr("v", Variant(2.5));
  EXPECT_TRUE(r->FindElement("num", "v", Variant("2.5")));
  IXmlElement leaf = r->AppendElement("leaf");
  EXPECT_FALSE(leaf->FindElement("item", "id", Variant(5)));
  EXPECT_FALSE(leaf->HasChildNodes());
}

// Which nodes have a child list decides whether FindElement looks (and so
// interns its names): an element written with an end tag has one, an empty
// tag none, a node given children by hand one; the list object itself is
// made only when asked for.
TEST(Select, FindElementAndTheChildList) {
  IXmlDocument doc = LoadXmlDocumentFromXML("<r><a/><b></b></r>");
  IXmlNode r = doc->Get_DocumentElement();
  const int32_t names = doc->Names().NameCount();
  EXPECT_FALSE(r->SelectSingleNode("a")->FindElement("x1", "y1", Variant(1)));
  EXPECT_EQ(doc->Names().NameCount(), names);  // no list: nothing looked up
  EXPECT_FALSE(r->SelectSingleNode("b")->FindElement("x2", "y2", Variant(1)));
  EXPECT_EQ(doc->Names().NameCount(), names + 2);

  IXmlElement byHand = doc->CreateElement("p");
  byHand->AppendElement("item")->SetAttr("id", "1");
  EXPECT_TRUE(byHand->FindElement("item", "id", Variant(1)));
  IXmlElement selected = doc->CreateElement("q");
  EXPECT_FALSE(selected->SelectSingleNode("none"));  // a selection makes the list
  const int32_t before = doc->Names().NameCount();
  EXPECT_FALSE(selected->FindElement("x3", "y3", Variant(1)));
  EXPECT_EQ(doc->Names().NameCount(), before + 2);
}

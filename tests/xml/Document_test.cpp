// Documents loaded from text and written back, as the driver uses them.
#include <gtest/gtest.h>

#include "xml/xmltree.h"

using namespace xml;

namespace {
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const XmlTreeException& e) {
    return e.what();
  }
  return "(no XmlTreeException)";
}
}  // namespace

TEST(Document, OrderRoadOfTheDriver) {
  IXmlDocument doc = LoadXmlDocumentFromXML(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<Order id=\"17\" Table=\"5\"><Item code=\"A&amp;B\" qty=\"2\"/><Note>hot &lt;spicy&gt;</Note></Order>");
  IXmlElement root = doc->Get_DocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Get_NodeName(), "Order");
  EXPECT_EQ(root->Get_AttrCount(), 2);
  EXPECT_EQ(root->GetAttr("id", ""), "17");
  EXPECT_EQ(root->GetAttr("Status", ""), "");
  EXPECT_EQ(doc->CodePage(), 1251);
  IXmlNode item = doc->SelectSingleNode("Order/Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetAttr("code", ""), "A&B");
  EXPECT_EQ(doc->SelectSingleNode("Order/Note")->Get_Text(), "hot <spicy>");
  EXPECT_EQ(doc->Get_XML(),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<Order id=\"17\" Table=\"5\">\r\n\t<Item code=\"A&amp;B\" qty=\"2\"/>\r\n\t<Note>hot &lt;spicy&gt;</Note>\r\n</Order>");
  root->RemoveAllChilds();
  EXPECT_EQ(root->Get_XML(), "\r\n<Order id=\"17\" Table=\"5\"/>");
}

TEST(Document, NoRootElement) {
  for (const char* text : {"", "  \r\n\t", "<!-- c -->", "<?xml version=\"1.0\"?>", "abc"})
    EXPECT_EQ(MessageOf([&] { LoadXmlDocumentFromXML(text); }), "Error: no root element") << text;
  IXmlDocument doc = LoadXmlDocumentFromXML("abc<r/>");
  EXPECT_EQ(doc->Get_DocumentElement()->Get_NodeName(), "r");
  EXPECT_EQ(doc->Get_ChildNodes()->Get_Count(), 2);
  EXPECT_EQ(LoadXmlDocumentFromXML("<Order/>")->Get_XML(), "\r\n<Order/>");
}

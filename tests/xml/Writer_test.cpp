// The text writer: the indented and compact layouts, escaping, each node
// kind, and the element-body hook.
#include <gtest/gtest.h>

#include "XmlTestUtil.h"
#include "xml/xmltree_writer.h"

using namespace xml;

namespace {
// The test framework builds a new fixture for each test, so both documents start empty and no
// writer state passes from one test to the next.
struct Layouts : ::testing::Test {
  IXmlDocument indented{new TXmlDocument()};
  IXmlDocument compact{new TXmlDocument()};
  // Preserving white space is the switch that selects the compact layout; the other document keeps
  // the default and is written indented.
  void SetUp() override { compact->Set_PreserveWhiteSpace(true); }
};
}  // namespace

TEST_F(Layouts, NestedExampleBothWays) {
  // The loop copies only the interface pointer, so the tree is built in the fixture's own
  // documents. The empty encoding argument comes out as "utf-8" in the declaration.
  for (IXmlDocument doc : {indented, compact}) {
    IXmlElement r = doc->NewDocument("1.0", "", "r");
    r->AppendElement("a")->Set_Text("x");
    r->AppendElement("b");
  }
  EXPECT_EQ(indented->Get_XML(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n\t<a>x</a>\r\n\t<b/>\r\n</r>");
  EXPECT_EQ(compact->Get_XML(), "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a>x</a><b/></r>");
  // An element asked directly starts at level 0; its children are at 1.
  EXPECT_EQ(indented->Get_DocumentElement()->SelectSingleNode("a")->Get_XML(), "\r\n<a>x</a>");
  EXPECT_EQ(compact->Get_DocumentElement()->Get_XML(), "<r><a>x</a><b/></r>");
}

TEST_F(Layouts, ContentAndEndTags) {
  IXmlElement r = indented->NewDocument("1.0", "", "r");
  // The end tag moves to its own line when the body holds a child element or a raw line break, as
  // in a comment, CDATA or Base64 in lines. A break in plain text is written as references, so
  // that end tag stays on the line.
  struct Case { std::function<void(TXmlElement&)> fill; const char* xml; } cases[] = {
      {[](TXmlElement&) {}, "\r\n\t<e/>"},
      {[](TXmlElement& e) { e.Set_Text("a<b"); }, "\r\n\t<e>a&lt;b</e>"},
      {[](TXmlElement& e) { e.AppendText("1\r\n2"); }, "\r\n\t<e>1&#13;&#10;2</e>"},
      {[](TXmlElement& e) { e.AppendComment("c"); }, "\r\n\t<e><!--c--></e>"},
      {[](TXmlElement& e) { e.AppendComment("c\r\nd"); }, "\r\n\t<e><!--c\r\nd-->\r\n\t</e>"},
      {[](TXmlElement& e) { e.AppendComment("c\r\n"); }, "\r\n\t<e><!--c\r\n-->\r\n\t</e>"},
      {[](TXmlElement& e) { e.AppendCDATA("x\r\n"); }, "\r\n\t<e><![CDATA[x\r\n]]>\r\n\t</e>"},
      {[](TXmlElement& e) { e.AppendText("t"); e.AppendElement("i"); }, "\r\n\t<e>t\r\n\t\t<i/>\r\n\t</e>"},
      {[](TXmlElement& e) { e.SetAttr("q", "\"<&>\"\t\r\n'"); }, "\r\n\t<e q=\"&quot;&lt;&amp;&gt;&quot;&#9;&#13;&#10;'\"/>"},
      {[](TXmlElement& e) { e.ReplaceTextByBynaryData("abcdef", 6, 4); }, "\r\n\t<e>YWJj\r\nZGVm\r\n\t</e>"},
  };
  for (const auto& c : cases) {
    IXmlElement e = r->AppendElement("e");
    c.fill(*e);
    // Removing the children drops the elements of earlier cases as well as e, which lives on
    // through its own reference and is then put back as the only child.
    r->RemoveAllChilds();
    r->AppendChild(e);
    // The position comes from one writing and is used on another, so writing must not alter the
    // document. The 3 is the length of "<r>".
    EXPECT_EQ(indented->Get_XML().substr(indented->Get_XML().find("<r>") + 3), std::string(c.xml) + "\r\n</r>") << c.xml;
  }
}

TEST_F(Layouts, OtherNodeKinds) {
  IXmlElement r = indented->NewDocument("1.0", "", "r");
  // One space always separates the target from non-empty data, so data that starts with a space
  // shows two; with neither data nor attributes there is none.
  EXPECT_EQ(r->AppendProcessingInstruction("t", " x")->Get_XML(), "<?t  x?>");
  EXPECT_EQ(r->AppendProcessingInstruction("t", "")->Get_XML(), "<?t?>");
  IXmlProcessingInstruction withAttrs = r->AppendProcessingInstruction("t", "");
  withAttrs->SetAttr("a", "1");
  EXPECT_EQ(withAttrs->Get_XML(), "<?t a=\"1\"?>");
  EXPECT_EQ(r->AppendComment("a--b-")->Get_XML(), "<!--a--b--->");
  // The cut falls after the first "]" of each "]]>", so no section contains the terminator: "a]"
  // and "]>b" join again to "a]]>b" when read.
  EXPECT_EQ(GenCDATAXML("a]]>b"), "<![CDATA[a]]]><![CDATA[]>b]]>");
  EXPECT_EQ(GenCDATAXML("]]>"), "<![CDATA[]]]><![CDATA[]>]]>");
  EXPECT_EQ(GenCDATAXML("a]]>b]]>c"), "<![CDATA[a]]]><![CDATA[]>b]]]><![CDATA[]>c]]>");
  // Without a document: a line break before each element, no indentation.
  IXmlElement loose = indented->CreateElement("loose");
  loose->AppendElement("in");
  EXPECT_EQ(loose->Get_XML(), "\r\n<loose>\r\n<in/>\r\n</loose>");
  // The list's text stands between the tags unchanged; these children contain no elements or line
  // breaks, so the end tag follows directly.
  EXPECT_EQ(r->Get_XML(), "\r\n<r>" + r->Get_ChildNodes()->Get_XML() + "</r>");
}

TEST_F(Layouts, ElementBodyHook) {
  IXmlElement r = indented->NewDocument("1.0", "", "r");
  r->AppendElement("Body");
  r->AppendElement("Body")->AppendElement("Item");
  r->AppendElement("Body")->AppendText("t");
  r->AppendElement("Body")->Set_Text("simple");
  int calls = 0;
  // The callback puts the element's name into the body, so the output shows whom it was asked for.
  // "Item" is filled although the filter names "Body", because it lies inside one.
  const std::string xml = indented->GetXMLWithElementBody(
      [&](const IXmlElement& e, std::string& body) {
        ++calls;
        body = "<made for=\"" + e->Get_NodeName() + "\"/>";
      },
      "Body");
  EXPECT_EQ(xml.substr(xml.find("<r>")),
            "<r>\r\n\t<Body><made for=\"Body\"/></Body>"
            "\r\n\t<Body>\r\n\t\t<Item><made for=\"Item\"/></Item>\r\n\t</Body>"
            "\r\n\t<Body>t</Body>"
            "\r\n\t<Body>simple</Body>\r\n</r>");
  EXPECT_EQ(calls, 3);  // the indented layout also asks for the non-empty "Body" and drops the text
  // The hook, its name filter and the counters are kept in the document during the call. Left set,
  // they would affect later writing, and the callback refers to locals of this test.
  EXPECT_FALSE(indented->ToWriteInEmptyXMLDocumentProc);
  EXPECT_EQ(indented->EmptyXMLDocumentElementToWriteIn, "");
  EXPECT_EQ(indented->WriteBodyLevel, 0);
  EXPECT_EQ(indented->FGetXMLIntend, 0);

  // A failing callback leaves the writer state at rest.
  EXPECT_THROW(indented->GetXMLWithElementBody([](const IXmlElement&, std::string&) { throw XmlTreeException("cb"); }, "Item"),
               XmlTreeException);
  EXPECT_FALSE(indented->ToWriteInEmptyXMLDocumentProc);
  EXPECT_EQ(indented->WriteBodyLevel, 0);
  EXPECT_EQ(indented->FGetXMLIntend, 0);
}

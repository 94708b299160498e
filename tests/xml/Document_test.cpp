// Documents loaded from text and written back, as the driver uses them.
#include <gtest/gtest.h>

#include "XmlTestUtil.h"
#include "rtl/CodePages.h"
#include "rtl/Streams.h"
#include "rtl/os/Os.h"
#include "xml/xmltree.h"
#include "xml/xmltree_parser.h"

using namespace xml;

namespace {
// Returns what an XmlTreeException thrown by f says, or a fixed text when f throws nothing, so a
// test that expects an error fails with a readable mismatch. Other exception types pass through
// and fail the calling test.
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const XmlTreeException& e) {
    return e.what();
  }
  return "(no XmlTreeException)";
}
}  // namespace

// The attribute holds four windows-1251 bytes, and the document's code page comes from its
// declaration. The clone therefore has to carry the declaration node too, or its text would reload
// as utf-8, the default when none is present. Comparing the bytes after a second load checks the
// whole way round.
TEST(Document, ACloneKeepsTheDeclarationAndSoItsEncoding) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Order Name=\"\xC1\xEE\xF0\xF9\"/>";
  IXmlDocument doc = LoadXmlDocumentFromXML(text);
  IXmlNode copy = doc->CloneNode(true);
  EXPECT_EQ(copy->Get_XML(), doc->Get_XML());
  IXmlDocument again = LoadXmlDocumentFromXML(copy->Get_XML());
  EXPECT_EQ(again->Get_DocumentElement()->GetAttr("Name", ""), "\xC1\xEE\xF0\xF9");
}

TEST(Document, OrderRoadOfTheDriver) {
  IXmlDocument doc = LoadXmlDocumentFromXML(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      "<Order id=\"17\" Table=\"5\"><Item code=\"A&amp;B\" qty=\"2\"/><Note>hot &lt;spicy&gt;</Note></Order>");
  IXmlElement root = doc->Get_DocumentElement();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Get_NodeName(), "Order");
  EXPECT_EQ(root->Get_AttrCount(), 2);
  EXPECT_EQ(root->GetAttr("id", ""), "17");
  // An attribute that is absent gives the caller's default and raises no error.
  EXPECT_EQ(root->GetAttr("Status", ""), "");
  EXPECT_EQ(doc->CodePage(), 1251);
  IXmlNode item = doc->SelectSingleNode("Order/Item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetAttr("code", ""), "A&B");
  EXPECT_EQ(doc->SelectSingleNode("Order/Note")->Get_Text(), "hot <spicy>");
  // The source had no white space between elements, so the line breaks and tabs come from the
  // writer. Note holds only text and stays on one line, since indentation inside it would change
  // its value.
  EXPECT_EQ(doc->Get_XML(),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<Order id=\"17\" Table=\"5\">\r\n\t<Item code=\"A&amp;B\" qty=\"2\"/>\r\n\t<Note>hot &lt;spicy&gt;</Note>\r\n</Order>");
  root->RemoveAllChilds();
  // Removing the children leaves the attributes alone, and an element without children is written
  // in the short form. The leading line break belongs to the element's own output, even when it is
  // written apart from its document.
  EXPECT_EQ(root->Get_XML(), "\r\n<Order id=\"17\" Table=\"5\"/>");
}

TEST(Document, NoRootElement) {
  // Plain text at the top level is not a syntax error: "abc" fails only because no element follows
  // it, with the same message as empty input.
  for (const char* text : {"", "  \r\n\t", "<!-- c -->", "<?xml version=\"1.0\"?>", "abc"})
    EXPECT_EQ(MessageOf([&] { LoadXmlDocumentFromXML(text); }), "Error: no root element") << text;
  IXmlDocument doc = LoadXmlDocumentFromXML("abc<r/>");
  EXPECT_EQ(doc->Get_DocumentElement()->Get_NodeName(), "r");
  // The two children are the text node "abc" and the element r.
  EXPECT_EQ(doc->Get_ChildNodes()->Get_Count(), 2);
  EXPECT_EQ(LoadXmlDocumentFromXML("<Order/>")->Get_XML(), "\r\n<Order/>");
}

TEST(Document, EncodingAndCodePage) {
  // The declared name is kept as written even where it maps to no code page, as koi8-r with 0
  // shows. A declaration counts only as the first node: after a comment it is passed over and the
  // utf-8 default applies, just as when the encoding or the whole declaration is absent.
  struct Case { const char* xml; const char* encoding; int codePage; } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", "windows-1251", 1251},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "UTF-8", 65001},
      {"<?xml version=\"1.0\" encoding=\"cp866\"?><r/>", "cp866", 866},
      {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><r/>", "koi8-r", 0},
      {"<?xml version=\"1.0\"?><r/>", "utf-8", 65001},
      {"<!-- first --><?xml version=\"1.0\" encoding=\"windows-1251\"?><r/>", "utf-8", 65001},
      {"<r/>", "utf-8", 65001},
  };
  for (const auto& c : cases) {
    IXmlDocument doc = LoadXmlDocumentFromXML(c.xml);
    EXPECT_EQ(doc->Get_Encoding(), c.encoding) << c.xml;
    EXPECT_EQ(doc->CodePage(), c.codePage) << c.xml;
  }
  // Wide values are written in the document's code page.
  for (const auto& [encoding, bytes] : {std::pair<const char*, const char*>{"windows-1251", "\xC6"}, {"utf-8", "\xD0\x96"}}) {
    // U+0416 is the single byte C6 in windows-1251 and the pair D0 96 in UTF-8, so the same value
    // tells which code page the writer used.
    IXmlDocument doc(new TXmlDocument());
    doc->NewDocument("1.0", encoding, "r")->SetVarAttr("a", Variant(u"\u0416"));
    EXPECT_EQ(doc->Get_DocumentElement()->Get_XML(), std::string("\r\n<r a=\"") + bytes + "\"/>");
  }
}

TEST(Document, NewDocumentFactoriesAndText) {
  IXmlDocument doc(new TXmlDocument());
  doc->NewDocument("1.0", "", "Root");
  EXPECT_EQ(doc->Get_XML(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root/>");
  EXPECT_EQ(doc->Get_NodeType(), NODE_DOCUMENT);
  IXmlElement e = doc->CreateElement("e");
  // A factory only creates the node: it has no parent until it is inserted, but already uses the
  // document's name table.
  EXPECT_EQ(e->Get_ParentNode(), nullptr);
  EXPECT_EQ(e->Get_NameTable(), doc->Get_NameTable());
  EXPECT_EQ(doc->CreateProcessingInstruction("t", "d")->Get_XML(), "<?t d?>");
  EXPECT_EQ(doc->CreateText("a<")->Get_XML(), "a&lt;");
  EXPECT_EQ(doc->CreateCDATASection("c")->Get_XML(), "<![CDATA[c]]>");
  EXPECT_EQ(doc->CreateComment("c")->Get_XML(), "<!--c-->");

  // With IgnoreChildText on, the text of a document skips its elements and joins the text and
  // CDATA nodes with a blank. The switch is global, so it is set back at once for the tests that
  // follow.
  IXmlDocument mixed = LoadXmlDocumentFromXML("one<r>inner</r><![CDATA[two]]>");
  EXPECT_EQ(mixed->Get_Text(), "one two");
  IgnoreChildText = false;
  EXPECT_EQ(mixed->Get_Text(), "one inner two");
  IgnoreChildText = true;
  // Setting the text replaces all children with one text node, so the root element goes too.
  mixed->Set_Text("only");
  EXPECT_EQ(mixed->Get_ChildNodes()->Get_Count(), 1);
  EXPECT_FALSE(mixed->Get_DocumentElement());

  // A document made with a caller's table shares it; the default table is never used.
  IXmlNameTable shared(new TXmlNameTable(16));
  IXmlDocument a(new TXmlDocument(shared.get())), b(new TXmlDocument(shared.get()));
  EXPECT_EQ(a->Get_NameTable(), b->Get_NameTable());
  IXmlDocument own(new TXmlDocument(DefaultNameTableImpl));
  EXPECT_NE(own->Get_NameTable().get(), DefaultNameTableImpl);
  EXPECT_EQ(own->Names().BucketCount(), 4096);
}

TEST(Document, StreamsAndFiles) {
  const std::string text = "<?xml version=\"1.0\"?><Order id=\"1\"><Item>x</Item></Order>";
  IXmlDocument fromText = LoadXmlDocumentFromXML(text);

  rtl::TStringStream stream("JUNK" + text);
  // Loading starts at the stream's current position, here just past the four bytes of JUNK, which
  // would otherwise become a text node.
  stream.SetPosition(4);
  IXmlDocument doc(new TXmlDocument());
  doc->Load(stream);
  EXPECT_EQ(doc->Get_XML(), fromText->Get_XML());

  // A tiny buffer makes every token cross refills.
  rtl::TStringStream small(text);
  IXmlDocument pieces(new TXmlDocument());
  TXmlStmSource source(small, 3);
  pieces->GetChilds().ParseXML(source, &pieces->Names(), false);
  EXPECT_EQ(pieces->Get_XML(), fromText->Get_XML());

  rtl::TStringStream out;
  // A document without nodes writes nothing, by either route. The stream is still empty
  // afterwards, so the save below can be compared with it from the first byte.
  IXmlDocument empty(new TXmlDocument());
  empty->Save(out);
  empty->SaveWithElementBody(out, [](const IXmlElement&, std::string& b) { b = "x"; }, "r");
  EXPECT_EQ(out.Size(), 0);
  doc->Save(out);
  EXPECT_EQ(out.DataString(), doc->Get_XML());

  const std::string path = ::testing::TempDir() + "xmltree_document_test.xml";
  rtl::os::DeleteFile(path);
  {
    // The old content is 10000 blanks, longer than the document, so a save that only overwrote the
    // start would show in the file size. The inner scope closes the file before the document opens
    // it.
    rtl::TFileStream big(path, rtl::fmCreate);
    const std::string filler(10000, ' ');
    big.WriteBuffer(filler.data(), static_cast<int32_t>(filler.size()));
  }
  doc->Save(path);  // replaces the whole longer content
  EXPECT_EQ(rtl::os::FileSizeOf(path), static_cast<int64_t>(doc->Get_XML().size()));
  IXmlDocument fromFile(new TXmlDocument());
  fromFile->Load(path);
  EXPECT_EQ(fromFile->Get_XML(), doc->Get_XML());
  rtl::os::DeleteFile(path);
  // A missing file surfaces as the stream's own exception and not as an XmlTreeException, so
  // MessageOf would not catch it.
  EXPECT_THROW(fromFile->Load(path), rtl::EFOpenError);

  rtl::TStringStream noRoot("<!-- nothing -->");
  EXPECT_EQ(MessageOf([&] { fromFile->Load(noRoot); }), "Error: no root element");
  // A missing resource leaves a loaded document as it was.
  doc->LoadResource("XML", "MISSING");
  EXPECT_EQ(doc->Get_XML(), fromText->Get_XML());
}

TEST(Document, RoundTripsOfOrderDocuments) {
  const std::string cyr1251 = rtl::Utf8ToAnsi("Борщ «Украинский», сметана");
  const std::string cyrUtf8 = "\xD0\x91\xD0\xBE\xD1\x80\xD1\x89";  // "Борщ" in UTF-8
  const std::string corpus[] = {
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Order id=\"1\" note=\"" + cyr1251 +
          "\"><Item name=\"" + cyr1251 + "\" qty=\"1\">" + cyr1251 + "</Item></Order>",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Order id=\"2\"><Item name=\"" + cyrUtf8 + "\">" + cyrUtf8 +
          "</Item></Order>",
      "<Order a=\"&lt;&gt;&amp;&quot;&apos;\" b='tab&#9;cr&#13;lf&#10;'><Note><![CDATA[<b>bold</b> ]]]]><![CDATA[>]]></Note>"
      "<!-- a comment --><?pos station=\"3\"?><Empty/><Text>x &amp; y</Text></Order>",
      "<!DOCTYPE Order><Order><Modifiers><Mod id=\"1\"/><Mod id=\"2\">extra</Mod></Modifiers></Order>",
  };
  // Processing-instruction data gains the blank the writer puts after the
  // target on every round trip, and a DOCTYPE is not kept (so preserved
  // whitespace around it changes): compare trees with those set aside.
  auto tree = [](TXmlDocument& d) {
    std::string dump = xmltest::Dump(d);
    // Each pass removes one blank after an opening bracket until a single one is left: "[   x"
    // becomes "[ x" in two passes.
    for (size_t p; (p = dump.find("[  ")) != std::string::npos;) dump.erase(p + 1, 1);
    return dump;
  };
  for (const std::string& text : corpus) {
    for (bool preserve : {false, true}) {
      if (preserve && text.find("<!DOCTYPE") != std::string::npos) continue;
      IXmlDocument first(new TXmlDocument());
      first->Set_PreserveWhiteSpace(preserve);
      first->LoadXML(text);
      IXmlDocument second(new TXmlDocument());
      second->Set_PreserveWhiteSpace(preserve);
      // The second tree is read from what the first one wrote, so the comparison covers writer and
      // parser together, once with white space dropped and once with it kept.
      second->LoadXML(first->Get_XML());
      EXPECT_EQ(tree(*second), tree(*first)) << text;
      // The written texts can be equal only without a processing instruction, because its data
      // grows by a blank each time.
      if (text.find("<?pos") == std::string::npos) {
        EXPECT_EQ(second->Get_XML(), first->Get_XML()) << text;
      }
    }
  }
  // UTF-8 read as wide strings is written back as the same UTF-8 bytes.
  LoadUTF8AsWideString = true;
  IXmlDocument wide = LoadXmlDocumentFromXML(corpus[1]);
  // Kind 8 is a UTF-16 string, which shows that the switch took effect for attribute values.
  EXPECT_EQ(wide->SelectSingleNode("Order/Item")->GetAttrType("name"), 8);
  const std::string written = wide->Get_XML();
  EXPECT_NE(written.find("name=\"" + cyrUtf8 + "\""), std::string::npos);
  EXPECT_EQ(xmltest::Dump(*LoadXmlDocumentFromXML(written)), xmltest::Dump(*wide));
  // A character beyond U+FFFF is written one 16-bit unit at a time (two
  // three-byte forms); those read back as the same character.
  IXmlDocument smile = LoadXmlDocumentFromXML(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Order note=\"\xF0\x9F\x98\x80\">\xF0\x9F\x98\x80</Order>");
  EXPECT_EQ(smile->Get_DocumentElement()->GetVarAttr("note").Wide(), u"\U0001F600");
  const std::string smileText = smile->Get_XML();
  // U+1F600 is the surrogate pair D83D DE00. Coded separately, D83D gives ED A0 BD and DE00 gives
  // ED B8 80, instead of the four-byte form F0 9F 98 80 that was read.
  EXPECT_NE(smileText.find("note=\"\xED\xA0\xBD\xED\xB8\x80\""), std::string::npos);
  IXmlDocument smileAgain = LoadXmlDocumentFromXML(smileText);
  EXPECT_EQ(smileAgain->Get_DocumentElement()->GetVarAttr("note").Wide(), u"\U0001F600");
  EXPECT_EQ(smileAgain->Get_DocumentElement()->Get_ChildNodes()->Get_Item(0)->Get_TypedValue().Wide(), u"\U0001F600");
  // The switch is global and outlives the documents above, so it is reset before the byte-string
  // checks below and for later tests.
  LoadUTF8AsWideString = false;

  IXmlDocument ru = LoadXmlDocumentFromXML(corpus[0]);
  EXPECT_EQ(ru->SelectSingleNode("Order/Item")->GetAttr("name", ""), cyr1251);
  IXmlDocument special = LoadXmlDocumentFromXML(corpus[2]);
  EXPECT_EQ(special->Get_DocumentElement()->GetAttr("b", ""), "tab\tcr\rlf\n");
  // A CDATA section cannot contain its own end mark, so the source splits it between two sections:
  // the first ends in "]]" and the second holds ">". Their texts join here without a blank.
  EXPECT_EQ(special->SelectSingleNode("Order/Note")->Get_Text(), "<b>bold</b> ]]>");
}

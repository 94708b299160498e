// The node model: the child list, the two contents of an element, text joins,
// cloning, attributes by position, and the edits that must keep a tree a tree.
#include <gtest/gtest.h>

#include "XmlTestUtil.h"
#include "rtl/CodePages.h"

using namespace xml;
using xmltest::XmlErrorOf;

namespace {
// Each test gets a new fixture object, so edits to the tree do not carry over. The members are
// initialised in the order they are declared, so doc must stay above root, whose initialiser calls
// it.
class Nodes : public ::testing::Test {
protected:
  IXmlDocument doc{new TXmlDocument()};
  IXmlElement root = doc->NewDocument("1.0", "", "r");
  std::vector<std::string> ChildNames(TXmlNode& n) {
    std::vector<std::string> names;
    IXmlNodeList list = n.Get_ChildNodes();
    for (int32_t i = 0; i < list->Get_Count(); ++i) names.push_back(list->Get_Item(i)->Get_NodeName());
    return names;
  }
};
}  // namespace

TEST_F(Nodes, ListIndexErrors) {
  // The literal is UTF-8 while the library raises the message in the ANSI code page, so it is
  // converted before the bytes are compared.
  const std::string message = rtl::Utf8ToAnsi("Ошибка получения элемента списка: индекс выходит за пределы");
  // The list is taken while root has no children and is used again after an append. It is a live
  // view, not a snapshot: index 0 fails here and gives "a" below.
  IXmlNodeList empty = root->Get_ChildNodes();
  EXPECT_EQ(XmlErrorOf([&] { empty->Get_Item(0); }), message);
  root->AppendElement("a");
  // With one child the valid range is 0 to 0, so -1 and 1 test the nearest index on each side.
  EXPECT_EQ(XmlErrorOf([&] { empty->Get_Item(-1); }), message);
  EXPECT_EQ(XmlErrorOf([&] { empty->Get_Item(1); }), message);
  EXPECT_EQ(empty->Get_Item(0)->Get_NodeName(), "a");
}

// InsertBefore appends when the reference node is null or is not in this list. The children go
// from a to a,x to a,x,y, and only the last call, with a real reference, puts z in front: z,a,x,y.
TEST_F(Nodes, InsertBeforeAndReplace) {
  IXmlNode a = root->AppendElement("a");
  IXmlNode x = doc->CreateElement("x"), y = doc->CreateElement("y"), z = doc->CreateElement("z");
  root->InsertBefore(x, nullptr);
  root->InsertBefore(y, doc->CreateElement("stranger"));
  root->InsertBefore(z, a);
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"z", "a", "x", "y"}));

  // Replacing a node by itself must leave its parent set. Setting the new node's parent first and
  // then clearing the old node's would leave a with none, as both are the same node.
  root->ReplaceChild(a, a);
  EXPECT_EQ(a->Get_ParentNode(), IXmlNode(root));
  IXmlNode n = doc->CreateElement("n");
  root->ReplaceChild(n, a);
  EXPECT_EQ(a->Get_ParentNode(), nullptr);
  EXPECT_EQ(n->Get_ParentNode(), IXmlNode(root));
  // Removing a node that is not in the list does nothing and raises no error, so the names below
  // differ from the earlier ones only by n in the place of a.
  root->RemoveChild(doc->CreateElement("stranger"));
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"z", "n", "x", "y"}));
}

// The parent link and membership of a list are separate facts. Appending sets the link to the
// latest parent but leaves the node in any earlier list, so Get_ParentNode alone does not tell
// which lists hold a node.
TEST_F(Nodes, ANodeInTwoLists) {
  IXmlElement p = root->AppendElement("p"), q = root->AppendElement("q");
  IXmlNode x = p->AppendElement("x");
  q->AppendChild(x);
  EXPECT_EQ(p->Get_ChildNodes()->Get_Count(), 1);
  EXPECT_EQ(x->Get_ParentNode(), IXmlNode(q));
  // x is still in p's list here but its parent is q. RemoveAllChilds clears the link only of
  // children that still name p as their parent, so x keeps q.
  p->RemoveAllChilds();
  EXPECT_EQ(x->Get_ParentNode(), IXmlNode(q));
  p->AppendChild(x);
  q->AppendChild(x);
  // Before this call x is once in p and twice in q, and its parent is q. RemoveChild clears the
  // parent link even though it names q, unlike RemoveAllChilds above, and q's list stays as it
  // was.
  p->RemoveChild(x);
  EXPECT_EQ(x->Get_ParentNode(), nullptr);
  EXPECT_EQ(q->Get_ChildNodes()->Get_Count(), 2);  // x twice: nothing takes a node out of another list
}

TEST_F(Nodes, ATreeStaysATree) {
  const std::string ownAncestor = "A node cannot be put under itself or one of its descendants";
  IXmlElement a = root->AppendElement("a");
  IXmlElement b = a->AppendElement("b");
  IXmlElement c = b->AppendElement("c");
  EXPECT_EQ(XmlErrorOf([&] { a->AppendChild(a); }), ownAncestor);
  EXPECT_EQ(XmlErrorOf([&] { c->AppendChild(a); }), ownAncestor);
  EXPECT_EQ(XmlErrorOf([&] { c->InsertBefore(root, nullptr); }), ownAncestor);
  // The check on the new child fires although c, given as the node to replace, is not in its own
  // child list.
  EXPECT_EQ(XmlErrorOf([&] { c->ReplaceChild(b, c); }), ownAncestor);
  // An ancestor reached only through a second list is found too.
  IXmlElement other = doc->CreateElement("other");
  other->AppendChild(c);  // c now stands under b and under other; its parent is other
  // Following parent links up from c leads to other and ends there, so a would be missed. The
  // cycle would still be real, because a lists b and b lists c, so the check has to find it
  // through the child lists.
  EXPECT_EQ(XmlErrorOf([&] { c->AppendChild(a); }), ownAncestor);
  const std::string nil = "A nil node cannot be a child";
  EXPECT_EQ(XmlErrorOf([&] { root->AppendChild(nullptr); }), nil);
  EXPECT_EQ(XmlErrorOf([&] { root->InsertBefore(nullptr, a); }), nil);
  EXPECT_EQ(XmlErrorOf([&] { root->ReplaceChild(nullptr, a); }), nil);
  // The refused edits must have changed nothing: root still has just a, and c is still empty.
  EXPECT_EQ(ChildNames(*root), std::vector<std::string>{"a"});
  EXPECT_EQ(ChildNames(*c), std::vector<std::string>{});
}

TEST_F(Nodes, ChildListOutlivingItsOwner) {
  IXmlNodeList list;
  IXmlNode child;
  {
    IXmlElement owner = doc->CreateElement("owner");
    child = owner->AppendElement("child");
    list = owner->Get_ChildNodes();
  }  // the owner is freed here, the list and the child are not
  // The parent link does not keep the parent alive, so it has to be cleared when the owner is
  // freed. Otherwise child and list would point at freed memory.
  EXPECT_EQ(child->Get_ParentNode(), nullptr);
  EXPECT_EQ(child->Get_OwnerDocument(), nullptr);
  EXPECT_EQ(list->OwnerNode(), nullptr);
  // Index -1 appends, so the new node lands at 1, after child. The list takes its own reference
  // before the temporary from CreateElement ends with this statement. With no owner left, the new
  // node gets no parent.
  list->Insert(doc->CreateElement("late").get(), -1);
  EXPECT_EQ(list->Get_Item(1)->Get_ParentNode(), nullptr);
  list->Clear();
}

TEST_F(Nodes, AVeryDeepTreeBuiltByHandIsRefusedByWalksAndFreedWithoutRecursion) {
  IXmlElement top = doc->CreateElement("top");
  TXmlNode* tip = top.get();
  for (int i = 0; i < 200000; ++i) tip = tip->AppendElement("a").get();  // the list keeps each one
  EXPECT_EQ(XmlErrorOf([&] { top->Get_XML(); }), sXmlTooDeep);
  EXPECT_EQ(XmlErrorOf([&] { top->CloneNode(true); }), sXmlTooDeep);
  // While this flag is true Get_Text does not go down into child elements and would not meet the
  // depth limit. It is a global, so it is set back right after the check, or later tests such as
  // TextJoins would join different text.
  IgnoreChildText = false;
  EXPECT_EQ(XmlErrorOf([&] { top->Get_Text(); }), sXmlTooDeep);
  IgnoreChildText = true;
  // If each node's destructor released its child in a nested call, this depth would exhaust the
  // stack, so the release has to work without recursion.
  top.reset();  // frees 200,001 levels on this thread's stack
}

// An element can hold a value of its own and a child list. Children hide the value without erasing
// it: "abc" reads as "" while x is there and comes back once the children are removed.
TEST_F(Nodes, SimpleValueAndChildren) {
  IXmlElement e = root->AppendElement("e");
  e->Set_Text("abc");
  EXPECT_EQ(e->Get_Text(), "abc");
  EXPECT_EQ(e->Get_DataType(), 256);
  EXPECT_EQ(e->Get_ChildNodes()->Get_Count(), 0);
  e->AppendElement("x");
  EXPECT_EQ(e->Get_Text(), "");
  EXPECT_EQ(e->Get_XML(), "\r\n<e>\r\n\t<x/>\r\n</e>");
  e->RemoveAllChilds();
  EXPECT_EQ(e->Get_Text(), "abc");
  e->Set_TypedValue(Variant(5));
  EXPECT_EQ(e->Get_DataType(), 3);
  EXPECT_EQ(e->Get_Text(), "5");
  e->AppendElement("y")->AppendElement("z");
  // Setting the text also drops the children, y and the z below it. If they stayed, they would go
  // on hiding the new value.
  e->Set_Text("plain");
  EXPECT_FALSE(e->HasChildNodes());
  EXPECT_EQ(e->Get_Text(), "plain");
}

// Without PreserveWhiteSpace a space goes before a non-empty text that follows earlier content,
// while CDATA is joined directly. So text a, CDATA b, text c gives "ab c", and an empty text
// between a and b adds no second space. With the flag on, the pieces are joined as they are.
TEST_F(Nodes, TextJoins) {
  struct Piece { int kind; const char* text; };  // 3 text, 4 CDATA, 1 element
  struct Case { std::vector<Piece> pieces; const char* joined; const char* preserved; } cases[] = {
      {{{3, "a"}, {3, "b"}}, "a b", "ab"},
      {{{4, "a"}, {4, "b"}}, "ab", "ab"},
      {{{3, "a"}, {3, ""}, {3, "b"}}, "a b", "ab"},
      {{{3, "a"}, {4, "b"}, {3, "c"}}, "ab c", "abc"},
      {{{3, "a"}, {1, "x"}, {3, "b"}}, "a b", "ab"},
  };
  for (bool preserve : {false, true}) {
    doc->Set_PreserveWhiteSpace(preserve);
    for (const auto& c : cases) {
      IXmlElement e = root->AppendElement("j");
      for (const auto& p : c.pieces) {
        // Kind 1 adds a child element whose own text, "inner", must not show up in the join. That
        // rests on IgnoreChildText being true.
        if (p.kind == 3) e->AppendText(p.text);
        else if (p.kind == 4) e->AppendCDATA(p.text);
        else e->AppendElement(p.text)->Set_Text("inner");
      }
      EXPECT_EQ(e->Get_Text(), preserve ? c.preserved : c.joined) << c.joined;
    }
  }
  // The loop ends with the flag on, so it is turned off again for the trimmed reading of the
  // comment.
  doc->Set_PreserveWhiteSpace(false);
  IXmlComment comment = root->AppendComment("  c  ");
  IXmlCDATASection cdata = root->AppendCDATA("  c  ");
  EXPECT_EQ(comment->Get_Text(), "c");
  EXPECT_EQ(cdata->Get_Text(), "  c  ");
  // The same comment node now gives its spaces back, so trimming happens on reading and the stored
  // text is untouched. CDATA kept its spaces even with the flag off.
  doc->Set_PreserveWhiteSpace(true);
  EXPECT_EQ(comment->Get_Text(), "  c  ");
}

TEST_F(Nodes, CDATAAndBinaryContent) {
  IXmlElement e = root->AppendElement("e");
  e->AppendText("old");
  e->AppendElement("keep");
  e->AppendCDATA("old too");
  // Text and CDATA children go, the element stays, and the new sections are added after it. As
  // "]]>" would end a section early, the data is cut inside that mark into "a]" and "]>b". CDATA
  // joins without a space, so reading gives the whole string back.
  e->ReplaceTextByCDATASection("a]]>b");
  ASSERT_EQ(e->Get_ChildNodes()->Get_Count(), 3);
  EXPECT_EQ(e->Get_ChildNodes()->Get_Item(0)->Get_NodeName(), "keep");
  EXPECT_EQ(e->Get_ChildNodes()->Get_Item(1)->Get_Text(), "a]");
  EXPECT_EQ(e->Get_ChildNodes()->Get_Item(2)->Get_Text(), "]>b");
  EXPECT_EQ(e->Get_Text(), "a]]>b");

  IXmlElement bin = root->AppendElement("bin");
  // The arguments are the data, its length in bytes and the line width of the Base64 text. Three
  // bytes give the four characters "YWJj", well within 76, so there is no line break.
  bin->ReplaceTextByBynaryData("abc", 3, 76);
  ASSERT_EQ(bin->Get_ChildNodes()->Get_Count(), 1);
  IXmlText t = bin->Get_ChildNodes()->Get_Item(0)->AsText();
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->IsBase64Text);
  EXPECT_EQ(t->Get_Text(), "YWJj");
  EXPECT_EQ(bin->GetTextAsBynaryData(), "abc");
  // Any text can be set; the format is checked only when the content is decoded.
  bin->Set_Text("not base64!");
  EXPECT_EQ(XmlErrorOf([&] { bin->GetTextAsBynaryData(); }), "Bad Base64 format");
}

TEST_F(Nodes, Cloning) {
  IXmlElement e = root->AppendElement("e");
  e->SetAttr("a", "1");
  e->SetAttr("b", "2");
  e->AppendElement("child")->AppendText("t");
  IXmlElement valued = root->AppendElement("v");
  valued->Set_Text("simple");

  // A shallow clone takes the attributes but no children, and has no parent.
  IXmlNode shallow = e->CloneNode(false);
  EXPECT_EQ(xmltest::Dump(*shallow), "1 e a=256:1 b=256:2\n");
  EXPECT_EQ(shallow->Get_ParentNode(), nullptr);
  IXmlNode deep = e->CloneNode(true);
  EXPECT_EQ(xmltest::Dump(*deep), xmltest::Dump(*e));
  // Even a deep clone does not copy an element's own value, whereas text held in a child node,
  // like the "t" under e, is copied.
  EXPECT_EQ(valued->CloneNode(true)->Get_Text(), "");

  // Cloning a document gives a document, which answers as its own owner; that is how the node
  // pointer becomes an IXmlDocument. The copy shares the name table, so name IDs mean the same in
  // both trees.
  IXmlDocument docCopy = doc->CloneNode(true)->Get_OwnerDocument();
  EXPECT_EQ(xmltest::Dump(*docCopy->Get_DocumentElement()), xmltest::Dump(*root));
  EXPECT_EQ(docCopy->Get_NameTable(), doc->Get_NameTable());
}

// Attribute names are case-sensitive, so Status and status are two attributes and removing one
// leaves the other. Later ones move down: status goes from position 1 to 0. Removing a missing
// name changes nothing.
TEST_F(Nodes, AttributesByPosition) {
  root->SetAttr("Status", "S");
  root->SetAttr("status", "s");
  root->SetAttr("third", "3");
  root->RemoveAttr("Status");
  ASSERT_EQ(root->Get_AttrCount(), 2);
  EXPECT_EQ(root->Get_AttrName(0), "status");
  EXPECT_EQ(root->Get_AttrName(1), "third");
  root->RemoveAttr("missing");
  EXPECT_EQ(root->Get_AttrCount(), 2);
  root->RemoveAllAttrs();
  EXPECT_EQ(root->Get_AttrCount(), 0);
}

TEST_F(Nodes, CastsAndOwnerDocument) {
  IXmlNode e = root->AppendElement("e"), t = root->AppendText("t"), c = root->AppendComment("c"),
           d = root->AppendCDATA("d"), p = root->AppendProcessingInstruction("p", "x");
  // A cast to the wrong kind gives a null pointer and does not throw, so callers can test the
  // result.
  EXPECT_TRUE(e->AsElement() && !e->AsText() && !e->AsComment());
  EXPECT_TRUE(t->AsText() && !t->AsElement());
  EXPECT_TRUE(c->AsComment() && !c->AsCDATASection());
  EXPECT_TRUE(d->AsCDATASection() && !d->AsComment());
  EXPECT_TRUE(p->AsProcessingInstruction() && !p->AsElement());
  EXPECT_FALSE(doc->AsElement() || doc->AsText() || doc->AsComment() || doc->AsCDATASection() ||
               doc->AsProcessingInstruction());
  EXPECT_EQ(e->Get_OwnerDocument(), doc);
  // A created node does not know the document that made it; it has an owner document once it
  // stands in a tree under one.
  EXPECT_EQ(doc->CreateElement("free")->Get_OwnerDocument(), nullptr);
  EXPECT_EQ(t->Get_NodeName(), "#text");
  EXPECT_EQ(d->Get_NodeName(), "#cdata-section");
  EXPECT_EQ(c->Get_NodeName(), "#comment");
  EXPECT_EQ(doc->Get_NodeName(), "#document");
}

// Name IDs have meaning only within one table. Appending a node from another document must
// therefore look up every node and attribute name of the subtree again in the new table, or
// searches and output would use the wrong names.
TEST_F(Nodes, MovingASubtreeBetweenTables) {
  IXmlDocument other = LoadXmlDocumentFromXML("<x><item id='1'><sub kind='k'/></item></x>");
  IXmlNode item = other->SelectSingleNode("x/item");
  ASSERT_NE(other->Get_NameTable(), doc->Get_NameTable());
  root->AppendChild(item);
  EXPECT_EQ(item->Get_NameTable(), doc->Get_NameTable());
  EXPECT_EQ(root->SelectSingleNode("item/sub")->GetAttr("kind", ""), "k");
  // The attribute was parsed as the string "1" and still matches the integer 1.
  EXPECT_EQ(root->FindElement("item", "id", Variant(1))->Get_NodeName(), "item");
  EXPECT_EQ(item->Get_XML(), "\r\n<item id=\"1\">\r\n\t<sub kind=\"k\"/>\r\n</item>");

  // A subtree may mix tables: b also stands under a node of a third table,
  // where it took ID 5, the ID that a has in its own table.
  IXmlDocument first = LoadXmlDocumentFromXML("<a><b n='1'/></a>");
  IXmlDocument second = LoadXmlDocumentFromXML("<b/>");
  IXmlNode a = first->Get_DocumentElement();
  IXmlNode b = a->SelectSingleNode("b");
  second->Get_DocumentElement()->AppendChild(b);
  ASSERT_EQ(b->Get_NameTable(), second->Get_NameTable());
  // This guards the setup: both IDs are equal though the tables differ. A move that read b's ID
  // through a's table would turn b into a second a, so each node's name has to be resolved in its
  // own table.
  ASSERT_EQ(a->Get_NodeNameID(), b->Get_NodeNameID());
  root->AppendChild(a);
  EXPECT_EQ(a->Get_XML(), "\r\n<a>\r\n\t<b n=\"1\"/>\r\n</a>");
}

// Digits, "-", ".", ":" and "&" are refused as the first character, though each is accepted later
// in a name. Spaces, "/" and the byte E0 are refused after the first character too.
TEST(NameCharacters, IsName) {
  for (const char* yes : {"a", "_1", "a-b.c:d", "a&b", "Z9"}) EXPECT_TRUE(IsName(yes)) << yes;
  for (const char* no : {"", "1a", "-a", ".a", "a b", "a/b", ":a", "a\xE0", "&a"}) EXPECT_FALSE(IsName(no)) << no;
}

// A parsed tree lives in one block of memory per parse; nodes, attributes,
// child lists and the name table held after the document is gone stay whole,
// and edits to them (which leave that block) work as on any node.
TEST(ParsedNodes, HeldBeyondTheirDocument) {
  IXmlElement item;
  IXmlNodeList notes;
  IXmlNameTable names;
  {
    IXmlDocument doc = LoadXmlDocumentFromXML(
        "<Order id='7'><Item code='A1' name='a name longer than a short string'><Note>first</Note>"
        "<Note>second</Note></Item><Item code='B2'/></Order>");
    item = doc->Get_DocumentElement()->SelectSingleNode("Item")->AsElement();
    notes = item->Get_ChildNodes();
    names = doc->Get_NameTable();
  }
  EXPECT_EQ(item->GetAttr("name"), "a name longer than a short string");
  EXPECT_EQ(notes->Get_Count(), 2);
  EXPECT_EQ(notes->Get_Item(1)->Get_Text(), "second");
  EXPECT_EQ(item->Get_NodeName(), "Item");
  EXPECT_EQ(names->GetName(item->Get_NodeNameID()), "Item");
  // Two parsed attributes and these twenty make the 22 counted below.
  for (int i = 0; i < 20; ++i) item->SetAttr("extra" + std::to_string(i), std::to_string(i));
  item->AppendElement("Added")->SetAttr("x", "1");
  // notes is the live child list of item, so after this removal its item 0 is the second Note. The
  // move into the other document below relies on that.
  item->RemoveChild(notes->Get_Item(0));
  EXPECT_EQ(item->Get_AttrCount(), 22);
  EXPECT_EQ(item->GetAttr("extra19"), "19");
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(item->Get_XML().rfind("\r\n<Item code=\"A1\" name=\"a name longer", 0), 0u);

  // A node of the old tree moved into a new document goes onto its table.
  IXmlDocument other = LoadXmlDocumentFromXML("<Other/>");
  other->Get_DocumentElement()->AppendChild(notes->Get_Item(0));
  item.reset();
  EXPECT_EQ(other->Get_DocumentElement()->SelectSingleNode("Note")->Get_Text(), "second");
  // Now the Note is held by its new parent alone and must still be written in full.
  notes.reset();
  EXPECT_EQ(other->Get_XML(), "\r\n<Other>\r\n\t<Note>second</Note>\r\n</Other>");
}

// A text keeps its value's kind and bytes whichever way it was made or last
// set: parsed or by hand, as short as the node holds, just longer, or long.
TEST(TextNodes, ValuesInEveryForm) {
  IXmlDocument parsed = LoadXmlDocumentFromXML(
      "<r><t>x</t><t>12345678</t><t>123456789</t><t>a text &amp; &lt;more&gt; than a node holds</t></r>");
  IXmlDocument doc(new TXmlDocument());
  struct Case {
    IXmlNode node;
    int32_t type;
    std::string text, xml;
  };
  IXmlNodeList texts = parsed->Get_DocumentElement()->SelectNodes("t");
  // This returns the text node inside the i-th t element, not a copy, so later edits through it
  // change the parsed tree.
  auto parsedText = [&](int32_t i) { return texts->Get_Item(i)->Get_ChildNodes()->Get_Item(0); };
  IXmlNode typed = doc->CreateText("");
  typed->Set_TypedValue(Variant(42));
  IXmlNode empty = doc->CreateText("");
  // An empty Variant and an empty string both read as "" and differ only in their type, varEmpty
  // against varString, so the type must be stored too.
  empty->Set_TypedValue(Variant());
  const Case cases[] = {
      {parsedText(0), rtl::varString, "x", "x"},
      {parsedText(1), rtl::varString, "12345678", "12345678"},
      {parsedText(2), rtl::varString, "123456789", "123456789"},
      {parsedText(3), rtl::varString, "a text & <more> than a node holds", "a text &amp; &lt;more&gt; than a node holds"},
      {doc->CreateText(""), rtl::varString, "", ""},
      {doc->CreateText("1234567\n"), rtl::varString, "1234567\n", "1234567&#10;"},
      {doc->CreateText("a longer text made by hand"), rtl::varString, "a longer text made by hand", "a longer text made by hand"},
      {typed, rtl::varInteger, "42", "42"},
      {empty, rtl::varEmpty, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each form is checked on the node and on its clone, so a clone must keep the type as well as
    // the text. The braced list holds the clone for the whole loop.
    for (const IXmlNode& n : {c.node, c.node->CloneNode(true)}) {
      EXPECT_EQ(n->Get_DataType(), c.type);
      EXPECT_EQ(n->Get_TypedValue().VType(), c.type);
      EXPECT_EQ(n->Get_Text(), c.text);
      EXPECT_EQ(n->Get_XML(), c.xml);
    }
  }

  // One node through every form and back.
  IXmlNode t = parsedText(3);
  const std::string longText = "another text longer than the node holds";
  // The order makes the node change form at each step: short, long, number, long, short, number,
  // empty. Something left over from the form before would show up as a wrong type or text.
  const std::pair<Variant, std::string> steps[] = {
      {Variant("short"), "short"},  {Variant(longText), longText}, {Variant(7), "7"},
      {Variant(longText), longText}, {Variant("x"), "x"},         {Variant(2.5), "2.5"},
      {Variant(""), ""},
  };
  for (const auto& [value, text] : steps) {
    t->Set_TypedValue(value);
    EXPECT_EQ(t->Get_DataType(), value.VType());
    EXPECT_EQ(t->Get_Text(), text);
  }
  t->Set_Text(longText);
  // Reading through the tree shows that t was changed in place and is still the text of the fourth
  // element.
  EXPECT_EQ(parsed->Get_DocumentElement()->Get_ChildNodes()->Get_Item(3)->Get_Text(), longText);

  // Base64 text of many lines is written as it stands.
  IXmlElement bin = doc->CreateElement("bin");
  const std::string data = "binary content of some length";
  bin->ReplaceTextByBynaryData(data.data(), static_cast<int32_t>(data.size()), 12);
  // The 29 bytes encode to 40 characters: three lines of 12, each holding 9 bytes, and "dGg=" for
  // the last two. The line breaks are written raw here, while the line feed in an ordinary text
  // above becomes &#10;.
  EXPECT_EQ(bin->Get_XML(), "\r\n<bin>YmluYXJ5IGNv\r\nbnRlbnQgb2Yg\r\nc29tZSBsZW5n\r\ndGg=\r\n</bin>");
  EXPECT_EQ(bin->GetTextAsBynaryData(), data);
}

// An element's children through every edit, from none to one (which its
// array holds in itself) to several and back.
TEST_F(Nodes, OneChildThroughEveryEdit) {
  IXmlElement e = root->AppendElement("e");
  IXmlNode a = doc->CreateElement("a"), b = doc->CreateElement("b"), c = doc->CreateElement("c");
  e->AppendChild(a);
  EXPECT_EQ(ChildNames(*e), (std::vector<std::string>{"a"}));
  e->ReplaceChild(b, a);
  EXPECT_EQ(ChildNames(*e), (std::vector<std::string>{"b"}));
  EXPECT_EQ(a->Get_ParentNode(), nullptr);
  // a lost its parent when it was replaced, so it can go back in, and the list grows from one
  // child to two at the front.
  e->InsertBefore(a, b);
  e->AppendChild(c);
  EXPECT_EQ(ChildNames(*e), (std::vector<std::string>{"a", "b", "c"}));
  // Taking away the first and the last of three leaves the middle one, so b must end up as the
  // single child.
  e->RemoveChild(a);
  e->RemoveChild(c);
  EXPECT_EQ(ChildNames(*e), (std::vector<std::string>{"b"}));
  e->RemoveChild(b);
  EXPECT_FALSE(e->HasChildNodes());
  e->AppendChild(c);
  EXPECT_EQ(c->Get_ParentNode(), IXmlNode(e));
  EXPECT_EQ(e->Get_XML(), "\r\n<e>\r\n\t<c/>\r\n</e>");
}

// A parsed tree goes without running the destructors of nodes that hold
// nothing outside its memory; what others hold of it stays whole and
// forgets the parent that went.
TEST(ParsedNodes, HeldPartsOfAFreedTreeStayWholeAndLoseTheirParent) {
  IXmlNode longText, shortText, inner;
  {
    IXmlDocument doc = LoadXmlDocumentFromXML(
        "<r><a>a text longer than the node holds</a><b>x</b><c><d><e>y</e></d></c></r>");
    IXmlElement r = doc->Get_DocumentElement();
    const int32_t text = doc->Get_NameTable()->XmlTextNameID();
    // Found without asking for a child list, which a node would then own.
    longText = IXmlNode(r->SelectSingleNode("a")->FindFirstChild(text));
    shortText = IXmlNode(r->SelectSingleNode("b")->FindFirstChild(text));
    inner = IXmlNode(r->SelectSingleNode("c")->FindFirstChild(doc->Get_NameTable()->GetID("d", false)));
    ASSERT_TRUE(longText && shortText && inner);
  }
  EXPECT_EQ(longText->Get_Text(), "a text longer than the node holds");
  EXPECT_EQ(shortText->Get_Text(), "x");
  for (const IXmlNode& n : {longText, shortText, inner}) EXPECT_EQ(n->Get_ParentNode(), nullptr);
  EXPECT_EQ(inner->Get_XML(), "\r\n<d>\r\n<e>y</e>\r\n</d>");  // no document: no indent
  // Only the link to the freed part is cut. Within the part still held, e keeps d as its parent,
  // and the name table still answers through the node.
  EXPECT_EQ(inner->FindFirstChild(inner->Get_NameTable()->GetID("e", false))->Get_ParentNode(), inner);
}

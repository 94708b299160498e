// The text parser: what it builds, its error texts one by one, the limits
// that keep outside input from crashing the library.
#include <gtest/gtest.h>

#include <random>

#include "XmlTestUtil.h"
#include "rtl/Streams.h"
#include "xml/xmltree_parser.h"

using namespace xml;
using xmltest::Dump;
using xmltest::XmlErrorOf;

namespace {
// Parses into a document's list without the root check, as the loads do.
IXmlDocument Parse(const std::string& text, bool preserve = false) {
  IXmlDocument doc(new TXmlDocument());
  doc->Set_PreserveWhiteSpace(preserve);
  TXmlStrSource source(text);
  doc->GetChilds().ParseXML(source, &doc->Names(), preserve);
  return doc;
}
}  // namespace

TEST(Parser, ErrorTexts) {
  struct Case { const char* xml; const char* message; } cases[] = {
      {"<a", "Element definition is not finished"},
      {"<a$/>", "Bad character in element name"},
      {"<1a/>", "Name must start with letter or \"_\""},
      {"< a/>", "Name must start with letter or \"_\""},
      {"<a>&;</a>", "Name must start with letter or \"_\""},
      {"<a b=", "Attribute value expected"},
      {"<a b=1/>", "String constant expected"},
      {"<a x='<'/>", "Character \"<\" can not be used in attribute values"},
      {"<a x='abc", "Character \"'\" expected"},
      {"<a x=\"abc", "Character \"\"\" expected"},
      {"<a b>", "Character = expected"},
      {"<a 1b='x'/>", "Character > expected"},
      {"<a></ab>", "Character > expected"},
      {"<a>", "Character / expected"},
      {"<a>&#65</a>", "Character ; expected"},
      {"<ab></a>", "\"ab\" expected"},
      {"<a></ a>", "\"a\" expected"},
      {"<a/ >", "\"/>\" expected"},
      {"<?xml version='1'>", "\"?>\" expected"},
      {"<!-x-->", "\"--\" expected"},
      {"<![CDAT[x]]>", "\"[CDATA[\" expected"},
      {"<!doctype r>", "\"DOCTYPE\" expected"},
      {"<?php x", "\"?>\" expected"},
      {"<!-- x ->", "\"-->\" expected"},
      {"<![CDATA[x]>", "\"]]>\" expected"},
      {"<!DOCTYPE r", "\">\" expected"},
      {"<a>&", "\"#\" expected or special symbol name"},
      {"<a>&#", "Number expected"},
      {"<a>&#;</a>", "Number expected"},
      {"<a>&#X41;</a>", "Number expected"},
      {"<a>&#x;</a>", "Hexadecimal number expected"},
      {"<a>&AMP;</a>", "Bad special symbol name: \"AMP\""},
      {"<a>&nbsp;</a>", "Bad special symbol name: \"nbsp\""},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlErrorOf([&] { Parse(c.xml); }), c.message) << c.xml;
}

// Names are compared several bytes at a time: for names of every length up
// to past two words, one byte changed anywhere in the end tag is refused and
// the same name is taken; names of one hash and length (the parser's cache
// holds them by hash) stay apart.
TEST(Parser, NamesMatchByteForByte) {
  for (size_t len = 1; len <= 20; ++len) {
    std::string name;
    for (size_t i = 0; i < len; ++i) name += char('a' + i % 26);
    EXPECT_EQ(XmlErrorOf([&] { Parse("<" + name + ">x</" + name + ">"); }), "(no XmlTreeException)") << name;
    for (size_t at = 0; at < len; ++at) {
      std::string other = name;
      other[at] = 'Z';
      EXPECT_EQ(XmlErrorOf([&] { Parse("<" + name + ">x</" + other + ">"); }), "\"" + name + "\" expected")
          << name << " against " << other;
    }
  }
  for (size_t pairs = 1; pairs <= 9; ++pairs) {
    std::string a, b;
    for (size_t i = 0; i < pairs; ++i) {
      a += "ab";
      b += i + 1 == pairs ? "bA" : "ab";  // the same hash as a
    }
    const IXmlDocument doc = Parse("<r><" + a + "/><" + b + "/><" + a + "/></r>");
    const IXmlNode r = doc->GetChilds().Get_Item(0);
    ASSERT_EQ(r->GetChilds().Get_Count(), 3);
    EXPECT_EQ(r->GetChilds().Get_Item(0)->Get_NodeName(), a);
    EXPECT_EQ(r->GetChilds().Get_Item(1)->Get_NodeName(), b);
    EXPECT_EQ(r->GetChilds().Get_Item(2)->Get_NodeName(), a);
  }
}

TEST(Parser, WhatItBuilds) {
  struct Case { const char* xml; bool preserve; const char* dump; } cases[] = {
      {"<a><b/></a>", false, "9 #document\n  1 a\n    1 b\n"},
      {"<a><b/></a>", true, "9 #document\n  3 #text []\n  1 a\n    3 #text []\n    1 b\n    3 #text []\n"},
      {"<a>x &amp; y</a>", false, "9 #document\n  1 a\n    3 #text [x & y]\n"},
      {"<a>&#65;&#x41;&#321;&lt;&gt;&quot;&apos;</a>", false, "9 #document\n  1 a\n    3 #text [AAA<>\"']\n"},
      {"<a b='1' c=\"2\"d='3'/>", false, "9 #document\n  1 a b=256:1 c=256:2 d=256:3\n"},
      {"<a b='1' b='2' c='3'/>", false, "9 #document\n  1 a b=256:2 c=256:3\n"},
      {"<a q='say \"hi\"' r=\"it's\" s='a&amp;b&#9;'/>", false,
       "9 #document\n  1 a q=256:say \"hi\" r=256:it's s=256:a&b\t\n"},
      {"<a></a >", false, "9 #document\n  1 a\n"},
      {"<?php echo 1 ?>", false, "9 #document\n  7 php [ echo 1 ]\n"},
      {"<!DOCTYPE r [ <!ENTITY e \"x\"> ]><r/>", false, "9 #document\n  3 #text [ ]>]\n  1 r\n"},
      {"<!-- a -- b --><![CDATA[<&>]]>", true,
       "9 #document\n  3 #text []\n  8 #comment [ a -- b ]\n  3 #text []\n  4 #cdata-section [<&>]\n"},
      {"<!----->", false, "9 #document\n  8 #comment [-]\n"},
      {"<![CDATA[]]]]>", false, "9 #document\n  4 #cdata-section []]]\n"},
      {"</x><a/>", false, "9 #document\n"},
      {"<a/>tail<", false, "9 #document\n  1 a\n  3 #text [tail]\n"},
      {"<a/><!", false, "9 #document\n  1 a\n"},
      {"<a&b.c:d-e/>", false, "9 #document\n  1 a&b.c:d-e\n"},
      {"<a>\r\n  <b> x </b>\r\n</a>", false, "9 #document\n  1 a\n    1 b\n      3 #text [ x ]\n"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", false,
       "9 #document\n  7 xml version=256:1.0 encoding=256:UTF-8 []\n  1 r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(*Parse(c.xml, c.preserve)), c.dump) << c.xml;
  // A zero byte from a reference is kept inside the text.
  EXPECT_EQ(Parse("<a>x&#0;y</a>")->SelectSingleNode("a")->Get_Text(), std::string("x\0y", 3));
}

TEST(Parser, NodesBuiltBeforeAnErrorStay) {
  IXmlDocument doc(new TXmlDocument());
  EXPECT_EQ(XmlErrorOf([&] { doc->LoadXML("<r><a x='1'/><b y='2' z></r>"); }), "Character = expected");
  EXPECT_EQ(Dump(*doc), "9 #document\n  1 r\n    1 a x=256:1\n    1 b y=256:2\n");
}

TEST(Parser, Utf8Declaration) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  IXmlDocument bytes = LoadXmlDocumentFromXML(decl + "<r a='\xD0\xAF'>\xD0\xAF</r>");
  EXPECT_EQ(bytes->CodePage(), 65001);
  EXPECT_EQ(bytes->Get_DocumentElement()->GetAttrType("a"), 256);

  LoadUTF8AsWideString = true;
  IXmlDocument wide = LoadXmlDocumentFromXML(decl + "<r a='\xD0\xAF' b='ascii'>\xD0\xAF<x>plain</x></r>");
  IXmlElement r = wide->Get_DocumentElement();
  EXPECT_EQ(r->GetAttrType("a"), 8);
  EXPECT_EQ(r->GetVarAttr("a").Wide(), u"\u042F");
  EXPECT_EQ(r->GetAttrType("b"), 256);
  EXPECT_EQ(r->Get_ChildNodes()->Get_Item(0)->Get_DataType(), 8);
  EXPECT_EQ(r->SelectSingleNode("x")->Get_ChildNodes()->Get_Item(0)->Get_DataType(), 256);
  EXPECT_EQ(XmlErrorOf([&] { LoadXmlDocumentFromXML(decl + "<r>\xD0</r>"); }), "Bad UTF8 format");
  EXPECT_EQ(XmlErrorOf([&] { LoadXmlDocumentFromXML(decl + "<r a='\xC0\xAF'/>"); }), "Bad UTF8 format");
  // Without the declaration nothing is decoded.
  EXPECT_EQ(LoadXmlDocumentFromXML("<r>\xD0</r>")->Get_DocumentElement()->Get_Text(), "\xD0");
  LoadUTF8AsWideString = false;
}

TEST(Parser, NestingIsLimited) {
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<a>";
    for (int i = 0; i < levels; ++i) s += "</a>";
    return s;
  };
  IXmlDocument ok = LoadXmlDocumentFromXML(nested(MaxXmlNestingDepth));
  EXPECT_EQ(Dump(*LoadXmlDocumentFromXML(ok->Get_XML())), Dump(*ok));  // written and read back at the limit
  EXPECT_EQ(Dump(*ok->CloneNode(true)), Dump(*ok));  // and cloned: the document itself is no element level
  EXPECT_EQ(XmlErrorOf([&] { LoadXmlDocumentFromXML(nested(MaxXmlNestingDepth + 1)); }), sXmlTooDeep);
  // A hostile body of 100,000 open tags is refused, not a crash.
  std::string hostile;
  for (int i = 0; i < 100000; ++i) hostile += "<a>";
  EXPECT_EQ(XmlErrorOf([&] { LoadXmlDocumentFromXML(hostile); }), sXmlTooDeep);
}

TEST(Parser, MangledInputNeverCrashes) {
  const std::string seed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE o><Order id=\"1\" n='&amp;&#65;'>"
      "<Item code=\"A\">x &lt; y<![CDATA[c]]><!--c--><?p d?></Item></Order>";
  std::mt19937 rng(12345);
  const std::string alphabet = "<>/?!-[]&;#x='\" aZ\xD0\xAF\r\n";
  LoadUTF8AsWideString = true;
  for (int round = 0; round < 3000; ++round) {
    std::string s = seed;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t pos = rng() % (s.size() + 1);
      switch (rng() % 3) {
        case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
        case 1: if (pos < s.size()) s.erase(pos, 1); break;
        default: s.resize(pos);
      }
    }
    try {
      IXmlDocument doc = LoadXmlDocumentFromXML(s);
      (void)doc->Get_XML();
    } catch (const XmlTreeException&) {
      // the only failure a text may cause
    }
  }
  LoadUTF8AsWideString = false;
}

// The parser takes runs of bytes from its source's window at once; through a
// stream whose buffer is a few bytes, every run, name, value, end tag and
// terminator crosses refills, and must give the same tree and the same error.
TEST(Parser, AStreamOfTinyBuffersGivesWhatTheStringGives) {
  const char* texts[] = {
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Order id=\"100234\" card='77'><Item code=\"D1\" "
      "name=\"a long name value that spans windows\" qty=\"1\"><Note>Serve &lt;after&gt; soup, &#65;</Note>"
      "</Item><LongElementNameThatCrosses attr_with_long_name='v'/></Order>",
      "<r><!-- a -- b ---><![CDATA[x]]]]><?php echo 1 ?><!----><![CDATA[]]></r>",
      "<r>text &amp; more<x/>tail</r>",
      "<r><a b='1' b='2' c='3'/><a c='1' b='2'/></r>",
      "<r><Customer name=\"A &amp; B\" phone=\"+1\" long_attribute_name='&#65;&lt;'/></r>",
      "<!DOCTYPE r [ <!ENTITY e \"x\"> ]><r/>",
      "<a></a >",
      "<ab></a>",
      "<a></ab>",
      "<a x='abc",
      "<r><!-- x ->",
      "<r><![CDATA[x]>",
      "<?php x",
      "<r>\r\n   <b> x </b>\r\n</r>",
  };
  for (const char* text : texts) {
    for (bool preserve : {false, true}) {
      std::string whole;
      const std::string wholeError = XmlErrorOf([&] { whole = Dump(*Parse(text, preserve)); });
      for (int32_t size : {1, 2, 3, 4, 5, 7, 16}) {
        rtl::TStringStream stream(text);
        IXmlDocument doc(new TXmlDocument());
        doc->Set_PreserveWhiteSpace(preserve);
        TXmlStmSource source(stream, size);
        const std::string error =
            XmlErrorOf([&] { doc->GetChilds().ParseXML(source, &doc->Names(), preserve); });
        EXPECT_EQ(error, wholeError) << text << " buffer " << size;
        if (wholeError == "(no XmlTreeException)") {
          EXPECT_EQ(Dump(*doc), whole) << text << " buffer " << size;
        }
      }
    }
  }
}

// Beyond a few attributes a repeated name is found through a table, not by
// a walk of the earlier ones: the value still lands where the name first
// stood, and a later element's attributes of the same names are its own.
TEST(Parser, RepeatedAttributesInLongLists) {
  std::string text = "<r>";
  for (int element = 0; element < 2; ++element) {
    text += "<e";
    for (int i = 0; i < 100; ++i) text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    text += " a3='again' a99='last' a70='x' a70='y'/>";
  }
  text += "</r>";
  IXmlDocument doc = LoadXmlDocumentFromXML(text);
  IXmlNodeList elements = doc->Get_DocumentElement()->Get_ChildNodes();
  ASSERT_EQ(elements->Get_Count(), 2);
  for (int32_t k = 0; k < 2; ++k) {
    IXmlNode e = elements->Get_Item(k);
    ASSERT_EQ(e->Get_AttrCount(), 100);
    EXPECT_EQ(e->Get_AttrName(3), "a3");
    EXPECT_EQ(e->GetAttr("a3"), "again");
    EXPECT_EQ(e->GetAttr("a70"), "y");
    EXPECT_EQ(e->GetAttr("a99"), "last");
    EXPECT_EQ(e->GetAttr("a98"), "98");
    EXPECT_EQ(e->Get_AttrName(99), "a99");
  }
}

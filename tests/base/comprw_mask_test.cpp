// Selection masks: parsing into entries, the questions the writer asks, and
// the masks derived for sub-objects and collection items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/comprw.h"

namespace {

using base::TMask;

// Copies the entries in the mask's own index order, so the expected lists below also pin that
// order: "Name,Code" must come out as CODE, NAME, sorted and in upper case.
std::vector<std::string> Entries(const TMask& m) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < m.Count(); ++i) out.push_back(m.Get(i));
  return out;
}

// The tests often call a derivation on the returned temporary, which is destroyed at the end of
// that statement. A mask from GetSubMask or CollectionSubmask must therefore stay valid without
// its parent.
std::unique_ptr<TMask> Parsed(const std::string& text) {
  auto m = std::make_unique<TMask>();
  m->ParseMask(text);
  return m;
}

// Returns 0 when f completes normally, so a missing error shows up as a mismatch with the expected
// code. Exceptions of other types pass through and fail the test.
int ErrorCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::ProcessErrorException& e) {
    return e.ErrorCode;
  }
  return 0;
}

// Only a leading "!" sets NotMask; in "!A,!B" the second one stays part of its entry. Commas
// inside brackets do not split, so an unclosed bracket takes in the rest of the text:
// "Customer.(Name,Phone,Total" is one entry. Blank items and duplicates are dropped, and quotes
// keep the space in 'a b'.
TEST(MaskParseTest, EntriesAndFlags) {
  struct Case {
    const char* text;
    std::vector<std::string> entries;
    bool notMask;
  } cases[] = {
      {"Name,Code", {"CODE", "NAME"}, false},
      {"!Notes", {"NOTES"}, true},
      {"TLine:Price", {"TLINE:PRICE"}, false},
      {"Ship*", {"SHIP*"}, false},
      {"Lines.{Code,Name},Total", {"LINES.{CODE,NAME}", "TOTAL"}, false},
      {"Lines.Items.(Code,Name)", {"LINES.ITEMS.(CODE,NAME)"}, false},
      {"Customer.TPerson(Name,Phone)", {"CUSTOMER.TPERSON(NAME,PHONE)"}, false},
      {"A , B", {"A", "B"}, false},
      {"", {}, false},
      {"Name,Name", {"NAME"}, false},
      {"!A,!B", {"!B", "A"}, true},
      {"Customer.(Name", {"CUSTOMER.(NAME"}, false},
      {"Customer.(Name,Phone,Total", {"CUSTOMER.(NAME,PHONE,TOTAL"}, false},
      {"'a b',c", {"A B", "C"}, false},
      {",,x,", {"X"}, false},
  };
  for (const Case& c : cases) {
    const auto m = Parsed(c.text);
    EXPECT_EQ(Entries(*m), c.entries) << c.text;
    EXPECT_EQ(m->NotMask, c.notMask) << c.text;
  }
  // An unclosed quote fails during parsing, while an unclosed bracket is accepted there and fails
  // only on derivation.
  TMask m;
  EXPECT_THROW(m.ParseMask("'open"), rtl::EParserError);
}

// Property names are passed in upper case to match the stored entries; the class name matches in
// mixed case. A path entry answers for its first segment, so "Lines.{Code,Name}" admits LINES, and
// with the exclusion flag "!Lines.Code" refuses it. "Ship*" needs at least one character after the
// prefix: SHIPDATE passes, SHIP does not.
TEST(MaskQuestionTest, PropInMask) {
  struct Case {
    const char* text;
    const char* prop;
    const char* cls;
    bool admitted;
  } cases[] = {
      {"Name,Code", "NAME", "", true},
      {"Name,Code", "PRICE", "", false},
      {"!Notes", "NOTES", "", false},
      {"!Notes", "NAME", "", true},
      {"TLine:Price", "PRICE", "TLine", true},
      {"TLine:Price", "PRICE", "TOrder", false},
      {"TLine:Price", "PRICE", "", false},
      {"Ship*", "SHIPDATE", "", true},
      {"Ship*", "SHIPPED", "", true},
      {"Ship*", "SHIP", "", false},
      {"Ship*", "SHOP", "", false},
      {"Lines.{Code,Name},Total", "LINES", "", true},
      {"Lines.{Code,Name},Total", "TOTAL", "", true},
      {"Lines.{Code,Name},Total", "DATE", "", false},
      {"Customer.Name", "CUSTOMER", "", true},
      {"Customer.Name", "CUSTOM", "", false},
      {"!Lines.Code", "LINES", "", false},
      {"Customer.", "CUSTOMER", "", true},
      {"*", "ANYTHING", "", true},
      {"", "NAME", "", false},
      {"!A,!B", "A", "", false},
      {"!A,!B", "B", "", true},
      {"A , B", "B", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed(c.text)->PropInMask(c.prop, c.cls), c.admitted) << c.text << " / " << c.prop;
  }
  // An exclusion list without entries admits everything; an empty list nothing.
  TMask none;
  EXPECT_FALSE(none.PropInMask("X", ""));
  none.NotMask = true;
  EXPECT_TRUE(none.PropInMask("X", ""));
}

TEST(MaskDerivationTest, SubMasksAndItemMasks) {
  // Null comes back when no entry leads below the property, and also when the path ends in a bare
  // (*).
  EXPECT_EQ(Parsed("Name,Code")->GetSubMask("NAME"), nullptr);
  EXPECT_EQ(Parsed("!Notes")->GetSubMask("NAME"), nullptr);
  EXPECT_EQ(Parsed("Customer.(*)")->GetSubMask("CUSTOMER"), nullptr);

  const auto lines = Parsed("Lines.{Code,Name},Total")->GetSubMask("LINES");
  ASSERT_NE(lines, nullptr);
  // GetSubMask strips just the leading "LINES." and keeps the braces as one entry;
  // CollectionSubmask then opens them into CODE and NAME.
  EXPECT_EQ(Entries(*lines), std::vector<std::string>{"{CODE,NAME}"});
  const auto items = lines->CollectionSubmask();
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(Entries(*items), (std::vector<std::string>{"CODE", "NAME"}));

  const auto viaItems = Parsed("Lines.Items.(Code,Name)")->GetSubMask("LINES");
  ASSERT_NE(viaItems, nullptr);
  EXPECT_EQ(Entries(*viaItems), std::vector<std::string>{"ITEMS.(CODE,NAME)"});
  const auto viaItemsItems = viaItems->CollectionSubmask();
  ASSERT_NE(viaItemsItems, nullptr);
  EXPECT_EQ(Entries(*viaItemsItems), (std::vector<std::string>{"CODE", "NAME"}));

  const auto person = Parsed("Customer.TPerson(Name,Phone)")->GetSubMask("CUSTOMER");
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(Entries(*person), (std::vector<std::string>{"NAME", "PHONE"}));
  // The class name before the parenthesis moves out of the entries into the filter list, in upper
  // case.
  EXPECT_EQ(person->FilterClassNames().Count(), 1);
  EXPECT_EQ(person->FilterClassNames().Get(0), "TPERSON");

  const auto any = Parsed("Customer.TPerson(*)")->GetSubMask("CUSTOMER");
  ASSERT_NE(any, nullptr);
  EXPECT_TRUE(any->AnyMask);
  EXPECT_TRUE(any->PropInMask("WHATEVER", ""));
  // AnyMask covers one level only: the mask derived from it is not null, yet it admits nothing.
  const auto deeper = any->GetSubMask("WHATEVER");
  ASSERT_NE(deeper, nullptr);
  EXPECT_FALSE(deeper->PropInMask("X", ""));

  // Deeper paths stay whole; several paths into one property join.
  const auto joined = Parsed("A.B,A.C.D,A.(E,F)")->GetSubMask("A");
  ASSERT_NE(joined, nullptr);
  EXPECT_EQ(Entries(*joined), (std::vector<std::string>{"B", "C.D", "E", "F"}));
  // An exclusion list keeps its sense below.
  const auto excluded = Parsed("!A.B")->GetSubMask("A");
  ASSERT_NE(excluded, nullptr);
  EXPECT_TRUE(excluded->NotMask);
  EXPECT_FALSE(excluded->PropInMask("B", ""));
  EXPECT_TRUE(excluded->PropInMask("C", ""));

  // Without a brace entry the items take the mask of a property ITEMS: none
  // here, so they get an empty mask; an exclusion list leaves them free.
  const auto noItems = Parsed("Name")->CollectionSubmask();
  // Null and empty differ here: an empty mask without NotMask admits no property, so the pointer
  // is checked before the count.
  ASSERT_NE(noItems, nullptr);
  EXPECT_EQ(noItems->Count(), 0);
  EXPECT_EQ(Parsed("!Name")->CollectionSubmask(), nullptr);
  // The "!" inside the braces becomes the NotMask of the item mask.
  const auto braces = Parsed("{!Code}")->CollectionSubmask();
  ASSERT_NE(braces, nullptr);
  EXPECT_TRUE(braces->NotMask);
  EXPECT_FALSE(braces->PropInMask("CODE", ""));
}

TEST(MaskDerivationTest, MalformedPathsRaise336WhenDerived) {
  struct Case {
    const char* text;
    const char* prop;
  } cases[] = {
      {"Customer.", "CUSTOMER"},
      {"Customer.(Name", "CUSTOMER"},
      {"Customer.TPerson(Name", "CUSTOMER"},
  };
  // Parsing happens outside ErrorCodeOf, so an error raised there would escape and fail the test
  // instead of passing as 336.
  for (const Case& c : cases) {
    const auto m = Parsed(c.text);  // parsing accepts it
    EXPECT_EQ(ErrorCodeOf([&] { m->GetSubMask(c.prop); }), 336) << c.text;
  }
  const auto open = Parsed("{Code");
  EXPECT_EQ(ErrorCodeOf([&] { open->CollectionSubmask(); }), 336);
}

}  // namespace

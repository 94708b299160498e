#include "base/exttypes.h"

#include <gtest/gtest.h>

#include "SampleClasses.h"
#include "base/CompatUtils.h"

namespace base {
namespace {

TEST(ManagedGetEnumName, NamesValuesAndReportsBadOnesInBothModes) {
  const rtl::TypeInfo* shade = &rtl::testing::ShadeType();
  EXPECT_EQ(ManagedGetEnumName(shade, 2, true), "shBlue");
  EXPECT_EQ(ManagedGetEnumName(shade, 3, false), "* Bad value 3 *");
  EXPECT_EQ(ManagedGetEnumName(shade, -1, false), "* Bad value -1 *");
  try {
    ManagedGetEnumName(shade, 3, true);
    FAIL() << "no exception";
  } catch (const eEnumException& e) {
    EXPECT_EQ(e.Message(), "Bad value 3 for enumeration type TShade");
  }
  // A subrange is checked against the whole enumeration.
  const rtl::TypeInfo* warm = &rtl::testing::WarmShadeType();
  EXPECT_EQ(ManagedGetEnumName(warm, 2, true), "shBlue");
  EXPECT_EQ(ManagedGetEnumName(warm, 3, false), "* Bad value 3 *");
  // Booleans and integers have no range test.
  EXPECT_EQ(ManagedGetEnumName(&rtl::TypeInfo_Boolean(), 1, true), "True");
  EXPECT_EQ(ManagedGetEnumName(&rtl::TypeInfo_Boolean(), 0, true), "False");
  const std::string other = ManagedGetEnumName(&rtl::TypeInfo_Boolean(), 2, true);
  EXPECT_NE(other, "True");
  EXPECT_NE(other, "False");
  EXPECT_EQ(other.find("Bad value"), std::string::npos);
  EXPECT_EQ(ManagedGetEnumName(&rtl::TypeInfo_Byte(), 300, true), "300");
  // An enumeration with a negative lowest value is not range-checked, and an
  // unnamed value still reads no name from outside the table.
  static const rtl::TypeInfo negative = [] {
    rtl::TypeInfo t = rtl::MakeEnumType("TNegative", {"nA", "nB"});
    t.MinValue = -1;
    return t;
  }();
  EXPECT_EQ(ManagedGetEnumName(&negative, 7, true), "7");
}

TEST(CompatUtils, AccessorsAndReadError) {
  const rtl::ClassInfo& cls = rtl::testing::TSample::StaticClass();
  const rtl::PropInfo* shades = cls.FindProp("Shades");
  EXPECT_EQ(PropInfoPropType(shades), &rtl::testing::ShadesType());
  EXPECT_EQ(PropInfoTypeKind(shades), rtl::tkSet);
  EXPECT_EQ(GetTypeCompType(PropInfoPropType(shades)), &rtl::testing::ShadeType());
  EXPECT_EQ(GetBaseTypeData(&rtl::testing::WarmShadeType()), &rtl::testing::ShadeType());
  try {
    ReadError(SInvalidPropertyValue);
    FAIL() << "no exception";
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Invalid property value");
  }
}

template <class List>
rtl::Owned<List> Sorted(std::initializer_list<const char*> lines, rtl::TDuplicates dup = rtl::dupAccept) {
  rtl::Owned<List> list(new List);
  list->SetDuplicates(dup);
  list->SetSorted(true);
  for (const char* s : lines) list->Add(s);
  return list;
}

TEST(CompareList, SortedIndexOfNameMatchesTheWholeName) {
  struct Case {
    std::initializer_list<const char*> Lines;
    const char* Name;
    int32_t Expected;
  } cases[] = {
      {{"AB=1", "ABC=2"}, "AB", 0}, {{"AB=1", "ABC=2"}, "ABC", 1}, {{"AB=1", "ABC=2"}, "A", -1},
      {{"ABC=2"}, "AB", -1},        {{"AA=1"}, "B", -1},  // the place found is past the end
      {{"ab=1"}, "AB", -1},         {{}, "A", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = Sorted<TCompareList>(c.Lines);
    EXPECT_EQ(list->IndexOfName(c.Name), c.Expected);
  }
  // Unsorted: a scan with the list's own comparison.
  rtl::Owned<TCompareList> plain(new TCompareList);
  plain->Add("x=1");
  plain->Add("AB=2");
  EXPECT_EQ(plain->IndexOfName("AB"), 1);
  EXPECT_EQ(plain->IndexOfName("ab"), -1);
  // The insensitive list finds names in any case.
  auto insensitive = Sorted<tCompareListInsensitive>({"AB=1", "ABC=2"});
  EXPECT_EQ(insensitive->IndexOfName("abc"), 1);
}

TEST(CompareList, ComparisonsSortAndDeduplicate) {
  auto sensitive = Sorted<TCompareList>({"b", "a", "B", "A"});
  EXPECT_EQ(sensitive->Text(), "A\r\nB\r\na\r\nb\r\n");
  rtl::Owned<tCompareListInsensitive> ci(new tCompareListInsensitive);
  EXPECT_EQ(ci->CompareStrings("A", "a"), 0);
  EXPECT_LT(ci->CompareStrings("a", "b"), 0);
  EXPECT_LT(ci->CompareStrings("A", "b"), 0);
  // Letters fold to upper case: the signs between Z and a sort after every letter.
  EXPECT_GT(ci->CompareStrings("_", "a"), 0);
  EXPECT_GT(ci->CompareStrings("[", "Z"), 0);
  auto unique = Sorted<tCompareListInsensitive>({"b", "A", "a"}, rtl::dupIgnore);
  EXPECT_EQ(unique->Text(), "A\r\nb\r\n");
}

}  // namespace
}  // namespace base

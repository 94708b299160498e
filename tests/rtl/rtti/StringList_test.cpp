/*
 * Puts string lists through sorting, searching, name=value access, index errors, copying and
 * streaming, and compares whole contents after the changes. Each test builds its own lists, so
 * none depends on another having run. A small helper turns a list into a plain vector for these
 * comparisons. For streaming, a writer that keeps a log stands in for a real one, so the test sees
 * the exact order of the calls the list makes.
 */
#include "rtl/rtti/StringList.h"

#include <gtest/gtest.h>

#include <vector>

namespace rtl {
namespace {

// Reads through Count and Get, so it shows the lines in list order for any TStrings.
std::vector<std::string> Lines(const TStrings& s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < s.Count(); ++i) out.push_back(s.Get(i));
  return out;
}

TEST(StringList, SortedListsFollowTheDuplicatesPolicy) {
  struct Case {
    TDuplicates Dup;
    std::vector<std::string> Expected;
    bool Throws;
  } cases[] = {
      {dupIgnore, {"a", "B", "c"}, false},
      {dupAccept, {"a", "b", "B", "c"}, false},
      {dupError, {"a", "B", "c"}, true},
  };
  // Adding c, B, a gives a, B, c in each case, and the policy then decides about "b". Ignoring it
  // returns 1, the place of B; accepting it also returns 1, but as a new line in front of B. The
  // error case must leave the list as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Dup));
    Owned<TStringList> list = MakeOwned<TStringList>();
    list->SetDuplicates(c.Dup);
    list->SetSorted(true);
    list->Add("c");
    list->Add("B");
    list->Add("a");
    if (c.Throws) {
      EXPECT_THROW(list->Add("b"), EStringListError);
    } else {
      // Case-insensitive by default: "b" meets "B"; an accepted one goes in front.
      EXPECT_EQ(list->Add("b"), 1);
    }
    EXPECT_EQ(Lines(*list), c.Expected);
  }
}

TEST(StringList, FindGivesTheFirstEqualOrTheInsertionPlace) {
  Owned<TStringList> list = MakeOwned<TStringList>();
  list->SetDuplicates(dupAccept);
  list->SetSorted(true);
  // The list is b, d, d, d, f. "D" gives 1, the first of the three equal lines; "e" is absent and
  // would go in at 4, before f; "z" would go in at 5, which equals the count.
  for (const char* s : {"b", "d", "d", "d", "f"}) list->Add(s);
  int32_t index = -1;
  EXPECT_TRUE(list->Find("D", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list->Find("e", index));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(list->Find("z", index));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(list->IndexOf("F"), 4);
  EXPECT_EQ(list->IndexOf("a"), -1);
  EXPECT_THROW(list->Insert(0, "a"), EStringListError);  // a sorted list keeps its order
  list->SetCaseSensitive(true);
  EXPECT_FALSE(list->Find("D", index));
}

TEST(StringList, NamesAndValues) {
  Owned<TStringList> list = MakeOwned<TStringList>();
  // Mixes the three line breaks, CR LF, LF and CR. The last line has none and still counts.
  list->SetText("alpha=1\r\nbeta=two=2\nnovalue\rgamma=");
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"alpha=1", "beta=two=2", "novalue", "gamma="}));
  EXPECT_EQ(list->IndexOfName("BETA"), 1);
  EXPECT_EQ(list->IndexOfName("novalue"), -1);
  // The line splits at its first separator, so the second = belongs to the value.
  EXPECT_EQ(list->Values("beta"), "two=2");
  // A line without a separator has an empty name, which is also why IndexOfName misses "novalue".
  EXPECT_EQ(list->Names(2), "");
  EXPECT_EQ(list->Values("gamma"), "");
  list->SetValue("alpha", "9");
  list->SetValue("delta", "4");
  // An empty value removes the line, whereas "gamma=", loaded as text, stays. Alpha changed in
  // place and delta, being new, went to the end.
  list->SetValue("beta", "");
  EXPECT_EQ(list->Text(), "alpha=9\r\nnovalue\r\ngamma=\r\ndelta=4\r\n");
  list->SetNameValueSeparator(':');
  list->Add("k:v");
  EXPECT_EQ(list->Values("K"), "v");
}

TEST(StringList, BadIndexesRaiseListErrors) {
  Owned<TStringList> list = MakeOwned<TStringList>();
  list->Add("x");
  try {
    list->Get(1);
    FAIL();
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (1)");
  }
  EXPECT_THROW(list->Delete(-1), EStringListError);
  // With one line, an insert may go at 0 or 1, the latter adding at the end; 2 would leave a gap.
  EXPECT_THROW(list->Insert(2, "y"), EStringListError);
  list->Insert(1, "y");
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"x", "y"}));
}

TEST(StringList, AssignCopiesLinesAndRefusesOtherClasses) {
  Owned<TStringList> a = MakeOwned<TStringList>();
  Owned<TStringList> b = MakeOwned<TStringList>();
  a->SetText("1\n2");
  b->Add("old");
  b->Assign(a.get());
  EXPECT_TRUE(b->Equals(*a));
  Owned<TPersistent> plain = MakeOwned<TPersistent>();
  try {
    b->Assign(plain.get());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPersistent to a TStringList");
  }
  try {
    plain->Assign(nullptr);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TPersistent");
  }
}

// The lines stream as the defined property "Strings": a list of strings.
class RecordingWriter : public TWriter {
public:
  std::vector<std::string> Log;
  // Logs the name with + or - for hasData, then runs the write callback at once even when there is
  // no data. The list's own calls therefore land in the log right after the name.
  void DefineProperty(const std::string& name, const TReaderProc&, const TWriterProc& write,
                      bool hasData) override {
    Log.push_back(name + (hasData ? "+" : "-"));
    if (write) write(*this);
  }
  void DefineBinaryProperty(const std::string&, const TStreamProc&, const TStreamProc&, bool) override {}
  void WriteListBegin() override { Log.push_back("["); }
  void WriteListEnd() override { Log.push_back("]"); }
  void WriteString(const std::string& v) override { Log.push_back(v); }
  void WriteWideString(const std::u16string&) override {}
  void WriteInteger(int64_t) override {}
  void WriteBoolean(bool) override {}
  void WriteFloat(double) override {}
  void WriteIdent(const std::string&) override {}
};

TEST(StringList, DefinesItsLinesAsTheStringsProperty) {
  Owned<TStringList> list = MakeOwned<TStringList>();
  RecordingWriter empty;
  list->DefineProperties(empty);
  // An empty list reports no data, yet its callback still writes an opened and closed list.
  EXPECT_EQ(empty.Log, (std::vector<std::string>{"Strings-", "[", "]"}));
  list->SetText("a\nb");
  RecordingWriter w;
  list->DefineProperties(w);
  EXPECT_EQ(w.Log, (std::vector<std::string>{"Strings+", "[", "a", "b", "]"}));
}

}  // namespace
}  // namespace rtl

// tVarRecsStorage: deep copies of parameters, the error stack lines, the
// translated message, and copying one storage into another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingFaultLog.h"
#include "StoragePersist.h"
#include "base/errors.h"
#include "base/errors_storage.h"
#include "rtl/Exceptions.h"

namespace {

// Translates by marking the format, so a test sees that the translation is used.
class TranslatingFaultLog : public testing_errors::RecordingFaultLog {
public:
  // Only the format is marked and its specifiers stay in place, so filling happens afterwards:
  // code 42 with "%d of %s" becomes "<42>3 of x". The error stack lines expected below carry no
  // mark, which shows that they are built from the untranslated format.
  std::string TranslateErrorMessage(int32_t code, const std::string& format) override {
    return "<" + std::to_string(code) + ">" + format;
  }
};

class Storage : public ::testing::Test {
protected:
  // SetFaultLog returns the log it replaces. TearDown must put that one back, because Fake is
  // destroyed with the fixture.
  void SetUp() override { FPrevious = base::SetFaultLog(&Fake); }
  void TearDown() override { base::SetFaultLog(FPrevious); }
  // Position 0 comes first in the list. The list has to fit into the block's ErrorStack; entries
  // beyond the new size keep old values but no longer count.
  void SetStack(std::vector<int32_t> codes) {
    Fake.Block.ErrorStackSize = static_cast<int32_t>(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) Fake.Block.ErrorStack[i] = codes[i];
  }
  static std::vector<std::string> Lines(const base::tVarRecsStorage& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.ErrorStack()->Count(); ++i) out.push_back(s.ErrorStack()->Get(i));
    return out;
  }

  TranslatingFaultLog Fake;

private:
  base::IFaultLog* FPrevious = nullptr;
};

struct StackCase {
  const char* Name;
  std::vector<int32_t> Stack;  // position 0 first
  std::vector<std::string> Lines;
};

class StorageStack : public Storage, public ::testing::WithParamInterface<StackCase> {};

// The stack is walked from the highest position down to 0, and the storage's own line always
// closes the list.
TEST_P(StorageStack, LinesComeFromTheCodeStackHighestPositionFirst) {
  SetStack(GetParam().Stack);
  auto s = base::tVarRecsStorage::CreateForClient(500, "Fail", {});
  EXPECT_EQ(Lines(*s), GetParam().Lines);
  EXPECT_EQ(s->ExcMessage(), "");
}

// The cases fix which codes get a line. With {500, 232, 217} the walk gives 217, then 232, and the
// 500 on the stack is left out because the own line "500=Fail" is added at the end. A code that
// occurs twice, as in {232, 232}, gives one line, and a zero gives none. An empty stack still
// leaves the own line.
INSTANTIATE_TEST_SUITE_P(
    Stacks, StorageStack,
    ::testing::Values(StackCase{"Empty", {}, {"500=Fail"}},
                      StackCase{"OwnCodeFirst", {500, 232, 217}, {"217=error 217", "232=error 232", "500=Fail"}},
                      StackCase{"TwoEqualOthers", {232, 232}, {"232=error 232", "500=Fail"}},
                      StackCase{"ZeroAtTheTop", {0, 217}, {"217=error 217", "500=Fail"}},
                      StackCase{"OwnCodeTwice", {500, 500, 217}, {"217=error 217", "500=Fail"}},
                      StackCase{"AnotherCodeOnly", {217}, {"217=error 217", "500=Fail"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Storage, ParametersAreDeepCopiesAndTheLastLineIsFilledIn) {
  std::string name = "Table";
  auto s = base::tVarRecsStorage::CreateForClient(3485, "Attribute %s not found", {name});
  // The record keeps a pointer to a string. Changing the original shows that the pointer leads to
  // the storage's copy and not to this variable.
  name = "changed";
  ASSERT_EQ(s->VarRecArray().size(), 1u);
  EXPECT_EQ(*s->VarRecArray()[0].VAnsiString, "Table");
  EXPECT_EQ(Lines(*s).back(), "3485=Attribute Table not found");
}

TEST_F(Storage, TheHandledExceptionsTextJoinsTheMessage) {
  try {
    throw rtl::Exception("disk full");
  } catch (...) {
    auto s = base::tVarRecsStorage::CreateForClient(500, "Fail", {});
    // The text is picked up from the exception being handled, without being passed in, and then
    // joined to the line after a colon.
    EXPECT_EQ(s->ExcMessage(), "disk full");
    EXPECT_EQ(Lines(*s), std::vector<std::string>{"500=Fail: disk full"});
    // This message already contains the handled text, so the line stays as it is rather than
    // ending in "disk full: disk full".
    auto again = base::tVarRecsStorage::CreateForClient(500, "Fail: disk full", {});
    EXPECT_EQ(Lines(*again), std::vector<std::string>{"500=Fail: disk full"}) << "not added twice";
  }
}

TEST_F(Storage, AHandledProcessErrorExceptionGivesItsStoragesLines) {
  // The exception writes its storage into a block, and the outer storage has to read it back, so
  // persistence must be in place before the throw.
  test_persist::WithStoragePersist persist;
  // Highest position first, this gives 232 and then 217 in the inner storage's lines.
  SetStack({217, 232});
  auto inner = base::tVarRecsStorage::CreateForClient(700, "Inner", {});
  try {
    throw base::ProcessErrorException(700, "inner", rtl::Owned<rtl::TPersistent>(inner.release()));
  } catch (...) {
    auto s = base::tVarRecsStorage::CreateForClient(500, "Outer", {});
    // The outer storage continues from the lines of the handled exception's storage and adds its
    // own. 232 and 217 are still on the code stack but appear once, and "500=Outer" does not get
    // the inner text joined to it.
    EXPECT_EQ(Lines(*s), (std::vector<std::string>{"232=error 232", "217=error 217", "700=Inner", "500=Outer"}));
  }
}

struct TranslateCase {
  const char* Name;
  std::string Mes;
  std::vector<base::TVarRec> Params;
  std::string Expected;
};

// A record made from a string refers to that string, so it needs storage that lasts as long as the
// test cases do.
std::string gText = "x";

class StorageTranslate : public Storage, public ::testing::WithParamInterface<TranslateCase> {};

TEST_P(StorageTranslate, FillsTheTranslatedFormat) {
  base::tVarRecsStorage s;
  // Only the format and parameters are set here, so the result depends on nothing but the
  // translation and the filling.
  s.FillStorage(GetParam().Mes, GetParam().Params);
  EXPECT_EQ(s.BuildTranslatedMessage(42), GetParam().Expected);
}

// When the parameters do not fit, nothing is filled in at all: "%s and %s" with one text keeps
// both specifiers and gets the marker appended. A format that already ends with the marker does
// not get a second one. A leading character 1 is removed from the result.
INSTANTIATE_TEST_SUITE_P(
    Messages, StorageTranslate,
    ::testing::Values(TranslateCase{"Filled", "%d of %s", {3, gText}, "<42>3 of x"},
                      TranslateCase{"TransferCharDropped", "\x01" "Take %s", {gText}, "<42>Take x"},
                      TranslateCase{"EmptyFormat", "", {}, "<42>"},
                      TranslateCase{"MismatchMarked", "%d", {gText}, "<42>%d** Illegal parameters **"},
                      TranslateCase{"MissingParameterMarked", "%s and %s", {gText}, "<42>%s and %s** Illegal parameters **"},
                      TranslateCase{"MarkedOnce", "%d ** Illegal parameters **", {gText},
                                    "<42>%d ** Illegal parameters **"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Storage, AssignCopiesEverythingDeepAndRefusesOtherSources) {
  std::string p = "v";
  auto src = base::tVarRecsStorage::CreateForClient(501, "P %s", {p});
  src->SetExcMessage("exc");
  base::tVarRecsStorage dst;
  dst.Assign(src.get());
  EXPECT_EQ(dst.Mes(), "P %s");
  EXPECT_EQ(dst.ExcMessage(), "exc");
  EXPECT_EQ(Lines(dst), Lines(*src));
  ASSERT_EQ(dst.VarRecArray().size(), 1u);
  // Different addresses for the same text prove that the string was copied. Destroying the source
  // next would leave a shared pointer dangling.
  EXPECT_NE(dst.VarRecArray()[0].VAnsiString, src->VarRecArray()[0].VAnsiString);
  src.reset();
  EXPECT_EQ(*dst.VarRecArray()[0].VAnsiString, "v");

  rtl::TStringList other;
  // A string list is persistent too, but it is no storage, so the copy is refused with a
  // conversion error.
  EXPECT_THROW(dst.Assign(&other), rtl::EConvertError);
}

TEST_F(Storage, OffersItsErrorStackThroughTheInterface) {
  base::tVarRecsStorage s;
  base::IErrorStackStrings* lines = &s;
  // The interface gives out the storage's own list, not a copy of it.
  EXPECT_EQ(lines->GetErrorStack(), s.ErrorStack());
  rtl::TStringList given;
  given.Add("1=a");
  // The lines are taken over, while the list itself remains this test's local object.
  s.AssignErrorStack(&given);
  EXPECT_EQ(Lines(s), std::vector<std::string>{"1=a"});
}

}  // namespace

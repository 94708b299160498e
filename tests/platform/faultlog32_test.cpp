// faultlog32 as a module of its own: per-thread blocks, the code stack, the
// last message, expected and ignored codes.
#include "platform/faultlog32/faultlog32.h"

#include <gtest/gtest.h>

#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FaultLogRecord.h"
#include "rtl/Format.h"

namespace {

using testing_faultlog::LastMessage;
using testing_faultlog::Record;

// A new thread starts with an empty block, so each case begins clean.
template <class F>
void OnFreshThread(F body) {
  // Joining before the return lets a body capture the caller's locals by reference. An ASSERT that
  // fails inside the body leaves only that body, not the test that called this.
  std::thread t(body);
  t.join();
}

// Passes a null block pointer, so the record lands in the calling thread's own block. needRaise
// starts at 0xEE, which matches neither 0 nor 1, so a call that forgets to write the flag fails
// the comparison.
uint8_t Report(int32_t code, std::string_view format, std::vector<rtl::TVarRec> params = {},
               std::string_view exceptionText = {}, uint8_t state = 0) {
  tNewErrorInfo r = Record(code, format, exceptionText, state);
  uint8_t needRaise = 0xEE;
  ProcessFormatErrorRec(&r, &needRaise, nullptr, params.data(), static_cast<int32_t>(params.size()));
  return needRaise;
}

// Position 0 holds the newest code, so the lists compared with this result read from newest to
// oldest.
std::vector<int32_t> Stack() {
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < ErrorsInStack(); ++i) codes.push_back(ErrorInStackPos(i));
  return codes;
}

struct StackCase {
  const char* name;
  const char* steps;  // E enter, L leave, or a code to report, blank separated
  // Newest code first. An empty list also means that LastError has to be 0; the message is not
  // looked at then.
  std::vector<int32_t> expected;
};

class CodeStack : public ::testing::TestWithParam<StackCase> {};

// Anything but E or L goes to std::stoi, so a mistyped letter in the steps throws on the spawned
// thread and ends the whole process instead of failing one case.
TEST_P(CodeStack, FollowsBracketsAndKeepsNewestFirst) {
  const StackCase& c = GetParam();
  OnFreshThread([&] {
    std::istringstream in(c.steps);
    std::string step;
    while (in >> step) {
      if (step == "E") EnterProtocolStack();
      else if (step == "L") LeaveProtocolStack();
      else Report(std::stoi(step), "text of " + step);
    }
    EXPECT_EQ(Stack(), c.expected);
    EXPECT_EQ(LastError(), c.expected.empty() ? 0 : c.expected.front());
    // The positions just outside either end must read 0 rather than touch memory beyond the stack.
    EXPECT_EQ(ErrorInStackPos(-1), 0);
    EXPECT_EQ(ErrorInStackPos(ErrorsInStack()), 0);
    // Each reported text carries its own code, which shows that message and stack top belong
    // together: after "500 42 7" the message is still "text of 500".
    if (!c.expected.empty()) {
      EXPECT_EQ(LastMessage(), "text of " + std::to_string(c.expected.front()));
    }
  });
}

// Brackets nest by depth. In "E 500 E 510 L 520" the L only goes from depth 2 to 1, so 520 still
// piles up; in "E 500 510 L 520" it closes the outermost bracket and 520 replaces the pile. Twelve
// codes, 100 to 111, leave ten, with 100 and 101 gone. Two leaves without an enter must not count
// below zero, or the E after them would not open a bracket.
INSTANTIATE_TEST_SUITE_P(
    Rules, CodeStack,
    ::testing::Values(
        StackCase{"OutsideBracketOnlyNewest", "500 510", {510}},
        StackCase{"TracesLeaveStackAndMessage", "500 42 7", {500}},
        StackCase{"OnlyTraces", "42", {}},
        StackCase{"InsideBracketPiles", "E 500 510 520", {520, 510, 500}},
        StackCase{"OutermostEnterStartsAnew", "500 E 510 520", {520, 510}},
        StackCase{"NestedEnterDoesNotStartAnew", "E 500 E 510 L 520", {520, 510, 500}},
        StackCase{"LeavingOutermostEndsPiling", "E 500 510 L 520", {520}},
        StackCase{"SecondBracketStartsAnew", "E 500 L E 510 511", {511, 510}},
        StackCase{"TenAtMostOldestFallOff", "E 100 101 102 103 104 105 106 107 108 109 110 111",
                  {111, 110, 109, 108, 107, 106, 105, 104, 103, 102}},
        StackCase{"ExtraLeaveDoesNotUnderflow", "L L E 500 510", {510, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorBlock, InProtocolStackFollowsTheOutermostBracket) {
  OnFreshThread([] {
    tErrorInfo* b = GetErrorInfoPtr();
    ASSERT_NE(b, nullptr);
    // Compared with a plain number and not with sizeof, so a changed size shows here even if the
    // header and the module change together.
    EXPECT_EQ(GetErrorInfoSize(), 320);
    EXPECT_EQ(b->InProtocolStack, 0);
    EnterProtocolStack();
    EnterProtocolStack();
    // Two enters and one leave keep the bracket open; the leave that pairs with the first enter
    // clears the field.
    LeaveProtocolStack();
    EXPECT_EQ(b->InProtocolStack, 1);
    LeaveProtocolStack();
    EXPECT_EQ(b->InProtocolStack, 0);
  });
}

struct MessageCase {
  const char* name;
  std::string format;
  std::vector<rtl::TVarRec> params;
  std::string exceptionText;
  uint8_t state;
  std::string expected;
};

// These texts live at namespace scope, so they last as long as the parameters built from them,
// whether or not a TVarRec copies its text.
const std::string kType = "TOrder";
const std::string kProp = "Items";
const std::string kLong300(300, 'a');
const std::string kLong3000 = std::string(3000, 'x');

class LastMessageRule : public ::testing::TestWithParam<MessageCase> {};

// Runs on the test's own thread without a fresh block. That works because outside a bracket each
// report replaces the code and the message of the one before.
TEST_P(LastMessageRule, IsFilledFormatPlusExceptionTextCutTo255) {
  const MessageCase& c = GetParam();
  Report(500, c.format, c.params, c.exceptionText, c.state);
  EXPECT_EQ(LastMessage(), c.expected);
  EXPECT_EQ(LastError(), 500);
}

// FL_esNoAdditionToErrorText is a bit number, so it has to be shifted into a mask before it can go
// into the state byte.
constexpr uint8_t kNoAddition = 1u << FL_esNoAdditionToErrorText;

// A format that does not fit its parameters is kept unfilled instead of raising an error.
// Exception text follows after ": " unless the flag forbids it or the message already holds it, as
// "Failed: boom" holds "boom". The cut applies to the joined text: "E" and ": " take 3 bytes,
// which leaves 252 of the 3000 x's for a total of 255.
INSTANTIATE_TEST_SUITE_P(
    Rules, LastMessageRule,
    ::testing::Values(
        MessageCase{"Filled", "Property %s.%s writing", {kType, kProp}, "", 0, "Property TOrder.Items writing"},
        MessageCase{"MismatchKeepsRawFormat", "Count %d", {kType}, "", 0, "Count %d"},
        MessageCase{"MissingParameterKeepsRawFormat", "%s and %s", {kType}, "", 0, "%s and %s"},
        MessageCase{"PercentInPlainText", "GET http://h/a%20b%zz failed", {}, "", 0, "GET http://h/a%20b%zz failed"},
        MessageCase{"ExceptionTextAppended", "Property %s writing", {kProp}, "Access violation", 0,
                    "Property Items writing: Access violation"},
        MessageCase{"NoAdditionFlag", "Property %s writing", {kProp}, "Access violation", kNoAddition,
                    "Property Items writing"},
        MessageCase{"ExceptionTextAlreadyThere", "Failed: boom", {}, "boom", 0, "Failed: boom"},
        MessageCase{"CutTo255", "%s", {kLong300}, "", 0, std::string(255, 'a')},
        MessageCase{"LongExceptionTextCut", "E", {}, kLong3000, 0, "E: " + std::string(252, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// The fresh thread makes the last check meaningful: its own block starts empty, so LastError stays
// 0 only if the record went to the other block alone.
TEST(ErrorBlock, ExplicitBlockIsWrittenInsteadOfTheThreads) {
  OnFreshThread([] {
    tErrorInfo other{};
    tNewErrorInfo r = Record(600, "into the other block");
    uint8_t needRaise = 0;
    ProcessFormatErrorRec(&r, &needRaise, &other, nullptr, 0);
    EXPECT_EQ(other.ErrorStackSize, 1);
    EXPECT_EQ(other.ErrorStack[0], 600);
    EXPECT_EQ(LastError(), 0);
  });
}

TEST(ErrorBlock, EachThreadKeepsItsOwn) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes an element of its own and no lock is
  // needed.
  std::vector<tErrorInfo*> blocks(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      blocks[t] = GetErrorInfoPtr();
      // Each thread has fetched its block before it waits here, so all four blocks exist at the
      // same time. Without the latch an early thread could end and its block's address be used
      // again, and the comparison of addresses below would prove nothing.
      start.arrive_and_wait();
      const int32_t code = 1000 + t;
      const std::string text = "thread " + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        Report(code, text);
        ASSERT_EQ(LastError(), code);
        ASSERT_EQ(LastMessage(), text);
        ASSERT_EQ(ErrorsInStack(), 1);
      }
    });
  }
  // After the join the blocks' threads are gone, so the pointers are only compared and not
  // followed.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i)
    for (int j = i + 1; j < kThreads; ++j) EXPECT_NE(blocks[i], blocks[j]);
}

struct RaiseCase {
  int32_t code;
  bool declared;
  uint8_t needRaise;
};

// Two conditions must both hold. 99 and -7 are declared but lie below 100; 700 and 70002 are large
// enough but not declared; 100 is the smallest code that gives 1. No code appears twice, so one
// row's declaration cannot affect another row.
TEST(NeedRaise, OnlyDeclaredErrorsOfHundredOrMore) {
  const RaiseCase cases[] = {
      {99, true, 0}, {-7, true, 0}, {700, false, 0}, {701, true, 1}, {100, true, 1}, {70001, true, 1}, {70002, false, 0},
  };
  for (const RaiseCase& c : cases) {
    SCOPED_TRACE(c.code);
    if (c.declared) ExceptError(c.code);
    EXPECT_EQ(Report(c.code, "x"), c.needRaise);
  }
}

TEST(IgnoreError, SwitchesOnlyThatCodeOff) {
  // A switched-off code stays off for the process, so a repeated run takes
  // codes of its own.
  static int32_t run = 0;
  // The first run uses 800, 100000 and -3, the second 810, 100010 and -13. Steps of 10 also keep
  // code + 1 clear of codes switched off by earlier runs.
  const int32_t fresh = 10 * run++;
  for (int32_t code : {800 + fresh, 100000 + fresh, -3 - fresh}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(NeedProcessForCode(code), 1);
    IgnoreError(code);
    EXPECT_EQ(NeedProcessForCode(code), 0);
    EXPECT_EQ(NeedProcessForCode(code + 1), 1);
  }
  // A switched-off code is no longer asked for, but a record of it is still taken.
  Report(800, "still recorded");
  EXPECT_EQ(LastError(), 800);
}

// The bound of 15 does not count the terminator, so 15 characters and the zero byte just fill the
// 16-byte buffer. The result is the length written: 8 for the short format, 15 for the one of 40.
TEST(Services, TranslationIsTheFormatItselfWithinTheBound) {
  char buffer[16];
  EXPECT_EQ(TranslateErrorMessage(5, "Value %d", buffer, 15), 8);
  EXPECT_STREQ(buffer, "Value %d");
  const std::string longFormat(40, 'f');
  EXPECT_EQ(TranslateErrorMessage(5, longFormat.c_str(), buffer, 15), 15);
  EXPECT_EQ(std::string(buffer), std::string(15, 'f'));
}

// Here the size does include the terminator: 5 bytes hold "0123" and the zero. The result is the
// full length, 10, so a caller can tell that the text was cut.
TEST(Services, LastErrorMessageFitsTheCallersBuffer) {
  OnFreshThread([] {
    Report(500, "0123456789");
    char small[5];
    EXPECT_EQ(LastErrorMessage(small, sizeof small), 10);
    EXPECT_STREQ(small, "0123");
  });
}

TEST(Services, NullRecordIsRefusedQuietly) {
  // Starts at 1 so that the 0 expected below can only come from the call, which has to write the
  // flag even without a record.
  uint8_t needRaise = 1;
  ProcessFormatErrorRec(nullptr, &needRaise, nullptr, nullptr, 0);
  EXPECT_EQ(needRaise, 0);
}

}  // namespace

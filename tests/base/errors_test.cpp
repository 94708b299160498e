// Error reporting over a recording fake of faultlog32: the outcome of a report,
// the countdown, the "Full text for" line, the log-cut cadence and the raise.
#include "base/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "RecordingFaultLog.h"
#include "rtl/os/Os.h"

namespace {

using testing_errors::RecordingFaultLog;
using testing_errors::WithFakeFaultLog;

// Runs a report; gives the code of the ProcessErrorException it raised.
template <class F>
std::optional<int32_t> RaisedCode(F report) {
  try {
    report();
  } catch (const base::ProcessErrorException& e) {
    // Only this exception type is turned into a value. Any other one leaves the function and fails
    // the test.
    return e.ErrorCode;
  }
  return std::nullopt;
}

struct OutcomeCase {
  const char* name;
  uint8_t e;
  int32_t code;
  bool processed;      // what faultlog32 answers to NeedProcessForCode
  bool libraryRaise;   // what it answers in NeedRaise
  uint16_t countdown;
  uint8_t ll;
  // expected
  bool handedOver;
  uint8_t level;
  bool raises;
  bool declaredExpected;
  uint16_t countdownAfter;
};

class ReportOutcome : public WithFakeFaultLog, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ReportOutcome, FollowsFlagCodeAndLibraryAnswer) {
  const OutcomeCase& c = GetParam();
  // Built anew for each case, because a report counts the descriptor down in place; the value left
  // is compared below.
  base::tPERec rec{c.code, c.e, 1, 0, 0, c.countdown, "Site %d failed", {}, c.ll};
  // The fake processes a code unless it is listed in Ignored.
  if (!c.processed) Fake.Ignored.insert(c.code);
  Fake.AnswerNeedRaise = c.libraryRaise;

  const std::optional<int32_t> raised = RaisedCode([&] { base::ProcessError(rec, {7}); });

  EXPECT_EQ(raised.has_value(), c.raises);
  if (raised) {
    EXPECT_EQ(*raised, c.code);
  }
  ASSERT_EQ(Fake.Records.size(), c.handedOver ? 1u : 0u);
  // A descriptor that raises also declares its code as expected to the library. One that does not
  // raise must leave that list alone.
  EXPECT_EQ(Fake.ExceptErrorCalls, c.declaredExpected ? std::vector<int32_t>{c.code} : std::vector<int32_t>{});
  EXPECT_EQ(rec.i.load(), c.countdownAfter);
  // Nothing was handed over, so there is no last record to look at.
  if (!c.handedOver) return;
  const tNewErrorInfo& r = Fake.Last();
  EXPECT_EQ(r.Size, 6693);
  EXPECT_EQ(r.Code, c.code);
  EXPECT_EQ(r.LogLevel, c.level);
  // The record carries the format unfilled. The parameter 7 travels beside it, which is why it is
  // counted separately.
  EXPECT_EQ(RecordingFaultLog::Format(r), "Site %d failed");
  EXPECT_EQ(r.State, base::ErrorStateBit(base::esLogManyTimes) | base::ErrorStateBit(base::esNoStackDump));
  EXPECT_EQ(Fake.ParamsSeen, 1);
}

// Codes below 100 are traces: they go out at level 6 and do not raise, even 99 with the raise
// requested. From 100 on the level is 3, or 4 while a countdown is running, and a level set in the
// descriptor wins over both. A processed report takes the countdown from 3 to 2. A raising error
// that the library does not process is still handed over and still raises, but its countdown stays
// at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportOutcome,
    ::testing::Values(
        //          name                      e  code  proc  lib    i  ll  handed lvl raise decl  i-after
        OutcomeCase{"NotProcessedIsNothing", 0, 150, false, false, 0, 0, false, 0, false, false, 0},
        OutcomeCase{"TraceAtDebugLevel", 0, 50, true, true, 0, 0, true, 6, false, false, 0},
        OutcomeCase{"TraceAtItsOwnLevel", 0, 50, true, false, 0, 7, true, 7, false, false, 0},
        OutcomeCase{"ErrorAtErrorLevel", 0, 150, true, true, 0, 0, true, 3, false, false, 0},
        OutcomeCase{"ErrorWithCountdownAtWarning", 0, 150, true, false, 3, 0, true, 4, false, false, 2},
        OutcomeCase{"ErrorAtItsOwnLevel", 0, 150, true, false, 3, 2, true, 2, false, false, 2},
        OutcomeCase{"RaisingTraceIsOnlyATrace", 1, 99, false, true, 0, 0, true, 6, false, false, 0},
        OutcomeCase{"RaisingErrorNotProcessed", 1, 100, false, false, 3, 0, true, 4, true, true, 3},
        OutcomeCase{"RaisingErrorProcessed", 1, 150, true, false, 3, 0, true, 4, true, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

class Countdown : public WithFakeFaultLog, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(Countdown, OfFiveLogsFiveTimesThenSwitchesTheCodeOff) {
  const uint8_t e = GetParam();
  // Longer than 256 bytes once filled in, so the number of long-text lines tells how many reports
  // were processed.
  const std::string longText(300, 'x');  // every processed report writes a "Full text for" line
  base::tPERec rec{450, e, 0, 0, 0, 5, "%s", {}, 0};
  // Four reports count 5 down to 1. The fifth finds 1, switches the code off and leaves the value
  // there, and the sixth is no longer processed, so the countdown never reaches 0.
  const uint16_t expectedAfter[] = {4, 3, 2, 1, 1, 1};
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k + 1);
    const bool raised = RaisedCode([&] { base::ProcessError(rec, {longText}); }).has_value();
    // The raise does not depend on the countdown: a raising descriptor still raises on the fifth
    // and sixth report.
    EXPECT_EQ(raised, e != 0);
    EXPECT_EQ(rec.i.load(), expectedAfter[k]);
  }
  // Reports 1 to 5 reach the library at warning level; the 6th only when it raises.
  ASSERT_EQ(Fake.Records.size(), e ? 6u : 5u);
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(Fake.Records[k]->LogLevel, 4) << k;
  if (e) {
    EXPECT_EQ(Fake.Records[5]->LogLevel, 4);
  }
  // Switched off exactly once, although the sixth report finds the countdown at 1 again.
  EXPECT_EQ(Fake.IgnoreErrorCalls, std::vector<int32_t>{450});
  // The fifth switched the code off before it was processed: four long-text lines.
  EXPECT_EQ(Fake.LogLines.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(RaiseFlag, Countdown, ::testing::Values(uint8_t{0}, uint8_t{1}));

TEST_F(WithFakeFaultLog, FullTextLineOnlyAbove256Bytes) {
  // The two lengths stand on either side of the limit: 256 bytes still give no line, 257 do.
  struct Case {
    size_t length;
    bool line;
  } cases[] = {{256, false}, {257, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Fake.LogLines.clear();
    const std::string text(c.length, 'q');
    // The format has only two bytes, so it is the length of the filled text that counts.
    base::ProcessError(500, "%s", {text});
    if (c.line) {
      ASSERT_EQ(Fake.LogLines.size(), 1u);
      EXPECT_EQ(Fake.LogLines[0], "Full text for 500: " + text);
    } else {
      EXPECT_TRUE(Fake.LogLines.empty());
    }
  }
}

TEST_F(WithFakeFaultLog, BadFormatsStillReachTheLibraryWithoutALongLine) {
  // Long enough that any successful filling would pass 256 bytes. An empty log therefore shows
  // that the text was not filled in.
  const std::string param(400, 'p');
  // 302 bytes with the specifier at the very end, so the cut to 255 removes it.
  const std::string longFormat = std::string(300, 'f') + "%s";
  struct Case {
    const char* name;
    std::string format;
    size_t recordFormatLength;
  } cases[] = {
      {"mismatch", "Count %d of %s", 14},
      {"percent in plain text", "GET http://h/%zz%", 17},
      // Cut to 255 before formatting, the specifier is gone: 255 bytes, no line.
      {"format longer than the field", longFormat, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake.Records.clear();
    Fake.LogLines.clear();
    base::ProcessError(500, c.format, {param});
    ASSERT_EQ(Fake.Records.size(), 1u);
    // Index 0 holds the length of the format as handed over. It is one byte, so 255 is the most it
    // can say.
    EXPECT_EQ(Fake.Last().ErrorMessage[0], c.recordFormatLength);
    EXPECT_TRUE(Fake.LogLines.empty());
  }
}

// Milliseconds of the fake clock. It is a global because the tick source is a plain function and
// cannot carry state of its own.
uint32_t gNow = 0;
uint32_t FakeNow() { return gNow; }

TEST_F(WithFakeFaultLog, LogIsCutAfter100MessagesOrMoreThan30Seconds) {
  const base::TTickSource previous = base::SetErrorsTickSource(&FakeNow);
  // Far from any earlier cut, whether an earlier test reported on the real clock
  // or on this fake one: this report cuts and starts the count afresh.
  gNow = std::max(gNow, rtl::os::TickCount()) + 5'000'000;
  base::ProcessError(50, "sync");
  ASSERT_EQ(Fake.Cuts, 1);

  // The message that cut the log is not part of this hundred. After 100 more the limit is reached
  // but not passed, so the next one makes the cut.
  for (int k = 0; k < 100; ++k) base::ProcessError(50, "within the hundred");
  EXPECT_EQ(Fake.Cuts, 1);
  base::ProcessError(50, "the 101st");
  EXPECT_EQ(Fake.Cuts, 2) << "the 101st message cuts although no time passed";

  // The last cut was made at the previous value of gNow. A distance of exactly 30000 is not
  // enough, while 30001 is.
  gNow += 30000;
  base::ProcessError(50, "exactly 30 s later");
  EXPECT_EQ(Fake.Cuts, 2);
  gNow += 1;
  base::ProcessError(50, "more than 30 s later");
  EXPECT_EQ(Fake.Cuts, 3);

  // A code switched off is not counted.
  Fake.Ignored.insert(51);
  // Enough time has passed for a cut, so an unchanged count shows that the switched-off code never
  // got as far as the check.
  gNow += 40000;
  base::ProcessError(51, "off");
  EXPECT_EQ(Fake.Cuts, 3);
  base::SetErrorsTickSource(previous);
}

TEST_F(WithFakeFaultLog, PlainFormsLeaveTheRaiseToTheLibrary) {
  struct Case {
    int32_t code;
    bool libraryRaise;
    bool raises;
  } cases[] = {{500, false, false}, {500, true, true}, {50, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Fake.AnswerNeedRaise = c.libraryRaise;
    EXPECT_EQ(RaisedCode([&] { base::ProcessError(c.code, "plain"); }).has_value(), c.raises);
    EXPECT_EQ(RaisedCode([&] { base::ProcessError(c.code, "with %d", {1}); }).has_value(), c.raises);
    EXPECT_EQ(Fake.Last().LogLevel, c.code >= 100 ? 3 : 6);
    EXPECT_EQ(Fake.Last().State, 0);
  }
  // Without a descriptor no code is declared as expected, even when the report raised.
  EXPECT_TRUE(Fake.ExceptErrorCalls.empty());
}

TEST_F(WithFakeFaultLog, RaiseCarriesTheLibrarysLastMessageAndMarksTheBracket) {
  // Pretends that a protocol bracket is open. The raise must then leave its mark in the same
  // block.
  Fake.Block.InProtocolStack = 1;
  base::tPERec rec{3485, 1, 0, 0, 0, 0, "Attribute %s not found", {}, 0};
  try {
    base::ProcessError(rec, {"Id"});
    FAIL() << "no raise";
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.ErrorCode, 3485);
    // The text after the prefix is the library's last message. The fake does not fill it in, so
    // "Id" is missing, which shows that the exception does not format the text by itself.
    EXPECT_EQ(e.Message(), "ZEMTAERR(3485):last:Attribute %s not found");
  }
  EXPECT_EQ(Fake.Block.WasErrorInProtocolStack, 1);
}

// Character 1 counts only in first place: "a" followed by it keeps both the prefix and the
// character, while character 1 alone gives an empty message. The text is not treated as a format,
// so "100% sure" passes through unchanged.
TEST(ErrorMessageForException, CodeFormOrTextAfterCharacterOne) {
  struct Case {
    int32_t code;
    std::string text;
    std::string expected;
  } cases[] = {
      {5, "", "ZEMTAERR(5):"},
      {5, "abc", "ZEMTAERR(5):abc"},
      {-1, "100% sure", "ZEMTAERR(-1):100% sure"},
      {5, "\x01" "abc", "abc"},
      {5, "\x01", ""},
      {5, "a\x01", "ZEMTAERR(5):a\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::ErrorMessageForException(c.code, c.text), c.expected) << c.text;
}

}  // namespace

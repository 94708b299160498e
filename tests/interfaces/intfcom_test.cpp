// The framework's defaults, service routines, object table and version checks,
// driven in-process with the host simulator as the host.
#include "interfaces/intfcom.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/Exceptions.h"
#include "tools/hostsim/hostsim.h"

namespace vantor {
namespace {

using hostsim::TCallBack;

// A class with a minimum middle-server version, to reach that check.
class tMidServClass final : public tInterfaceClass {
public:
  // The minimum handed to Init in the middle-server test; with an empty text that check would be
  // skipped.
  std::string MinMidServVersion() const override { return "5.2"; }
};
const tMidServClass gMidServClass;

// Fixture with one base-class object, number 7, made directly from the class and not through
// GetServerInterface. TearDown doubles as a leak check for each test: host strings, wrong releases
// and the callback's reference count.
class Framework : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_intfcom();
    int32_t version = CurrentInterfaceProtocolVersion;
    // No middle-server version and a database minimum of 0, so a host without any parameters
    // passes.
    ASSERT_EQ(Init(host.Interface(), &version, "", 0), ierOk);
    obj = InterfaceClass().Create(7);
    // A newly created object has no owner yet; this reference is the fixture's and is given back
    // in TearDown.
    obj->AddRef();
    host.BindInterface(obj->CommonInterface(), 7);
  }
  void TearDown() override {
    obj->Release();
    // Only after this may the callback's count be 0, because the framework holds its own reference
    // from Init on.
    DoneModule_intfcom();
    EXPECT_EQ(host.Strings().Live(), 0) << "a host string was not given back";
    EXPECT_EQ(host.Strings().BadReleases(), 0);
    EXPECT_EQ(host.RefCount(), 0) << "the callback is still referenced";
  }

  // The buffer sizes the plug-in offered in the calls of one slot.
  std::vector<int32_t> BufferSizes(const std::string& op) const {
    std::vector<int32_t> sizes;
    for (const auto& call : host.Calls()) {
      if (call.Op == op) sizes.push_back(call.BufferSize);
    }
    return sizes;
  }

  TCallBack host;
  tInterfaceCommon* obj = nullptr;
};

TEST(CompareVersions, OrdersDottedVersionTexts) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Components compare as numbers, so 1.10 is above 1.9 and 01.2 equals 1.2. A missing component
  // sorts below 0, which puts 1.2 before 1.2.0. Blanks around a number are ignored in "1. 2 .3",
  // yet the trailing one in "1.2 " counts as a suffix.
  const Case cases[] = {
      {"1.10", "1.9", 1},   {"1.2", "1.2.0", -1}, {"7.0", "7.0", 0},    {"", "1", -1},
      {"1", "", 1},         {"1.2a", "1.2b", -1}, {"2", "10", -1},      {"1. 2 .3", "1.2.3", 0},
      {"01.2", "1.2", 0},   {"1.2", "1.2 ", -1},   {"5.2.1", "5.2", 1},  {"x", "1", -1},
  };
  for (const Case& c : cases) {
    const int r = CompareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, since its size is not fixed by the cases.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
  // The suffix comparison's signed difference comes back unchanged.
  EXPECT_EQ(CompareVersions("1.2a", "1.2c"), 'a' - 'c');
}

TEST(CompareVersions, ComponentBeyond32BitsIsAnOverflow) {
  // 2147483648 is 2^31, one more than a signed 32-bit number can hold; 2147483647 below is the
  // largest component accepted.
  EXPECT_THROW(CompareVersions("1.2147483648", "1.0"), rtl::EIntOverflow);
  EXPECT_EQ(CompareVersions("1.2147483647", "1.2147483646"), 1);
}

TEST(ShortString, KeepsTheFirstCharactersAndLeavesTheRestAlone) {
  tShortString<5> s;
  // Fills the whole record first, so the checks do not rely on zeroed memory.
  std::memset(&s, '#', sizeof s);
  s.assign("abcdefgh");
  EXPECT_EQ(s.Len, 5);
  EXPECT_EQ(s.str(), "abcde");
  s.assign("xy");
  EXPECT_EQ(s.str(), "xy");
  // The c is left from "abcde": the shorter text overwrote only the first two characters and the
  // length byte.
  EXPECT_EQ(s.Chars[2], 'c') << "bytes after the text are not cleared";
  s.Len = 200;  // a host's bad length byte reads no further than the record
  EXPECT_EQ(s.str().size(), 5u);
}

TEST(ObjectTable, ReusesFreedEntriesAndGrowsByFour) {
  InitModule_intfcom();
  std::vector<tInterfaceCommon*> objs;
  // Four live objects fill the table's first block exactly.
  for (int n = 1; n <= 4; ++n) {
    objs.push_back(tInterfaceCommonClass().Create(n));
    objs.back()->AddRef();
  }
  EXPECT_EQ(InterfaceTableLength(), 4);
  objs[1]->Release();  // its entry becomes free and the next new object takes it
  objs[1] = tInterfaceCommonClass().Create(5);
  objs[1]->AddRef();
  EXPECT_EQ(InterfaceTableLength(), 4);
  objs.push_back(tInterfaceCommonClass().Create(6));  // a fifth live object
  objs.back()->AddRef();
  // Number 6 finds no free entry, so the table grows from 4 to 8; the one before it still fitted
  // into the entry released by number 2.
  EXPECT_EQ(InterfaceTableLength(), 8);
  EXPECT_EQ(LiveInterfaceCount(), 5);
  for (auto* o : objs) o->Release();
  EXPECT_EQ(LiveInterfaceCount(), 0);
  EXPECT_EQ(InterfaceTableLength(), 8) << "the table never shrinks";
  DoneModule_intfcom();
}

TEST_F(Framework, BaseClassAnswersOnlyTheCommonInterface) {
  void* p = nullptr;
  EXPECT_EQ(obj->QueryInterface(IID_iVantorCommonInterface, &p), S_OK);
  // Gives back the reference that the successful query added; without this TearDown's release
  // would not destroy the object.
  obj->Release();
  EXPECT_EQ(obj->QueryInterface(IID_iVantorServerInterface, &p), E_NOINTERFACE);
  // p still held the pointer from the first query, so this shows that a failed query clears it.
  EXPECT_EQ(p, nullptr);
  // GetVantorServerInterface with such a class fails with a conversion error.
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  int32_t version = 22;
  iVantorServerInterface* intf = nullptr;
  EXPECT_THROW(GetServerInterface(&version, host.Interface(), 9, &intf), rtl::EInvalidCast);
  EXPECT_EQ(intf, nullptr);
  // The one left is the fixture's object.
  EXPECT_EQ(LiveInterfaceCount(), 1) << "the failed object is gone";
}

// A server class whose start fails, by code or by exception.
class tFailingStart final : public tInterfaceCommon {
public:
  using tInterfaceCommon::tInterfaceCommon;
  // Static, because the object is created inside GetServerInterface and the test has no chance to
  // set up an instance beforehand.
  static inline int32_t Code = ierInitializationError;
  static inline bool Throws = false;
  // Without this the request would end in the conversion error of the test above.
  bool ImplementsServerInterface() const override { return true; }
  int32_t Initialize() override {
    if (Throws) throw rtl::Exception("cannot start");
    return Code;
  }
};
class tFailingStartClass final : public tInterfaceClass {
public:
  tInterfaceCommon* Create(int32_t n) const override { return new tFailingStart(n); }
};
const tFailingStartClass gFailingStartClass;

TEST_F(Framework, FailingInitializeLeavesNothingBehind) {
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  SetInterfaceClass(gFailingStartClass);
  for (bool throws : {false, true}) {
    tFailingStart::Throws = throws;
    int32_t version = 22;
    // Any non-null value will do, since it is never dereferenced; it shows that the failed call
    // sets the variable to null itself.
    auto* intf = reinterpret_cast<iVantorServerInterface*>(&version);  // the host's variable held something
    if (throws) {
      EXPECT_THROW(GetServerInterface(&version, host.Interface(), 9, &intf), rtl::Exception);
    } else {
      EXPECT_EQ(GetServerInterface(&version, host.Interface(), 9, &intf), ierInitializationError);
    }
    EXPECT_EQ(intf, nullptr);
    EXPECT_EQ(LiveInterfaceCount(), 1) << "only the fixture's object lives";
  }
  // Registers the default class again, so the failing one does not stay in use after this test.
  SetInterfaceClass(tInterfaceCommonClass());
}

TEST_F(Framework, MiddleServerVersionIsCheckedOnlyForClassesThatSetOne) {
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  struct Case {
    std::optional<std::string> midServ;
    int32_t result;
  };
  // The absent case has to come first, because a value set on the host stays there for the cases
  // after it. 5.1.9 is below 5.2, while 5.10 is above it since 10 is greater than 2.
  const Case cases[] = {{std::nullopt, ierMidServVersionTooLow}, {"5.1.9", ierMidServVersionTooLow},
                        {"5.2", ierOk}, {"5.10", ierOk}};
  for (const Case& c : cases) {
    if (c.midServ) host.SetSysParam(SysParMidServVersion, *c.midServ);
    int32_t version = 22;
    EXPECT_EQ(Init(host.Interface(), &version, gMidServClass.MinMidServVersion(), 89), c.result)
        << c.midServ.value_or("(absent)");
  }
  host.ClearCalls();
  int32_t version = 22;
  EXPECT_EQ(Init(host.Interface(), &version, "", 89), ierOk);
  // With no minimum set the host is not even asked for its middle-server version.
  EXPECT_EQ(host.CountCalls("GetStrSysParameter"), 0);
}

TEST_F(Framework, StringParametersFollowTheBufferProtocol) {
  struct Case {
    size_t length;
    std::vector<int32_t> buffers;
  };
  // System parameters: first buffer 256.
  for (const Case& c : {Case{256, {256}}, Case{257, {256, 257}}, Case{0, {256}}}) {
    const std::string value(c.length, 's');
    host.SetSysParam("#SYS#Long", value);
    host.ClearCalls();
    EXPECT_EQ(tInterfaceCommon::GetStrSysParameter(3, "#SYS#Long", "def"), value);
    // A value of exactly 256 bytes fits, so no room is kept for a closing zero; 257 leads to a
    // second call with just that size. A value of length 0 is returned as empty and not replaced
    // by the default.
    EXPECT_EQ(BufferSizes("GetStrSysParameter"), c.buffers) << c.length;
  }
  EXPECT_EQ(tInterfaceCommon::GetStrSysParameter(0, "#SYS#Missing", "def"), "def");

  // Object properties: first buffer 1024.
  hostsim::THostObject& station = host.AddStation(4, "");
  for (const Case& c : {Case{1024, {1024}}, Case{1025, {1024, 1025}}}) {
    const std::string value(c.length, 'p');
    station.Strings["NetName"] = value;
    host.ClearCalls();
    EXPECT_EQ(obj->GetStringAttribute(station.Handle, "NetName", "def"), value);
    EXPECT_EQ(BufferSizes("GetStrObjectProperty"), c.buffers) << c.length;
  }

  // Own parameters: the caller's first buffer.
  for (const Case& c : {Case{128, {128}}, Case{200, {128, 200}}}) {
    const std::string value(c.length, 'o');
    host.SetOwnParam(7, 0, value);
    host.ClearCalls();
    EXPECT_EQ(obj->GetStrOwnParameter(0, 128), value);
    EXPECT_EQ(BufferSizes("GetStrOwnParameter"), c.buffers) << c.length;
  }
  // An absent parameter gives no value, which keeps it apart from one that is present but empty.
  EXPECT_EQ(obj->GetStrOwnParameter(1, 128), std::nullopt);
}

TEST(BufferProtocol, BadAnswersGiveTheDefaultOrAClampedValue) {
  // A second call that says false gives the default.
  int calls = 0;
  auto secondRefuses = [&](char*, int32_t* len) {
    *len = 500;
    // The first call succeeds and asks for 500 bytes, more than the 256 offered, which leads to
    // the second call and its refusal.
    return ++calls == 1;
  };
  EXPECT_EQ(ReadByBufferProtocol(256, secondRefuses), std::nullopt);
  // A second answer longer than its buffer is cut to the buffer; a negative length reads as empty.
  calls = 0;
  auto grows = [&](char* buffer, int32_t* len) {
    // On the second call *len still holds the size of the buffer offered, 300, so the fill stays
    // inside it; only afterwards does the answer claim 900.
    if (++calls == 2) std::memset(buffer, 'g', static_cast<size_t>(*len));
    *len = calls == 1 ? 300 : 900;
    return true;
  };
  EXPECT_EQ(ReadByBufferProtocol(256, grows), std::string(300, 'g'));
  auto negative = [](char*, int32_t* len) {
    *len = -5;
    return true;
  };
  // An empty string and not nullopt: the call succeeded, only its length was bad.
  EXPECT_EQ(ReadByBufferProtocol(256, negative), std::string());
}

TEST_F(Framework, PropertyPathsStopAtTheFirstMissingObject) {
  hostsim::THostObject& a = host.NewObject();
  hostsim::THostObject& b = host.NewObject();
  b.Strings["c"] = "found";
  host.LinkObject(a, "b", b);
  host.ClearCalls();
  // The path is walked in two steps: b is looked up as an object of a, then c is read from b as a
  // string.
  EXPECT_EQ(obj->GetStringProperty(a.Handle, "b.c", "def"), "found");

  host.ClearCalls();
  EXPECT_EQ(obj->GetStringProperty(a.Handle, "x.c", "def"), "def");
  EXPECT_EQ(host.CountCalls("GetOrdObjectProperty"), 1);
  EXPECT_EQ(host.CountCalls("GetStrObjectProperty"), 0) << "c is not read once x is missing";

  std::string rest = "x.y.z";
  // rest is input and output: x is taken off before its lookup fails, so the caller can see what
  // was left unresolved.
  EXPECT_EQ(obj->FindObjectForProp(a.Handle, rest), nullptr);
  EXPECT_EQ(rest, "y.z") << "the walk stops where the object went missing";

  host.ClearCalls();
  EXPECT_EQ(obj->GetStringAttribute(nullptr, "NetName", "def"), "def");
  EXPECT_TRUE(host.Calls().empty()) << "a nil object asks nothing of the host";
}

TEST_F(Framework, StationNetNameComesFromTheStationsList) {
  host.AddStation(12, "CASH-12");
  host.ClearCalls();
  EXPECT_EQ(obj->GetStringProperty(obj->FindRefItem(RC_STATIONS, 12), "NetName", ""), "CASH-12");
  EXPECT_EQ(host.CountCalls("GetStrObjectProperty"), 1);
  EXPECT_EQ(obj->FindRefItem(RC_STATIONS, 13), nullptr);
  // Covers both lookups above, the one that found station 12 and the one that missed 13.
  for (const auto& call : host.Calls()) EXPECT_EQ(call.Number, 7) << call.Op << " names the calling object";
}

TEST_F(Framework, DefaultAnswers) {
  EXPECT_EQ(obj->Initialize(), ierOk);
  EXPECT_EQ(obj->TimerPeriod(), 0u);
  tInterfaceEventInfo info;
  // A known pattern, so the loop below can tell that the refused call wrote nothing into the
  // host's record.
  std::memset(&info, 0x5A, sizeof info);
  EXPECT_EQ(obj->GetCardEventInfo(1, nullptr, &info), ierNotImplemented);
  for (size_t i = 0; i < sizeof info; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&info)[i], 0x5A);
  EXPECT_EQ(obj->GetCardAddInfo(1, 0, nullptr, nullptr), ierNotImplemented);
  EXPECT_EQ(obj->SetCardAddInfo(1, 0, nullptr, nullptr), ierOk);
  // Neither 0 nor 1, so either truth value written by the default handler would show.
  VBool allow = 0x77;
  EXPECT_EQ(obj->OnDoOperation(nullptr, &allow), ierOk);
  EXPECT_EQ(allow, 0x77);
  EXPECT_EQ(obj->SetInterfaceInfo(0, nullptr), ierNotImplemented);
  EXPECT_EQ(obj->CloseCashShift(nullptr), ierNotImplemented);
  EXPECT_EQ(obj->CloseCommonShift(nullptr), ierNotImplemented);
  EXPECT_EQ(obj->PayTransaction(nullptr), ierNotImplemented);
  EXPECT_EQ(obj->CheckTransaction(nullptr), ierNotImplemented);
  EXPECT_EQ(obj->OnPrintDocument(nullptr), ierNotImplemented);
}

TEST_F(Framework, ExecuteXmlSendsTheEnvelopeAndGivesTheAnswerBack) {
  // Without the service: empty, and no query is made.
  EXPECT_EQ(obj->ExecuteXML("<GetOrder/>"), "");
  EXPECT_TRUE(host.XmlQueries().empty());

  host.EnableXmlService([](const std::string&) { return std::string("<Answer Status=\"Ok\"/>"); });
  EXPECT_EQ(obj->ExecuteXML("<GetOrder Card=\"a&amp;b\"/>"), "<Answer Status=\"Ok\"/>");
  // ASSERT, because the next check reads the first query and there must be one.
  ASSERT_EQ(host.XmlQueries().size(), 1u);
  EXPECT_EQ(host.XmlQueries()[0],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorQuery><GetOrder Card=\"a&amp;b\"/></VantorQuery>");
  // The answer's host string is given back (checked in TearDown), also when empty.
  host.EnableXmlService([](const std::string&) { return std::string(); });
  EXPECT_EQ(obj->ExecuteXML("<GotoOrder/>"), "");
}

TEST_F(Framework, ExecuteXmlPassesTheHostsFailureOnAndStillReleases) {
  host.EnableXmlService([](const std::string&) -> std::string { throw std::runtime_error("host failed"); });
  // The exception passes through ExecuteXML unchanged; TearDown then checks that the strings made
  // for the query were released on this path as well.
  EXPECT_THROW(obj->ExecuteXML("<GetOrder/>"), std::runtime_error);
}

}  // namespace
}  // namespace vantor

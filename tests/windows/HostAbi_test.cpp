// The plug-in as a 32-bit Windows host loads and calls it: exports by name and
// by ordinal, both calling conventions with the stack each call leaves, the
// packed records at their 32-bit sizes, and the callback's register slots.
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <vector>

#include "HostFixture.h"

namespace winhost {
namespace {

constexpr uint8_t kFill = 0xA5;

using HostAbi = HostFixture;

TEST_F(HostAbi, ExportsTheFiveEntryPointsByNameAndOrdinal) {
  const struct {
    const char* Name;
    int Ordinal;
  } exports[] = {{"DONEDLL", 1},
                 {"INITDLL", 2},
                 {"VantorInterfaceClientEvents", 3},
                 {"VantorInterfaceServerEvents", 4},
                 {"GetVantorServerInterface", 5}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.Name);
    ASSERT_NE(Dll.Export(e.Name), nullptr);
    EXPECT_EQ(Dll.Export(e.Ordinal), Dll.Export(e.Name));
  }
  EXPECT_EQ(Dll.Export(6), nullptr);
  EXPECT_EQ(Dll.Export("INITDLL@24"), nullptr);  // no decorated alias
}

TEST_F(HostAbi, InitDllTakesRegistersAndRemovesTwelveBytes) {
  const struct {
    int32_t Type;
    bool Served;
  } cases[] = {{3, true}, {0, true}, {5, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    std::vector<uint8_t> info(dllinfo::kSize, kFill);
    int32_t error = -7;
    CallResult r = Dll.InitDll(c.Type, info.data(), &error);
    EXPECT_EQ(r.StackRemoved, 12);
    EXPECT_TRUE(r.SavedRegsKept);
    EXPECT_EQ(r.Al(), c.Served);
    if (!c.Served) {
      EXPECT_EQ(error, kDeInvalidType);
      EXPECT_EQ(info, std::vector<uint8_t>(dllinfo::kSize, kFill));
      continue;
    }
    EXPECT_EQ(error, -7);
    int32_t type;
    uint16_t version;
    std::memcpy(&type, &info[dllinfo::kDLLtype], 4);
    std::memcpy(&version, &info[dllinfo::kDLLVersion], 2);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(ShortString(&info[dllinfo::kDescription]), "Brisko HTTP driver");
    // Nothing outside DLLtype, DLLVersion and the used part of Description moves.
    size_t descEnd = dllinfo::kDescription + 1 + info[dllinfo::kDescription];
    for (size_t i = 0; i < dllinfo::kSize; ++i) {
      bool written = (i >= dllinfo::kDLLtype && i < dllinfo::kDLLVersion + 2) ||
                     (i >= dllinfo::kDescription && i < descEnd);
      if (!written) {
        ASSERT_EQ(info[i], kFill) << "byte " << i;
      }
    }
  }
}

TEST_F(HostAbi, EventMasksRemoveTheirTwoArguments) {
  for (int32_t number : {1, 7}) {
    uint32_t server = 0xFFFFFFFF, client = 0xFFFFFFFF;
    CallResult s = Dll.Events("VantorInterfaceServerEvents", number, &server);
    CallResult c = Dll.Events("VantorInterfaceClientEvents", number, &client);
    EXPECT_EQ(s.StackRemoved, 8);
    EXPECT_EQ(c.StackRemoved, 8);
    EXPECT_TRUE(s.SavedRegsKept && c.SavedRegsKept);
    EXPECT_EQ(server, kIeTimer | kIeCardProcessing);
    EXPECT_EQ(client, 0u);
  }
}

TEST_F(HostAbi, ServerInterfaceNegotiatesThroughTheStandardConvention) {
  int32_t version = 23;
  void* intf = reinterpret_cast<void*>(0x1234);
  CallResult r = Dll.GetServerInterface(&version, Host.Callback(), 1, &intf);
  EXPECT_EQ(r.StackRemoved, 16);
  EXPECT_EQ(r.Eax, 3u);  // ierVersionNotSupported
  EXPECT_EQ(version, 22);
  EXPECT_EQ(intf, reinterpret_cast<void*>(0x1234));

  Host.IntSysParams["#SYS#CheckDBVersion"] = 88;
  version = 22;
  r = Dll.GetServerInterface(&version, Host.Callback(), 1, &intf);
  EXPECT_EQ(r.Eax, 11u);  // ierCheckDBVersionTooLow

  Host.IntSysParams["#SYS#CheckDBVersion"] = 89;
  void* first = Open(1);
  void* again = Open(1);
  EXPECT_EQ(first, again);
  Release(again);
  Release(first);
}

// Every slot of the server interface uses the standard convention: it removes
// the interface pointer and its own arguments, and keeps the saved registers.
TEST_F(HostAbi, InterfaceSlotsRemoveTheirArguments) {
  void* intf = Open(1);
  std::vector<char> buffer(64, 'x');
  std::vector<uint8_t> opaque(4096, 0);
  void* info = nullptr;
  uint8_t allow = 0x5A;
  uint32_t params[5] = {};
  const uint32_t self = Arg(intf);
  const struct {
    const char* Name;
    int Slot;
    std::vector<uint32_t> Args;  // after the interface pointer
    uint32_t Result;             // checked where the slot has one
    bool HasResult;
  } cases[] = {
      {"GetErrorMessageFormat", kGetErrorMessageFormat, {2, Arg(buffer.data()), 60}, 0, false},
      {"GetLastErrorParams", kGetLastErrorParams, {Arg(params)}, 0, false},
      {"TimerPeriod", kTimerPeriod, {}, 50, true},
      {"TimerProc", kTimerProc, {}, 0, false},
      {"GetCardAddInfo", kGetCardAddInfo, {1, 2, 0, Arg(&info)}, 2, true},
      {"SetCardAddInfo", kSetCardAddInfo, {1, 2, 0, 0}, 0, true},
      {"OnDoOperation", kOnDoOperation, {Arg(opaque.data()), Arg(&allow)}, 0, true},
      {"OnError", kOnError, {Arg(opaque.data())}, 0, false},
      {"GetInterfaceInfo", kGetInterfaceInfo, {static_cast<uint32_t>(-9), Arg(&info)}, 0, false},
      {"SetInterfaceInfo", kSetInterfaceInfo, {1, 0}, 2, true},
      {"CloseCashShift", kCloseCashShift, {Arg(opaque.data())}, 2, true},
      {"CloseCommonShift", kCloseCommonShift, {Arg(opaque.data())}, 2, true},
      {"PayTransaction", kPayTransaction, {Arg(opaque.data())}, 2, true},
      {"CheckTransaction", kCheckTransaction, {Arg(opaque.data())}, 2, true},
      {"OnSaveObject", kOnSaveObject, {0}, 0, false},
      {"OnPrintDocument", kOnPrintDocument, {Arg(opaque.data())}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint32_t> args{self};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    CallResult r;
    switch (args.size()) {
      case 1: r = CallStdcall(Slot(intf, c.Slot), {args[0]}); break;
      case 2: r = CallStdcall(Slot(intf, c.Slot), {args[0], args[1]}); break;
      case 3: r = CallStdcall(Slot(intf, c.Slot), {args[0], args[1], args[2]}); break;
      case 4: r = CallStdcall(Slot(intf, c.Slot), {args[0], args[1], args[2], args[3]}); break;
      default: r = CallStdcall(Slot(intf, c.Slot), {args[0], args[1], args[2], args[3], args[4]});
    }
    EXPECT_EQ(r.StackRemoved, static_cast<int32_t>(4 * args.size()));
    EXPECT_TRUE(r.SavedRegsKept);
    if (c.HasResult) {
      EXPECT_EQ(r.Eax, c.Result);
    }
  }
  EXPECT_EQ(allow, 0x5A);       // OnDoOperation leaves Allow alone
  EXPECT_EQ(info, nullptr);     // nothing handed over for an unknown code
  EXPECT_EQ(buffer[0], '\0');   // no format for code 2: an empty text
  for (uint32_t p : params) EXPECT_NE(p, 0u);
  Release(intf);
}

TEST_F(HostAbi, QueryInterfaceAnswersTheContractIdentities) {
  void* intf = Open(1);
  const struct {
    const GUID* Iid;
    bool Answered;
  } cases[] = {{&kIidUnknown, true},
               {&kIidCommonInterface, true},
               {&kIidServerInterface, true},
               {&kIidXmlRpcServer, false}};
  for (const auto& c : cases) {
    void* out = reinterpret_cast<void*>(0x77);
    CallResult r = CallStdcall(Slot(intf, kQueryInterface), {Arg(intf), Arg(c.Iid), Arg(&out)});
    EXPECT_EQ(r.StackRemoved, 12);
    EXPECT_EQ(r.Eax == 0, c.Answered);
    if (c.Answered) {
      EXPECT_EQ(out, intf);
      Release(out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  Release(intf);
}

// Texts handed to the host come through AllocateString, a register slot
// called with the callback in EAX; the host owns what it receives.
TEST_F(HostAbi, InterfaceInfoArrivesAsHostStrings) {
  void* intf = Open(3);
  const struct {
    int32_t Code;
    const char* Text;
  } cases[] = {{kIiDLLName, "brskhttp.dll"}, {kIiProtocolVersion, "22"},
               {kIiNumber, "3"}, {kIiDLLVersion, "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    void* text = nullptr;
    CallResult r = CallStdcall(Slot(intf, kGetInterfaceInfo),
                               {Arg(intf), static_cast<uint32_t>(c.Code), Arg(&text)});
    EXPECT_EQ(r.StackRemoved, 12);
    EXPECT_EQ(Host.HostStringText(text), c.Text);
    Host.FreeHostString(text);
  }
  EXPECT_EQ(Host.LiveHostStrings(), 0);
  auto calls = Host.RegisterCalls();
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) {
    SCOPED_TRACE(call.Slot);
    EXPECT_EQ(call.Self, Host.Callback());
  }
  Release(intf);
}

TEST_F(HostAbi, OwnParametersAreAskedForWithTheObjectsOwnInterface) {
  void* intf = Open(2);
  void* common = nullptr;
  CallStdcall(Slot(intf, kQueryInterface), {Arg(intf), Arg(&kIidCommonInterface), Arg(&common)});
  ASSERT_NE(common, nullptr);
  auto seen = Host.OwnParamIntfs();
  ASSERT_FALSE(seen.empty());
  for (void* p : seen) EXPECT_EQ(p, common);
  Release(common);
  Release(intf);
}

TEST_F(HostAbi, DoneDllTakesNoArgumentsAndDropsTheCallback) {
  void* intf = Open(1);
  EXPECT_GT(Host.CallbackRefs(), 0);
  Release(intf);
  CallResult r = Dll.DoneDll();
  EXPECT_EQ(r.StackRemoved, 0);
  EXPECT_TRUE(r.SavedRegsKept);
  EXPECT_EQ(Host.CallbackRefs(), 0);
}

// An object the host still holds keeps the library's code mapped after
// DONEDLL and the host's FreeLibrary; without one the library goes.
// (No fixture: its own load of the library would keep it mapped.) A library
// kept mapped stays so for the rest of its process, so that case runs in a
// process of its own, and no later test of this program meets it.
bool LoadAndDone(bool keepObject) {
  TestHost host;
  Configure(host);
  Plugin dll;
  int32_t version = 22;
  void* intf = nullptr;
  if (dll.GetServerInterface(&version, host.Callback(), 1, &intf).Eax != 0u) return false;
  if (!keepObject) ReleaseInterface(intf);
  dll.DoneDll();
  if (dll.Unload() != !keepObject) return false;
  if (keepObject) {
    if (CallStdcall(Slot(intf, kTimerPeriod), {Arg(intf)}).Eax != 50u) return false;
    ReleaseInterface(intf);
  }
  return true;
}

TEST(HostLifetime, DoneDllPinsTheLibraryOnlyWhileAnObjectLives) {
  EXPECT_TRUE(LoadAndDone(false));
  EXPECT_EXIT(std::exit(LoadAndDone(true) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace winhost

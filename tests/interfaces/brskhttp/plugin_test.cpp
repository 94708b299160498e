// The plug-in as the host sees it: the built library copied into a folder of
// its own (so its log lands there), loaded by path and driven only through
// its five exports and the interface objects they hand out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "TestFiles.h"
#include "interfaces/vantorIntf.h"
#include "rtl/os/Os.h"
#include "tools/hostsim/hostsim.h"

namespace brsk {
namespace {

using namespace vantor;
using testing::ReadFile;
using testing::TTempFolder;
namespace fs = std::filesystem;

// The UTF-8 byte order mark, three bytes, with which a new log file starts.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kStamp = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d)";

// Fixture around the built library. It loads a private copy, and TearDown shuts that copy down
// before checking that all host strings came back, so each test also checks string ownership.
class Plugin : public ::testing::Test {
protected:
  void SetUp() override {
    libraryPath = testing::CopyPlugin(dir.Path());
    // The expected log name: same folder and same stem as the library, with .LOG in place of the
    // extension.
    logPath = (dir.Path() / fs::path(libraryPath).stem()).string() + ".LOG";
    plugin = std::make_unique<hostsim::TPlugin>(libraryPath);
    host.SetSysIntParam(SysParCheckDBVersion, 89);
  }
  void TearDown() override {
    // Some tests unload the library themselves, and plugin stays null if the copying in SetUp
    // threw; in both cases there are no exports left to call.
    if (plugin && plugin->Loaded()) {
      plugin->DoneDll();
      plugin->Unload();
    }
    EXPECT_EQ(host.Strings().Live(), 0) << "a host string was not given back";
    EXPECT_EQ(host.Strings().BadReleases(), 0);
  }

  hostsim::TServerInterface Get(int32_t number) {
    auto r = plugin->GetServerInterface(host, number);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_EQ(r.Result, ierOk);
    return std::move(r.Intf);
  }

  // Members are destroyed in reverse order: the plug-in first, then the host whose callback it may
  // hold, and last the folder with the library file.
  TTempFolder dir;
  std::string libraryPath, logPath;
  hostsim::TCallBack host;
  std::unique_ptr<hostsim::TPlugin> plugin;
};

// Checks the half-open range from, to: the byte at to is not looked at, and an empty range counts
// as untouched.
bool Untouched(const void* p, size_t from, size_t to, uint8_t fill) {
  for (size_t i = from; i < to; ++i) {
    if (static_cast<const uint8_t*>(p)[i] != fill) return false;
  }
  return true;
}

TEST_F(Plugin, InitDllServesTypesZeroAndThree) {
  for (int32_t type : {0, 3}) {
    // The record is prepared with the byte 0xA5 so that anything the plug-in writes stands out.
    tDLLInfo info = hostsim::PreparedDllInfo(0xA5);
    int32_t error = 12345;
    EXPECT_TRUE(plugin->InitDll(type, &info, &error)) << type;
    EXPECT_EQ(error, 12345) << "the error value is not written on success";
    EXPECT_EQ(info.DLLtype, InterfaceDLLType);
    EXPECT_EQ(info.DLLVersion, 7);
    EXPECT_EQ(info.Description.str(), "Brisko HTTP driver");
    // Nothing else of the host's record is written.
    EXPECT_TRUE(Untouched(&info, 0, offsetof(tDLLInfo, DLLtype), 0xA5));
    EXPECT_TRUE(Untouched(&info, offsetof(tDLLInfo, Name), offsetof(tDLLInfo, Description), 0xA5));
    // The description is a length byte followed by its characters. "Brisko HTTP driver" has 18, so
    // 19 bytes are written and the rest of the field, like the rest of the record, must still hold
    // the fill.
    const size_t descEnd = offsetof(tDLLInfo, Description) + 1 + info.Description.Len;
    EXPECT_TRUE(Untouched(&info, descEnd, sizeof info, 0xA5));
  }
  for (int32_t type : {5, 1, 2, -1}) {
    tDLLInfo info = hostsim::PreparedDllInfo(0xA5);
    int32_t error = 0;
    EXPECT_FALSE(plugin->InitDll(type, &info, &error)) << type;
    EXPECT_EQ(error, deInvalidType);
    EXPECT_TRUE(Untouched(&info, 0, sizeof info, 0xA5)) << "the record is not touched";
  }
}

TEST_F(Plugin, EventMasks) {
  for (int32_t number : {0, 1, 42, -7}) {
    // The mask has bits 12 and 18 set and does not depend on the interface number, not even for 0
    // or a negative one.
    EXPECT_EQ(plugin->ServerEvents(number), 0x00041000u) << number;
    EXPECT_EQ(plugin->ClientEvents(number), 0u) << number;
  }
}

TEST_F(Plugin, ProtocolVersionNegotiation) {
  struct Case {
    int32_t hostVersion;
    int32_t result;
    int32_t versionAfter;
  };
  // The version is both input and output. A host above 22 is refused and finds 22, the highest
  // supported, in its variable; a host at or below 22 is accepted and its value is left alone, so
  // 5 stays 5.
  for (const Case& c : {Case{23, ierVersionNotSupported, 22}, Case{1000, ierVersionNotSupported, 22},
                        Case{22, ierOk, 22}, Case{5, ierOk, 5}}) {
    auto r = plugin->GetServerInterface(host, 1, c.hostVersion);
    EXPECT_EQ(r.Result, c.result) << c.hostVersion;
    EXPECT_EQ(r.Version, c.versionAfter) << c.hostVersion;
    EXPECT_EQ(static_cast<bool>(r.Intf), c.result == ierOk) << "an object only when the protocol passes";
  }
}

TEST_F(Plugin, DatabaseCheckVersionMustBeAtLeast89) {
  struct Case {
    std::optional<int32_t> checkDB;
    int32_t result;
  };
  int32_t number = 1;
  for (const Case& c : {Case{88, ierCheckDBVersionTooLow}, Case{std::nullopt, ierCheckDBVersionTooLow},
                        Case{89, ierOk}, Case{500, ierOk}}) {
    // A new host per case, so that no check version is left over from the case before; an absent
    // parameter has to count as too low, just like 88.
    hostsim::TCallBack fresh;
    if (c.checkDB) fresh.SetSysIntParam(SysParCheckDBVersion, *c.checkDB);
    auto r = plugin->GetServerInterface(fresh, number++);
    EXPECT_EQ(r.Result, c.result) << c.checkDB.value_or(-1);
    EXPECT_EQ(static_cast<bool>(r.Intf), c.result == ierOk);
    // The object is released and DoneDll called before fresh leaves its scope; otherwise the
    // plug-in would keep a callback to a destroyed host. The reference count of 0 confirms that
    // nothing was kept.
    r.Intf.Release();
    plugin->DoneDll();  // lets go of this host's callback
    EXPECT_EQ(fresh.RefCount(), 0);
  }
}

TEST_F(Plugin, OneObjectPerNumberInitializedOnce) {
  auto one = Get(1), two = Get(2), three = Get(3);
  EXPECT_NE(one.get(), two.get());
  EXPECT_NE(two.get(), three.get());
  // Three objects read the address, user and password once each, 3 x 3 = 9. None of the values is
  // long enough to need a second call.
  EXPECT_EQ(host.CountCalls("GetStrOwnParameter"), 9) << "three parameters read per new object";

  host.ClearCalls();
  for (int32_t n : {1, 2, 3}) {
    auto again = Get(n);
    // Asking again for a live object's number gives the same pointer, not a second object.
    EXPECT_EQ(again.get(), (n == 1 ? one : n == 2 ? two : three).get()) << n;
  }
  EXPECT_EQ(host.CountCalls("GetStrOwnParameter"), 0) << "Initialize runs once per object";
  // One check per request, made before the existing object is handed out.
  EXPECT_EQ(host.CountCalls("GetIntSysParameter"), 3) << "the version checks still run";

  // A released object is gone: asking for its number makes a new one.
  two.Release();
  auto renewed = Get(2);
  // Three reads are exactly one initialization, so number 2 was built anew and not found in the
  // table.
  EXPECT_EQ(host.CountCalls("GetStrOwnParameter"), 3);
  EXPECT_TRUE(renewed.Supports(IID_iVantorServerInterface));
  EXPECT_TRUE(renewed.Supports(IID_iVantorCommonInterface));
  EXPECT_TRUE(renewed.Supports(IID_IUnknown));
  EXPECT_FALSE(renewed.Supports(IID_iVantorXMLRPCServer));
}

TEST_F(Plugin, DoneDllKeepsTheLibraryOnlyWhileAnObjectLives) {
  {
    // The inner scope gives the object back before DoneDll is called; with it still alive the
    // library would stay loaded, as the next test shows.
    auto gone = Get(1);
  }
  plugin->DoneDll();
  EXPECT_EQ(host.RefCount(), 0) << "DONEDLL lets go of the callback";
  plugin->Unload();
  EXPECT_FALSE(rtl::os::LibraryIsLoaded(libraryPath));
}

// The counterpart of the test before: with an object still alive, DoneDll has to keep the library
// in memory, since the host holds a pointer into its code.
TEST_F(Plugin, DoneDllWithALiveObjectPinsTheLibrary) {
  auto alive = Get(1);
  plugin->DoneDll();
  {
    // The table was cleared: the number is served by a new object from now on.
    auto fresh = Get(1);
    EXPECT_NE(fresh.get(), alive.get());
  }
  plugin->DoneDll();
  plugin->Unload();
  // ASSERT, because the calls below would jump into unmapped code if the library were gone.
  ASSERT_TRUE(rtl::os::LibraryIsLoaded(libraryPath));
  // The object's code is still there: it answers and can be released.
  EXPECT_EQ(alive.TimerPeriod(), 50u);
  alive.Release();
  EXPECT_EQ(host.RefCount(), 0);
}

TEST_F(Plugin, DriverAnswers) {
  auto intf = Get(4);
  EXPECT_EQ(intf.TimerPeriod(), 50u);

  struct InfoCase {
    int32_t code;
    std::optional<std::string> text;
  };
  // Only the first four codes have an answer. The name is the bare file name without its folder,
  // and iiNumber gives the number the object was requested with; the others, including unknown
  // codes, give no text at all.
  const InfoCase infos[] = {{iiProtocolVersion, "22"},
                            {iiDLLVersion, "7"},
                            {iiNumber, "4"},
                            {iiDLLName, fs::path(libraryPath).filename().string()},
                            {iiAbout, std::nullopt},
                            {iiLinkInfo, std::nullopt},
                            {-9, std::nullopt},
                            {0, std::nullopt}};
  for (const InfoCase& c : infos) EXPECT_EQ(intf.GetInterfaceInfo(c.code), c.text) << c.code;

  struct FormatCase {
    int32_t err;
    int32_t maxLen;
    std::string text;
  };
  // The %s is returned unfilled. maxLen cuts the text itself: "Exception ..." with 5 becomes
  // "Excep", and 0 leaves nothing. Codes without a text of their own give an empty string.
  const FormatCase formats[] = {{ierBadInterfaceParameters, 255, "Bad parameters"},
                                {ierExceptionMessage, 255, "Order \"%s\" not found"},
                                {ierException, 255, "Exception \"%s\""},
                                {ierException, 5, "Excep"},
                                {ierExceptionMessage, 3, "Ord"},
                                {ierException, 0, ""},
                                {4, 255, ""},
                                {ierOk, 255, ""}};
  for (const FormatCase& c : formats) {
    EXPECT_EQ(intf.GetErrorMessageFormat(c.err, c.maxLen), c.text) << c.err << " cut to " << c.maxLen;
  }

  const auto params = intf.GetLastErrorParams();
  for (const char* p : params) {
    // Unused parameters are empty strings and not null, so a host may read each of them without a
    // check.
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "");
  }

  // Called through the raw function table, where the interface pointer is passed by hand. The
  // answer must come even though the other pointers are null.
  EXPECT_EQ(intf.get()->vtbl->Common.GetCardAddInfo(intf.get(), 1, 0, nullptr, nullptr), ierNotImplemented);
  EXPECT_EQ(intf.get()->vtbl->Server.CheckTransaction(intf.get(), nullptr), ierNotImplemented);
}

TEST_F(Plugin, LogBesideTheLibraryNeverHoldsThePassword) {
  // 200 characters, more than the 128-byte buffer offered first, to force the second read.
  const std::string url(200, 'u');
  host.SetOwnParam(1, 0, url);
  host.SetOwnParam(1, 1, "shop-user");
  host.SetOwnParam(1, 2, "Pa$$-w0rd-secret");
  auto intf = Get(1);
  std::vector<int32_t> urlBuffers;
  for (const auto& call : host.Calls()) {
    if (call.Op == "GetStrOwnParameter" && call.Param == 0) urlBuffers.push_back(call.BufferSize);
  }
  EXPECT_EQ(urlBuffers, (std::vector<int32_t>{128, 200})) << "a 200-byte value needs a second call";
  intf.TimerProc();  // nothing queued: nothing logged
  // Released before the file is read, so a line written by the release itself would also break the
  // match on the whole text.
  intf.Release();

  const std::string text = ReadFile(logPath);
  // regex_match has to cover the complete file: the mark, the opening line, the parameter line and
  // nothing after. The address is all letters, so it can be put into the pattern unescaped.
  EXPECT_TRUE(std::regex_match(text, std::regex(kBom + kStamp +
                                                " =========== Start Brisko HTTP driver Version 7\\.0\\.0\\.23 "
                                                "LogLevel 0 ============\r\nParams: FilesURL=" + url + "\r\n")))
      << text;
  EXPECT_EQ(text.find("Pa$$-w0rd-secret"), std::string::npos);
}

TEST_F(Plugin, NilPointersFromTheHostGetAnAnswer) {
  EXPECT_TRUE(plugin->InitDll(3, nullptr, nullptr));
  EXPECT_FALSE(plugin->InitDll(7, nullptr, nullptr));

  // The exports themselves, as a careless host would call them.
  rtl::os::LibraryHandle lib = rtl::os::LoadLibrary(libraryPath);
  // A second load of the same library, balanced by FreeLibrary at the end; left open, it would
  // keep the library in memory after TearDown unloads it.
  ASSERT_NE(lib, nullptr);
  auto get = reinterpret_cast<tGetVantorServerInterface>(rtl::os::GetProcAddress(lib, kExportGetServerInterface));
  auto events = reinterpret_cast<tInterfaceEventsProc>(rtl::os::GetProcAddress(lib, kExportServerEvents));
  // There is no result to compare; the point is that the call returns with a null mask pointer.
  events(1, nullptr);
  int32_t version = 22;
  EXPECT_EQ(get(&version, host.Interface(), 1, nullptr), ierBadParameters) << "nowhere to put the object";
  iVantorServerInterface* intf = nullptr;
  EXPECT_EQ(get(nullptr, host.Interface(), 1, &intf), ierOk) << "no version given: nothing to refuse";
  ASSERT_NE(intf, nullptr);
  // This object came straight from the export without a wrapper, so its reference has to be given
  // back by hand.
  intf->vtbl->Unknown.Release(intf);
  EXPECT_EQ(get(&version, nullptr, 2, &intf), ierCheckDBVersionTooLow) << "no host to ask";
  rtl::os::FreeLibrary(lib);
}

}  // namespace
}  // namespace brsk

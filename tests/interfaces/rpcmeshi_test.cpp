// The RPC client glue through the rpcmesh kernel, with cash-station servers
// of the simulated host: arguments and results of every kind, the call in
// place in a trusted task and in a new one, failed calls and their
// exception, silent servers and malformed answers.
#include "interfaces/rpcmeshi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/errors_persist.h"
#include "interfaces/rpcmeshi_classes.h"
#include "base/errors_storage.h"
#include "base/tasks.h"
#include "platform/faultlog32/faultlog32.h"
#include "platform/taskhost32/taskhost32.h"
#include "rtl/Exceptions.h"
#include "rtl/os/Os.h"
#include "tools/hostsim/stations.h"

namespace {

using hostsim::TStationAnswer;
using hostsim::TStationCall;
using vantor::ERPCRunCdeclException;
using vantor::RPCExecWArgsVarRecE;
using vantor::TArrayOfConst;
using vantor::TVarRec;

// Where the calling module's object writer last ran: the thread and the
// name of its task ("" outside a task).
std::atomic<uint32_t> gWriterThread{0};
std::string gWriterTask;

base::tWritePersistentProc gSerialiserWriter = nullptr;

// Notes the thread and the task before handing the object on, so the record is there even when the
// real writer throws.
void RecordingWriter(rtl::TPersistent* obj, base::ITransportStream* s, base::ITransportStream* d, const char* m) {
  gWriterThread = rtl::os::CurrentThreadId();
  const TTaskInfo* info = ::GetTaskInfo(::GetTaskHandle());
  // Comment holds its length in byte 0 and its text from byte 1, so the string is built from a
  // count and not up to a terminator.
  gWriterTask = info ? std::string(reinterpret_cast<const char*>(info->Comment + 1), info->Comment[0]) : "";
  gSerialiserWriter(obj, s, d, m);
}

// Results of a call, released however the test ends (objects too).
struct Results {
  TArrayOfConst Vars;
  ~Results() {
    // Objects must be freed while the records still point to them, so this loop comes before
    // FreeDinamicArray.
    for (TVarRec& r : Vars)
      if (r.VType == base::vtObject) rtl::Free(r.VObject);
    vantor::FreeDinamicArray(Vars);
  }
};

class Rpc : public ::testing::Test {
protected:
  // The object serialiser itself, its writer watched.
  void SetUp() override {
    // Going back to the defaults first keeps gSerialiserWriter from picking up RecordingWriter,
    // which would then call itself without end.
    base::SetPersistentProcs(nullptr, nullptr);
    gSerialiserWriter = base::CurrentWritePersistent();
    base::SetPersistentProcs(nullptr, &RecordingWriter);
    base::InitModule_errors_storage();
    vantor::InitModule_rpcmeshi();
    // Both globals outlive a test, so a value left by an earlier one could pass for this test's
    // own record.
    gWriterThread = 0;
    gWriterTask.clear();
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, and takes RecordingWriter out last so that it does not stay
    // installed for later tests in the program.
    vantor::DoneModule_rpcmeshi();
    base::DoneModule_errors_storage();
    base::SetPersistentProcs(nullptr, nullptr);
  }

  // Each storage carries code 3485 and the one parameter "Table", which is to fill the %s of a
  // text such as "Attribute %s not found". The caller owns the object and passes plain pointers to
  // it, so it must outlive the calls.
  static rtl::Owned<base::tVarRecsStorage> Storage(const std::string& mes, const std::string& exc = "") {
    std::string p = "Table";
    auto s = base::tVarRecsStorage::CreateForClient(3485, mes, {p});
    s->SetExcMessage(exc);
    return s;
  }

  // As a fixture member it is constructed before SetUp and destroyed after TearDown, so the
  // station spans the whole time the modules are initialised.
  hostsim::TStationServer Cash{"CASH"};
};

// Runs f inside a new trusted task and brings its exception back.
template <class F>
void InTrustedTask(F f) {
  // f is taken by reference and callers read their own locals straight afterwards, so this relies
  // on RunInTrustedTask returning only once the task has ended.
  base::RunInTrustedTask([&](const base::tDynIntegerArray&) { f(); }, "test task", {});
}

TEST_F(Rpc, IntegerStringAndObjectCrossBothWays) {
  Cash.On("Echo", [](const TStationCall& call) {
    if (!call.ArgsError.empty() || call.Args->size() != 3) return TStationAnswer::Failed({232}, "bad args");
    const base::TArrayOfConst& a = *call.Args;
    auto* in = dynamic_cast<base::tVarRecsStorage*>(a[2].VObject);
    std::string text = *a[1].VAnsiString + "!";
    base::tVarRecsStorage out;
    out.SetMes(in ? in->Mes() + " back" : "none");
    // For the call below this gives 21 * 2 = 42, "abc!" and a storage reading "sent back". text
    // and out are locals, so their contents must be taken before the handler returns.
    return TStationAnswer::WithResults({a[0].VInteger * 2, text, static_cast<rtl::TObject*>(&out)});
  });
  auto arg = Storage("sent");
  const std::string text = "abc";
  // The same call runs on both paths of the glue, and the caller must not be able to tell them
  // apart by the results.
  for (bool inTask : {false, true}) {
    SCOPED_TRACE(inTask ? "from a trusted task" : "from an ordinary thread");
    Results r;
    auto call = [&] {
      RPCExecWArgsVarRecE("CASH", "Echo", {21, text, static_cast<rtl::TObject*>(arg.get())}, &r.Vars);
    };
    if (inTask) InTrustedTask(call); else call();
    ASSERT_EQ(r.Vars.size(), 3u);
    EXPECT_EQ(r.Vars[0].VType, base::vtInteger);
    EXPECT_EQ(r.Vars[0].VInteger, 42);
    ASSERT_EQ(r.Vars[1].VType, base::vtAnsiString);
    EXPECT_EQ(*r.Vars[1].VAnsiString, "abc!");
    ASSERT_EQ(r.Vars[2].VType, base::vtObject);
    auto* back = dynamic_cast<base::tVarRecsStorage*>(r.Vars[2].VObject);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Mes(), "sent back");
  }
}

TEST_F(Rpc, TheGluesPersistentClassesCrossAsArgumentsAndResults) {
  Cash.On("Files", [](const TStationCall& call) {
    if (!call.ArgsError.empty() || call.Args->size() != 1) return TStationAnswer::Failed({232}, call.ArgsError);
    auto* file = dynamic_cast<vantor::tFileIdentItem*>((*call.Args)[0].VObject);
    auto protocols = rtl::MakeOwned<vantor::tProtocols>();  // a collection ends through Free
    protocols->Loading = true;
    // The file's name returns as a connect string, which proves that the argument arrived as a
    // tFileIdentItem with its fields; a failed cast would send back "none" and fail the check for
    // "ORDER.XML".
    protocols->Connects()->Add(file ? file->Name : "none");
    auto* p = dynamic_cast<vantor::tProtocol*>(protocols->AddNewItem(4));
    if (p) {
      p->ProtocolDLLName = "proto.dll";
      p->ProtocolVersion = 3;
    }
    return TStationAnswer::WithResults({static_cast<rtl::TObject*>(protocols.get())});
  });
  vantor::tFileIdentItem file;
  file.CreateWithID(9);
  file.Name = "ORDER.XML";
  file.Size = 1 << 20;
  Results r;
  RPCExecWArgsVarRecE("CASH", "Files", {static_cast<rtl::TObject*>(&file)}, &r.Vars);
  ASSERT_EQ(r.Vars.size(), 1u);
  auto* back = dynamic_cast<vantor::tProtocols*>(r.Vars[0].VObject);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Loading);
  ASSERT_EQ(back->Connects()->Count(), 1);
  EXPECT_EQ(back->Connects()->Get(0), "ORDER.XML");
  auto* item = dynamic_cast<vantor::tProtocol*>(back->FindIdItem(4));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ProtocolDLLName, "proto.dll");
  EXPECT_EQ(item->ProtocolVersion, 3);
}

TEST_F(Rpc, AnOrdinaryThreadCallsFromANamedTaskATrustedTaskInPlace) {
  Cash.On("NewQuickCheck", [](const TStationCall&) { return TStationAnswer::WithResults({1}); });
  auto arg = Storage("x");
  // The argument has to be an object, since RecordingWriter sees only objects; with plain values
  // the thread would stay 0 and the task name empty.
  const TVarRec args[] = {static_cast<rtl::TObject*>(arg.get())};
  {
    Results r;
    RPCExecWArgsVarRecE("CASH", "NewQuickCheck", args, &r.Vars);
    // Arguments are written by whichever thread carries the call, so a thread id other than the
    // caller's shows that a separate task did the work.
    EXPECT_NE(gWriterThread.load(), rtl::os::CurrentThreadId());
    EXPECT_EQ(gWriterTask, "RPC call NewQuickCheck in CASH from independent thread");
  }
  {
    Results r;
    uint32_t taskThread = 0;
    InTrustedTask([&] {
      taskThread = rtl::os::CurrentThreadId();
      RPCExecWArgsVarRecE("CASH", "NewQuickCheck", args, &r.Vars);
    });
    EXPECT_EQ(gWriterThread.load(), taskThread) << "no task of its own";
    EXPECT_EQ(gWriterTask, "test task");
  }
}

TEST_F(Rpc, ALongServerNameReachesTheKernelAsItsFirst31Bytes) {
  const std::string name40 = "STATION-0123456789-ABCDEFGHIJ-0123456789";
  ASSERT_EQ(name40.size(), 40u);
  // The station is known only as "STATION-0123456789-ABCDEFGHIJ-0", the first 31 of the 40 bytes,
  // so calls with the full name find it only if the last nine are cut off on the way.
  hostsim::TStationServer station(name40.substr(0, 31));
  station.On("Ping", [](const TStationCall&) { return TStationAnswer::WithResults({7}); });
  station.On("Fail", [](const TStationCall&) { return TStationAnswer::Failed({232}, "no"); });
  for (bool inTask : {false, true}) {
    SCOPED_TRACE(inTask ? "from a trusted task" : "from an ordinary thread");
    auto call = [&] {
      Results r;
      RPCExecWArgsVarRecE(name40, "Ping", {}, &r.Vars);
      ASSERT_EQ(r.Vars.size(), 1u);
      EXPECT_EQ(r.Vars[0].VInteger, 7);
      EXPECT_NO_THROW(RPCExecWArgsVarRecE(name40, "Ping", {}, nullptr)) << "results dropped";
      try {
        RPCExecWArgsVarRecE(name40, "Fail", {}, &r.Vars);
        ADD_FAILURE() << "no exception";
      } catch (const ERPCRunCdeclException& e) {
        EXPECT_EQ(e.FServer, name40.substr(0, 31));
      }
    };
    if (inTask) InTrustedTask(call); else call();
  }
  // The runner is only built here, never started: the task name must show the cut server name as
  // well.
  EXPECT_EQ(vantor::TRPCVarRecRunner(name40, "F", {}, nullptr, 0, nullptr).TaskName(),
            "RPC call F in " + name40.substr(0, 31) + " from independent thread");
}

struct FailureCase {
  const char* Name;
  std::string Exc;       // the server storage's exception text
  std::string Expected;  // the exception's message
};

class RpcFailure : public Rpc, public ::testing::WithParamInterface<FailureCase> {};

// The expected message is the server name, a colon, the storage's text with its parameter filled
// in, then the exception text. A full stop is added only after an exception text that lacks one: "
// in dispatch" gains it, " in dispatch." stays as it is, and an empty text adds nothing.
TEST_P(RpcFailure, RaisesWithServerNameTranslatedMessageAndOneFullStop) {
  auto storage = Storage("Attribute %s not found", GetParam().Exc);
  Cash.On("Get", [&](const TStationCall&) {
    return TStationAnswer::Failed({232, 217, 3485}, "Attribute Table not found", storage.get());
  });
  for (bool inTask : {false, true}) {
    SCOPED_TRACE(inTask ? "from a trusted task" : "from an ordinary thread");
    auto call = [&] {
      Results r;
      try {
        RPCExecWArgsVarRecE("CASH", "Get", {}, &r.Vars);
        ADD_FAILURE() << "no exception";
      } catch (const ERPCRunCdeclException& e) {
        EXPECT_EQ(e.Message(), GetParam().Expected);
        EXPECT_EQ(e.ErrorCode, 232);
        // From the stack 232, 217, 3485 ErrorCode takes the first entry, while ServerError passes
        // over the kernel codes 232 and 217 and takes 3485.
        EXPECT_EQ(e.ServerError, 3485);
        EXPECT_TRUE(e.MessageFromServer);
        EXPECT_NE(e.GetParamMem(), 0u);
        EXPECT_STREQ(e.ClassName(), "ERPCRunCdeclException");
      }
      EXPECT_TRUE(r.Vars.empty());
    };
    if (inTask) InTrustedTask(call); else call();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RpcFailure,
    ::testing::Values(FailureCase{"NoExceptionText", "", "CASH: Attribute Table not found"},
                      FailureCase{"ExceptionTextGetsAStop", " in dispatch", "CASH: Attribute Table not found in dispatch."},
                      FailureCase{"StopNotDoubled", " in dispatch.", "CASH: Attribute Table not found in dispatch."}),
    [](const auto& info) { return std::string(info.param.Name); });

// With no storage in the answer the message stays as sent, without the "CASH: " prefix, and
// MessageFromServer is false. The exception still owes its handlers a storage, whose newest error
// stack entry joins code and text as "232=Boom happened".
TEST_F(Rpc, AFailureWithoutABlockStillCarriesAStorage) {
  Cash.On("Boom", [](const TStationCall&) { return TStationAnswer::Failed({232, 217}, "Boom happened"); });
  try {
    RPCExecWArgsVarRecE("CASH", "Boom", {}, nullptr);
    FAIL() << "no exception";
  } catch (ERPCRunCdeclException& e) {
    EXPECT_EQ(e.Message(), "Boom happened");
    EXPECT_FALSE(e.MessageFromServer);
    EXPECT_EQ(e.ServerError, 217);
    auto* s = dynamic_cast<base::tVarRecsStorage*>(e.GetParamObj());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Mes(), "Boom happened");
    // ASSERT stops the test on an empty stack, where the next line would ask for entry -1.
    ASSERT_GE(s->ErrorStack()->Count(), 1);
    EXPECT_EQ(s->ErrorStack()->Get(s->ErrorStack()->Count() - 1), "232=Boom happened");
  }
}

struct StackCase {
  const char* Name;
  std::vector<int32_t> Stack;
  int32_t Expected;
};

class ServerErrorCode : public ::testing::TestWithParam<StackCase> {};

// Leading 232 and 217 are skipped in either order, so 232, 217, 3485 gives 3485. If nothing else
// follows, the last entry counts: 217, 232 gives 232. An empty stack gives 0.
TEST_P(ServerErrorCode, SkipsLeadingKernelCodes) {
  tErrorInfo* b = ::GetErrorInfoPtr();
  // The test writes into the live error block, so it keeps a copy to put back. The check below is
  // an EXPECT, which lets the restoring line run even when it fails.
  const tErrorInfo saved = *b;
  b->ErrorStackSize = static_cast<int32_t>(GetParam().Stack.size());
  for (size_t i = 0; i < GetParam().Stack.size(); ++i) b->ErrorStack[i] = GetParam().Stack[i];
  EXPECT_EQ(vantor::GetServerErrorCode(), GetParam().Expected);
  *b = saved;
}

INSTANTIATE_TEST_SUITE_P(Stacks, ServerErrorCode,
                         ::testing::Values(StackCase{"ServerCodeBelowBoth", {232, 217, 3485}, 3485},
                                           StackCase{"AllKernelCodesGiveTheLast", {217, 232}, 232},
                                           StackCase{"OneKernelCode", {232}, 232},
                                           StackCase{"Empty", {}, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Rpc, KernelFailuresRaiseTheCallException) {
  Cash.On("Quiet", [](const TStationCall&) { return TStationAnswer::Silent(); });
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  Cash.On("Throws", [](const TStationCall&) -> TStationAnswer { throw std::runtime_error("station broke"); });
  struct Case {
    const char* Server;
    const char* Func;
    uint32_t Timeout;
    const char* InMessage;
    // Only the handler that throws leaves 217 here; silence, an unknown or empty server name and
    // an unknown function all end as 232.
    int32_t ServerError;
  } cases[] = {
      {"CASH", "Quiet", 30, "did not answer Quiet", 232},
      {"NOSUCH", "Ping", 1000, "\"NOSUCH\" is not registered", 232},
      {"", "Ping", 1000, "without a server name", 232},
      {"CASH", "Throws", 1000, "station broke", 217},
      {"CASH", "Missing", 1000, "Unknown function Missing", 232},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Server) + "." + c.Func);
    Results r;
    try {
      RPCExecWArgsVarRecE(c.Server, c.Func, {}, &r.Vars, c.Timeout);
      ADD_FAILURE() << "no exception";
    } catch (const ERPCRunCdeclException& e) {
      // Only a part of the message is compared, so the wording around it may change freely.
      EXPECT_NE(e.Message().find(c.InMessage), std::string::npos) << e.Message();
      EXPECT_EQ(e.ServerError, c.ServerError);
    }
  }
}

TEST_F(Rpc, MalformedResultsFailTheCallAndLeaveNoResults) {
  const std::vector<std::vector<uint8_t>> answers = {
      {0xFF, 0xFF, 0xFF, 0x7F, 0x00},                                  // count beyond the bytes
      {0x02, 0, 0, 0, 0x0B, 0x03, 0, 0, 0, 'a', 'b', 'c', 0x0B, 0xF0, 0xFF, 0xFF, 0x7F},  // length beyond
      {0x01, 0, 0, 0, 0x0D},                                           // a tag that cannot be carried
      {0x01, 0, 0, 0, 0x07, 0x05, 0, 0, 0, 'x'},                       // a truncated object
  };
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    Cash.On("Bad", [&, i](const TStationCall&) { return TStationAnswer::WithRawResults(answers[i]); });
    Results r;
    EXPECT_THROW(RPCExecWArgsVarRecE("CASH", "Bad", {}, &r.Vars), rtl::Exception);
    // A list that breaks off partway must not hand the caller the entries read before the fault.
    EXPECT_TRUE(r.Vars.empty());
  }
}

TEST_F(Rpc, AParameterBlockThatCannotBeReadRaisesAReadError) {
  const std::vector<std::vector<uint8_t>> blocks = {
      {0x40, 0, 0, 0, 'x'},                          // a structure longer than the block
      {0x08, 0, 0, 0, 'a', 'b'},                     // a truncated structure
      {0x02, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x01, 0x02},  // structure bytes that mean nothing
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    Cash.On("Bad", [&, i](const TStationCall&) {
      // The answer starts as an ordinary failure and only its parameter block is replaced, so the
      // EStreamError expected below comes from reading that block and takes the place of the usual
      // ERPCRunCdeclException.
      TStationAnswer a = TStationAnswer::Failed({232, 3485}, "failed");
      a.ParamBlock = blocks[i];
      return a;
    });
    EXPECT_THROW(RPCExecWArgsVarRecE("CASH", "Bad", {}, nullptr), rtl::EStreamError);
  }
}

TEST_F(Rpc, AnObjectThatCannotBeWrittenRaisesItsOwnError) {
  Cash.On("Ping", [](const TStationCall&) { return TStationAnswer::WithResults({1}); });
  // A plain TObject is not a TPersistent, so the serialiser has to refuse it. Ping itself would
  // answer, which leaves the argument as the only cause of failure.
  rtl::TObject notPersistent;
  for (bool inTask : {false, true}) {
    SCOPED_TRACE(inTask ? "from a trusted task" : "from an ordinary thread");
    auto call = [&] { RPCExecWArgsVarRecE("CASH", "Ping", {&notPersistent}, nullptr); };
    if (inTask) {
      EXPECT_THROW(InTrustedTask(call), rtl::EWriteError);
    } else {
      // Here the error starts in the new task and must reach the calling thread with its type
      // kept.
      EXPECT_THROW(call(), rtl::EWriteError);
    }
  }
}

}  // namespace

// Parameter objects of exceptions: written into a global block, read back
// once, kept apart from the thread's error state, and refused when the block
// is bad.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordingFaultLog.h"
#include "StoragePersist.h"
#include "base/errors.h"
#include "base/errors_storage.h"
#include "rtl/Exceptions.h"
#include "rtl/os/GlobalMem.h"

namespace {

// Checks the way of a parameter object through an exception: it is written into a global memory
// block when set, and a new object is built from that block on the first request and kept for
// later ones. The fixture gives every test a fake fault log and a substitute persistence, and
// builds small storages to send through. Further tests break the writer, the block or its stated
// size. The last fixture repeats the round trip with the module's own serialiser.
class ParamObj : public testing_errors::WithFakeFaultLog {
protected:
  test_persist::WithStoragePersist Persist;

  static rtl::Owned<rtl::TPersistent> Storage(const std::string& mes) {
    // p ends with this function while the storage lives on, so the storage must hold its own copy
    // of the text.
    std::string p = "p1";
    auto s = base::tVarRecsStorage::CreateForClient(600, mes, {p, 7});
    return rtl::Owned<rtl::TPersistent>(s.release());
  }
};

TEST_F(ParamObj, WithoutABlockThereIsNoObject) {
  base::ProcessErrorException e(600, "none");
  EXPECT_EQ(e.GetParamObj(), nullptr);
  EXPECT_EQ(e.GetParamMem(), 0u);
  // Asking for an object that is not there is no error, so nothing may be reported.
  EXPECT_TRUE(Fake.Records.empty());
}

TEST_F(ParamObj, AStorageComesBackAsANewEqualStorageOnce) {
  rtl::Owned<rtl::TPersistent> given = Storage("Fail %s %d");
  // The storage is handed over and written to the block by the constructor, which is why a handle
  // exists before anything asks for the object.
  base::ProcessErrorException e(600, "with storage", std::move(given));
  ASSERT_NE(e.GetParamMem(), 0u);
  // The block may be larger than the data in it, so its size is only a lower bound check against
  // the parameter size.
  EXPECT_GE(rtl::os::GlobalSize(e.GetParamMem()), static_cast<size_t>(e.GetParamSize()));

  auto* back = dynamic_cast<base::tVarRecsStorage*>(e.GetParamObj());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Mes(), "Fail %s %d");
  // The format and both parameters survived the trip: "Fail %s %d" with "p1" and 7 gives "Fail p1
  // 7".
  EXPECT_EQ(back->BuildTranslatedMessage(600), "Fail p1 7");
  // The fake's code stack is empty here, so the storage's own line is the only one.
  ASSERT_EQ(back->ErrorStack()->Count(), 1);
  EXPECT_EQ(back->ErrorStack()->Get(0), "600=Fail p1 7");
  EXPECT_EQ(e.GetParamObj(), back) << "later calls give the same object";

  // Setting null drops the kept object as well as the block; otherwise GetParamObj would go on
  // returning the old one.
  e.SetParamObj(nullptr);
  EXPECT_EQ(e.GetParamMem(), 0u);
  EXPECT_EQ(e.GetParamObj(), nullptr);
}

TEST_F(ParamObj, SettingItInsideAHandlerLeavesTheHandledStateAlone) {
  Fake.Block.ErrorStackSize = 1;
  // Gives LastError a known value, so a change made while the object is written or read would
  // show.
  Fake.Block.ErrorStack[0] = 321;
  try {
    throw rtl::Exception("outer");
  } catch (...) {
    base::ProcessErrorException e(600, "inner");
    e.SetParamObj(Storage("x"));
    ASSERT_NE(e.GetParamObj(), nullptr);
    // Both the write and the read ran inside this handler, and the exception it handles must still
    // be "outer".
    EXPECT_EQ(base::ExceptObjectMessage(), "outer");
    EXPECT_EQ(base::LastError(), 321);
  }
}

// A writer that fails after writing part of a frame.
void FailingWriter(rtl::TPersistent*, base::ITransportStream*, base::ITransportStream* data, const char*) {
  // Four bytes go out before the throw, so the failure meets a stream that already holds data.
  const int32_t partial = 99;
  data->Write(&partial, 4);
  throw rtl::EWriteError("cannot write this one");
}

TEST_F(ParamObj, AFailedWriteLeavesNoBlockAndPassesOn) {
  // Only the writer is replaced; the current reader is passed back in unchanged.
  base::SetPersistentProcs(base::CurrentReadPersistent(), &FailingWriter);
  base::ProcessErrorException e(600, "x");
  e.SetParamMem(0);
  // The writer's own exception reaches the caller, and the exception object must be left with
  // neither a handle nor an object.
  EXPECT_THROW(e.SetParamObj(Storage("y")), rtl::EWriteError);
  EXPECT_EQ(e.GetParamMem(), 0u);
  EXPECT_EQ(e.GetParamObj(), nullptr);
}

rtl::os::HGLOBAL BlockOf(const std::string& bytes) {
  // A moveable block is known by its handle, and its address is valid only between lock and
  // unlock. The caller gets the handle and must pass it on or free it; the tests give it to an
  // exception.
  const rtl::os::HGLOBAL h = rtl::os::GlobalAlloc(rtl::os::kGmemMoveable, bytes.size());
  void* p = rtl::os::GlobalLock(h);
  std::memcpy(p, bytes.data(), bytes.size());
  rtl::os::GlobalUnlock(h);
  return h;
}

TEST_F(ParamObj, ABadBlockRaisesAndStaysForALaterTry) {
  base::ProcessErrorException e(600, "x");
  // The first four bytes are the little-endian number 15, but only 8 characters follow. The
  // explicit length 12 is needed because the literal contains zero bytes, at which a plain
  // conversion would stop.
  const std::string truncated("\x0F\x00\x00\x00tVarRecs", 12);
  e.SetParamMem(BlockOf(truncated));
  e.SetParamSize(static_cast<int32_t>(truncated.size()));
  EXPECT_THROW(e.GetParamObj(), rtl::EReadError);
  EXPECT_NE(e.GetParamMem(), 0u);
  // The failed read kept the block, so the second call tries again and raises again instead of
  // answering null.
  EXPECT_THROW(e.GetParamObj(), rtl::EReadError);
}

TEST_F(ParamObj, ASizeBeyondTheBlockIsClampedToIt) {
  base::ProcessErrorException source(600, "x", Storage("clamped"));
  const rtl::os::HGLOBAL h = source.GetParamMem();
  const size_t blockSize = rtl::os::GlobalSize(h);
  base::ProcessErrorException e(600, "y");
  // The bytes are copied into a block of their own. Two unrelated exceptions holding the same
  // handle would each release it. The string is complete before the unlock on the next line.
  e.SetParamMem(BlockOf(std::string(static_cast<const char*>(rtl::os::GlobalLock(h)), blockSize)));
  rtl::os::GlobalUnlock(h);
  // Claims 2147483632 bytes, far more than the block has. The reader must go by the real block
  // size.
  e.SetParamSize(0x7FFFFFF0);
  auto* back = dynamic_cast<base::tVarRecsStorage*>(e.GetParamObj());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Mes(), "clamped");
  EXPECT_LE(rtl::os::GlobalSize(e.GetParamMem()), blockSize) << "the block did not grow to the claim";
}

}  // namespace

namespace {

// The same through the object serialiser itself.
class ParamObjSerialised : public ::testing::Test {
protected:
  void SetUp() override {
    // Clears any substitute reader and writer, so the module starts with none set.
    base::SetPersistentProcs(nullptr, nullptr);
    base::InitModule_errors_storage();
  }
  void TearDown() override { base::DoneModule_errors_storage(); }
};

TEST_F(ParamObjSerialised, AStorageKeepsFormatRecordsStackAndExceptionText) {
  std::string name = "Table";
  // Does not fit in 32 bits, so a parameter cut to an integer would be noticed.
  int64_t big = -5000000000;
  // The record below gets only a raw pointer to this object, so it must stay alive during the
  // call. Ownership of the original remains here.
  auto inner = rtl::MakeOwned<base::tVarRecsStorage>();
  inner->SetMes("inner");
  auto s = base::tVarRecsStorage::CreateForClient(
      3485, "Attribute %s not found %d %d %s",
      {name, 7, base::TVarRec::Int64(&big), static_cast<rtl::TObject*>(inner.get())});
  s->SetExcMessage("disk full");
  // Taken now because the storage is given away on the next line. Comparing with it also avoids
  // spelling out how the object parameter is printed.
  const std::string line = s->ErrorStack()->Get(0);
  base::ProcessErrorException e(3485, "x", rtl::Owned<rtl::TPersistent>(s.release()));
  ASSERT_NE(e.GetParamMem(), 0u);

  auto* back = dynamic_cast<base::tVarRecsStorage*>(e.GetParamObj());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Mes(), "Attribute %s not found %d %d %s");
  EXPECT_EQ(back->ExcMessage(), "disk full");
  ASSERT_EQ(back->ErrorStack()->Count(), 1);
  EXPECT_EQ(back->ErrorStack()->Get(0), line);
  ASSERT_EQ(back->VarRecArray().size(), 4u);
  EXPECT_EQ(*back->VarRecArray()[0].VAnsiString, "Table");
  EXPECT_EQ(back->VarRecArray()[1].VInteger, 7);
  EXPECT_EQ(*back->VarRecArray()[2].VInt64, big);
  // The nested object comes back as a complete storage with its own format, not as a bare pointer.
  auto* obj = dynamic_cast<base::tVarRecsStorage*>(back->VarRecArray()[3].VObject);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->Mes(), "inner");
}

}  // namespace

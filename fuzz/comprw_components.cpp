// The serialiser's reader over arbitrary bytes, along its component path: a
// tree of components with children, references by name and methods, and a
// plain object holding an embedded tree. The first byte chooses: bit 0 read
// into an existing root that owns a component of its own (an ancestor to
// find), bit 1 into an existing holder; otherwise the root is made from its
// class name. The rest is one framed stream. Only the run-time library's
// exceptions may leave the reader; no component may be left behind by a
// failed read, nothing may leak, crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ChildListComponent.h"
#include "ComprwFuzz.h"
#include "base/comprw.h"
#include "base/errors.h"
#include "base/mmstream.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Component.h"

namespace {

int gLive = 0;
bool gSetUp = false;  // components made now are the test's own, not a tree's

const void* ClickedCode() {
  static const char tag = 0;
  return &tag;
}

class FNode : public rtl::testing::ChildListComponent<FNode> {
  RTL_DESCRIBED_CLASS(FNode)
public:
  explicit FNode(rtl::TComponent* owner = nullptr) : ChildListComponent(owner), Own(gSetUp) { ++gLive; }
  ~FNode() override { --gLive; }
  const bool Own;
  int32_t Size = 0;
  FNode* Peer = nullptr;
  rtl::TComponent* Buddy = nullptr;
  rtl::TMethod OnClick;
};

const rtl::ClassInfo& FNode::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FNode, rtl::TComponent>("FNode")
                                         .Property("Size", &FNode::Size, &FNode::Size)
                                         .Property("Peer", &FNode::Peer, &FNode::Peer)
                                         .Property("Buddy", &FNode::Buddy, &FNode::Buddy)
                                         .Property("OnClick", &FNode::OnClick, &FNode::OnClick)
                                         .Method("Clicked", ClickedCode())
                                         .Build();
  return info;
}

class FOther : public rtl::TComponent {
  RTL_DESCRIBED_CLASS(FOther)
public:
  using TComponent::TComponent;
};

const rtl::ClassInfo& FOther::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FOther, rtl::TComponent>("FOther").Build();
  return info;
}

class FHolder : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(FHolder)
public:
  ~FHolder() override { FHolder::BeforeDestruction(); }
  void BeforeDestruction() override {
    rtl::Free(Box);
    Box = nullptr;
  }
  FNode* Box = nullptr;  // owned
  int32_t After = 0;
  void SetBox(FNode* value) {
    if (value != Box) rtl::Free(Box);
    Box = value;
  }
};

const rtl::ClassInfo& FHolder::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FHolder, base::tAutoCreatePersistent>("FHolder")
                                         .Property("Box", &FHolder::Box, &FHolder::SetBox)
                                         .Property("After", &FHolder::After, &FHolder::After)
                                         .Build();
  return info;
}

void Start() {
  static const bool started = [] {
    base::InitModule_comprw();
    rtl::RegisterClass(FNode::StaticClass());
    rtl::RegisterClass(FOther::StaticClass());
    rtl::RegisterClass(FHolder::StaticClass());
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Start();
  if (size == 0) return 0;
  const uint8_t mode = bytes[0];
  const std::string in(reinterpret_cast<const char*>(bytes + 1), size - 1);

  gSetUp = true;
  rtl::Owned<FNode> root(new FNode);
  (new FNode(root.get()))->SetName("Kept");
  rtl::Owned<FHolder> holder(new FHolder);
  gSetUp = false;
  rtl::TPersistent* target = nullptr;
  if (mode & 1) {
    target = root.get();
  } else if (mode & 2) {
    target = holder.get();
  }
  const int liveBefore = gLive;
  try {
    rtl::TStringStream s(in);
    fuzz::ReadPersistentChecked(target, nullptr, s);
  } catch (const rtl::Exception&) {
    // A refused input. A root read into keeps no component of the tree that
    // failed (only its own, when the failure came before they were freed); a
    // new root is gone with all of its tree.
    for (int32_t i = 0; i < root->ComponentCount(); ++i) {
      auto* c = dynamic_cast<FNode*>(root->Components(i));
      if (!c || !c->Own) __builtin_trap();
    }
    if (!target && gLive != liveBefore) __builtin_trap();
  }
  return 0;
}

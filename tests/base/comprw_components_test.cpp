// Component trees through the reader: a tree written by the writer and read
// back (children, parents, order, references by name and by "Owner",
// methods), a root updated in place and renamed when its name is taken,
// inherited components and child positions in hand-built streams, class
// checks before anything is made, recovery of a failed component, and
// failures that leave no component behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/comprw.h"
#include "base/comprw_reader.h"
#include "ChildListComponent.h"
#include "comprw_reader_fixture.h"
#include "rtl/rtti/ComponentGlobals.h"

namespace reader_test {
namespace {

using rtl::TComponent;

constinit int gLiveNodes = 0;
constinit int gLiveOthers = 0;
std::vector<std::string> gLoadedOrder;
std::string gFailLoaded;  // the name of a component whose Loaded fails

const void* ClickedCode() {
  static const char tag = 0;
  return &tag;
}

// A component that keeps its children in a list of its own, as a visual
// container would; every component of a tree is owned by the tree's root.
class TNode : public rtl::testing::ChildListComponent<TNode> {
  RTL_DESCRIBED_CLASS(TNode)
public:
  explicit TNode(TComponent* owner = nullptr) : ChildListComponent(owner) { ++gLiveNodes; }
  ~TNode() override { --gLiveNodes; }

  int32_t Size = 0;
  TNode* Peer = nullptr;
  TComponent* Buddy = nullptr;
  rtl::TMethod OnClick;

  void Loaded() override {
    if (!gFailLoaded.empty() && Name() == gFailLoaded) throw rtl::Exception("Loaded failed");
    gLoadedOrder.push_back(Name());
    TComponent::Loaded();
  }
};

const rtl::ClassInfo& TNode::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TNode, TComponent>("TNode")
                                         .Property("Size", &TNode::Size, &TNode::Size)
                                         .Property("Peer", &TNode::Peer, &TNode::Peer)
                                         .Property("Buddy", &TNode::Buddy, &TNode::Buddy)
                                         .Property("OnClick", &TNode::OnClick, &TNode::OnClick)
                                         .Method("Clicked", ClickedCode())
                                         .Build();
  return info;
}

class TOther : public TComponent {
  RTL_DESCRIBED_CLASS(TOther)
public:
  explicit TOther(TComponent* owner = nullptr) : TComponent(owner) { ++gLiveOthers; }
  ~TOther() override { --gLiveOthers; }
};

const rtl::ClassInfo& TOther::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TOther, TComponent>("TOther").Build();
  return info;
}

// Known only as the class of a field of TForm, never registered.
class TFieldOnly : public TNode {
  RTL_DESCRIBED_CLASS(TFieldOnly)
public:
  using TNode::TNode;
};

const rtl::ClassInfo& TFieldOnly::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TFieldOnly, TNode>("TFieldOnly").Build();
  return info;
}

// A root whose constructor makes a component of its own: the ancestor that
// an inherited entry of the stream reads into.
class TForm : public TNode {
  RTL_DESCRIBED_CLASS(TForm)
public:
  explicit TForm(TComponent* owner = nullptr) : TNode(owner), Inner(new TNode(this)) {
    Inner->SetName("Inner");
    Inner->SetParentComponent(this);
  }
  TNode* Inner;
};

const rtl::ClassInfo& TForm::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TForm, TNode>("TForm").FieldClass<TFieldOnly>().Build();
  return info;
}

// A plain object holding an embedded component tree.
class TBoxHolder : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(TBoxHolder)
public:
  ~TBoxHolder() override { TBoxHolder::BeforeDestruction(); }
  void BeforeDestruction() override {
    rtl::Free(Box);
    Box = nullptr;
  }
  TNode* Box = nullptr;  // owned
  int32_t After = 0;
  void SetBox(TNode* value) {
    if (value != Box) rtl::Free(Box);
    Box = value;
  }
};

const rtl::ClassInfo& TBoxHolder::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TBoxHolder, base::tAutoCreatePersistent>("TBoxHolder")
                                         .Property("Box", &TBoxHolder::Box, &TBoxHolder::SetBox)
                                         .Property("After", &TBoxHolder::After, &TBoxHolder::After)
                                         .Build();
  return info;
}

// The components a test names as globally known.
std::vector<TComponent*> gGlobals;
TComponent* FindTestGlobal(const std::string& name) {
  for (TComponent* c : gGlobals) {
    if (rtl::SameTextAscii(c->Name(), name)) return c;
  }
  return nullptr;
}

class ComponentReaderTest : public ReaderTest {
protected:
  void SetUp() override {
    ReaderTest::SetUp();
    for (const rtl::ClassInfo* cls : Classes()) rtl::RegisterClass(*cls);
    rtl::RegisterFindGlobalComponentProc(&FindTestGlobal);
    FLiveNodes = gLiveNodes;
    gLoadedOrder.clear();
    gFailLoaded.clear();
  }
  void TearDown() override {
    rtl::RemoveFixupReferences(nullptr, "");
    rtl::UnRegisterFindGlobalComponentProc(&FindTestGlobal);
    gGlobals.clear();
    for (const rtl::ClassInfo* cls : Classes()) rtl::UnRegisterClass(*cls);
    ReaderTest::TearDown();
    EXPECT_EQ(gLiveNodes, FLiveNodes) << "components outlived their test";
    EXPECT_EQ(gLiveOthers, 0);
  }
  static std::vector<const rtl::ClassInfo*> Classes() {
    return {&TNode::StaticClass(), &TOther::StaticClass(), &TForm::StaticClass(), &TBoxHolder::StaticClass()};
  }

  // Reads through a reader of the test's own, with its events set.
  static rtl::TPersistent* ReadWith(const base::TComponentReaderEvents& events, const std::string& structure,
                                    const std::string& data, rtl::TPersistent* update = nullptr) {
    rtl::TStringStream d(data);
    base::TNetReader reader(d);
    reader.SetStructureBytes(structure);
    reader.Events = events;
    rtl::TPersistent* result = reader.ReadRoot(update);
    reader.Finish();
    return result;
  }

  int FLiveNodes = 0;
};

TNode* MakeNode(TComponent* owner, TNode* parent, const std::string& name, int32_t size) {
  auto* n = new TNode(owner);
  n->SetName(name);
  n->Size = size;
  if (parent) n->SetParentComponent(parent);
  return n;
}

std::vector<std::string> KidNames(const TNode& n) {
  std::vector<std::string> names;
  for (const TNode* k : n.Kids) names.push_back(k->Name());
  return names;
}

// The one structure list of a TNode and a component's data in it: Size,
// Peer (a reference or nil), Buddy nil, OnClick nil.
const std::string kNodeList = Name("Tag") + Name("Size") + Name("Peer") + Name("Buddy") + Name("OnClick") + End(1);
void NodeValues(rtl::TValueWriter& w, int32_t size, const char* peer = nullptr) {
  w.WriteInteger(0);
  w.WriteInteger(size);
  if (peer) {
    w.WriteIdent(peer);
  } else {
    w.WriteValue(rtl::vaNil);
  }
  w.WriteValue(rtl::vaNil);
  w.WriteValue(rtl::vaNil);
}

TEST_F(ComponentReaderTest, WrittenTreeReadsBackWithItsReferences) {
  rtl::Owned<TNode> root(new TNode);
  root->SetName("Root");
  root->Size = 1;
  TNode* a = MakeNode(root.get(), root.get(), "A", 2);
  TNode* b = MakeNode(root.get(), root.get(), "B", 3);
  TNode* a1 = MakeNode(root.get(), a, "A1", 4);
  rtl::Owned<TNode> outside(new TNode);  // owned by nobody: written as "Ext.Owner"
  outside->SetName("Ext");
  root->Peer = b;   // a later sibling, by name
  a->Peer = root.get();  // the root: "Owner"
  b->Peer = a1;     // a grandchild, by name
  a1->Buddy = outside.get();
  root->OnClick = rtl::TMethod{ClickedCode(), root.get()};

  std::string frame;
  base::WritePersistent(root.get(), frame);
  gGlobals = {outside.get()};
  rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, frame));
  auto* r = dynamic_cast<TNode*>(got.get());
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r, root.get());

  EXPECT_EQ(r->Name(), "Root");
  EXPECT_EQ(r->Size, 1);
  EXPECT_EQ(r->ComponentCount(), 3);  // every component is owned by the root
  EXPECT_EQ(KidNames(*r), (std::vector<std::string>{"A", "B"}));
  TNode* ra = r->Kids.at(0);
  TNode* rb = r->Kids.at(1);
  ASSERT_EQ(ra->Kids.size(), 1u);
  TNode* ra1 = ra->Kids[0];
  EXPECT_EQ(ra1->Name(), "A1");
  EXPECT_EQ(ra1->Owner(), r);
  EXPECT_EQ(ra1->ParentNode, ra);
  EXPECT_EQ((std::vector<int32_t>{ra->Size, rb->Size, ra1->Size}), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(r->Peer, rb);
  EXPECT_EQ(ra->Peer, r);
  EXPECT_EQ(rb->Peer, ra1);
  EXPECT_EQ(ra1->Buddy, outside.get());
  EXPECT_EQ(r->OnClick, (rtl::TMethod{ClickedCode(), r}));
  // Every component is told once that loading ended, children before
  // their parents, and none is left loading or reading.
  EXPECT_EQ(gLoadedOrder, (std::vector<std::string>{"Root", "A1", "A", "B"}));
  for (TComponent* c : {static_cast<TComponent*>(r), static_cast<TComponent*>(ra), static_cast<TComponent*>(rb),
                        static_cast<TComponent*>(ra1)}) {
    EXPECT_EQ(c->ComponentState() & (rtl::csLoading | rtl::csReading), 0u) << c->Name();
  }
  // What was read writes the same bytes again.
  std::string again;
  base::WritePersistent(r, again);
  EXPECT_EQ(Hex(again), Hex(frame));

  // Without the global lookup the outside reference becomes nil.
  gGlobals.clear();
  rtl::Owned<rtl::TPersistent> second(base::ReadPersistent(nullptr, frame));
  auto* r2 = dynamic_cast<TNode*>(second.get());
  ASSERT_NE(r2, nullptr);
  ASSERT_EQ(r2->Kids.size(), 2u);
  EXPECT_EQ(r2->Kids[0]->Kids.at(0)->Buddy, nullptr);
  EXPECT_EQ(r2->Kids[0]->Peer, r2);
}

TEST_F(ComponentReaderTest, UpdatedRootLosesItsComponentsAndGetsAFreeName) {
  rtl::Owned<TNode> source(new TNode);
  source->SetName("Main");
  source->Size = 9;
  MakeNode(source.get(), source.get(), "Kid", 5);
  std::string frame;
  base::WritePersistent(source.get(), frame);

  rtl::Owned<TNode> taken(new TNode), taken1(new TNode);
  taken->SetName("Main");
  taken1->SetName("Main_1");
  struct Case {
    std::vector<TComponent*> globals;
    const char* expected;
  } cases[] = {
      {{}, "Main"},
      {{taken.get()}, "Main_1"},
      {{taken.get(), taken1.get()}, "Main_2"},
  };
  for (const Case& c : cases) {
    rtl::Owned<TNode> target(new TNode);
    MakeNode(target.get(), target.get(), "Old", 1);
    gGlobals = c.globals;
    EXPECT_EQ(base::ReadPersistent(target.get(), frame), target.get());
    EXPECT_EQ(target->Name(), c.expected);
    EXPECT_EQ(target->Size, 9);
    EXPECT_EQ(KidNames(*target), std::vector<std::string>{"Kid"});
    EXPECT_EQ(target->FindComponent("Old"), nullptr);
    EXPECT_FALSE(target->HasState(rtl::csLoading));
  }
  // A root that is itself the global holder of its name keeps it.
  rtl::Owned<TNode> self(new TNode);
  self->SetName("Main");
  gGlobals = {self.get()};
  base::ReadPersistent(self.get(), frame);
  EXPECT_EQ(self->Name(), "Main");
  // A designed root keeps its own name.
  rtl::Owned<TNode> designed(new TNode);
  designed->SetName("Mine");
  designed->SetDesigning(true);
  base::ReadPersistent(designed.get(), frame);
  EXPECT_EQ(designed->Name(), "Mine");
  EXPECT_TRUE(designed->Kids.at(0)->HasState(rtl::csDesigning));
}

// A TForm root "F" and children given as (prefix flags, child position,
// class, name, size) in the hand-built stream.
struct ChildSpec {
  uint8_t flags;
  int32_t pos;
  const char* cls;
  const char* name;
  int32_t size;
};

std::string FormStructure(size_t children) {
  std::string s = Name("TForm") + kNodeList;
  for (size_t i = 0; i < children; ++i) s += kNodeList;
  return s;
}

std::string FormData(const std::vector<ChildSpec>& children) {
  return Written([&](rtl::TValueWriter& w) {
    w.WriteSignature();
    w.WriteStr("TForm");
    w.WriteStr("F");
    NodeValues(w, 1);
    for (const ChildSpec& c : children) {
      if (c.flags) w.WritePrefix(c.flags, c.pos);
      w.WriteStr(c.cls);
      w.WriteStr(c.name);
      NodeValues(w, c.size);
      w.WriteListEnd();
    }
    w.WriteListEnd();
  });
}

TEST_F(ComponentReaderTest, InheritedComponentsAndChildPositions) {
  const std::vector<ChildSpec> children = {
      {0, 0, "TNode", "New1", 7},
      {rtl::ffInherited | rtl::ffChildPos, 0, "TNode", "inner", 8},  // the constructor's, moved first
      {0, 0, "TFieldOnly", "ByField", 9},                        // a class known from the root's fields
  };
  rtl::Owned<rtl::TPersistent> got(
      base::ReadPersistent(nullptr, Frame(FormStructure(children.size()), FormData(children))));
  auto* form = dynamic_cast<TForm*>(got.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->ComponentCount(), 3);
  EXPECT_EQ(form->Inner->Size, 8);
  EXPECT_EQ(KidNames(*form), (std::vector<std::string>{"Inner", "New1", "ByField"}));
  EXPECT_NE(dynamic_cast<TFieldOnly*>(form->FindComponent("ByField")), nullptr);
  EXPECT_EQ(gLoadedOrder, (std::vector<std::string>{"F", "New1", "Inner", "ByField"}));
}

TEST_F(ComponentReaderTest, ChildFailuresAndTheirRecovery) {
  struct Case {
    const char* what;
    ChildSpec bad;
    const char* message;
  } cases[] = {
      {"missing ancestor", {rtl::ffInherited, 0, "TNode", "Ghost", 2}, "Ancestor for 'Ghost' not found"},
      {"unknown class", {0, 0, "TNope", "X", 2}, "Class TNope not found"},
      {"field class of another root", {0, 0, "TFieldOnly", "X", 2}, "Class TFieldOnly not found"},
      {"not a component class", {0, 0, "TFoo", "X", 2}, "Class TFoo not found"},
      {"a name taken", {0, 0, "TNode", "Inner", 2}, "A component named Inner already exists"},
      {"not a name", {0, 0, "TNode", "1x", 2}, "'1x' is not a valid component name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = c.bad.cls == std::string("TFieldOnly") ? "TNode" : "TForm";
    std::vector<ChildSpec> children = {{0, 0, "TNode", "Before", 3}, c.bad, {0, 0, "TNode", "After", 4}};
    std::string structure = FormStructure(children.size());
    std::string data = FormData(children);
    if (root == "TNode") {
      // The same tree under a plain node root, whose class has no fields.
      structure = Name("TNode") + structure.substr(Name("TForm").size());
      data.replace(data.find("TForm") - 1, 6, Name("TNode"));
    }
    // By default the failure ends the read and no component is left.
    const int live = gLiveNodes;
    try {
      rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, Frame(structure, data)));
      ADD_FAILURE() << "read";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(gLiveNodes, live);

    // An error event that goes on skips the component in both streams.
    std::vector<std::string> errors;
    base::TComponentReaderEvents events;
    events.OnError = [&](base::TNetReader&, const std::string& message, bool& handled) {
      errors.push_back(message);
      handled = true;
    };
    rtl::Owned<rtl::TPersistent> got(ReadWith(events, structure, data));
    auto* node = dynamic_cast<TNode*>(got.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{c.message});
    ASSERT_NE(node->FindComponent("After"), nullptr);
    EXPECT_EQ(static_cast<TNode*>(node->FindComponent("After"))->Size, 4);
    EXPECT_EQ(static_cast<TNode*>(node->FindComponent("Before"))->Size, 3);
    EXPECT_EQ(node->ComponentCount(), root == "TForm" ? 3 : 2);
  }
}

TEST_F(ComponentReaderTest, EventsSupplyClassesComponentsAncestorsAndNames) {
  const std::vector<ChildSpec> children = {
      {rtl::ffInherited, 0, "TNode", "Ghost", 5},
      {0, 0, "TAlias", "Made", 6},
  };
  rtl::Owned<TNode> supplied(new TNode);
  base::TComponentReaderEvents events;
  events.OnAncestorNotFound = [&](base::TNetReader&, const std::string& name, const rtl::ClassInfo& cls,
                                  TComponent*& component) {
    EXPECT_EQ(name, "Ghost");
    EXPECT_EQ(&cls, &TNode::StaticClass());
    component = supplied.get();
  };
  events.OnFindComponentClass = [](base::TNetReader&, const std::string& name, const rtl::ClassInfo*& cls) {
    if (name == "TAlias") cls = &TNode::StaticClass();
  };
  events.OnSetName = [](base::TNetReader&, TComponent*, std::string& name) { name += "_x"; };
  rtl::Owned<rtl::TPersistent> got(ReadWith(events, FormStructure(children.size()), FormData(children)));
  auto* form = dynamic_cast<TForm*>(got.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(supplied->Size, 5);
  ASSERT_NE(form->FindComponent("Made_x"), nullptr);
  EXPECT_EQ(static_cast<TNode*>(form->FindComponent("Made_x"))->Size, 6);
}

TEST_F(ComponentReaderTest, ReferencesToMissingNamesBecomeNilAndWrongClassesFail) {
  // A node root referring by name, with a child of another class.
  auto frameWith = [](const char* rootPeer) {
    const std::string structure = Name("TNode") + kNodeList + Name("Tag") + End(1);
    const std::string data = Written([&](rtl::TValueWriter& w) {
      w.WriteSignature();
      w.WriteStr("TNode");
      w.WriteStr("Root");
      NodeValues(w, 1, rootPeer);
      w.WriteStr("TOther");
      w.WriteStr("Plain");
      w.WriteInteger(0);
      w.WriteListEnd();
      w.WriteListEnd();
    });
    return Frame(structure, data);
  };
  rtl::Owned<TNode> outside(new TNode);
  rtl::Owned<TNode> target(new TNode);
  target->Peer = outside.get();
  base::ReadPersistent(target.get(), frameWith("Nobody"));
  EXPECT_EQ(target->Peer, nullptr);
  ASSERT_NE(target->FindComponent("Plain"), nullptr);
  EXPECT_EQ(target->FindComponent("Plain")->ClassType().Name, "TOther");

  // A name held by a component of another class than the property's.
  try {
    rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, frameWith("Plain")));
    ADD_FAILURE();
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), "Component Plain is not of class TNode");
  }

  // Methods are found by name on the root's class.
  auto methodFrame = [](const char* method) {
    return Frame(Name("TNode") + kNodeList, Written([&](rtl::TValueWriter& w) {
                   w.WriteSignature();
                   w.WriteStr("TNode");
                   w.WriteStr("Root");
                   w.WriteInteger(0);
                   w.WriteInteger(1);
                   w.WriteValue(rtl::vaNil);
                   w.WriteValue(rtl::vaNil);
                   w.WriteIdent(method);
                   w.WriteListEnd();
                 }));
  };
  rtl::Owned<rtl::TPersistent> clicked(base::ReadPersistent(nullptr, methodFrame("CLICKED")));
  auto* node = dynamic_cast<TNode*>(clicked.get());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->OnClick, (rtl::TMethod{ClickedCode(), node}));
  try {
    rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, methodFrame("Nope")));
    ADD_FAILURE();
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.GetErrorCode(), 340);
    EXPECT_TRUE(Fake.Has(340, "Error reading property \"OnClick\" of TNode: \"Invalid property value\""));
  }
}

TEST_F(ComponentReaderTest, FailedUpdateLeavesNoComponentOfItsOwn) {
  // Two good children, the second with a child of its own, then a bad one.
  const std::string structure = Name("TNode") + kNodeList + kNodeList + kNodeList + kNodeList + kNodeList;
  const std::string data = Written([&](rtl::TValueWriter& w) {
    w.WriteSignature();
    w.WriteStr("TNode");
    w.WriteStr("Root");
    NodeValues(w, 1);
    w.WriteStr("TNode");
    w.WriteStr("A");
    NodeValues(w, 2);
    w.WriteListEnd();
    w.WriteStr("TNode");
    w.WriteStr("B");
    NodeValues(w, 3);
    w.WriteStr("TNode");
    w.WriteStr("B1");
    NodeValues(w, 4, "A");
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteStr("TNode");
    w.WriteStr("C");
    w.WriteInteger(0);
    w.WriteString("not a number");  // Size
  });
  rtl::Owned<TNode> target(new TNode);
  target->SetName("Target");
  const int live = gLiveNodes;
  EXPECT_THROW(base::ReadPersistent(target.get(), Frame(structure, data)), base::ProcessErrorException);
  EXPECT_EQ(gLiveNodes, live);
  EXPECT_EQ(target->ComponentCount(), 0);
  EXPECT_TRUE(target->Kids.empty());
  EXPECT_EQ(target->ComponentState() & (rtl::csLoading | rtl::csReading), 0u);
  // The same bytes as a new root: nothing at all is left.
  EXPECT_THROW(base::ReadPersistent(nullptr, Frame(structure, data)), base::ProcessErrorException);
  EXPECT_EQ(gLiveNodes, live);
  // Every prefix of a good tree fails cleanly.
  rtl::Owned<TNode> source(new TNode);
  source->SetName("S");
  MakeNode(source.get(), source.get(), "K", 1)->Peer = source.get();
  std::string frame;
  base::WritePersistent(source.get(), frame);
  const int withSource = gLiveNodes;
  for (size_t n = 4; n < frame.size(); ++n) {
    try {
      rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, frame.substr(0, n)));
      ADD_FAILURE() << n;
    } catch (const rtl::Exception&) {
    }
    EXPECT_EQ(gLiveNodes, withSource) << n;
  }
}

TEST_F(ComponentReaderTest, ReferencesIntoAFailedTreeAreTakenBack) {
  rtl::Owned<TNode> source(new TNode);
  source->SetName("S");
  TNode* a = MakeNode(source.get(), source.get(), "A", 1);
  source->Peer = a;
  a->Peer = source.get();
  std::string frame;
  base::WritePersistent(source.get(), frame);
  // The references are resolved, then loading the child fails: the root that
  // survives must not keep a reference to the child that goes.
  gFailLoaded = "A";
  rtl::Owned<TNode> target(new TNode);
  EXPECT_THROW(base::ReadPersistent(target.get(), frame), rtl::Exception);
  EXPECT_EQ(target->Peer, nullptr);
  EXPECT_EQ(target->ComponentCount(), 0);
  EXPECT_EQ(target->ComponentState() & (rtl::csLoading | rtl::csReading), 0u);
}

TEST_F(ComponentReaderTest, GlobalReferencesResolveAfterATreeAndOnlyItsOwnGoOnFailure) {
  rtl::Owned<TNode> source(new TNode);
  source->SetName("S");
  MakeNode(source.get(), source.get(), "K", 1);
  std::string good;
  base::WritePersistent(source.get(), good);
  const std::string bad = good.substr(0, good.size() - 1);
  const rtl::PropInfo* peer = TNode::StaticClass().FindProp("Peer");

  rtl::Owned<TNode> other(new TNode), elsewhere(new TNode), waiting(new TNode);
  other->SetName("Other");
  TNode* button = MakeNode(other.get(), other.get(), "Button", 0);
  rtl::Owned<TNode> target(new TNode);
  // One reference waits from the tree read below, one from another root.
  rtl::AddGlobalFixup(target.get(), target.get(), peer, "Other", "Button");
  rtl::AddGlobalFixup(waiting.get(), elsewhere.get(), peer, "Missing", "X");
  EXPECT_THROW(base::ReadPersistent(target.get(), bad), rtl::Exception);
  EXPECT_EQ(rtl::GlobalFixupCount(), 1);
  // A tree read to its end resolves what can be resolved.
  rtl::AddGlobalFixup(target.get(), target.get(), peer, "Other", "Button");
  gGlobals = {other.get()};
  base::ReadPersistent(target.get(), good);
  EXPECT_EQ(target->Peer, button);
  EXPECT_EQ(rtl::GlobalFixupCount(), 1);
  rtl::RemoveFixupReferences(elsewhere.get(), "");
  EXPECT_EQ(rtl::GlobalFixupCount(), 0);
}

TEST_F(ComponentReaderTest, RootClassIsCheckedAndNestingIsLimited) {
  // The data's class must be a component class of the structure's class.
  struct Case {
    const char* dataClass;
    const char* message;
  } cases[] = {
      {"TOther", "Component class TOther is not a TNode"},
      {"TFoo", "Class TFoo not found"},
      {"TNope", "Class TNope not found"},
  };
  for (const Case& c : cases) {
    const std::string data = Written([&](rtl::TValueWriter& w) {
      w.WriteSignature();
      w.WriteStr(c.dataClass);
      w.WriteStr("R");
      NodeValues(w, 1);
      w.WriteListEnd();
    });
    try {
      rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, Frame(Name("TNode") + kNodeList, data)));
      ADD_FAILURE() << c.dataClass;
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Children nested deeper than the reader follows.
  const int depth = 2000;
  std::string structure = Name("TNode");
  for (int i = 0; i <= depth; ++i) structure += kNodeList;
  const std::string data = Written([&](rtl::TValueWriter& w) {
    w.WriteSignature();
    for (int i = 0; i <= depth; ++i) {
      w.WriteStr("TNode");
      w.WriteStr("N" + std::to_string(i));
      NodeValues(w, i);
    }
    for (int i = 0; i <= depth; ++i) w.WriteListEnd();
  });
  EXPECT_THROW(base::ReadPersistent(nullptr, Frame(structure, data)), rtl::EReadError);
}

TEST_F(ComponentReaderTest, EmbeddedTreesAreCheckedAgainstTheirProperty) {
  TBoxHolder holder;
  holder.SetBox(new TNode);
  holder.Box->SetName("B1");
  holder.Box->Size = 3;
  holder.Box->Peer = holder.Box;  // "Owner" inside its own tree
  MakeNode(holder.Box, holder.Box, "Inside", 4)->Peer = holder.Box;
  holder.After = 6;
  std::string frame;
  base::WritePersistent(&holder, frame);

  rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, frame));
  auto* h = dynamic_cast<TBoxHolder*>(got.get());
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->Box, nullptr);
  EXPECT_EQ(h->Box->Name(), "B1");
  EXPECT_EQ(h->Box->Size, 3);
  EXPECT_EQ(h->Box->Peer, h->Box);
  ASSERT_EQ(h->Box->Kids.size(), 1u);
  EXPECT_EQ(h->Box->Kids[0]->Peer, h->Box);
  EXPECT_EQ(h->After, 6);  // the holder's list goes on after the tree
  // Into the component the property already holds.
  TBoxHolder into;
  TNode* kept = new TNode;
  into.SetBox(kept);
  base::ReadPersistent(&into, frame);
  EXPECT_EQ(into.Box, kept);
  EXPECT_EQ(kept->Size, 3);

  // A component of a class the property does not take is never made: an
  // unknown class, and a known component class that is no TNode. (The frame's
  // size field counts the structure only, so the data may grow.)
  const size_t at = frame.find(Name("TNode"));
  ASSERT_NE(at, std::string::npos);
  for (const std::string& cls : {std::string("TOthe"), std::string("TOther")}) {
    std::string bad = frame;
    bad.replace(at, Name("TNode").size(), Name(cls));
    TBoxHolder empty;
    EXPECT_THROW(base::ReadPersistent(&empty, bad), base::ProcessErrorException) << cls;
    EXPECT_EQ(empty.Box, nullptr);
  }
}

}  // namespace
}  // namespace reader_test

// The component services a reader of component trees builds on: freeing
// owned components, the state a new component is made with, design state,
// field classes, nested names with the global lookup, and the global list
// of waiting references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/Component.h"
#include "rtl/rtti/ComponentGlobals.h"

namespace rtl {
namespace {

std::vector<std::string>* gEnded = nullptr;

class TPart : public TComponent {
  RTL_DESCRIBED_CLASS(TPart)
public:
  explicit TPart(TComponent* owner = nullptr) : TComponent(owner), StateAtConstruction(ComponentState()) {}
  uint32_t StateAtConstruction;
  TPart* Link = nullptr;
  void BeforeDestruction() override {
    if (gEnded) gEnded->push_back(Name());
    TComponent::BeforeDestruction();
  }
};

const ClassInfo& TPart::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TPart, TComponent>("TPart").Property("Link", &TPart::Link, &TPart::Link).Build();
  return info;
}

// A component whose constructor makes a component of its own.
class TAssembly : public TPart {
  RTL_DESCRIBED_CLASS(TAssembly)
public:
  explicit TAssembly(TComponent* owner = nullptr) : TPart(owner), Inner(new TPart(this)) {}
  TPart* Inner;
};

const ClassInfo& TAssembly::StaticClass() {
  static const ClassInfo info = ClassBuilder<TAssembly, TPart>("TAssembly").FieldClass<TPart>().Build();
  return info;
}

class TOtherComponent : public TComponent {
  RTL_DESCRIBED_CLASS(TOtherComponent)
public:
  using TComponent::TComponent;
};

const ClassInfo& TOtherComponent::StaticClass() {
  static const ClassInfo info = ClassBuilder<TOtherComponent, TComponent>("TOtherComponent").Build();
  return info;
}

TEST(ComponentTree, DestroyComponentsFreesTheOwnedOnesLastFirst) {
  std::vector<std::string> ended;
  gEnded = &ended;
  {
    Owned<TPart> root = MakeOwned<TPart>();
    root->SetName("Root");
    for (const char* name : {"A", "B", "C"}) (new TPart(root.get()))->SetName(name);
    (new TPart(root->Components(0)))->SetName("A1");
    root->DestroyComponents();
    EXPECT_EQ(root->ComponentCount(), 0);
    EXPECT_EQ(ended, (std::vector<std::string>{"C", "B", "A", "A1"}));
    EXPECT_FALSE(root->HasState(csDestroying));
    ended.clear();
  }
  EXPECT_EQ(ended, std::vector<std::string>{"Root"});
  gEnded = nullptr;
}

TEST(ComponentTree, InitialStateReachesTheOutermostConstructorOnly) {
  Owned<TComponent> owner = MakeOwned<TComponent>();
  TComponent* made = NewComponent(TAssembly::StaticClass(), owner.get(), csLoading | csInline);
  auto* assembly = dynamic_cast<TAssembly*>(made);
  ASSERT_NE(assembly, nullptr);
  EXPECT_EQ(assembly->StateAtConstruction, static_cast<uint32_t>(csLoading | csInline));
  EXPECT_EQ(assembly->Inner->StateAtConstruction, 0u);
  // Nothing is left over for the next component made.
  Owned<TPart> next = MakeOwned<TPart>();
  EXPECT_EQ(next->ComponentState(), 0u);
  // A refused class leaves nothing pending either.
  EXPECT_THROW(NewComponent(TPersistent::StaticClass(), owner.get(), csLoading), EClassNotFound);
  Owned<TPart> after = MakeOwned<TPart>();
  EXPECT_EQ(after->ComponentState(), 0u);
}

TEST(ComponentTree, DesignStateSpreadsToOwnedAndNewComponents) {
  Owned<TPart> root = MakeOwned<TPart>();
  auto* a = new TPart(root.get());
  auto* a1 = new TPart(a);
  root->SetDesigning(true);
  EXPECT_TRUE(a->HasState(csDesigning));
  EXPECT_TRUE(a1->HasState(csDesigning));
  auto* later = new TPart(root.get());
  EXPECT_TRUE(later->HasState(csDesigning));
  root->SetDesigning(false, false);
  EXPECT_FALSE(root->HasState(csDesigning));
  EXPECT_TRUE(a->HasState(csDesigning));
  // The reader's defaults: children go to the tree's root and have this parent.
  EXPECT_EQ(root->GetChildOwner(), nullptr);
  EXPECT_EQ(root->GetChildParent(), root.get());
  EXPECT_EQ(a->GetParentComponent(), nullptr);
}

TEST(ComponentTree, FieldClassesAreTheClassesOwnFields) {
  EXPECT_EQ(GetFieldClass(TAssembly::StaticClass(), "tpart"), &TPart::StaticClass());
  EXPECT_EQ(GetFieldClass(TAssembly::StaticClass(), "TAssembly"), nullptr);
  EXPECT_EQ(GetFieldClass(TPart::StaticClass(), "TPart"), nullptr);
}

// A global lookup of the test's own: the components named in gGlobals.
std::vector<TComponent*> gGlobals;
TComponent* FindInGlobals(const std::string& name) {
  for (TComponent* c : gGlobals) {
    if (SameTextAscii(c->Name(), name)) return c;
  }
  return nullptr;
}

class GlobalLookup : public ::testing::Test {
protected:
  void SetUp() override { RegisterFindGlobalComponentProc(&FindInGlobals); }
  void TearDown() override {
    UnRegisterFindGlobalComponentProc(&FindInGlobals);
    gGlobals.clear();
    RemoveFixupReferences(nullptr, "");
  }
};

TEST_F(GlobalLookup, NestedNamesDescendThroughOwnedComponents) {
  Owned<TPart> root = MakeOwned<TPart>();
  root->SetName("Form");
  auto* panel = new TPart(root.get());
  panel->SetName("Panel");
  auto* button = new TPart(panel);
  button->SetName("Button");
  Owned<TPart> other = MakeOwned<TPart>();
  other->SetName("Other");
  auto* field = new TPart(other.get());
  field->SetName("Field");
  gGlobals = {other.get()};

  struct Case {
    const char* path;
    TComponent* expected;
  } cases[] = {
      {"Panel", panel},
      {"panel.BUTTON", button},
      {"Owner", root.get()},
      {"Panel.Owner", panel},
      {"Panel.Button.Owner", button},
      {"Button", nullptr},  // not owned by the root itself
      {"Panel.Missing", nullptr},
      {"Other", other.get()},        // a first part found globally
      {"Other.Field", field},
      {"Panel.Other", nullptr},      // only the first part looks globally
      {"", nullptr},
      {"Panel.", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindNestedComponent(root.get(), c.path), c.expected) << c.path;
  EXPECT_EQ(FindNestedComponent(nullptr, "Other.Field"), field);
  EXPECT_EQ(FindGlobalComponent(""), nullptr);
  UnRegisterFindGlobalComponentProc(&FindInGlobals);
  EXPECT_EQ(FindGlobalComponent("Other"), nullptr);
}

TEST_F(GlobalLookup, WaitingReferencesResolveWhenTheirTreeIsFound) {
  Owned<TPart> root = MakeOwned<TPart>();
  auto* holder = new TPart(root.get());
  auto* wrongClass = new TPart(root.get());
  const PropInfo* link = TPart::StaticClass().FindProp("Link");
  Owned<TPart> form = MakeOwned<TPart>();
  form->SetName("Form2");
  auto* button = new TPart(form.get());
  button->SetName("Button");
  auto* other = new TOtherComponent(form.get());
  other->SetName("Plain");

  // A reference to a component of the class wanted is kept until the tree
  // appears; one to a missing component waits on.
  AddGlobalFixup(holder, root.get(), link, "Form2", "Button");
  AddGlobalFixup(root.get(), root.get(), link, "Form2", "Missing");
  GlobalFixupReferences();
  EXPECT_EQ(holder->Link, nullptr);
  EXPECT_EQ(GlobalFixupCount(), 2);
  gGlobals = {form.get()};
  GlobalFixupReferences();
  EXPECT_EQ(holder->Link, button);
  EXPECT_EQ(GlobalFixupCount(), 1);

  // Dropped by tree name, by root, and when their object ends.
  AddGlobalFixup(holder, holder, link, "Form3", "X");
  RemoveFixupReferences(root.get(), "form2");
  EXPECT_EQ(GlobalFixupCount(), 1);
  Free(holder);
  EXPECT_EQ(GlobalFixupCount(), 0);
  AddGlobalFixup(wrongClass, root.get(), link, "Form2", "Plain");
  AddGlobalFixup(wrongClass, root.get(), link, "Form9", "X");
  RemoveFixupReferences(root.get(), "Form9");
  EXPECT_EQ(GlobalFixupCount(), 1);
  // A component of another class than the property's is not assigned.
  GlobalFixupReferences();
  EXPECT_EQ(wrongClass->Link, nullptr);
  EXPECT_EQ(GlobalFixupCount(), 0);
}

}  // namespace
}  // namespace rtl

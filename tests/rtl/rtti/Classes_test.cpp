// Collections and components: ownership, names and paths.
#include <gtest/gtest.h>

#include <vector>

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"

namespace rtl {
namespace {

// Points at a test's own local vector while that test wants the labels of ending items, and goes
// back to null before the vector is gone. With null, items end without leaving a record.
std::vector<std::string>* gFreed = nullptr;

class TNamedItem : public TCollectionItem {
  RTL_DESCRIBED_CLASS(TNamedItem)
public:
  std::string Label;
  // Copies the label when the source is a TNamedItem. A null source, or one of another class,
  // fails the cast and goes on to the inherited Assign, whose EConvertError the second test waits
  // for.
  void Assign(TPersistent* source) override {
    if (auto* other = dynamic_cast<TNamedItem*>(source)) {
      Label = other->Label;
      return;
    }
    TCollectionItem::Assign(source);
  }
  void BeforeDestruction() override {
    if (gFreed) gFreed->push_back(Label);
    TCollectionItem::BeforeDestruction();
  }
};

const ClassInfo& TNamedItem::StaticClass() {
  static const ClassInfo info = ClassBuilder<TNamedItem, TCollectionItem>("TNamedItem")
                                    .Property("Label", &TNamedItem::Label, &TNamedItem::Label)
                                    .Build();
  return info;
}

TEST(Collection, MakesItemsOfItsItemClassAndOwnsThem) {
  std::vector<std::string> freed;
  gFreed = &freed;
  {
    Owned<TCollection> c = MakeOwned<TCollection>(TNamedItem::StaticClass());
    for (const char* label : {"a", "b", "c"}) static_cast<TNamedItem*>(c->Add())->Label = label;
    EXPECT_EQ(c->Count(), 3);
    EXPECT_EQ(c->Items(3), nullptr);
    EXPECT_EQ(c->Items(-1), nullptr);
    EXPECT_EQ(c->Items(1)->GetNamePath(), "TCollection[1]");
    EXPECT_EQ(c->FindItemID(2), c->Items(2));

    c->Delete(7);  // ignored
    c->Delete(0);
    EXPECT_EQ(freed, std::vector<std::string>{"a"});
    Free(c->Items(0));  // an item freed on its own leaves the collection
    EXPECT_EQ(c->Count(), 1);

    Owned<TCollection> copy = MakeOwned<TCollection>(TNamedItem::StaticClass());
    copy->Assign(c.get());
    ASSERT_EQ(copy->Count(), 1);
    // Of a, b and c, Delete(0) took a and the Free took b, so c is what was left to copy.
    EXPECT_EQ(static_cast<TNamedItem*>(copy->Items(0))->Label, "c");
    EXPECT_NE(copy->Items(0), c->Items(0));
    // Drops a and b from the log, so the check after the block sees just the two c items, one
    // freed with each collection.
    freed.clear();
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"c", "c"}));
  gFreed = nullptr;
  EXPECT_THROW(TCollection(TPersistent::StaticClass()), EListError);
}

TEST(Collection, AnAssignThatFailsEndsItsUpdate) {
  Owned<TCollection> plain = MakeOwned<TCollection>();
  plain->Add();
  Owned<TCollection> named = MakeOwned<TCollection>(TNamedItem::StaticClass());
  EXPECT_THROW(named->Assign(plain.get()), EConvertError);  // a TNamedItem cannot take a TCollectionItem
  // The throw comes from inside Assign, so the count is back at zero only if the update is closed
  // on the failing path too.
  EXPECT_EQ(named->UpdateCount(), 0);
}

TEST(Component, OwnerFreesItsComponentsAndNamesAreUnique) {
  Owned<TComponent> root = MakeOwned<TComponent>();
  root->SetName("Root");
  // Made with a plain new and no holder, because the owner passed in frees it.
  auto* a = new TComponent(root.get());
  a->SetName("Alpha");
  auto* b = new TComponent(root.get());
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->FindComponent("ALPHA"), a);
  EXPECT_EQ(a->Owner(), root.get());
  EXPECT_EQ(a->GetOwner(), root.get());

  struct Case {
    const char* Name;
    const char* Message;
  } refused[] = {
      {"alpha", "A component named alpha already exists"},
      {"1st", "'1st' is not a valid component name"},
      {"a b", "'a b' is not a valid component name"},
  };
  // Names are compared without case, so "alpha" clashes with "Alpha". A refused name must not
  // stick either: b is still unnamed after the loop.
  for (const Case& c : refused) {
    try {
      b->SetName(c.Name);
      ADD_FAILURE() << c.Name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  EXPECT_EQ(b->Name(), "");
  b->SetName("_Beta2");
  a->SetName("ALPHA");  // a new case of its own name is no clash
  EXPECT_EQ(a->GetNamePath(), "ALPHA");

  Free(a);  // leaves its owner
  EXPECT_EQ(root->ComponentCount(), 1);
  // The flag is set by hand, as no reader runs here, and Loaded has to clear it.
  root->SetState(csLoading, true);
  root->Loaded();
  EXPECT_FALSE(root->HasState(csLoading));

  const ClassInfo& cls = TComponent::StaticClass();
  // The root does have a name, "Root", and its Name property still counts as not stored.
  EXPECT_FALSE(IsStoredProp(*root, *cls.FindProp("Name")));
  Owned<TObject> made(cls.CreateComponent(root.get()));
  EXPECT_EQ(root->ComponentCount(), 2);
}  // root frees b and the made one; the Owned holder ends first, so it leaves root

}  // namespace
}  // namespace rtl

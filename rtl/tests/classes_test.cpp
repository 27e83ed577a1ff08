/*
 * Exercises the runtime class library: class references that name, relate and build classes,
 * Assign falling back to the source's AssignTo, properties streamed through a filer, collections
 * of items, and components that own and notify one another. Most of the small test types in the
 * anonymous namespace override a single hook, such as AssignTo, DefineProperties, Assign, Update
 * or Notification, so a test can see when the library calls it. Counters and recorded pointers are
 * plain fields that each test reads back after the calls it makes.
 */
#include <gtest/gtest.h>

#include "rtl/classes.h"

using namespace bigcommerce;

namespace {

// Copies itself into a TLabel, so Assign on a label can succeed through this class even though
// TLabel has no branch for shapes.
class TShape : public TPersistent {
  BC_CLASS(TShape, TPersistent)
public:
  int Size = 0;
  void AssignTo(TPersistent *dest) const override;
};
// Adds nothing of its own, so its Size, AssignTo and parentage all come from TShape; the tests use
// it to check that lookups follow the class chain.
class TCircle : public TShape {
  BC_CLASS(TCircle, TShape)
};
class TLabel : public TPersistent {
  BC_CLASS(TLabel, TPersistent)
public:
  std::string Text;
  // The last argument tells a writing filer whether the value differs from the default, so a label
  // with empty Text adds nothing to the writer's map.
  void DefineProperties(TFiler &filer) override {
    filer.DefineProperty("LabelText", [this](const std::string &v) { Text = v; }, [this] { return Text; },
                         !Text.empty());
  }
};
void TShape::AssignTo(TPersistent *dest) const {
  // Only a TLabel destination is handled here; any other is passed to the base AssignTo, and the
  // tests show that path ending in EConvertError.
  if (auto *l = dynamic_cast<TLabel *>(dest)) {
    // With Size 3 the label's Text becomes "shape 3".
    l->Text = "shape " + std::to_string(Size);
    return;
  }
  TPersistent::AssignTo(dest);
}

class TParam : public TCollectionItem {
  BC_CLASS(TParam, TCollectionItem)
public:
  std::string Name;
  void Assign(const TPersistent *source) override {
    // Only another TParam is copied, and only its Name; collection Assign depends on this to carry
    // names into the new items.
    if (auto *p = dynamic_cast<const TParam *>(source)) {
      Name = p->Name;
      return;
    }
    TCollectionItem::Assign(source);
  }
};
class TParams : public TCollection {
  BC_CLASS(TParams, TCollection)
public:
  // Passing TParam's class reference makes Add build TParam items, which is why the tests can
  // static_cast what Add returns.
  TParams() : TCollection(TParam::ClassInfo()) {}
  int updates = 0;

protected:
  // Counts each call so the test can check that BeginUpdate holds calls back and EndUpdate
  // delivers one.
  void Update(TCollectionItem *) override { ++updates; }
};

class TWatcher : public TComponent {
  BC_CLASS(TWatcher, TComponent)
public:
  using TComponent::TComponent;
  TComponent *removed = nullptr;
  // Keeps the last component reported as removed, then calls the base so the library's own
  // handling still runs.
  void Notification(TComponent *c, TOperation op) override {
    if (op == opRemove) removed = c;
    TComponent::Notification(c, op);
  }
};

} // namespace

TEST(Classes, ClassReferencesAndVirtualConstructors) {
  const TClass *ref = TCircle::ClassInfo();
  EXPECT_STREQ(ref->ClassName(), "TCircle");
  EXPECT_EQ(ref->ClassParent(), TShape::ClassInfo());
  EXPECT_TRUE(ref->InheritsFrom(TPersistent::ClassInfo()));
  // Lookup by class name ignores case, so lower-case "tshape" still matches.
  EXPECT_TRUE(ref->InheritsFrom("tshape"));
  // Inheritance runs one way: a parent class does not inherit from its child.
  EXPECT_FALSE(TShape::ClassInfo()->InheritsFrom(ref));
  std::unique_ptr<TObject> made(ref->Create());  // the class reference builds the derived class
  EXPECT_STREQ(made->ClassName(), "TCircle");
  EXPECT_TRUE(made->InheritsFromClassName("TObject"));
  TShape *asShape = ObjectAs<TShape>(made.get());
  EXPECT_NE(asShape, nullptr);
  // ObjectAs throws EInvalidCast on a class that does not fit rather than returning null.
  EXPECT_THROW(ObjectAs<TLabel>(made.get()), EInvalidCast);
}

TEST(Classes, AssignFallsBackToAssignToAndNamesBothClasses) {
  TCircle c;
  c.Size = 3;
  TLabel l;
  l.Assign(&c);  // TLabel does not know shapes; the shape knows labels
  EXPECT_EQ(l.Text, "shape 3");
  TCircle other;
  try {
    // Neither class knows how to copy a label into a circle, so the call ends in EConvertError
    // naming the source class first and the target second.
    other.Assign(&l);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TLabel to a TCircle");
  }
  try {
    // A null source appears as "nil" in the message.
    other.Assign(nullptr);
    FAIL();
  } catch (const EConvertError &e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TCircle");
  }
}

TEST(Classes, DefinedPropertiesStreamByName) {
  TLabel source, target, blank;
  source.Text = "caption";
  TPropertyMapFiler writer(TPropertyMapFiler::Writing);
  source.DefineProperties(writer);
  blank.DefineProperties(writer);  // a default value is not written
  EXPECT_EQ(writer.Values, (std::map<std::string, std::string>{{"LabelText", "caption"}}));
  TPropertyMapFiler reader(TPropertyMapFiler::Reading);
  // The reader is given the writer's map, so the values written by source reach a fresh label.
  reader.Values = writer.Values;
  target.DefineProperties(reader);
  EXPECT_EQ(target.Text, "caption");
}

TEST(Classes, CollectionItemsIndexAndAssign) {
  TParams params;
  auto *a = static_cast<TParam *>(params.Add());
  auto *b = static_cast<TParam *>(params.Add());
  auto *c = static_cast<TParam *>(params.Add());
  a->Name = "a";
  b->Name = "b";
  c->Name = "c";
  EXPECT_STREQ(a->ClassName(), "TParam");
  // IDs are handed out in creation order from 0 and stay with the item when it moves;
  // FindItemID(1) still finds b after the reorder.
  EXPECT_EQ(c->ID(), 2);
  // Moving c to the front shifts the others down, giving the order c, a, b.
  c->SetIndex(0);
  EXPECT_EQ(params.Items(0), c);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(params.FindItemID(1), b);
  int before = params.updates;
  params.BeginUpdate();
  params.Add();
  // Deletes the item just added at index 3, so three items remain when the update ends.
  params.Delete(3);
  EXPECT_EQ(params.updates, before);  // held back during the update
  params.EndUpdate();
  EXPECT_EQ(params.updates, before + 1);
  // Two items remain, c then a.
  delete b;  // an item removes itself from its collection
  EXPECT_EQ(params.Count(), 2);
  TParams copy;
  // Assign rebuilds copy's items through TParam::Assign, so the names arrive in the same order.
  copy.Assign(&params);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(static_cast<TParam *>(copy.Items(0))->Name, "c");
  // With two items, index 2 is past the end.
  EXPECT_THROW(copy.Items(2), EListError);
}

TEST(Classes, ComponentsOwnAndNotify) {
  auto *owner = new TComponent();
  auto *child = new TWatcher(owner);
  child->SetName("Child");
  // FindComponent matches the name without regard to case.
  EXPECT_EQ(owner->FindComponent("child"), child);
  TWatcher watcher;
  auto *other = new TComponent();
  // Asks other to report its freeing to the watcher, which is not its owner.
  watcher.FreeNotification(other);
  delete other;
  EXPECT_EQ(watcher.removed, other);
  watcher.FreeNotification(owner);
  delete owner;  // frees child with it and tells the watcher
  EXPECT_EQ(watcher.removed, owner);
}

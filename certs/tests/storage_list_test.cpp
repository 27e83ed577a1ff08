// The storage item list over a small in-memory backing store: lazy items, names, duplicates, moving
// between lists (a copy stays behind), removal while a caller still holds the item.
#include <gtest/gtest.h>

#include <map>

#include "certs/crl_list.h"
#include "certs/tests/certs_test_util.h"

using namespace bigcommerce;
using namespace bigcommerce::certstest;

namespace {

// Keeps DER by item name and counts the calls.
class TDerStore : public IScItemStorage {
public:
  void Load(TScStorageItem *Item) override {
    ++Loads;
    auto it = Data.find(Item->ItemName());
    if (it == Data.end())
      throw EScError::CreateFmt(seObjectNotFound, {Item->GetTypeName(), Item->ItemName()});
    static_cast<TScCertificate *>(Item)->SetRawData(it->second);
  }
  void Save(TScStorageItem *Item) override {
    Data[Item->ItemName()] = static_cast<TScCertificate *>(Item)->GetRawData();
  }
  void Delete(TScStorageItem *Item) override { Data.erase(Item->ItemName()); }
  void Rename(TScStorageItem *Item, const std::string &NewName, bool) override {
    Data[NewName] = Data[Item->ItemName()];
    Data.erase(Item->ItemName());
  }
  void GetNames(const TClass *, std::vector<std::string> &Names) override {
    for (auto &d : Data)
      Names.push_back(d.first);
  }
  std::map<std::string, TBytes> Data;
  int Loads = 0;
};

std::shared_ptr<TScCertificate> Named(const char *File, const char *Name) {
  auto c = std::make_shared<TScCertificate>();
  c->ImportFromFile(DataFile(File));
  c->SetItemName(Name);
  return c;
}

} // namespace

TEST(StorageList, NamesLazyItemsAndDuplicates) {
  TDerStore store;
  TScCertificateList list(&store);
  list.Add(Named("chain/root.pem", "Root"), true);
  list.Add(Named("chain/inter.pem", "inter"), true);
  EXPECT_EQ(store.Data.size(), 2u);
  EXPECT_EQ(list.FindCertificate("ROOT")->GetSubject(), "root");
  EXPECT_EQ(ErrorOf([&] { list.Add(Named("chain/leaf.pem", "INTER"), true); }), seDuplicateObjName);
  EXPECT_EQ(ErrorOf([&] { list.Add(Named("chain/leaf.pem", ""), true); }), seObjNameMissing);
  EXPECT_EQ(ErrorOf([&] { list.CertificateByName("none"); }), seObjectNotFound);
  EXPECT_EQ(list.FindCertificateBySubject(list.FindCertificate("inter")->GetSubjectName()),
            list.FindCertificate("inter"));
  // A list rebuilt from the store loads each item on first use only.
  TScCertificateList again(&store);
  again.Refresh();
  EXPECT_EQ(again.Count(), 2);
  EXPECT_EQ(store.Loads, 0);
  EXPECT_EQ(again.FindCertificate("inter")->GetSubject(), "inter");
  EXPECT_EQ(store.Loads, 1);
  // Renaming follows into the store.
  list.FindCertificate("inter")->SetItemName("middle");
  EXPECT_EQ(store.Data.count("middle"), 1u);
  EXPECT_EQ(store.Data.count("inter"), 0u);
}

TEST(StorageList, MovingLeavesACopyAndRemovalFreesNothingHeld) {
  TDerStore a, b;
  TScCertificateList first(&a), second(&b);
  auto root = Named("chain/root.pem", "root");
  first.Add(root, true);
  second.Add(root, true);
  EXPECT_EQ(root->StorageList(), &second);
  TScCertificate *left = first.FindCertificate("root");
  ASSERT_NE(left, nullptr);
  EXPECT_NE(left, root.get());
  EXPECT_TRUE(left->IsEqual(root.get()));
  // Removing deletes the stored item; the caller's object lives on, detached.
  std::shared_ptr<TScStorageItem> held = second.FindItemShared("root");
  second.Remove(held.get());
  EXPECT_EQ(b.Data.count("root"), 0u);
  EXPECT_EQ(held->StorageList(), nullptr);
  EXPECT_EQ(static_cast<TScCertificate *>(held.get())->GetSubject(), "root");
  // An item made with a list stays its creator's; destroying it leaves the name in the list.
  {
    TScCertificate made(&first);
    EXPECT_EQ(first.Count(), 2);
  }
  EXPECT_EQ(first.Count(), 2);
}

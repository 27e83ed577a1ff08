// Helpers of the key object tests: the library's generator, error codes of a failing call, a storage
// list that records what the item asks of it, and the openssl command line over a scratch folder.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "crypto/sc_errors.h"
#include "ec_test_support.h"
#include "keys/storage_item.h"
#include "rtl/streams.h"

namespace bigcommerce::testing {

// Installs the library's random generator when a test needs it and none is installed.
void EnsureRandom();
// The code of the EScError that Body raises; seSuccess when it raises nothing. Other exceptions pass.
TScErrorCode ScErrorCodeOf(const std::function<void()> &Body);
// The message of the exception Body raises ('' when none).
std::string ErrorMessageOf(const std::function<void()> &Body);
std::string StreamText(TMemoryStream &Stream);
// Runs a shell command and fails the test when it exits non-zero; returns its standard output.
std::string Shell(const std::string &Command);
std::string Quote(const std::string &Path);

#define EXPECT_THROW_MESSAGE(Statement, Text) EXPECT_EQ(ErrorMessageOf([&] { Statement; }), Text)

// A list without storage: it keeps the items added and counts loads and saves.
class TestList : public TScStorageList {
public:
  void LoadItem(TScStorageItem *) override { ++Loads; }
  void SaveItem(TScStorageItem *) override { ++Saves; }
  void Add(TScStorageItem *Item, bool) override {
    Items.push_back(Item);
    AttachItem(Item, this);
  }
  void DetachItem(TScStorageItem *Item) override { std::erase(Items, Item); }
  void RenameItem(TScStorageItem *, const std::string &) override {}
  void RegisterNewItem(TScStorageItem *Item) override { Items.push_back(Item); }
  std::vector<TScStorageItem *> Items;
  int Loads = 0, Saves = 0;
};

} // namespace bigcommerce::testing

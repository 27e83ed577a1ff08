// Bases of the library's option and item lists: collections whose items have a text form. The
// persistent-object base, its owning list and the stream-region descriptor live in pki/
// (sc_persistent.h, asn1_value.h), where the certificate classes that use them sit.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/method_ref.h"
#include "rtl/classes.h"

namespace bigcommerce {

// How a component of the library delivers its events.
enum TScEventCallMode : uint8_t { ecAsynchronous, ecSynchronous, ecDirectly };

class TScCollectionItem : public TCollectionItem {
  BC_CLASS(TScCollectionItem, TCollectionItem)
public:
  using TCollectionItem::TCollectionItem;
  virtual std::string GetAsString() const { return ""; }
  virtual void SetAsString(const std::string &) {}
};

class TScCollection : public TCollection {
  BC_CLASS(TScCollection, TCollection)
public:
  explicit TScCollection(const TClass *itemClass = TScCollectionItem::ClassInfo(),
                         TPersistent *owner = nullptr)
      : TCollection(itemClass, owner) {}
  // The items' texts joined with ",".
  std::string GetAsString() const;
  // Rebuilds the items from comma-separated texts (trimmed, empty pieces dropped) when the text differs.
  void SetAsString(const std::string &text);
  TNotifyEvent OnChanged;

protected:
  void Update(TCollectionItem *item) override;
};

} // namespace bigcommerce

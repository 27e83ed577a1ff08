// Collections with text forms.
#include "net/sc_collections.h"

#include "net/sc_utils.h"

namespace bigcommerce {

std::string TScCollection::GetAsString() const {
  std::string s;
  for (int i = 0; i < Count(); ++i) {
    if (i)
      s += ',';
    s += static_cast<TScCollectionItem *>(Items(i))->GetAsString();
  }
  return s;
}

void TScCollection::SetAsString(const std::string &text) {
  // An unchanged text returns before Clear, so the items stay and no update notification fires.
  if (text == GetAsString())
    return;
  // The guard pairs BeginUpdate with EndUpdate even when an item's SetAsString throws; items added
  // before the throw stay in the collection.
  struct Bracket {
    TCollection &c;
    explicit Bracket(TCollection &col) : c(col) { c.BeginUpdate(); }
    ~Bracket() { c.EndUpdate(); }
  } bracket(*this);
  Clear();
  TStringList parts;
  ParseDelimitedText(&parts, text, ",", true);
  for (int i = 0; i < parts.Count(); ++i)
    static_cast<TScCollectionItem *>(Add())->SetAsString(parts.Get(i));
}

// The item argument is ignored: every item change reaches OnChanged, when it is assigned.
void TScCollection::Update(TCollectionItem *) {
  if (OnChanged)
    OnChanged(this);
}

} // namespace bigcommerce

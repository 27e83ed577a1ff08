// A list that owns its items: deleting an item, clearing the list or destroying it frees the item
// objects; extracting an item hands it back without freeing it.
#pragma once
#include "rtl/lists.h"

namespace bigcommerce {

class TCRObjectList : public TObjectList {
  BC_CLASS(TCRObjectList, TObjectList)
public:
  TCRObjectList() : TObjectList(true) {}
};

} // namespace bigcommerce

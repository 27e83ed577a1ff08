// Object types of the record store: named attributes, array types, parsed attribute paths and the
// base of object values. No provider of this system creates object types yet; the machinery is here
// so that object-typed fields get child fields and paths resolve as callers expect.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/shared_object.h"

namespace bigcommerce {

class TObjectType;

class TAttribute : public TObject {
  BC_CLASS(TAttribute, TObject)

public:
  TAttribute() = default;
  ~TAttribute() override;
  virtual std::string GetName() const { return Name; }
  virtual void Reserved() {}
  void SetObjectType(TObjectType *value);

  std::string Name;
  uint16_t DataType = 0;
  uint16_t Length = 0;
  int32_t Size = 0;
  TSharedRef<TObjectType> ObjectType;
  bool Fixed = false;
};

// One step of a parsed attribute path. Destroying any step frees the whole chain.
class TAttributeChain : public TObject {
  BC_CLASS(TAttributeChain, TObject)

public:
  TAttributeChain(TAttribute *attribute, int32_t index, TAttributeChain *prev);
  ~TAttributeChain() override;
  TAttributeChain(const TAttributeChain &) = delete;
  TAttributeChain &operator=(const TAttributeChain &) = delete;
  // The path text from this step onward.
  std::string AsString() const;
  TAttributeChain *First();

  TAttribute *Attribute; // not owned
  int32_t Index;         // item index of an array step, -1 otherwise
  TAttributeChain *Prev = nullptr;
  TAttributeChain *Next = nullptr;
};

class TObjectType : public TSharedObject {
  BC_CLASS(TObjectType, TSharedObject)

public:
  TObjectType() = default;

  // Answers the last step of the parsed path, or nullptr when the path does not resolve.
  TAttributeChain *ParseAttributeChain(const std::string &name);
  virtual TAttribute *FindAttribute(const std::string &name);
  TAttribute *AttributeByName(const std::string &name);
  // The first step of the parsed path; the caller frees the chain.
  TAttributeChain *AttributeChainByName(const std::string &name);
  TAttribute *GetAttributes(int index) const { return Attributes.at(size_t(index)).get(); }
  int GetAttributeCount() const { return int(Attributes.size()); }
  TAttribute *AddAttribute(std::unique_ptr<TAttribute> attribute);
  void ClearAttributes() { Attributes.clear(); }

  uint16_t DataType = 0; // 35 or 38: named attributes; 36 or 37: array type
  int32_t Size = 0;      // item count of an array type

protected:
  ~TObjectType() override { ClearAttributes(); }

private:
  std::vector<std::unique_ptr<TAttribute>> Attributes;
};

// Base of object values held in object-typed fields.
class TDBObject : public TSharedObject {
  BC_CLASS(TDBObject, TSharedObject)

public:
  virtual void SetObjectType(TObjectType *value);
  TObjectType *GetObjectType() const { return ObjectType.get(); }
  virtual TSharedObject *GetAttributeObject(const std::string &path) = 0;
  virtual void GetAttributeValue(const std::string &path, void *&data, uint16_t &len, bool &isBlank,
                                 bool &nativeBuffer);
  virtual void SetAttributeValue(const std::string &path, const void *data, uint16_t len);
  virtual bool GetAttrIsNull(const std::string &path);

protected:
  ~TDBObject() override;

private:
  TSharedRef<TObjectType> ObjectType;
};

} // namespace bigcommerce

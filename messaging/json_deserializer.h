// Builds a value tree from any JSON reader: JSON text, BSON, or a reader the caller has positioned.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "messaging/json_reader.h"

namespace bigcommerce {

class TJSONTextReader;

class TJSONDeserializer {
public:
  // Containers nested deeper than this are refused, so hostile input cannot exhaust the stack.
  static constexpr int MaxDepth = MaxJSONDepth;

  TJSONDeserializer() = default;
  virtual ~TJSONDeserializer() = default;
  TJSONDeserializer(const TJSONDeserializer &) = delete;
  TJSONDeserializer &operator=(const TJSONDeserializer &) = delete;

  // The first value of the source; nullptr when it holds none.
  TCRJSONValuePtr FromText(const std::string &text, intptr_t context = 0, bool wideStrings = false);
  TCRJSONValuePtr FromStream(TStream *stream, intptr_t context = 0, bool wideStrings = false);
  TCRJSONValuePtr FromBinaryStream(TStream *stream, intptr_t context = 0, bool wideStrings = false);
  // The caller has begun reading and ends it.
  TCRJSONValuePtr FromReader(TCustomJSONReader *reader, intptr_t context = 0, bool wideStrings = false);
  TCRJSONValuePtr Deserialize();

  intptr_t Context = 0;
  bool WideStrings = false;
  // Where in its source the last reading failed: the reader's byte offset when it raised; -1 after a
  // reading that succeeded.
  int64_t ErrorOffset = -1;

protected:
  virtual std::unique_ptr<TJSONStreamReader> CreateTextReader() const;
  virtual std::unique_ptr<TCRJSONPair> ReadPair(TCRJSONObject *parent, TCRJSONTag tag);
  virtual std::unique_ptr<TCRJSONRegex> ReadRegex(TCRJSONValue *parent);

  TCRJSONValuePtr ReadValue(TCRJSONTag tag, TCRJSONValue *parent);
  std::unique_ptr<TCRJSONString> ReadStringValue(TCRJSONValue *parent, bool zeroTerminated, bool unescape);
  std::unique_ptr<TCRJSONObject> ReadObject(TCRJSONValue *parent);
  void ReadMembers(TCRJSONObject *object);

  TCustomJSONReader *Reader = nullptr;

private:
  friend class TPlainTextReader;
  void UseOwnReader(std::unique_ptr<TJSONStreamReader> reader);
  // The whole document straight from the text reader's source when it is plain JSON; nullptr leaves
  // it to the token-driven reading.
  TCRJSONValuePtr ReadPlainText(TJSONTextReader *reader);
  void Start(TCRJSONValue *v);
  void End(TCRJSONValue *v);
  void Colon(const char *message);
  void Comma(const char *message);

  std::unique_ptr<TJSONStreamReader> OwnReader;
  int Depth = 0;
  // Members and elements of the containers being read, so each container's list is sized once.
  std::vector<TCRJSONValuePtr> Pending;
};

} // namespace bigcommerce

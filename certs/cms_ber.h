// BER input of CMS messages (RFC 5652 allows BER): indefinite lengths and constructed OCTET STRINGs,
// as streaming writers produce them, are turned into the DER the message readers parse. What the
// library writes is DER and passes through untouched.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/dynarray.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TScCMSBerNormalizer {
public:
  // Nesting levels followed before the input is refused.
  static constexpr int MaxDepth = 64;

  // Reads one element from Source's position (bounded by its size). False when it is DER already
  // (in the forms the readers care about): Source is moved back and nothing is written. True: the DER
  // form was written to Dest at its position and Source stands after the element. Malformed input
  // raises seWrongDataFormat.
  static bool Normalize(TStream &Source, TStream &Dest);
  // The stream a message reader should parse: Source itself when it is DER, otherwise a DER copy in a
  // scratch file (unlinked at once, in $TMPDIR or /tmp), which Holder keeps for as long as the message
  // refers to it. Large BER input is thus never held in memory.
  static TStream *PrepareStream(TStream &Source, std::unique_ptr<TStream> &Holder);
  // The same over bytes: false leaves Out untouched.
  static bool NormalizeBytes(const TBytes &In, TBytes &Out);
  // The content type of a ContentInfo starting at the stream's position (the stream is moved back);
  // empty when the input does not start like one.
  static std::string PeekContentType(TStream &Source);
};

} // namespace bigcommerce

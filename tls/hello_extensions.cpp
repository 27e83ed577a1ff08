// The hello extension list: codes and classes of the extension kinds, the duplicate rule, and the
// writing and reading of extension blocks.
#include "tls/hello_extensions.h"

#include "rtl/format.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"

namespace bigcommerce {

namespace {

// Indexed by TTLSExtensionType, so its entries must stay in the enum's order; ExtensionTypeCode
// reads it by type and ClassByTypeCode searches it by code.
const uint16_t TypeCodes[ExtensionTypeCount] = {0xFFFF, 0,  1,  28, 23, 35, 13, 5,  18, 16, 0x7550, 10, 11,
                                                0xFF01, 21, 43, 45, 41, 42, 44, 50, 51, 49, 0x7A7A};

// Maps each known kind to its class, which CreateExtension instantiates; any type without a case,
// etUnknown among them, falls to the unknown class that keeps raw bytes.
TTLSHelloExtensionClass ClassOfType(TTLSExtensionType Type) {
  switch (Type) {
  case etServerName:
    return TTLSServerNameExtension::ClassInfo();
  case etMaxFragmentLength:
    return TTLSMaxFragmentLengthExtension::ClassInfo();
  case etRecordSizeLimit:
    return TTLSRecordSizeLimitExtension::ClassInfo();
  case etExtendedMasterSecret:
    return TTLSExtendedMasterSecretExtension::ClassInfo();
  case etSessionTicket:
    return TTLSSessionTicketExtension::ClassInfo();
  case etSignatureAlgorithms:
    return TTLSSignatureAlgorithmsExtension::ClassInfo();
  case etCertificateStatusRequest:
    return TTLSCertificateStatusRequestExtension::ClassInfo();
  case etSignedCertificateTimestamp:
    return TTLSSignedCertificateTimestampExtension::ClassInfo();
  case etApplicationLayerProtocolNegotiation:
    return TTLSApplicationLayerProtocolNegotiationExtension::ClassInfo();
  case etTLSChannelId:
    return TTLSChannelIdExtension::ClassInfo();
  case etSupportedGroups:
    return TTLSSupportedGroupsExtension::ClassInfo();
  case etEllipticCurvePointFormats:
    return TTLSEllipticCurvePointFormatsExtension::ClassInfo();
  case etRenegotiationIndication:
    return TTLSRenegotiationIndicationExtension::ClassInfo();
  case etClientHelloPadding:
    return TTLSClientHelloPaddingExtension::ClassInfo();
  case etSupportedVersions:
    return TTLSSupportedVersionsExtension::ClassInfo();
  case etPskKeyExchangeModes:
    return TTLSPskKeyExchangeModesExtension::ClassInfo();
  case etPreSharedKey:
    return TTLSPreSharedKeyExtension::ClassInfo();
  case etEarlyData:
    return TTLSEarlyDataExtension::ClassInfo();
  case etCookie:
    return TTLSCookieExtension::ClassInfo();
  case etSignatureAlgorithmsCert:
    return TTLSSignatureAlgorithmsCertExtension::ClassInfo();
  case etKeyShare:
    return TTLSKeyShareExtension::ClassInfo();
  case etPostHandshakeAuth:
    return TTLSPostHandshakeAuthExtension::ClassInfo();
  case etGrease:
    return TTLSGreaseExtension::ClassInfo();
  default:
    return TTLSUnknownExtension::ClassInfo();
  }
}

// Matches subclasses too, so Find and RemoveByClass also take extensions of classes derived from
// Class.
bool IsOfClass(const TTLSHelloExtension &E, TTLSHelloExtensionClass Class) {
  return E.ClassType()->InheritsFrom(Class);
}

// In a TLS 1.3 ServerHello only these kinds go out, and EncryptedExtensions carries all others.
bool IsServerHelloKind(TTLSExtensionType Type) {
  return Type == etSupportedVersions || Type == etPreSharedKey || Type == etCookie || Type == etKeyShare;
}

} // namespace

// A type at or past the count has no entry in TypeCodes and throws rather than reading past the
// table.
uint16_t ExtensionTypeCode(TTLSExtensionType Type) {
  if (Type >= ExtensionTypeCount)
    throw EScError(seUnknownExtensionClass);
  return TypeCodes[Type];
}

// Returns 0 for gtNone or a type past gtFAFA; otherwise it builds one byte with (Type - 1) in the
// high nibble and 0xA in the low one, then repeats it: type value 3 gives 0x2A, so the code is
// 0x2A2A.
uint16_t GreaseCode(TScGreaseType Type) {
  if (Type == gtNone || Type > gtFAFA)
    return 0;
  uint8_t b = static_cast<uint8_t>(((Type - 1) << 4) | 0x0A);
  return static_cast<uint16_t>((b << 8) | b);
}

// Both bytes need low nibble 0xA and must be equal: 0x3A3A passes, while 0x3A4A fails the byte
// comparison.
bool IsGreaseCode(uint16_t Code) {
  return (Code & 0x0F0F) == 0x0A0A && (Code >> 8) == (Code & 0xFF);
}

// The new object stays owned by the TObject pointer until the cast succeeds, so a class that is no
// extension is freed before the throw.
std::unique_ptr<TTLSHelloExtension> CreateExtension(TTLSHelloExtensionClass Class) {
  std::unique_ptr<TObject> obj(Class->Create());
  auto *e = dynamic_cast<TTLSHelloExtension *>(obj.get());
  if (!e)
    throw EScError::CreateFmt(seUnknownExtensionClass, {Class->ClassName()});
  obj.release();
  return std::unique_ptr<TTLSHelloExtension>(e);
}

// Unknown extensions carry only their raw code and body, so these are copied; any other target
// goes to the base class.
void TTLSUnknownExtension::AssignTo(TPersistent *Dest) const {
  if (auto *d = dynamic_cast<TTLSUnknownExtension *>(Dest)) {
    d->TypeCode = TypeCode;
    d->Data = Data;
    return;
  }
  TTLSHelloExtension::AssignTo(Dest);
}

TTLSHelloExtension *TTLSHelloExtensions::GetItem(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError(Format("List index out of bounds (%d)", {Index}));
  return Items[static_cast<size_t>(Index)].get();
}

// Known kinds count as duplicates by type and unknown ones by raw code; a second GREASE extension
// of any code is dropped with -1, any other duplicate throws. Otherwise the result is the new
// item's index.
int TTLSHelloExtensions::Add(std::unique_ptr<TTLSHelloExtension> Extension) {
  TTLSExtensionType type = Extension->GetExtensionType();
  for (const auto &item : Items) {
    bool duplicate = type != etUnknown ? item->GetExtensionType() == type
                                       : item->GetTypeCode() == Extension->GetTypeCode();
    if (!duplicate)
      continue;
    if (type == etGrease)
      return -1;
    throw EScError::CreateFmt(seExtensionClassDuplicated, {Extension->ClassName()});
  }
  Items.push_back(std::move(Extension));
  return Count() - 1;
}

TTLSHelloExtension *TTLSHelloExtensions::Find(TTLSHelloExtensionClass Class) const {
  for (const auto &item : Items)
    if (IsOfClass(*item, Class))
      return item.get();
  return nullptr;
}

TTLSHelloExtension *TTLSHelloExtensions::FindOrAdd(TTLSHelloExtensionClass Class) {
  if (TTLSHelloExtension *e = Find(Class))
    return e;
  auto created = CreateExtension(Class);
  TTLSHelloExtension *raw = created.get();
  Add(std::move(created));
  return raw;
}

// Removes the first match only.
void TTLSHelloExtensions::RemoveByClass(TTLSHelloExtensionClass Class) {
  for (auto it = Items.begin(); it != Items.end(); ++it)
    if (IsOfClass(**it, Class)) {
      Items.erase(it);
      return;
    }
}

void TTLSHelloExtensions::Delete(int Index) {
  // Called for its bounds check, which throws before erase could touch an invalid index.
  GetItem(Index);
  Items.erase(Items.begin() + Index);
}

void TTLSHelloExtensions::Assign(const TTLSHelloExtensions &Source) {
  // Clear would destroy the source's items while they are still being copied.
  if (&Source == this)
    return;
  Clear();
  for (const auto &item : Source.Items) {
    // Each copy is a fresh instance of the item's own class filled by Assign, and it passes
    // through Add's duplicate rule again.
    auto copy = CreateExtension(item->ClassType());
    copy->Assign(item.get());
    Add(std::move(copy));
  }
}

void TTLSHelloExtensions::Write(THandshakeMessage &Message, TScSSLConnectionEnd ConnectionEnd,
                                TScSSLProtocol Protocol) {
  // A padding extension added by an earlier Write is dropped, so its length is worked out again
  // from the current contents.
  RemoveByClass(TTLSClientHelloPaddingExtension::ClassInfo());
  // An empty list writes no block at all, not even a zero length.
  if (Items.empty())
    return;
  int blockStart = Message.WritePosition;
  // Reserves the block's 2-byte length, patched at the end once every extension is written.
  Message.SkipWrite(2);
  // The first GREASE extension moves to the front.
  for (size_t i = 1; i < Items.size(); ++i)
    if (Items[i]->GetExtensionType() == etGrease) {
      std::swap(Items[0], Items[i]);
      break;
    }
  // pre_shared_key moves to the end, where TLS 1.3 requires it in a ClientHello; the bound skips
  // it when it is already last.
  for (size_t i = 0; i + 1 < Items.size(); ++i)
    if (Items[i]->GetExtensionType() == etPreSharedKey) {
      std::swap(Items[i], Items.back());
      break;
    }
  bool pskWritten = false;
  // Writes the type code and a 2-byte placeholder, then the body, then back-patches the body
  // length; a body over 0xFFFF throws.
  auto writeItem = [&](TTLSHelloExtension &e) {
    Message.WriteUInt16(e.GetTypeCode());
    int lengthAt = Message.WritePosition;
    Message.SkipWrite(2);
    e.WriteData(Message);
    int length = Message.WritePosition - lengthAt - 2;
    if (length > 0xFFFF)
      throw EScError(seInvalidMessageLength);
    Message.WriteUInt16At(static_cast<uint16_t>(length), lengthAt);
  };
  for (auto &item : Items) {
    item->ConnectionEnd = ConnectionEnd;
    // In TLS 1.3 the ServerHello gets only the four kinds listed in IsServerHelloKind and
    // EncryptedExtensions gets the rest, so one list can serve both messages.
    if (Protocol == spTls13) {
      bool serverHelloKind = IsServerHelloKind(item->GetExtensionType());
      if (Message.Type == htServerHello && !serverHelloKind)
        continue;
      if (Message.Type == htEncryptedExtensions && serverHelloKind)
        continue;
    }
    if (!item->HasContent())
      continue;
    writeItem(*item);
    pskWritten = pskWritten || item->GetExtensionType() == etPreSharedKey;
  }
  int bodyLength = Message.WritePosition - Message.BodyOffset;
  // Example: a 300-byte body gives 512 - 308 = 204, and the padding's 4-byte header plus 204 bytes
  // brings the body to 508, which reaches 512 with the other 4.
  int padLength = 512 - (bodyLength + 4 + 4);
  // No padding once pre_shared_key is written, since the padding would follow it and it must stay
  // last.
  if (PadClientHello && ConnectionEnd == ceClient && padLength > 0 && !pskWritten) {
    auto padding = std::make_unique<TTLSClientHelloPaddingExtension>();
    padding->PaddingLength = static_cast<uint32_t>(padLength);
    padding->ConnectionEnd = ConnectionEnd;
    TTLSHelloExtension *raw = padding.get();
    Add(std::move(padding));
    writeItem(*raw);
  }
  int blockLength = Message.WritePosition - blockStart - 2;
  if (blockLength > 0xFFFF)
    throw EScError(seInvalidMessageLength);
  Message.WriteUInt16At(static_cast<uint16_t>(blockLength), blockStart);
}

void TTLSHelloExtensions::Read(THandshakeMessage &Message, TScSSLConnectionEnd ConnectionEnd) {
  // A message that ends before the block has no extensions; this is not an error.
  if (Message.GetRestCount() == 0)
    return;
  // Limits reading to the declared block length, so the loop ends at the block's end.
  TMessageLimit block(Message, Message.ReadUInt16());
  while (Message.GetRestCount() > 0) {
    uint16_t code = Message.ReadUInt16();
    int length = Message.ReadUInt16();
    auto e = CreateExtension(ClassByTypeCode(code));
    e->ConnectionEnd = ConnectionEnd;
    // These two classes cover many codes, so each keeps the code it was read with for writing it
    // again.
    if (auto *unknown = dynamic_cast<TTLSUnknownExtension *>(e.get()))
      unknown->TypeCode = code;
    else if (auto *grease = dynamic_cast<TTLSGreaseExtension *>(e.get()))
      grease->TypeCode = code;
    {
      // Each extension is parsed inside its own length and must use all of it, so a parser that
      // stops early cannot leave bytes to be taken for the next extension's header.
      TMessageLimit own(Message, length);
      e->ReadData(Message);
      if (Message.GetRestCount() != 0)
        throw EScError(seInvalidMessage);
    }
    // Duplicates in the peer's message hit Add's rule: a repeated kind throws, and a repeated
    // GREASE is dropped.
    Add(std::move(e));
  }
}

TTLSHelloExtensionClass TTLSHelloExtensions::ClassByTypeCode(uint16_t Code) {
  // The first table entry with the code wins; only codes missing from the table are tested against
  // the GREASE pattern, then fall back to unknown.
  for (int i = 0; i < ExtensionTypeCount; ++i)
    if (TypeCodes[i] == Code)
      return ClassOfType(static_cast<TTLSExtensionType>(i));
  if (IsGreaseCode(Code))
    return TTLSGreaseExtension::ClassInfo();
  return TTLSUnknownExtension::ClassInfo();
}

void HelloExtensionsFailureAlert(const std::exception &Failure, TScAlertDescription &Alert,
                                 TScErrorCode &Code) {
  // Any other EScError, such as a duplicated extension, becomes illegal_parameter with its own
  // code; seInvalidMessage or an exception of another type becomes decode_error.
  if (auto *e = dynamic_cast<const EScError *>(&Failure); e && e->ErrorCode != seInvalidMessage) {
    Alert = adIllegalParameter;
    Code = e->ErrorCode;
    return;
  }
  Alert = adDecodeError;
  Code = seInvalidMessage;
}

} // namespace bigcommerce

// Decoding of the name-constraints extension and the subtree matching rules.
#include "certs/name_constraints.h"

#include "pki/der_reader.h"

namespace bigcommerce {

namespace {

constexpr uint8_t TagSequence = 0x30;
// A DER identifier byte splits into class (top two bits), constructed flag (0x20) and tag number
// (low five bits). For example, dNSName is 0x82 and directoryName is 0xA4.
constexpr uint8_t ClassMask = 0xC0, ContextClass = 0x80, Constructed = 0x20, NumberMask = 0x1F;

std::string Lower(std::string S) {
  // Folds ASCII letters only; other bytes pass through unchanged.
  for (char &c : S)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return S;
}

std::string TextOf(const TBytes &B) {
  return std::string(reinterpret_cast<const char *>(B.data()), B.size());
}

bool EndsWith(const std::string &S, const std::string &Suffix) {
  return S.size() >= Suffix.size() && S.compare(S.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// A host name within a DNS subtree: the subtree itself or a name made by adding labels on the left.
// A subtree written with a leading period holds only the names below it.
bool HostWithin(const std::string &Host, const std::string &Base) {
  const std::string h = Lower(Host), b = Lower(Base);
  // An empty subtree holds every host.
  if (b.empty())
    return true;
  if (b[0] == '.')
    return h.size() > b.size() && EndsWith(h, b);
  // The leading period in the suffix keeps matches on label boundaries. Base "example.com" holds
  // "example.com" and "a.example.com" but not "badexample.com".
  return h == b || EndsWith(h, "." + b);
}

bool EmailWithin(const std::string &Address, const std::string &Base) {
  // The last '@' splits the address, and an address without one matches no email subtree.
  const size_t at = Address.rfind('@');
  if (at == std::string::npos)
    return false;
  const std::string host = Address.substr(at + 1);
  const size_t baseAt = Base.rfind('@');
  if (baseAt != std::string::npos) // one mailbox: the local part exactly, the host without case
    return Address.substr(0, at) == Base.substr(0, baseAt) && Lower(host) == Lower(Base.substr(baseAt + 1));
  if (!Base.empty() && Base[0] == '.') // every host of a domain
    return HostWithin(host, Base);
  return Lower(host) == Lower(Base); // all mailboxes of one host
}

bool AddressWithin(const TBytes &Address, const TBytes &Base) {
  // Base is the address followed by a mask of the same length, so an IPv4 address is never
  // compared with an IPv6 subtree.
  if (Base.size() != Address.size() * 2)
    return false;
  for (size_t i = 0; i < Address.size(); ++i) {
    const uint8_t mask = Base[Address.size() + i];
    if ((Address[i] & mask) != (Base[i] & mask))
      return false;
  }
  return true;
}

bool DirectoryWithin(const TScDistinguishedName &Name, const TScDistinguishedName &Base) {
  // The subtree's RDNs must equal the name's first RDNs, one by one, so a name shorter than the
  // subtree is never inside it.
  if (Name.GetCount() < Base.GetCount())
    return false;
  for (int i = 0; i < Base.GetCount(); ++i)
    if (!Name.GetRDN(i)->Equals(Base.GetRDN(i)))
      return false;
  return true;
}

bool FormIsConstructed(uint8_t Form) {
  // These four forms must have the constructed bit set, and all other forms must not; ReadSubtrees
  // rejects any mismatch.
  return Form == gnOtherName || Form == gnX400Address || Form == gnDirectoryName || Form == gnEdiPartyName;
}

// GeneralSubtrees ::= SEQUENCE SIZE (1..MAX) OF SEQUENCE { base GeneralName, minimum [0] INTEGER
// DEFAULT 0, maximum [1] INTEGER OPTIONAL }.
void ReadSubtrees(std::span<const uint8_t> Body, std::vector<TScGeneralSubtree> &Out, bool &Unchecked) {
  TDerCursor list(Body);
  // SIZE (1..MAX): an empty list is malformed.
  if (list.AtEnd())
    throw EScError(seWrongDataFormat);
  while (!list.AtEnd()) {
    uint8_t tag = 0;
    TDerCursor item(list.ReadElement(tag));
    if (tag != TagSequence)
      throw EScError(seWrongDataFormat);
    uint8_t nameTag = 0;
    std::span<const uint8_t> base = item.ReadElement(nameTag);
    const uint8_t form = nameTag & NumberMask;
    if ((nameTag & ClassMask) != ContextClass || form > gnRegisteredID ||
        ((nameTag & Constructed) != 0) != FormIsConstructed(form))
      throw EScError(seWrongDataFormat);
    TScGeneralSubtree s;
    s.Form = static_cast<TScGeneralNameForm>(form);
    s.Base = TBytes(base.data(), base.size());
    uint8_t t = 0;
    std::span<const uint8_t> v;
    // A leading [0] element is the minimum. Any value other than the single byte 0 marks the
    // extension unchecked. The next element, if there is one, goes into t for the maximum test.
    if (!item.AtEnd() && (v = item.ReadElement(t), t == ContextClass)) { // minimum
      if (!(v.size() == 1 && v[0] == 0))
        Unchecked = true;
      t = 0;
      if (!item.AtEnd())
        item.ReadElement(t);
    }
    // Here t holds the element after the minimum, or the first element after the base when no
    // minimum was present, or 0 when none remain. A [1] maximum is kept but not checked, and any
    // other tag is malformed.
    if (t == (ContextClass | 1)) // maximum
      Unchecked = true;
    else if (t != 0)
      throw EScError(seWrongDataFormat);
    if (!item.AtEnd())
      throw EScError(seWrongDataFormat);
    switch (s.Form) {
    case gnDNSName:
    case gnRfc822Name:
      break;
    case gnIPAddress:
      // 8 bytes is an IPv4 address and mask, 32 bytes an IPv6 one; any other length cannot be
      // matched.
      if (s.Base.size() != 8 && s.Base.size() != 32)
        Unchecked = true;
      break;
    case gnDirectoryName: {
      s.DirectoryName = std::make_shared<TScDistinguishedName>();
      s.DirectoryName->Decode(s.Base, 0, static_cast<int>(s.Base.size()));
      // A Name that does not decode would read as the empty name, which holds every name.
      const bool emptyName = s.Base.size() == 2 && s.Base[0] == TagSequence && s.Base[1] == 0;
      if (s.DirectoryName->GetCount() == 0 && !emptyName)
        Unchecked = true;
      break;
    }
    default:
      // otherName, x400Address, ediPartyName, URI and registeredID subtrees are kept but never
      // checked.
      Unchecked = true;
    }
    Out.push_back(std::move(s));
  }
}

template <class TWithin>
bool Allows(const TScCertNameConstraintsExtension &E, TScGeneralNameForm Form, TWithin Within) {
  bool constrained = false, permitted = false;
  // Permitted subtrees of other forms are ignored. A form with no permitted subtree of its own is
  // not constrained, and only the excluded subtrees can reject it.
  for (const auto &s : E.Permitted)
    if (s.Form == Form) {
      constrained = true;
      permitted = permitted || Within(s);
    }
  if (constrained && !permitted)
    return false;
  for (const auto &s : E.Excluded)
    if (s.Form == Form && Within(s))
      return false;
  return true;
}

} // namespace

void TScCertNameConstraintsExtension::Decode(const TBytes &Data) {
  // State from an earlier decode is dropped first.
  Permitted.clear();
  Excluded.clear();
  HasUncheckedForm = false;
  try {
    TDerCursor top(std::span<const uint8_t>(Data.data(), Data.size()));
    uint8_t tag = 0;
    TDerCursor body(top.ReadElement(tag));
    // The extension must be exactly one SEQUENCE, with nothing after it.
    if (tag != TagSequence || !top.AtEnd())
      throw EScError(seWrongDataFormat);
    uint8_t last = 0;
    while (!body.AtEnd()) {
      std::span<const uint8_t> trees = body.ReadElement(tag);
      // [0] permittedSubtrees, then [1] excludedSubtrees, each at most once.
      if (tag == (ContextClass | Constructed) && last == 0)
        ReadSubtrees(trees, Permitted, HasUncheckedForm);
      else if (tag == (ContextClass | Constructed | 1) && last != tag)
        ReadSubtrees(trees, Excluded, HasUncheckedForm);
      else
        throw EScError(seWrongDataFormat);
      // For example, [0] then [1] is accepted. [1] then [0] fails because last is no longer 0, and
      // a repeated [0] or [1] fails the same way.
      last = tag;
    }
  } catch (const EScError &e) {
    // Only format errors are turned into seWrongExtensionData, after the subtree lists are
    // emptied. Any other error propagates unchanged.
    if (e.ErrorCode != seWrongDataFormat)
      throw;
    Permitted.clear();
    Excluded.clear();
    throw EScError(seWrongExtensionData);
  }
}

bool TScCertNameConstraintsExtension::AllowsDNSName(const std::string &Name) const {
  return Allows(*this, gnDNSName,
                [&](const TScGeneralSubtree &s) { return HostWithin(Name, TextOf(s.Base)); });
}

bool TScCertNameConstraintsExtension::AllowsEmail(const std::string &Address) const {
  return Allows(*this, gnRfc822Name,
                [&](const TScGeneralSubtree &s) { return EmailWithin(Address, TextOf(s.Base)); });
}

bool TScCertNameConstraintsExtension::AllowsIPAddress(const TBytes &Address) const {
  return Allows(*this, gnIPAddress,
                [&](const TScGeneralSubtree &s) { return AddressWithin(Address, s.Base); });
}

bool TScCertNameConstraintsExtension::AllowsDirectoryName(const TScDistinguishedName &Name) const {
  return Allows(*this, gnDirectoryName, [&](const TScGeneralSubtree &s) {
    // Each directoryName subtree gets a decoded name in ReadSubtrees; a subtree without one
    // matches nothing.
    return s.DirectoryName && DirectoryWithin(Name, *s.DirectoryName);
  });
}

} // namespace bigcommerce

// The locale's legacy ANSI code page, chosen from the locale identifier's language part.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/encoding.h"

namespace bigcommerce {

namespace {

struct LocalePage {
  const char *name;
  uint32_t codePage;
};

const LocalePage kLocalePages[] = {
    {"th", 874},       {"ja", 932},       {"zh_cn", 936},    {"zh-hans_hk", 936}, {"zh-hans_mo", 936},
    {"zh_sg", 936},    {"ko", 949},       {"zh_hk", 950},    {"zh_mo", 950},      {"zh_tw", 950},
    {"cs", 1250},      {"hr", 1250},      {"hu", 1250},      {"pl", 1250},        {"ro", 1250},
    {"sk", 1250},      {"sl", 1250},      {"sq", 1250},      {"sr-latn", 1250},   {"az-cyrl", 1251},
    {"be", 1251},      {"bg", 1251},      {"kk", 1251},      {"mk", 1251},        {"ru", 1251},
    {"sr-cyrl", 1251}, {"uk", 1251},      {"uz-cyrl", 1251}, {"el", 1253},        {"az-latn", 1254},
    {"tr", 1254},      {"uz-latn", 1254}, {"he", 1255},      {"ar", 1256},        {"fa", 1256},
    {"pa-arab", 1256}, {"ur", 1256},      {"uz-arab", 1256}, {"et", 1257},        {"lt", 1257},
    {"lv", 1257},      {"vi", 1258},
};

// Lower-cases A-Z up to the first `cut` character, which ends the text.
std::string LanguagePart(const std::string &id, char cut) {
  std::string s;
  for (char c : id) {
    if (c == cut)
      break;
    s += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return s;
}

bool Lookup(const std::string &name, uint32_t &codePage) {
  for (const LocalePage &p : kLocalePages)
    if (name == p.name) {
      codePage = p.codePage;
      return true;
    }
  return false;
}

// The locale identifier in the platform's "language_REGION" form: the C library's character-type
// locale, or the environment's when the process never chose one; the ".codeset" suffix dropped.
std::string CurrentLocaleIdentifier() {
  std::string id;
  if (const char *l = std::setlocale(LC_CTYPE, nullptr))
    id = l;
  if (id.empty() || id == "C" || id == "POSIX") {
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char *v = std::getenv(var);
      if (v && *v) {
        id = v;
        break;
      }
    }
  }
  size_t dot = id.find('.');
  if (dot != std::string::npos)
    id.erase(dot, id.find('@', dot) == std::string::npos ? std::string::npos : id.find('@', dot) - dot);
  return id.substr(0, 254);
}

} // namespace

uint32_t LocaleAnsiCodePage(const std::string &localeIdentifier) {
  std::string id = localeIdentifier.substr(0, 254);
  std::string name = LanguagePart(id, '_');
  uint32_t result = 1252;
  if (name.empty() || name[0] < 'a' || name[0] > 'z')
    return result;
  if (name[0] == 'z') {
    std::string whole = LanguagePart(id, '@');
    if (Lookup(whole, result))
      return result;
    if (whole.size() > 1 && whole[1] == 'h')
      return 936;
    return 1252;
  }
  Lookup(name, result);
  return result;
}

uint32_t GetLocaleAnsiCodePage() {
  static const uint32_t codePage = LocaleAnsiCodePage(CurrentLocaleIdentifier());
  return codePage;
}

} // namespace bigcommerce

// The library's error codes: texts by code, formatted texts, replaced texts, clones and assign errors.
#include <gtest/gtest.h>

#include "crypto/sc_errors.h"

using namespace bigcommerce;

TEST(ScErrors, CodesGiveTheirTexts) {
  // Each case pins the enum value, its number and its text. nullptr means only a non-empty text is
  // required. seLexemNotFound keeps its %s unfilled when built from the code alone.
  struct Case {
    TScErrorCode code;
    int number;
    const char *text;
  } cases[] = {
      {seSuccess, 0, ""},
      {seInternalError, 1, "Internal Error"},
      {seInvalidHashAlgorithm, 13, "Invalid hash algorithm"},
      {seSocketClosed, 93, "Socket closed. Cannot receive data"},
      {seHashVerificationNotCorrespond, 98,
       "The computed hash verification does not correspond to the recieved"},
      {seIPCorruptData, 146, "Invalid PKCS1 padding, data is corrupt"},
      {seCipherNotSupported, 165, "This cipher algorithm is not supported"},
      {seLexemNotFound, 241, "Lexem '%s' not found"},
      {sePropertyNotDefined, 301, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.number);
    EScError e(c.code);
    EXPECT_EQ(e.ErrorCode, c.code);
    if (c.text)
      EXPECT_EQ(e.Message, c.text) << c.number;
    else
      EXPECT_FALSE(e.Message.empty());
  }
  // Codes run from 0 to 301. 302 is past the table and gets a generic text that carries the
  // number.
  EXPECT_EQ(ScErrorCodeCount, 302);
  EXPECT_EQ(ScErrorMessage(static_cast<TScErrorCode>(302)), "Error code 302");
}

TEST(ScErrors, BareMessageIsAnInternalError) {
  // A text-only error gets seInternalError as its code.
  EScError e(std::string("something broke"));
  EXPECT_EQ(e.Message, "something broke");
  EXPECT_EQ(e.ErrorCode, seInternalError);
}

TEST(ScErrors, FormattedErrorsAndClones) {
  // CreateFmt puts 70000 into the code's template.
  EScError e = EScError::CreateFmt(seInvalidPacketSize, {70000});
  EXPECT_EQ(e.Message, "Packet size 70000 is invalid");
  // The clone is a separate object with the same message and code.
  std::unique_ptr<EScError> copy = e.Clone();
  EXPECT_NE(copy.get(), &e);
  EXPECT_EQ(copy->Message, e.Message);
  EXPECT_EQ(copy->ErrorCode, seInvalidPacketSize);

  try {
    // A null value puts "nil" and the given class name into the message, with seAssignError as the
    // code.
    RaiseAssignError("TScKey", nullptr);
    FAIL();
  } catch (const EScError &a) {
    EXPECT_EQ(a.Message, "Cannot assign a nil to a TScKey");
    EXPECT_EQ(a.ErrorCode, seAssignError);
  }
}

TEST(ScErrors, ReplacedTextsAreUsedUntilReset) {
  // Replaced texts hold until ScResetErrorTexts. seSuccess keeps its empty text even after a
  // replacement.
  ScSetErrorText(seKeyNotReady, "Schluessel nicht bereit");
  EXPECT_EQ(EScError(seKeyNotReady).Message, "Schluessel nicht bereit");
  ScSetErrorText(seSuccess, "never");
  EXPECT_EQ(ScErrorMessage(seSuccess), "");
  ScResetErrorTexts();
  EXPECT_EQ(EScError(seKeyNotReady).Message, "Key is not ready");
}

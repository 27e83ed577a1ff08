// The alerter's property answers and the null flag of shared values.
#include <gtest/gtest.h>

#include "dataaccess/alerter.h"

using namespace bigcommerce;

namespace {

// Keeps the text in its own field and also passes it to the base SetAsString, which the NullFlag
// test relies on to make the value stop being null.
class TextValue : public TCRSharedObject {
public:
  std::string GetAsString() const override { return Text; }
  void SetAsString(const std::string &text) override {
    Text = text;
    TCRSharedObject::SetAsString(text);
  }
  std::string Text;
};

TEST(Alerter, AcceptsOnlyAutoCommit) {
  TCRAlerter alerter;
  // Property 5 is the one SetProp accepts here; setting it returns true and leaves the alerter
  // inactive.
  EXPECT_TRUE(alerter.SetProp(5, Variant(true)));
  EXPECT_FALSE(alerter.GetActive());
  try {
    alerter.SetProp(6, Variant(true));
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Internal error in TCRAlerter.SetProp.\r\nInvalid Prop: 6");
  }
  Variant v;
  try {
    // GetProp refuses every property, even 5, which SetProp accepts.
    alerter.GetProp(5, v);
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "The TCRAlerter.GetProp function must be overriden");
  }
}

TEST(SharedValue, NullFlag) {
  TSharedRef<TextValue> a(new TextValue), b(new TextValue);
  EXPECT_TRUE(a->GetIsNull());
  a->SetAsString("");
  EXPECT_FALSE(a->GetIsNull()) << "an empty text is a value";
  // Assigning from a value that was never set makes the target null again.
  a->Assign(*b);
  EXPECT_TRUE(a->GetIsNull());
}

} // namespace

// Filter expressions over the rows of a data: the lexer of the filter language, the parsed tree
// and the condition kinds (filter, aggregate, internally calculated value, constraints) that own it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/variant.h"

namespace bigcommerce {

class TData;
class TFieldDesc;

enum TExpressionType : uint8_t {
  ntUnknown,
  ntEqual,
  ntMore,
  ntLess,
  ntMoreEqual,
  ntLessEqual,
  ntNoEqual,
  ntAnd,
  ntOr,
  ntNot,
  ntField,
  ntValue,
  ntTrue,
  ntFalse,
  ntLike,
  ntNotLike,
  ntIn,
  ntNotIn,
  ntLower,
  ntUpper,
  ntBetween,
  ntNotBetween,
  ntYear,
  ntMonth,
  ntDay,
  ntHour,
  ntMinute,
  ntSecond,
  ntDate,
  ntTime,
  ntTrim,
  ntTrimLeft,
  ntTrimRight,
  ntSubstring,
  ntPlus,
  ntMinus,
  ntMul,
  ntDiv,
  ntMatch,
  ntGlob,
  ntRegExp,
  ntIsNull,
  ntIsNotNull
};

// One node of a parsed expression. Nodes belong to their condition, never to a parent node: one
// node may be the operand of two operators (both comparisons of a BETWEEN share their left side).
class TExpressionNode {
public:
  TExpressionNode *NextNode = nullptr;
  TExpressionType NodeType = ntUnknown;
  // Operator operands; on a field or value node that is a function's first argument, LeftOperand
  // is the function node and RightOperand the next argument.
  TExpressionNode *LeftOperand = nullptr;
  TExpressionNode *RightOperand = nullptr;
  // A value node standing for a nested function call: the first argument node of that call.
  TExpressionNode *InnerExpression = nullptr;
  TFieldDesc *FieldDesc = nullptr;
  // The constant of a value node; on a field node the text kept from parsing.
  Variant Value;
  bool UsesCalcFields = false;
};

// Lexem codes of the filter language: the symbols and keywords, then the general kinds.
namespace boolcode {
constexpr int Equal = 1, More = 2, Less = 3, MoreEqual = 4, LessEqual = 5, NoEqual = 6, LeftParen = 7,
              ListParen = 8, RightParen = 9, Minus = 10, Plus = 11, Mul = 12, Div = 13, LeftSquare = 14,
              RightSquare = 15;
constexpr int And = 16, False = 17, Is = 18, Like = 19, Not = 20, Null = 21, Or = 22, True = 23, In = 24,
              Lower = 25, Upper = 26, KwBetween = 27, Year = 28, Month = 29, Day = 30, Hour = 31, Minute = 32,
              Second = 33, GetDate = 34, KwDate = 35, KwTime = 36, KwTrim = 37, KwTrimLeft = 38,
              KwTrimRight = 39, Substring = 40;
constexpr int End = 0, Symbol = -102, Ident = -103, Number = -105, String = -106, Blank = -107,
              Comment = -108;
} // namespace boolcode

// The lexer of the filter language. Quotes are ordinary characters while a bracketed field name is
// read (InBrackets); blanks are returned as lexems only while OmitBlank is off.
class TBoolParser {
public:
  explicit TBoolParser(std::string text);
  // Reads the next lexem into `lexem` and returns its code.
  int GetNext(std::string &lexem);
  bool IsStringQuote(char c) const { return !InBrackets && (c == '\'' || c == '"'); }

  bool InBrackets = false;
  bool OmitBlank = true;
  char DecSeparator;

private:
  // Moves past the closing quote; a pair of single quotes inside the literal does not close it.
  void ToRightQuote(char quote);
  std::string Text;
  size_t Pos = 0;
};

// A parsed Boolean (or value) expression over the fields of its owner.
class TCondition {
public:
  TCondition(TData *owner, std::string text);
  virtual ~TCondition();
  TCondition(const TCondition &) = delete;
  TCondition &operator=(const TCondition &) = delete;

  [[noreturn]] virtual void RaiseIllegalExpression() = 0;
  virtual TFieldDesc *FindField(const std::string &name);
  // Frees any old tree and builds Root from Text; after a failure there is no tree.
  virtual void Parse();
  virtual void FreeNodes();

  TData *Owner;
  TExpressionNode *Root = nullptr;
  TExpressionNode *FirstNode = nullptr;
  std::string Text;

private:
  TExpressionNode *NewNode(TExpressionType type);
  TExpressionNode *NewValue(const Variant &value);
  TExpressionNode *NewBinary(TExpressionType type, TExpressionNode *left, TExpressionNode *right);
  TExpressionNode *LeftChain(TExpressionNode *(TCondition::*operand)(), int code1, TExpressionType type1,
                             int code2, TExpressionType type2);
  void Next();
  [[noreturn]] void Illegal();
  void Expect(int code);
  TExpressionNode *Expression();
  TExpressionNode *Conjunction();
  TExpressionNode *Negation();
  TExpressionNode *Comparison();
  TExpressionNode *Between(TExpressionNode *left, bool negated);
  TExpressionNode *InList();
  TExpressionNode *Sum();
  TExpressionNode *Product();
  TExpressionNode *Operand();
  TExpressionNode *FieldNode(const std::string &name);
  TExpressionNode *BracketedField();
  TExpressionNode *ParseFunction(TExpressionType type, int minArgs, int maxArgs);

  // Deepens the tree being built by `levels`; past MaxDepth the expression is refused, so neither
  // the parser nor the evaluation can run out of stack.
  void Deepen(int levels);

  std::unique_ptr<TBoolParser> Parser;
  int Code = 0;
  std::string Lexem;
  int Depth = 0;

public:
  static constexpr int MaxDepth = 1000;
};

class TFilter : public TCondition {
public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegalExpression() override;
};

class TAggregateExpression : public TCondition {
public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegalExpression() override;
};

class TInternalCalcExpression : public TCondition {
public:
  using TCondition::TCondition;
  [[noreturn]] void RaiseIllegalExpression() override;
};

class TConstraint : public TCondition {
public:
  TConstraint(TData *owner, std::string text, std::string errorMessage, bool parseNow);
  [[noreturn]] void RaiseIllegalExpression() override;
  void Parse() override;
  void FreeNodes() override;
  [[noreturn]] void RaiseConstraintViolation() const;

  std::string ErrorMessage;
  std::string OwnFieldAlias;
  bool RefersToOtherFields = false;
};

// A constraint on one field; the first name that is no field of the owner stands for that field.
class TFieldConstraint : public TConstraint {
public:
  TFieldConstraint(TData *owner, std::string text, std::string errorMessage, TFieldDesc *field,
                   bool parseNow);
  TFieldDesc *FindField(const std::string &name) override;

  TFieldDesc *FieldDesc;
};

} // namespace bigcommerce

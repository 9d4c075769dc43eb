// One FROM item of a SELECT: a table, a join of two items, or a derived table (a subquery).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexExpression;
class TVexSQLUnion;

enum TVexTableReferenceKind : uint8_t { trkTable = 0, trkJoin = 1, trkDerived = 2 };
enum TVexJoinKind : uint8_t { jkCross = 0, jkInner = 1, jkLeft = 2, jkRight = 3, jkFull = 4 };

class TVexTableReference {
 public:
  TVexTableReference();
  ~TVexTableReference();
  TVexTableReference(const TVexTableReference&) = delete;
  TVexTableReference& operator=(const TVexTableReference&) = delete;

  uint8_t Kind = trkTable;
  std::string DatabaseFileName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
  bool Natural = false;
  uint8_t JoinKind = jkInner;
  std::unique_ptr<TVexTableReference> Left;
  std::unique_ptr<TVexTableReference> Right;
  std::vector<std::string> UsingColumns;
  std::unique_ptr<TVexExpression> OnCondition;
  std::unique_ptr<TVexSQLUnion> Subquery;
};

// Index bounds from conditions: the conjuncts of an expression that compare a column with a
// constant become key conditions on the indexes whose first column it is, so that a table
// search reads an index range instead of every row. The expression itself still tests each
// row; a bound only narrows the rows read, so it must never exclude a row the comparison
// accepts.
#pragma once

class TVexCursor;
class TVexExpression;
class TVexScanSearchConditionArray;
class TVexTableData;

void AddIndexConditions(TVexExpression* expression, TVexCursor& cursor, TVexTableData& table,
                        TVexScanSearchConditionArray& conditions);

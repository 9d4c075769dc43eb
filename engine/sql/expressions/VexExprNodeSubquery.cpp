// Subquery nodes: the parsed query they hold. Evaluation runs through the relational
// operators, which are not part of this build yet: it reports so clearly.
#include "engine/sql/expressions/VexExprNodeSubquery.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/commands/VexSQLUnion.h"

TVexExprNodeSubquery::TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery)
    : TVexExprNode(eoNone), Subquery(std::move(subquery)) {}

TVexExprNodeSubquery::~TVexExprNodeSubquery() = default;

TVexVariant& TVexExprNodeSubquery::GetValue() {
  throw EVexException(30036, "Not implemented yet");
}

TVexDataType TVexExprNodeSubquery::GetDataType() {
  throw EVexException(30036, "Not implemented yet");
}

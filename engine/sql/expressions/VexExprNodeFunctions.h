// The function nodes of expression trees, one header per kind: arithmetic and math functions,
// string functions, aggregates, CASE and COALESCE, date and time functions, system functions,
// CAST and MIMETOBIN.
#pragma once

#include "engine/sql/expressions/VexExprNodeAggregated.h"
#include "engine/sql/expressions/VexExprNodeArithmetic.h"
#include "engine/sql/expressions/VexExprNodeBlob.h"
#include "engine/sql/expressions/VexExprNodeCase.h"
#include "engine/sql/expressions/VexExprNodeCast.h"
#include "engine/sql/expressions/VexExprNodeDateFunction.h"
#include "engine/sql/expressions/VexExprNodeStringFunction.h"
#include "engine/sql/expressions/VexExprNodeSystem.h"

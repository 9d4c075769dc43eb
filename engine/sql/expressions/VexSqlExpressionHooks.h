// Hands the expression layer to the table layer: table filters and conditions are tested, and
// default expressions compiled and evaluated, by SQL expressions. The engine calls it once at
// start-up (the SQL processor does too); calling it again changes nothing.
#pragma once

void RegisterSqlExpressionHooks();

// Reading a dataset's current row into the cells of the output formats: texts converted from
// the engine's Windows-1252 (or UTF-16 for wide types) to UTF-8, numbers kept as numbers,
// dates and times in ISO form ("2024-02-29", "13:05:09", "2024-02-29 13:05:09.250").
#pragma once

#include <string>
#include <vector>

#include "engine/client/dataset/VexDataSet.h"
#include "tools/vexsql/OutputFormat.h"

// The column names of an open dataset, in UTF-8.
std::vector<std::string> ColumnNames(const TVexDataSet& dataSet);
// The value of one field of the current row.
TCell FieldCell(const TVexField& field);
// Whether a field holds whole numbers (the autoincrement kinds included).
bool IsIntegerField(const TVexField& field);
// The bytes of a non-NULL BYTES, VARBYTES, BLOB or GRAPHIC field: for BYTES and VARBYTES the
// whole field as stored, for the others the value.
std::string FieldBytes(const TVexField& field);
// Every field of the current row, into cells (resized to the field count).
void RowCells(const TVexDataSet& dataSet, std::vector<TCell>& cells);
// A date-time value (days since 30 December 1899, the time as the fraction) in ISO form.
std::string IsoDate(TDateTime value);
std::string IsoTime(TDateTime value);
std::string IsoDateTime(TDateTime value);

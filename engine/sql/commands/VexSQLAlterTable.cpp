// ALTER TABLE: columns added, dropped or modified by rebuilding the table with its rows,
// columns and the table renamed in place.
#include "engine/sql/commands/VexSQLAlterTable.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"

namespace {
constexpr const char* kActionExpected =
    "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";

// Compares names case-insensitively by upper-casing both sides.
bool SameName(const std::string& a, const std::string& b) {
  return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}
}  // namespace

TVexDDLAlterTable::TVexDDLAlterTable(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLTableManipulation(lexer, query) {
  // Parsing runs in the constructor, so a malformed statement raises before Execute can be called.
  Parse();
}

void TVexDDLAlterTable::Parse() {
  // The current token is TABLE; stepping onto the table name raises 30261 when nothing follows.
  GetCurrentToken();
  if (!GetNextToken()) throw EVexException(30261, "Blank SQL command");
  ParseTableName();
  // The action must be a reserved word (30252) and one of ADD, MODIFY, DROP or RENAME (30253).
  if (!AtType(tktReservedWord)) Fail(30252, kActionExpected);
  if (AtWord(rwADD) || AtWord(rwMODIFY)) {
    Action = AtWord(rwADD) ? kAdd : kModify;
    GetNextToken();
    // ADD and MODIFY take a parenthesised list in the column syntax, index clauses included.
    ParseColumnDefinitions();
  } else if (AtWord(rwDROP)) {
    Action = kDrop;
    // The token after DROP (an opening parenthesis or COLUMN) is passed over.
    GetNextToken();
    // Example: DROP (a, b) reads a, steps onto ',', reads b, stops on ')' and consumes it.
    for (;;) {
      NextTokenExpect(kNameOrKeywordTokens, 30227, kFieldNameExpected);
      DropColumns.push_back(NameText());
      if (!GetNextToken() || !AtType(tktComma)) break;
    }
    if (AtType(tktRightParenthesis)) GetNextToken();
  } else if (AtWord(rwRENAME)) {
    GetNextToken();
    // RENAME TO new renames the table. RENAME [COLUMN] old TO new renames one column, stored as a
    // single pair in the parallel name lists.
    if (AtWord(rwTO)) {
      Action = kRenameTable;
      NextTokenExpect(kNameOrKeywordTokens | TokenTypes({tktParameter}), 30230,
                      "Table name expected, but '%s' found at line %d, column %d");
      NewTableName = NameText();
    } else {
      Action = kRenameColumn;
      if (AtWord(rwCOLUMN)) GetNextToken();
      if (!(kNameOrKeywordTokens & (1u << CurrentToken.TokenType))) Fail(30227, kFieldNameExpected);
      OldColumnNames.push_back(NameText());
      GetNextToken();
      if (!AtWord(rwTO)) FailToken(30352, "TO");
      NextTokenExpect(kNameOrKeywordTokens, 30227, kFieldNameExpected);
      NewColumnNames.push_back(NameText());
    }
    GetNextToken();
  } else {
    Fail(30253, kActionExpected);
  }
}

// ADD, DROP and MODIFY edit copies of the stored definitions and rebuild the table with them; the
// rename actions call the service directly and return. Any Exception raised inside is raised again
// as 30265 with its message.
void TVexDDLAlterTable::Execute() {
  TVexDDLService& service = Service();
  const TVexDDLTarget target = Target();
  try {
    TVexFieldDefs fields;
    TVexIndexDefs indexes;
    TVexConstraintDefs constraints;
    service.ReadTableDefs(target, fields, indexes, constraints);
    switch (Action) {
      case kAdd:
        for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
          const TSQLFieldDef& def = ColumnDefs.Items(i);
          if (fields.IndexOfName(def.Name) >= 0) {
            // IF NOT EXISTS skips a column that is already there; otherwise a duplicate raises
            // 30351. New fields go at the end.
            if (def.IfNotExists) continue;
            throw EVexException(30351, "Field by name '%s' already exists", {def.Name});
          }
          TVexFieldDef& field = fields.AddFieldDef();
          ApplyFieldDef(field, def, constraints);
        }
        // Index clauses of the ADD list are appended; a name the table already has raises 20022.
        BuildIndexDefs(indexes);
        break;
      case kDrop:
        for (const std::string& name : DropColumns) {
          const int32_t position = fields.IndexOfName(name);
          if (position < 0) throw EVexException(30259, "Field '%s' not found", {name});
          fields.DeleteDef(position);
          // What belonged to the field goes with it.
          for (int32_t c = constraints.Count() - 1; c >= 0; --c) {
            const TVexConstraintDef& constraint = constraints[c];
            if ((constraint.ConstraintType() == vctNotNull ||
                 constraint.ConstraintType() == vctCheck) &&
                SameName(constraint.References[2].Name, name))
              constraints.DeleteDef(c);
          }
          // An index that uses the dropped column is removed whole, together with every constraint
          // whose third reference names that index; the backward loops keep unvisited positions
          // valid while deleting.
          for (int32_t x = indexes.Count() - 1; x >= 0; --x)
            for (const TVexIndexColumn& column : indexes[x].Columns)
              if (SameName(column.FieldName, name)) {
                const std::string indexName = indexes[x].Name;
                for (int32_t c = constraints.Count() - 1; c >= 0; --c)
                  if (SameName(constraints[c].References[2].Name, indexName))
                    constraints.DeleteDef(c);
                indexes.DeleteDef(x);
                break;
              }
        }
        // Dropping every column is refused with 10131.
        if (fields.Count() == 0)
          throw EVexException(10131, "Error creating table - no fields were specified");
        break;
      case kModify:
        for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
          const TSQLFieldDef& def = ColumnDefs.Items(i);
          const int32_t position = fields.IndexOfName(def.Name);
          if (position < 0) throw EVexException(30259, "Field '%s' not found", {def.Name});
          // Only the members the definition gives change, and the field keeps its position.
          ApplyFieldDef(fields[position], def, constraints);
        }
        BuildIndexDefs(indexes);
        break;
      case kRenameColumn:
        // Column renames go straight to the service, without a rebuild.
        for (size_t i = 0; i < OldColumnNames.size(); ++i)
          service.RenameField(target, OldColumnNames[i], NewColumnNames[i]);
        return;
      case kRenameTable:
        service.RenameTable(target, NewTableName);
        return;
    }
    // Unique and primary constraints follow the indexes again when the table is built.
    BuildKeyConstraints(indexes, constraints);
    // The rebuilt table names its field constraints and resolves every reference anew.
    for (int32_t c = 0; c < constraints.Count(); ++c) {
      if (constraints[c].ConstraintType() == vctNotNull ||
          constraints[c].ConstraintType() == vctCheck)
        constraints[c].Name.clear();
      constraints[c].References[2].ID = -1;
    }
    try {
      service.RestructureTable(target, fields, indexes, constraints);
    } catch (const Exception& e) {
      // A restructure failure is raised again as 30347 with its message.
      throw EVexException(30347, "Restructure table error: '%s'", {e.Message()});
    }
  } catch (const Exception& e) {
    throw EVexException(30265, "Error altering table: '%s'", {e.Message()});
  }
}

TVexDDLRenameTable::TVexDDLRenameTable(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLAlterTable(lexer, query, TNoParse{}) {
  Parse();
}

// Execute is inherited and, with Action set to kRenameTable, only calls RenameTable; TO after the
// name is required (30355).
void TVexDDLRenameTable::Parse() {
  if (!GetCurrentToken()) throw EVexException(30354, "Blank SQL command");
  Action = kRenameTable;
  ParseTableName();
  if (!AtWord(rwTO)) FailToken(30355, "TO");
  NextTokenExpect(kNameOrKeywordTokens | TokenTypes({tktParameter}), 30230,
                  "Table name expected, but '%s' found at line %d, column %d");
  NewTableName = NameText();
  GetNextToken();
}

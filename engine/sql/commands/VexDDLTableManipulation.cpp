// Column definitions and index clauses of table statements: parsing them, and turning them
// into field, index and constraint definitions.
#include "engine/sql/commands/VexDDLTableManipulation.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/lexer/VexLexer.h"

namespace {
constexpr const char* kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
constexpr const char* kFieldNameExpected =
    "Field name expected, but '%s' found at line %d, column %d";
constexpr const char* kIndexExpected =
    "'INDEX' keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kParenOrComma =
    "')' or ',' symbol expected, but '%s' found at line %d, column %d";
// Token types that may follow a column option; each token type is one bit, tested with 1u <<
// CurrentToken.TokenType.
constexpr TTokenTypes kOptionFollowers =
    kNameOrKeywordTokens | TokenTypes({tktRightParenthesis, tktComma});

// Types whose definition must carry a length in parentheses (ParseType), taken as the range
// vdtChar through vdtWideString plus the two byte types.
bool IsTextOrBytes(TVexDataType type) {
  return (type >= vdtChar && type <= vdtWideString) || type == vdtBytes || type == vdtVarBytes;
}

// The autoinc types as the range vdtAutoInc through vdtAutoIncCardinal; only these may take an
// option list in parentheses.
bool IsAutoInc(TVexDataType type) {
  return type >= vdtAutoInc && type <= vdtAutoIncCardinal;
}

// Matched case-insensitively: ZLIB gives 1, BZIP 2, PPM 3, and any other name gives 0 and raises
// nothing.
uint8_t CompressionCode(const std::string& name) {
  const std::string upper = VexAnsiUpperCase(name);
  if (upper == "ZLIB") return 1;
  if (upper == "BZIP") return 2;
  if (upper == "PPM") return 3;
  return 0;
}

}  // namespace

// DatabaseName stays empty, so the table is named by file and table name only; IntoMemory is
// filled by ParseTableName.
TVexDDLTarget TVexDDLTableManipulation::Target() const {
  return {DatabaseFileName, TableName, Password, IntoMemory, std::string()};
}

// Running out of tokens is accepted, so an option may end the statement; only a following token of
// another type raises 30229.
void TVexDDLTableManipulation::NextOption() {
  if (GetNextToken() && !(kOptionFollowers & (1u << CurrentToken.TokenType)))
    Fail(30229, kParenOrComma);
}

// Only an unquoted '-' or '+' counts as a sign; anything else, a quoted '-' included, is returned
// as it is without moving the cursor. With a sign the next token must be an integer and the cursor
// stays on it: '-' '7' gives "-7", '+' '7' gives "7".
std::string TVexDDLTableManipulation::SignedIntegerText() {
  if (AtType(tktQuotedString) || (CurrentToken.Text != "-" && CurrentToken.Text != "+"))
    return CurrentToken.Text;
  const std::string sign = CurrentToken.Text == "-" ? "-" : "";
  if (!GetNextToken() || !AtType(tktInt))
    Fail(30292, "Integer expected, but '%s' found at line %d, column %d");
  return sign + CurrentToken.Text;
}

int64_t TVexDDLTableManipulation::ParseInteger() {
  constexpr const char* kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
  const std::string text = SignedIntegerText();
  // Without a sign the current token itself must be an integer, so a name or a quoted string
  // raises 30292 here.
  if (!AtType(tktInt)) Fail(30292, kIntegerExpected);
  const std::optional<int64_t> value = TryStrToInt64(text);
  // Integer text that does not fit in 64 bits, such as 99999999999999999999, fails conversion and
  // raises 30291.
  if (!value) Fail(30291, kIntegerExpected);
  return *value;
}

// Each pass steps off the '(' or ',' before an item, so every item starts on the token after it.
// ParseColumn stops on ',' or ')', while index clauses stop after their own ')'. Example: (id
// INTEGER, PRIMARY KEY (id)) gives one column def and one primary index clause.
void TVexDDLTableManipulation::ParseColumnDefinitions() {
  if (!AtType(tktLeftParenthesis)) FailToken(30226, "(");
  while (GetCurrentToken() && !AtType(tktRightParenthesis)) {
    if (!GetNextToken() || !(kNameOrKeywordTokens & (1u << CurrentToken.TokenType)))
      Fail(30227, kFieldNameExpected);
    // A table-level PRIMARY [KEY] [name] (columns): any token before '(' is taken as the key's
    // name.
    if (AtWord(rwPRIMARY)) {
      TVexIndexSpec spec;
      spec.Primary = 1;
      GetNextToken();
      if (AtWord(rwKEY)) GetNextToken();
      if (GetCurrentToken() && !AtType(tktLeftParenthesis)) {
        spec.Name = NameText();
        GetNextToken();
      }
      // 30274 is the code raised when a column name is missing from the list.
      ParseIndexColumns(spec, 30274);
      IndexClauses.push_back(std::move(spec));
    } else if (AtWord(rwUNIQUE) || AtWord(rwINDEX)) {
      // UNIQUE must be followed by INDEX: 30267 when the next token is no keyword, 30268 when it
      // is another one. INDEX alone gives a non-unique index.
      TVexIndexSpec spec;
      if (AtWord(rwUNIQUE)) {
        spec.Unique = 1;
        NextTokenExpect(kKeywordTokens, 30267, kIndexExpected);
        if (!AtWord(rwINDEX)) Fail(30268, kIndexExpected);
      }
      GetNextToken();
      if (GetCurrentToken() && !AtType(tktLeftParenthesis)) {
        if (!(kNameOrKeywordTokens & (1u << CurrentToken.TokenType)))
          Fail(30269, "index name expected, but '%s' found at line %d, column %d");
        spec.Name = NameText();
        GetNextToken();
      }
      ParseIndexColumns(spec, 30274);
      IndexClauses.push_back(std::move(spec));
    } else {
      ParseColumn();
    }
  }
  // Consumes the closing parenthesis; when the input ends first, the loop stops and nothing is
  // consumed.
  if (AtType(tktRightParenthesis)) GetNextToken();
}

// Reads a name and then any ASC, DESC, NOCASE or CASE words, in any order, the last of each pair
// winning. Example: (a DESC NOCASE, b) gives a descending, case-insensitive a and b with the
// field's default flags.
void TVexDDLTableManipulation::ParseIndexColumns(TVexIndexSpec& spec, int32_t nameCode) {
  if (!AtType(tktLeftParenthesis)) FailToken(30226, "(");
  for (;;) {
    NextTokenExpect(kNameOrKeywordTokens, nameCode, kFieldNameExpected);
    TVexIndexField field;
    field.Name = NameText();
    for (;;) {
      // End of input inside the list raises 30333, so the list must be closed.
      if (!GetNextToken())
        throw EVexException(30333, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      if (AtWord(rwASC))
        field.Descending = 0;
      else if (AtWord(rwDESC))
        field.Descending = 1;
      else if (AtWord(rwNOCASE))
        field.CaseInsensitive = 1;
      else if (AtWord(rwCASE))
        field.CaseInsensitive = 0;
      else
        break;
    }
    spec.Columns.push_back(std::move(field));
    // After the modifiers the cursor is on ',' (another column follows) or ')' (done); anything
    // else raises 30229.
    if (AtType(tktRightParenthesis)) break;
    if (!AtType(tktComma)) Fail(30229, kParenOrComma);
  }
  GetNextToken();
}

// The def is appended first and filled in place; ApplyFieldDef later copies only the members whose
// Has flag this parse sets.
void TVexDDLTableManipulation::ParseColumn() {
  TSQLFieldDef& def = ColumnDefs.Add();
  // IF NOT EXISTS before the name sets IfNotExists, which ALTER TABLE ADD uses to skip a column
  // that is already there.
  if (AtWord(rwIF)) {
    GetNextToken();
    if (!AtWord(rwNOT)) FailToken(30488, "NOT");
    GetNextToken();
    if (!AtWord(rwEXISTS)) FailToken(30489, "EXISTS");
    NextTokenExpect(kNameOrKeywordTokens, 30227, kFieldNameExpected);
    def.IfNotExists = 1;
  }
  def.Name = NameText();
  // The type must be an unquoted word, a bracketed word or a reserved word.
  NextTokenExpect(TokenTypes({tktString, tktBracketedString, tktReservedWord}), 30228,
                  "Field type expected, but '%s' found at line %d, column %d");
  ParseType(def);
  // Options repeat until ',' or ')' ends the column or the input ends. Each branch moves on
  // through NextOption, except DEFAULT, which positions the cursor itself.
  while (GetCurrentToken() && !AtType(tktRightParenthesis) && !AtType(tktComma)) {
    if (AtWord(rwNOT)) {
      if (!GetNextToken())
        throw EVexException(30237, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      if (!AtWord(rwNULL))
        Fail(2011, "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d");
      // NOT NULL and NULL only record Required; ApplyFieldDef turns that into adding or removing a
      // NOT NULL constraint.
      def.Required = 1;
      def.HasRequired = true;
      NextOption();
    } else if (AtWord(rwNULL)) {
      def.Required = 0;
      def.HasRequired = true;
      NextOption();
    } else if (AtWord(rwBLOBBLOCKSIZE) || AtWord(rwBLOBCOMPRESSIONMODE)) {
      const bool blockSize = AtWord(rwBLOBBLOCKSIZE);
      GetNextToken();
      const int64_t value = ParseInteger();
      if (blockSize) {
        // The block size must lie in 1..INT32_MAX and the compression mode in 0..9; values out of
        // range raise 30291, like an integer that cannot be parsed.
        if (value <= 0 || value > INT32_MAX)
          Fail(30291, "Integer expected, but '%s' found at line %d, column %d");
        def.BlobBlockSize = int32_t(value);
        def.HasBlobBlockSize = true;
      } else {
        if (value < 0 || value > 9)
          Fail(30291, "Integer expected, but '%s' found at line %d, column %d");
        def.BlobCompressionMode = uint8_t(value);
        def.HasBlobCompressionMode = true;
      }
      NextOption();
    } else if (AtWord(rwBLOBCOMPRESSIONALGORITHM)) {
      // The algorithm is the next token, whatever its type, and its text goes through
      // CompressionCode; end of input raises 30237.
      if (!GetNextToken())
        throw EVexException(30237, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      def.BlobCompressionAlgorithm = CompressionCode(CurrentToken.Text);
      def.HasBlobCompressionAlgorithm = true;
      NextOption();
    } else if (AtWord(rwDEFAULT)) {
      ParseDefault(def);
    } else if (AtWord(rwMINVALUE) || AtWord(rwMAXVALUE)) {
      const bool minimum = AtWord(rwMINVALUE);
      if (!GetNextToken())
        throw EVexException(30300, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      // Unlike ParseInteger, the token's type is not checked, so a quoted '5' also converts; only
      // the text must be a 64-bit integer.
      const std::optional<int64_t> value = TryStrToInt64(SignedIntegerText());
      if (!value) Fail(30291, "Integer expected, but '%s' found at line %d, column %d");
      (minimum ? def.MinValue : def.MaxValue).SetAsLargeInt(*value);
      (minimum ? def.HasMinValue : def.HasMaxValue) = true;
      NextOption();
    } else if (AtWord(rwNOMINVALUE) || AtWord(rwNOMAXVALUE)) {
      // A null bound is stored with its Has flag still set, so ApplyFieldDef clears that bound of
      // the column's check constraint.
      const bool minimum = AtWord(rwNOMINVALUE);
      (minimum ? def.MinValue : def.MaxValue).SetNull();
      (minimum ? def.HasMinValue : def.HasMaxValue) = true;
      NextOption();
    } else if (AtWord(rwPRIMARY) || AtWord(rwUNIQUE)) {
      // An inline PRIMARY KEY or UNIQUE becomes an unnamed single-column index clause on this
      // column with zeroed flags; BuildIndexDefs names it later, for example C_PK$id.
      TVexIndexSpec spec;
      (AtWord(rwPRIMARY) ? spec.Primary : spec.Unique) = 1;
      if (AtWord(rwPRIMARY)) {
        TToken next;
        // KEY is consumed only when it comes next; NextOption then steps past KEY, or past PRIMARY
        // or UNIQUE.
        if (Lexer->LookAheadToken(next) && TVexLexer::IsReservedWord(next, rwKEY)) GetNextToken();
      }
      spec.Columns.push_back({def.Name, 0, 0});
      IndexClauses.push_back(std::move(spec));
      NextOption();
    } else {
      // Any other word is passed over, but the token after it must still pass NextOption.
      NextOption();
    }
  }
}

void TVexDDLTableManipulation::ParseType(TSQLFieldDef& def) {
  // The type name is matched upper-cased, and the cursor then moves past it.
  const TVexDataType type = SqlNameToDataType(VexAnsiUpperCase(CurrentToken.Text));
  if (type == vdtUnknown) Fail(30232, "Unknown field type '%s' at line %d, column %d");
  def.DataType = type;
  def.HasDataType = true;
  GetNextToken();
  // Text and byte types require (n) with 1 <= n <= 65535: VARCHAR(40) gives Size 40, while
  // VARCHAR(0) or VARCHAR(70000) raises 30235.
  if (IsTextOrBytes(type)) {
    if (!AtType(tktLeftParenthesis))
      Fail(30233, "'(' symbol expected, but '%s' found at line %d, column %d");
    GetNextToken();
    if (!AtType(tktInt))
      Fail(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    const std::optional<int64_t> size = TryStrToInt64(CurrentToken.Text);
    // A length the engine cannot hold is refused here rather than wrapped.
    if (!size || *size <= 0 || *size > 0xFFFF)
      Fail(30235, "Decimal constant expected, but '%s' found at line %d, column %d");
    def.Size = int32_t(*size);
    def.HasSize = true;
    GetNextToken();
    if (!AtType(tktRightParenthesis)) Fail(30236, kParenOrComma);
    GetNextToken();
  } else if (IsAutoInc(type) && AtType(tktLeftParenthesis)) {
    ParseAutoIncOptions(def);
  }
}

// Entered on '('. Each pass reads one token and skips commas, so options may be separated by
// commas or by spaces. An integer option leaves the cursor on its number, and the next pass steps
// off it. Example: AUTOINC(LARGEINT, INCREMENT 5) gives vdtAutoIncLargeInt with AutoIncStep 5.
void TVexDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef& def) {
  const bool plain = def.DataType == vdtAutoInc;
  for (;;) {
    if (!GetNextToken())
      throw EVexException(30290, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
    if (AtType(tktRightParenthesis)) break;
    if (AtType(tktComma)) continue;
    const std::string word = VexAnsiUpperCase(CurrentToken.Text);
    auto integer = [&]() {
      if (!GetNextToken())
        throw EVexException(30290, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
      return ParseInteger();
    };
    // A quoted string is refused even when its text is an option word.
    if (AtType(tktQuotedString)) {
      Fail(30294, "Unexpected token '%s' found at line %d, column %d");
    } else if (word == "INCREMENT") {
      def.AutoIncStep = integer();
      def.HasAutoIncStep = true;
    } else if (word == "INITIALVALUE" || word == "STARTVALUE") {
      def.AutoIncInitial = integer();
      def.HasAutoIncInitial = true;
    } else if (word == "MINVALUE") {
      def.AutoIncMin = integer();
      def.HasAutoIncMin = true;
    } else if (word == "MAXVALUE") {
      def.AutoIncMax = integer();
      def.HasAutoIncMax = true;
    } else if (word == "NOMINVALUE") {
      // NOMINVALUE and NOMAXVALUE set the bounds to 0 and INT64_MAX rather than clearing them.
      def.AutoIncMin = 0;
      def.HasAutoIncMin = true;
    } else if (word == "NOMAXVALUE") {
      def.AutoIncMax = INT64_MAX;
      def.HasAutoIncMax = true;
    } else if (word == "CYCLED" || word == "NOCYCLED") {
      def.AutoIncCycled = word == "CYCLED" ? 1 : 0;
      def.HasAutoIncCycled = true;
    } else if (plain && SqlNameToDataType(word) != vdtUnknown) {
      const TVexDataType named = SqlNameToDataType(word);
      switch (named) {
        case vdtShortInt:
          def.DataType = vdtAutoIncShortInt;
          break;
        case vdtSmallInt:
          def.DataType = vdtAutoIncSmallInt;
          break;
        case vdtInteger:
          def.DataType = vdtAutoInc;
          break;
        case vdtLargeInt:
          def.DataType = vdtAutoIncLargeInt;
          break;
        case vdtByte:
          def.DataType = vdtAutoIncByte;
          break;
        case vdtWord:
          def.DataType = vdtAutoIncWord;
          break;
        case vdtCardinal:
          def.DataType = vdtAutoIncCardinal;
          break;
        default:
          if (!IsAutoInc(named))
            Fail(30295, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
          def.DataType = named;
      }
    } else {
      Fail(30294, "Unexpected token '%s' found at line %d, column %d");
    }
  }
  GetNextToken();
}

// A default takes one of three forms. NOW (quoted, bare or a reserved word) is stored as the text
// NOW. A quoted string is stored wrapped in double quotes, so 'abc' becomes "abc". Anything else
// is parsed and evaluated as an expression.
void TVexDDLTableManipulation::ParseDefault(TSQLFieldDef& def) {
  if (!GetNextToken())
    throw EVexException(30297, kUnexpectedEnd, {CurrentToken.LineNum, CurrentToken.ColumnNum});
  if (VexAnsiUpperCase(CurrentToken.Text) == "NOW" &&
      (AtType(tktQuotedString) || AtType(tktString) || AtType(tktReservedWord))) {
    def.DefaultValue.SetAsString("NOW");
    def.HasDefaultValue = true;
    NextOption();
    return;
  }
  if (AtType(tktQuotedString)) {
    def.DefaultValue.SetAsString("\"" + CurrentToken.Text + "\"");
    def.HasDefaultValue = true;
    NextOption();
    return;
  }
  constexpr const char* kParsing = "Error parsing parameter '%s' at line %d, column %d";
  TVexExpression expression;
  // The expression parser consumes tokens from the lexer, and GetCurrentToken then syncs
  // CurrentToken with where it stopped, so no NextOption follows.
  expression.ParseValue(Query, *Lexer);
  GetCurrentToken();
  if (expression.IsEmpty()) Fail(30297, kParsing);
  // Only the expression path reaches this check: an earlier DEFAULT of any form then raises 30299,
  // while NOW or a quoted default overwrites an earlier one.
  if (def.HasDefaultValue)
    throw EVexException(30299, "default value for column '%s' declared twice", {def.Name});
  std::string text;
  try {
    // Evaluation errors become 30297; DEFAULT 2*3 is stored as its text, 6.
    const TVexVariant& value = expression.Evaluate(true);
    text = value.IsNull() ? std::string() : value.AsString();
  } catch (const EVexException&) {
    Fail(30297, kParsing);
  }
  // An empty text leaves the default NULL.
  if (text.empty())
    def.DefaultValue.SetNull();
  else
    def.DefaultValue.SetAsString(text);
  def.HasDefaultValue = true;
}

// Each member is copied only when its Has flag is set, so members the statement did not give keep
// target's values.
void TVexDDLTableManipulation::ApplyFieldDef(TVexFieldDef& target, const TSQLFieldDef& def,
                                             TVexConstraintDefs& constraints) {
  target.Name = def.Name;
  // When only one of type and size is given, the other keeps target's current value.
  if (def.HasDataType || def.HasSize)
    target.SetDataType(def.HasDataType ? def.DataType : target.DataType(),
                       def.HasSize ? def.Size : target.Length());
  // Finds the first constraint of that type whose third reference names this column, compared
  // case-insensitively; -1 when there is none.
  auto findConstraint = [&](TVexConstraintType type) -> int32_t {
    for (int32_t i = 0; i < constraints.Count(); ++i)
      if (constraints[i].ConstraintType() == type &&
          VexAnsiUpperCase(constraints[i].References[2].Name) == VexAnsiUpperCase(def.Name))
        return i;
    return -1;
  };
  // NOT NULL adds a constraint only if none exists, and NULL deletes an existing one; repeating
  // either has no further effect.
  if (def.HasRequired) {
    const int32_t existing = findConstraint(vctNotNull);
    if (def.Required && existing < 0) constraints.AddNotNull().References[2].Name = def.Name;
    if (!def.Required && existing >= 0) constraints.DeleteDef(existing);
  }
  if (def.HasAutoIncStep) target.AutoIncStep = def.AutoIncStep;
  if (def.HasAutoIncInitial) target.AutoIncInitial = def.AutoIncInitial;
  if (def.HasAutoIncMin) target.AutoIncMin = def.AutoIncMin;
  if (def.HasAutoIncMax) target.AutoIncMax = def.AutoIncMax;
  if (def.HasAutoIncCycled) target.AutoIncCycled = def.AutoIncCycled;
  if (def.HasBlobBlockSize) target.BlobBlockSize = def.BlobBlockSize;
  if (def.HasBlobCompressionAlgorithm)
    target.BlobCompressionAlgorithm = def.BlobCompressionAlgorithm;
  if (def.HasBlobCompressionMode) target.BlobCompressionMode = def.BlobCompressionMode;
  if (def.HasDefaultValue) {
    target.DefaultValue.Assign(def.DefaultValue, true);
    target.UpdateDefaultExpression();
  }
  // A column's bounds live in one check constraint, which is created if missing; only the given
  // bounds are then replaced, and the constraint is removed when both end up null. Example:
  // MINVALUE 1 creates a check with MinValue 1, and a later NOMINVALUE removes it if MaxValue is
  // null.
  if (def.HasMinValue || def.HasMaxValue) {
    int32_t existing = findConstraint(vctCheck);
    if (existing < 0) {
      constraints.AddCheck().References[2].Name = def.Name;
      // AddCheck appends, so the new check is the last entry.
      existing = constraints.Count() - 1;
    }
    auto& check = static_cast<TVexConstraintDefCheck&>(constraints[existing]);
    if (def.HasMinValue) check.MinValue.Assign(def.MinValue, true);
    if (def.HasMaxValue) check.MaxValue.Assign(def.MaxValue, true);
    if (check.MinValue.IsNull() && check.MaxValue.IsNull()) constraints.DeleteDef(existing);
  }
}

// Unnamed clauses get a name built from their kind and columns: PRIMARY KEY (a, b) gives C_PK$a$b,
// UNIQUE INDEX (x) gives C_Unique$x, INDEX (x) gives i$x. Columns are passed as parallel lists of
// names, ASC/DESC and CASE/NO_CASE.
void TVexDDLTableManipulation::BuildIndexDefs(TVexIndexDefs& indexDefs) const {
  for (const TVexIndexSpec& spec : IndexClauses) {
    std::string name = spec.Name;
    if (name.empty()) {
      name = spec.Primary ? "C_PK" : spec.Unique ? "C_Unique" : "i";
      for (const TVexIndexField& column : spec.Columns) name += "$" + column.Name;
    }
    std::vector<std::string> fields, directions, caseModes;
    for (const TVexIndexField& column : spec.Columns) {
      fields.push_back(column.Name);
      directions.push_back(column.Descending ? "DESC" : "ASC");
      caseModes.push_back(column.CaseInsensitive ? "NO_CASE" : "CASE");
    }
    // Names are checked against every index already in indexDefs, the table's own indexes under
    // ALTER included, and against clauses added earlier in this loop; a clash raises 20022 after
    // those earlier clauses were appended.
    if (indexDefs.IndexOfName(name) >= 0)
      throw EVexException(20022, "Index '%s' already exists", {name});
    TVexIndexDef& index = indexDefs.AddIndexDef();
    index.Name = name;
    index.SetColumns(fields, directions, caseModes);
    index.Unique = spec.Unique;
    index.Primary = spec.Primary;
  }
}

void TVexDDLTableManipulation::BuildKeyConstraints(const TVexIndexDefs& indexDefs,
                                                   TVexConstraintDefs& constraints) {
  // Every unique and primary key constraint is dropped, deleting backwards so that positions not
  // yet visited stay valid. One constraint is then rebuilt from each non-temporary unique index,
  // so the constraints mirror the index list.
  for (int32_t c = constraints.Count() - 1; c >= 0; --c)
    if (constraints[c].ConstraintType() == vctUnique ||
        constraints[c].ConstraintType() == vctPrimaryKey)
      constraints.DeleteDef(c);
  for (int32_t i = 0; i < indexDefs.Count(); ++i) {
    const TVexIndexDef& index = indexDefs[i];
    // Temporary and non-unique indexes get no constraint; a primary index gives a primary key
    // constraint, and any other unique index gives a unique one.
    if (index.Temporary != 0 || !index.IsUnique()) continue;
    TVexConstraintDefUnique& key =
        index.Primary ? static_cast<TVexConstraintDefUnique&>(constraints.AddPrimary())
                      : constraints.AddUnique();
    // The constraint's name and third reference are both the index name, which ALTER's DROP uses
    // to find them again; column entries carry -1 as their second member.
    key.Name = index.Name;
    key.References[2].Name = index.Name;
    for (const TVexIndexColumn& column : index.Columns)
      key.Columns.push_back({column.FieldName, -1});
  }
}

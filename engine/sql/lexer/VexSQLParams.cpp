// The parameter list of an SQL text.
#include "engine/sql/lexer/VexSQLParams.h"

#include "engine/base/values/VexStrUtils.h"
#include "platform/Exception.h"
#include "platform/Format.h"

// The method is const but returns a mutable reference, because the list holds owning pointers to
// the parameters.
TVexSQLParam& TVexSQLParams::Items(int32_t index) const {
  if (index < 0 || index >= Count())
    throw Exception(Format("List index out of bounds (%d)", {index}));
  return *Items_[size_t(index)];
}

TVexSQLParam& TVexSQLParams::AddParam() {
  Items_.push_back(std::make_unique<TVexSQLParam>());
  return *Items_.back();
}

// Each name is upper-cased on every call, and the list is searched in order, so of two parameters
// with the same name the first one wins.
TVexSQLParam* TVexSQLParams::FindParam(const std::string& name) const {
  const AnsiString wanted = VexAnsiUpperCase(name);
  for (const auto& p : Items_)
    if (VexAnsiUpperCase(p->Name) == wanted) return p.get();
  return nullptr;
}

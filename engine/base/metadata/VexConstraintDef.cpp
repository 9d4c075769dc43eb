// Constraint definitions and the constraint list, with their stored forms.
#include "engine/base/metadata/VexConstraintDef.h"

#include "engine/base/core/VexExcept.h"

namespace {
// Error codes of the members of a stored constraint (after its base part), and of its type byte.
constexpr int32_t kReadMember = 10389, kWriteMember = 10390;
constexpr int32_t kReadType = 10220, kWriteType = 10219;

// A text stored as a prefix L (1 or 4 bytes) = length + 1, then L bytes: length byte, characters.
std::string LoadPrefixedText(TVexStream& stream, bool widePrefix) {
  // The prefix L is the text length plus one. Values outside 1..256 are rejected before anything
  // else is read.
  const int32_t size =
      widePrefix ? ReadStoredInt32(stream, kReadMember) : ReadStoredByte(stream, kReadMember);
  if (size < 1 || size > 256) RaiseInvalidStoredValue("constraint text size", size);
  const uint8_t length = ReadStoredByte(stream, kReadMember);
  // The length byte may be less than L - 1. With L = 10 and a length of 3, three characters are
  // returned and the next six are read and discarded.
  if (length > size - 1) RaiseInvalidStoredValue("constraint text length", length);
  std::string text = ReadStoredChars(stream, length, kReadMember);
  // Reading the unused bytes keeps the stream positioned at the next member.
  ReadStoredChars(stream, size - 1 - length, kReadMember);
  return text;
}

void SavePrefixedText(TVexStream& stream, const std::string& text, bool widePrefix) {
  // The 1-byte prefix counts the length byte too, so it holds texts of up to 254 characters.
  CheckStoredTextLength(text, widePrefix ? 255 : 254);
  // Saving never writes unused bytes, so "abc" is stored as prefix 4, length 3, then the three
  // characters. The 255 limit for a wide prefix comes from the single length byte.
  const int32_t size = int32_t(text.size()) + 1;
  if (widePrefix)
    WriteStoredInt32(stream, size, kWriteMember);
  else
    WriteStoredByte(stream, uint8_t(size), kWriteMember);
  WriteStoredByte(stream, uint8_t(text.size()), kWriteMember);
  WriteStoredChars(stream, text, kWriteMember);
}
}  // namespace

std::unique_ptr<TVexConstraintDef> TVexConstraintDef::Create(uint8_t constraintType) {
  // Maps a stored type byte to a new, empty definition of that class. Any other value raises error
  // 30316.
  switch (constraintType) {
    case vctPrimaryKey:
      return std::make_unique<TVexConstraintDefPrimary>();
    case vctUnique:
      return std::make_unique<TVexConstraintDefUnique>();
    case vctNotNull:
      return std::make_unique<TVexConstraintDefNotNull>();
    case vctCheck:
      return std::make_unique<TVexConstraintDefCheck>();
    default:
      throw EVexException(30316, "Unknown Constraint Type: '%d'", {constraintType});
  }
}

void TVexConstraintDef::AssignDef(const TVexMetaObjectDef& source) {
  TVexMetaObjectDef::AssignDef(source);
  // The source must be a constraint definition. The cast is not checked here.
  const auto& s = static_cast<const TVexConstraintDef&>(source);
  for (int i = 0; i < 3; ++i) References[i] = s.References[i];
}

void TVexConstraintDef::LoadReferences(TVexStream& stream, bool widePrefix) {
  // All three IDs come first and then all three names. SaveReferences writes the same order, and
  // the two must stay matched.
  for (TVexConstraintReference& r : References) r.ID = ReadStoredInt32(stream, kReadMember);
  for (TVexConstraintReference& r : References) r.Name = LoadPrefixedText(stream, widePrefix);
}

void TVexConstraintDef::SaveReferences(TVexStream& stream, bool widePrefix) const {
  for (const TVexConstraintReference& r : References) WriteStoredInt32(stream, r.ID, kWriteMember);
  for (const TVexConstraintReference& r : References) SavePrefixedText(stream, r.Name, widePrefix);
}

void TVexConstraintDefNotNull::LoadFromStream(TVexStream& stream) {
  TVexMetaObjectDef::LoadFromStream(stream);
  // Not-null and check constraints use the 1-byte text prefix, while unique constraints use the
  // 4-byte one.
  LoadReferences(stream, false);
}

void TVexConstraintDefNotNull::SaveToStream(TVexStream& stream) const {
  TVexMetaObjectDef::SaveToStream(stream);
  SaveReferences(stream, false);
}

void TVexConstraintDefCheck::AssignDef(const TVexMetaObjectDef& source) {
  TVexConstraintDef::AssignDef(source);
  const auto& s = static_cast<const TVexConstraintDefCheck&>(source);
  MinValue.Assign(s.MinValue, true);
  MaxValue.Assign(s.MaxValue, true);
}

void TVexConstraintDefCheck::LoadFromStream(TVexStream& stream) {
  TVexMetaObjectDef::LoadFromStream(stream);
  LoadReferences(stream, false);
  // The minimum comes before the maximum, in the same order that SaveToStream writes them.
  MinValue.LoadFromStream(stream);
  MaxValue.LoadFromStream(stream);
}

void TVexConstraintDefCheck::SaveToStream(TVexStream& stream) const {
  TVexMetaObjectDef::SaveToStream(stream);
  SaveReferences(stream, false);
  MinValue.SaveToStream(stream);
  MaxValue.SaveToStream(stream);
}

void TVexConstraintDefUnique::AssignDef(const TVexMetaObjectDef& source) {
  TVexConstraintDef::AssignDef(source);
  Columns = static_cast<const TVexConstraintDefUnique&>(source).Columns;
}

void TVexConstraintDefUnique::LoadFromStream(TVexStream& stream) {
  TVexMetaObjectDef::LoadFromStream(stream);
  LoadReferences(stream, true);
  const int32_t count = ReadStoredInt32(stream, kReadMember);
  // A negative count is rejected. Columns is cleared only after the references and the count have
  // been read.
  if (count < 0) RaiseInvalidStoredValue("constraint column count", count);
  Columns.clear();
  for (int32_t i = 0; i < count; ++i) {
    TVexConstraintColumn& column = Columns.emplace_back();
    column.FieldID = ReadStoredInt32(stream, kReadMember);
    // Each column is stored as its field ID, then its name with a 4-byte prefix.
    column.FieldName = LoadPrefixedText(stream, true);
  }
}

void TVexConstraintDefUnique::SaveToStream(TVexStream& stream) const {
  TVexMetaObjectDef::SaveToStream(stream);
  SaveReferences(stream, true);
  // The column count comes first, then each ID and name pair, as LoadFromStream reads them.
  WriteStoredInt32(stream, int32_t(Columns.size()), kWriteMember);
  for (const TVexConstraintColumn& column : Columns) {
    WriteStoredInt32(stream, column.FieldID, kWriteMember);
    SavePrefixedText(stream, column.FieldName, true);
  }
}

void TVexConstraintDefs::LoadFromStream(TVexStream& stream) {
  // Each definition is added as soon as it is loaded. If loading raises partway, the list keeps
  // the definitions read before the failure.
  ClearDefs();
  const int32_t count = LoadCount(stream);
  for (int32_t i = 0; i < count; ++i) {
    auto def = TVexConstraintDef::Create(ReadStoredByte(stream, kReadType));
    def->LoadFromStream(stream);
    AddDef(std::move(def));
  }
}

void TVexConstraintDefs::SaveToStream(TVexStream& stream) const {
  WriteStoredInt32(stream, Count(), 10158);
  for (int32_t i = 0; i < Count(); ++i) {
    const TVexConstraintDef& def = (*this)[i];
    // Each entry is its type byte followed by its body, which lets LoadFromStream create the right
    // class before loading it.
    WriteStoredByte(stream, def.ConstraintType(), kWriteType);
    def.SaveToStream(stream);
  }
}

void TVexConstraintDefs::AssignDefs(const TVexMetaObjectDefs& source) {
  // Without this check, ClearDefs would empty the source before it is copied.
  if (&source == this) return;
  ClearDefs();
  for (int32_t i = 0; i < source.Count(); ++i) {
    // Every entry must be a constraint definition. A foreign entry raises error 30035 after the
    // earlier entries have already been added.
    const auto* from = dynamic_cast<const TVexConstraintDef*>(&source.GetDef(i));
    if (!from)
      throw EVexException(30035, "Cannot assign definition of class '%s' to class '%s'",
                          {source.GetDef(i).ClassName(), ClassName()});
    // The copy is a new object of the same constraint type, filled in by its own AssignDef.
    auto def = TVexConstraintDef::Create(from->ConstraintType());
    def->AssignDef(*from);
    AddDef(std::move(def));
  }
}

template <class D>
D& TVexConstraintDefs::Append() {
  // The returned reference points to the object after the list takes ownership. It stays valid
  // while the list holds that definition.
  auto def = std::make_unique<D>();
  D& ref = *def;
  AddDef(std::move(def));
  return ref;
}

TVexConstraintDefNotNull& TVexConstraintDefs::AddNotNull() {
  return Append<TVexConstraintDefNotNull>();
}
TVexConstraintDefCheck& TVexConstraintDefs::AddCheck() {
  return Append<TVexConstraintDefCheck>();
}
TVexConstraintDefPrimary& TVexConstraintDefs::AddPrimary() {
  return Append<TVexConstraintDefPrimary>();
}
TVexConstraintDefUnique& TVexConstraintDefs::AddUnique() {
  return Append<TVexConstraintDefUnique>();
}

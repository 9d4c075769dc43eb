// The base session's store of named objects.
#include "engine/base/table/VexBaseSession.h"

#include <algorithm>

#include "engine/base/metadata/VexMetaObjectDef.h"

// An object with an ID replaces the stored object with the same ID. An object with ID -1 replaces
// the first stored object with a matching name, whatever that object's ID. The old object is
// erased before the new one is appended, so the newest object always sits last.
void TVexBaseSession::AddNamedObject(std::unique_ptr<TVexSessionNamedObject> object) {
  if (!object) return;
  const auto same = std::find_if(NamedObjects_.begin(), NamedObjects_.end(), [&](const auto& o) {
    return object->ObjectID == -1 ? SameDefName(o->Name, object->Name)
                                  : o->ObjectID == object->ObjectID;
  });
  if (same != NamedObjects_.end()) NamedObjects_.erase(same);
  NamedObjects_.push_back(std::move(object));
}

TVexSessionNamedObject* TVexBaseSession::FindNamedObjectByName(const std::string& name) const {
  // The scan runs in insertion order, so among duplicate names the oldest object wins.
  for (const auto& o : NamedObjects_)
    if (SameDefName(o->Name, name)) return o.get();
  return nullptr;
}

TVexSessionNamedObject* TVexBaseSession::FindNamedObjectById(int32_t objectID) const {
  for (const auto& o : NamedObjects_)
    if (o->ObjectID == objectID) return o.get();
  return nullptr;
}

void TVexBaseSession::RemoveNamedObject(int32_t objectID) {
  const auto it = std::find_if(NamedObjects_.begin(), NamedObjects_.end(),
                               [&](const auto& o) { return o->ObjectID == objectID; });
  if (it != NamedObjects_.end()) NamedObjects_.erase(it);
}

// What the rest of the tree needs of the entity records.
#ifndef OSTREL2_TREE_ENTITIES_INTERNAL_H
#define OSTREL2_TREE_ENTITIES_INTERNAL_H

#include <ostrel2/entities.h>

namespace ostrel2 {

// Frees an entity record: its children when it owns them, its strings (the
// name by the dictionary rule of its document) and the record. Predefined
// records are never freed; NULL is ignored.
void destroyEntity(xmlEntityPtr ent) noexcept;

// True for one of the five shared, read-only predefined records.
bool isPredefinedEntity(const xmlEntity *ent) noexcept;

}  // namespace ostrel2

#endif  // OSTREL2_TREE_ENTITIES_INTERNAL_H

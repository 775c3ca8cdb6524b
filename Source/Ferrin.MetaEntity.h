// The attribute-mapped side of the metadata model: the start-up that
// prepares the scan of entity classes for their mapped members.
#pragma once

namespace Ferrin {

// Unit start-up: builds the type-identity table and then the nullable type
// map that the member scan reads, before any entity class is scanned. A
// second call does nothing more.
void InitMetaEntityUnit();
// Unit shut-down: frees the type-identity table.
void FinalizeMetaEntityUnit() noexcept;

}  // namespace Ferrin

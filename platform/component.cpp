/*
 * Keeps the ownership tree: construction enters a component in its owner's list, and destruction
 * deletes its children before leaving that list.
 */
#include "platform/component.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace vorn {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
  // Each child removes itself from components_ as it goes.
  while (!components_.empty()) delete components_.back();
  // This call shrinks the owner's list, which is what ends the loop in the owner's own destructor.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw EListError(index);
  return components_[static_cast<size_t>(index)];
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(components_.begin(), components_.end(), c);
  if (it != components_.end()) components_.erase(it);
}

}  // namespace vorn

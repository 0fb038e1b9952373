// TComponent: the root of everything a host places on a form. An owner destroys the components it
// owns, in reverse order of insertion, when it is destroyed itself.
#pragma once

#include <string>
#include <vector>

namespace vorn {

// Not copyable. A component with an owner must be created on the heap and is deleted by that
// owner; one without an owner belongs to whoever created it (a unique_ptr, as a rule). A component
// destroyed before its owner removes itself from the owner's list. Not thread-safe.
class TComponent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;

  std::string Name;

 private:
  void InsertComponent(TComponent* c) { components_.push_back(c); }
  void RemoveComponent(TComponent* c);

  TComponent* owner_;
  std::vector<TComponent*> components_;
};

}  // namespace vorn

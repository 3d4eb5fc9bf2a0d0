/*
 * Looks up delegate methods through a chain of superclasses, and keeps a registry of delegate
 * classes by name behind a mutex. The host makes its base class and delegate object at
 * construction. Classes made later name a superclass, whose methods answer where their own are not
 * set.
 */
#include "platform/delegate.hpp"

namespace pexora::platform {

TerminateReply DelegateClass::should_terminate() const {
  // The first class up the super_ chain that sets the method answers; when none does, termination
  // goes ahead at once.
  for (const DelegateClass* c = this; c; c = c->super_) {
    if (c->methods_.should_terminate) return c->methods_.should_terminate();
  }
  return TerminateReply::Now;
}

std::optional<DockMenu> DelegateClass::dock_menu() const {
  for (const DelegateClass* c = this; c; c = c->super_) {
    if (c->methods_.dock_menu) return c->methods_.dock_menu();
  }
  return std::nullopt;
}

DelegateHost::DelegateHost() {
  // The registry is empty here, so the name cannot clash and value() has a class. The base sets no
  // methods.
  auto base = create_class("PexoraAppDelegate", nullptr, {});
  base_ = base.value();
  delegate_ = std::make_unique<DelegateObject>(base_);
}

Result<const DelegateClass*> DelegateHost::create_class(const std::string& name, const DelegateClass* super,
                                                        DelegateMethods methods) {
  std::lock_guard lock(mu_);
  // A taken name is refused. The returned pointer stays valid as long as the host keeps the class.
  if (classes_.count(name)) return make_error("class " + name + " already exists");
  auto cls = std::make_unique<DelegateClass>(name, super, std::move(methods));
  const DelegateClass* raw = cls.get();
  classes_.emplace(name, std::move(cls));
  return raw;
}

const DelegateClass* DelegateHost::find_class(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

}  // namespace pexora::platform

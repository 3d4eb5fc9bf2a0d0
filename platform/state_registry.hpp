#pragma once
// At most one shared object per type, looked up by type from any thread. Objects are
// never replaced or removed. The shell lends the objects it owns; tests may hand over
// objects of their own.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace pexora::platform {

class StateRegistry {
 public:
  // Answers false, keeping the first object, when the type is present already.
  template <class T>
  bool add(std::shared_ptr<T> object) {
    std::lock_guard lock(mu_);
    return objects_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object))).second;
  }

  // Registers an object owned elsewhere, whose owner outlives every lookup; as add.
  template <class T>
  bool lend(T& object) {
    return add(std::shared_ptr<T>(std::shared_ptr<T>(), &object));
  }

  // For the objects the shell always lends: a missing one is a programming error that
  // ends the process, so callers carry no branch for it.
  template <class T>
  T& need() const {
    auto object = get<T>();
    if (!object) {
      std::fprintf(stderr, "pexora: no shared state of type %s\n", typeid(T).name());
      std::abort();
    }
    return *object;
  }

  // Empty when no object of the type was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mu_);
    auto it = objects_.find(std::type_index(typeid(T)));
    if (it == objects_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace pexora::platform

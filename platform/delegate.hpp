#pragma once
// The application delegate: the object the platform asks before the application
// terminates (signals, the session's end) and for the launcher's menu. Its behaviour
// comes from its class; classes are made at run time by name, inherit what they do
// not define, and the object's class can be switched, as the shell's quit delegate does.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace pexora::platform {

enum class TerminateReply : std::uint8_t { Cancel = 0, Now = 1, Later = 2 };

struct DockMenuItem;
using DockItemAction = std::function<void(const DockMenuItem& sender)>;

// One entry of the launcher menu. `selector` names the target method an item calls;
// items without one (headings, separators) do nothing when chosen.
struct DockMenuItem {
  std::string title;
  std::string selector;   // "dockNewDocument:", "dockOpenHome:", "dockOpenRecent:" or empty
  DockItemAction action;  // the target's method; empty when no target
  bool enabled = true;
  std::optional<std::int64_t> tag;
  bool separator = false;
};

struct DockMenu {
  std::vector<DockMenuItem> items;
};

struct DelegateMethods {
  // Empty members are inherited from the superclass.
  std::function<TerminateReply()> should_terminate;
  std::function<std::optional<DockMenu>()> dock_menu;
};

class DelegateClass {
 public:
  DelegateClass(std::string name, const DelegateClass* super, DelegateMethods methods)
      : name_(std::move(name)), super_(super), methods_(std::move(methods)) {}
  const std::string& name() const { return name_; }
  const DelegateClass* superclass() const { return super_; }
  // Looks the method up along the class chain.
  TerminateReply should_terminate() const;
  std::optional<DockMenu> dock_menu() const;

 private:
  std::string name_;
  const DelegateClass* super_;
  DelegateMethods methods_;
};

// The one delegate object of the application.
class DelegateObject {
 public:
  explicit DelegateObject(const DelegateClass* cls) : cls_(cls) {}
  const DelegateClass* get_class() const { return cls_.load(); }
  // Answers the class the object had just before.
  const DelegateClass* set_class(const DelegateClass* cls) { return cls_.exchange(cls); }
  TerminateReply should_terminate() const { return get_class()->should_terminate(); }
  std::optional<DockMenu> dock_menu() const { return get_class()->dock_menu(); }

 private:
  std::atomic<const DelegateClass*> cls_;
};

// The class registry and the application's delegate slot.
class DelegateHost {
 public:
  DelegateHost();
  virtual ~DelegateHost() = default;

  // The application's delegate; null when the application has none.
  virtual DelegateObject* delegate() { return delegate_.get(); }
  // The framework's own delegate class: terminate now, no launcher menu.
  const DelegateClass* base_class() const { return base_; }
  // Creates and registers a class; fails when a class of that name exists.
  virtual Result<const DelegateClass*> create_class(const std::string& name, const DelegateClass* super,
                                                    DelegateMethods methods);
  const DelegateClass* find_class(const std::string& name) const;

 protected:
  std::unique_ptr<DelegateObject> delegate_;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<DelegateClass>> classes_;
  const DelegateClass* base_ = nullptr;
};

}  // namespace pexora::platform

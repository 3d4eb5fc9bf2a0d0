// Walks over the shared menu model that hold whatever a page builds.
#include <deque>
#include <unordered_set>

#include "platform/menu.hpp"

namespace pexora::platform {

MenuItem::~MenuItem() {
  // Children held only here lose their own children first, so each one dies flat.
  std::vector<std::shared_ptr<MenuItem>> pending = std::move(children);
  while (!pending.empty()) {
    std::shared_ptr<MenuItem> item = std::move(pending.back());
    pending.pop_back();
    if (item && item.use_count() == 1) {
      for (auto& child : item->children) pending.push_back(std::move(child));
      item->children.clear();
    }
  }
}

bool menu_reaches(const MenuItem& from, const MenuItem* target) {
  std::unordered_set<const MenuItem*> seen{&from};
  std::vector<const MenuItem*> stack{&from};
  while (!stack.empty()) {
    const MenuItem* item = stack.back();
    stack.pop_back();
    if (item == target) return true;
    for (const auto& child : item->children)
      if (child && seen.insert(child.get()).second) stack.push_back(child.get());
  }
  return false;
}

std::shared_ptr<MenuItem> find_menu_item(const std::vector<std::shared_ptr<MenuItem>>& items, std::string_view id) {
  // Breadth first; a submenu held in several places is searched once.
  std::unordered_set<const MenuItem*> seen;
  std::deque<const std::vector<std::shared_ptr<MenuItem>>*> lists{&items};
  while (!lists.empty()) {
    const auto& list = *lists.front();
    lists.pop_front();
    for (const auto& item : list) {
      if (!item || !seen.insert(item.get()).second) continue;
      if (item->id == id) return item;
      if (item->kind == MenuItem::Kind::Submenu) lists.push_back(&item->children);
    }
  }
  return nullptr;
}

}  // namespace pexora::platform

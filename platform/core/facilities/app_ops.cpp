// Application information.
#include <cstdlib>

#include "platform/core/facilities/facilities.hpp"
#include "platform/framework.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

namespace {

Status names_an_event(Operation& op) {
  if (auto event = op.text("event"); !event) return error_of(event);
  return op.answer(nullptr);
}

}  // namespace

void add_app_operations(OperationTable& t) {
  t[ops::kAppVersion] = [](Operation& op) { return op.answer(op.facilities.info().version); };
  t[ops::kAppName] = [](Operation& op) {
    const auto& name = op.facilities.info().name;
    return op.answer(name.empty() ? op.app.identifier() : name);
  };
  t[ops::kAppFrameworkVersion] = [](Operation& op) { return op.answer(kFrameworkVersion); };
  t[ops::kAppIdentifier] = [](Operation& op) { return op.answer(op.app.identifier()); };
  // Only a self-contained image announces itself; a system package cannot be told apart.
  t[ops::kAppBundleType] = [](Operation& op) {
    return op.answer(std::getenv("APPIMAGE") ? Json("appimage") : Json(nullptr));
  };
  t[ops::kAppSupportsMultipleWindows] = [](Operation& op) { return op.answer(true); };
  // Application-level listeners (such as a back button) have no source on the desktop:
  // registering names the event and nothing is ever sent to it.
  t[ops::kAppRegisterListener] = names_an_event;
  t[ops::kAppRemoveListener] = names_an_event;
}

}  // namespace pexora::platform

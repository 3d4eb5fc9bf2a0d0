// Application information.
#include <cstdlib>

#include "platform/core/facilities/facilities.hpp"
#include "platform/framework.hpp"
#include "platform/operation_names.hpp"

namespace pexora::platform {

void add_app_operations(OperationTable& t) {
  t[ops::kAppVersion] = [](Operation& op) { op.call.reply.resolve(op.facilities.info().version); };
  t[ops::kAppName] = [](Operation& op) {
    const auto& name = op.facilities.info().name;
    op.call.reply.resolve(name.empty() ? op.app.identifier() : name);
  };
  t[ops::kAppFrameworkVersion] = [](Operation& op) { op.call.reply.resolve(kFrameworkVersion); };
  t[ops::kAppIdentifier] = [](Operation& op) { op.call.reply.resolve(op.app.identifier()); };
  // Only a self-contained image announces itself; a system package cannot be told apart.
  t[ops::kAppBundleType] = [](Operation& op) {
    op.call.reply.resolve(std::getenv("APPIMAGE") ? Json("appimage") : Json(nullptr));
  };
  t[ops::kAppSupportsMultipleWindows] = [](Operation& op) { op.call.reply.resolve(true); };
  // Application-level listeners (such as a back button) have no source on the desktop:
  // registering names the event and nothing is ever sent to it.
  t[ops::kAppRegisterListener] = [](Operation& op) {
    (void)op.text("event");
    op.call.reply.resolve(nullptr);
  };
  t[ops::kAppRemoveListener] = [](Operation& op) {
    (void)op.text("event");
    op.call.reply.resolve(nullptr);
  };
}

}  // namespace pexora::platform

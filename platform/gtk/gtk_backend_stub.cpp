// Placeholder until the GTK backend lands; removed by its owner.
#include "platform/gtk/gtk_backend.hpp"

namespace pexora::platform::gtk {
namespace {
class StubBackend final : public Backend {
 public:
  Result<std::unique_ptr<BuiltApp>> build(ApplicationSpec) override { return make_error("no backend"); }
};
}  // namespace
std::unique_ptr<Backend> make_backend() { return std::make_unique<StubBackend>(); }
}  // namespace pexora::platform::gtk

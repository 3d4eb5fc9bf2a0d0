// Placeholders until the configuration, embedded files and capabilities land; removed by their owner.
#include "shell/manifest/context.hpp"

namespace pexora::manifest {
namespace {
// The single context the process holds; set_app_context replaces it, destroying any previous one.
std::unique_ptr<ApplicationContext> g_context;
}
// The context keeps only the frontend's address, so the frontend passed in must outlive it;
// embedded_frontend() returns one that lives until the program ends.
std::unique_ptr<ApplicationContext> build_context(const EmbeddedFrontend& frontend) {
  auto c = std::make_unique<ApplicationContext>();
  c->frontend = &frontend;
  return c;
}
std::unique_ptr<ApplicationContext> build_context_shim(const EmbeddedFrontend& frontend) { return build_context(frontend); }
void set_app_context(std::unique_ptr<ApplicationContext> context) { g_context = std::move(context); }
// Dereferences without a check: call this only after set_app_context has stored a non-null
// context, which has_app_context reports.
const ApplicationContext& app_context() { return *g_context; }
bool has_app_context() { return g_context != nullptr; }
std::optional<std::string> lookup_embedded_file(const EmbeddedFrontend&, std::string_view) { return std::nullopt; }
Result<platform::SchemeResponse> serve_embedded_file(const ApplicationContext&, const platform::SchemeRequest&) {
  return make_error("unavailable");
}
CapabilityTable build_capability_table() { return {}; }
PermissionCatalogue build_permission_catalogue() { return {}; }
// Refuses every operation and names it in the error: an op of "read" yields "read not allowed".
Status check_capability(const CapabilityTable&, std::string_view op, std::string_view, std::string_view,
                        const platform::Origin&) {
  return make_error(std::string(op) + " not allowed");
}
const EmbeddedFrontend& embedded_frontend() {
  static const EmbeddedFrontend f{};
  return f;
}
}  // namespace pexora::manifest

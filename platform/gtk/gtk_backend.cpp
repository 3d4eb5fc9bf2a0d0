/*
 * Builds the GTK application for an ApplicationSpec. build() checks the start environment,
 * constructs and initializes a GtkApp, and wraps it in a BuiltApp whose run() passes the event
 * handler on to that app.
 */
#include "platform/gtk/gtk_backend.hpp"

#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/start_environment.hpp"

namespace pexora::platform::gtk {

namespace {

class GtkBuiltApp final : public BuiltApp {
 public:
  explicit GtkBuiltApp(std::unique_ptr<GtkApp> app) : app_(std::move(app)) {}
  App& app() override { return *app_; }
  int run(RunEventHandler on_event) override { return app_->run(std::move(on_event)); }

 private:
  std::unique_ptr<GtkApp> app_;
};

class GtkBackend final : public Backend {
 public:
  Result<std::unique_ptr<BuiltApp>> build(ApplicationSpec spec) override {
    if (!prepare_start_environment()) return make_error("the display cannot be used (see above)");
    auto app = std::make_unique<GtkApp>(std::move(spec));
    // A failed init discards the new GtkApp and returns its error.
    if (auto st = app->init(); !st) return make_error(st.error());
    return std::unique_ptr<BuiltApp>(std::make_unique<GtkBuiltApp>(std::move(app)));
  }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace pexora::platform::gtk

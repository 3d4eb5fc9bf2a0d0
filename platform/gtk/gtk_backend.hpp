#pragma once
#include <memory>

#include "platform/application_spec.hpp"

namespace pexora::platform::gtk {

// The real backend: GTK 4 windows with WebKitGTK 6.0 web views.
std::unique_ptr<Backend> make_backend();

}  // namespace pexora::platform::gtk

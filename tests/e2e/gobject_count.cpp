// Preloaded into pexora_e2e_heap by bench/window_call_memory.sh: follows every GObject
// made through g_object_new and its siblings from any library with a weak reference and
// counts the live ones by type (pexora_live_gobjects). Objects GObject makes for itself
// are not seen. Never part of the released executable.
#include <dlfcn.h>
#include <glib-object.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace {

struct LiveObjects {
  std::mutex lock;
  std::unordered_map<GType, long> by_type;
};

LiveObjects& live() {
  static auto* objects = new LiveObjects;  // lives as long as the last object
  return *objects;
}

void follow(GObject* object) {
  if (!object) return;
  static const GQuark followed = g_quark_from_static_string("pexora-bench-followed");
  if (g_object_get_qdata(object, followed)) return;
  g_object_set_qdata(object, followed, GINT_TO_POINTER(1));
  const GType type = G_OBJECT_TYPE(object);
  {
    const std::lock_guard<std::mutex> hold(live().lock);
    ++live().by_type[type];
  }
  g_object_weak_ref(
      object,
      [](gpointer type, GObject*) {
        const std::lock_guard<std::mutex> hold(live().lock);
        --live().by_type[static_cast<GType>(GPOINTER_TO_SIZE(type))];
      },
      GSIZE_TO_POINTER(type));
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using Valist = GObject* (*)(GType, const gchar*, va_list);
using WithProperties = GObject* (*)(GType, guint, const char*[], const GValue[]);

// Only this process is watched, not the web processes it starts.
__attribute__((constructor)) void leave_children_alone() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void pexora_live_gobjects(void (*each)(const char* type, long count, void* data),
                                                                 void* data) {
  const std::lock_guard<std::mutex> hold(live().lock);
  for (auto& [type, count] : live().by_type)
    if (count != 0) each(g_type_name(type), count, data);
}

__attribute__((visibility("default"))) gpointer g_object_new(GType type, const gchar* first_property, ...) {
  static const auto make = real<Valist>("g_object_new_valist");
  va_list args;
  va_start(args, first_property);
  GObject* object = make(type, first_property, args);
  va_end(args);
  follow(object);
  return object;
}

__attribute__((visibility("default"))) GObject* g_object_new_valist(GType type, const gchar* first_property,
                                                                    va_list args) {
  static const auto make = real<Valist>("g_object_new_valist");
  GObject* object = make(type, first_property, args);
  follow(object);
  return object;
}

__attribute__((visibility("default"))) GObject* g_object_new_with_properties(GType type, guint n, const char* names[],
                                                                             const GValue values[]) {
  static const auto make = real<WithProperties>("g_object_new_with_properties");
  GObject* object = make(type, n, names, values);
  follow(object);
  return object;
}

}  // extern "C"

/*
 * Opens the updater module and hands out its function table, caching only a success under one
 * mutex so concurrent callers share one load and a failure is searched again next time. The folder
 * comes from the /proc/self/exe link, and two places are tried in order.
 */
#include "shell/updater/backend_loader.hpp"

#include <dlfcn.h>

#include <mutex>

#include "shell/updater/backend.hpp"

namespace pexora::shell::updater {
namespace fs = std::filesystem;

Result<const UpdaterBackend*> load_updater_module() {
  static std::mutex mu;
  static const UpdaterBackend* loaded = nullptr;
  std::lock_guard lock(mu);
  if (loaded) return loaded;
  std::error_code ec;
  const fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec) return make_error("updater module: cannot locate the executable: " + ec.message());
  std::string failures;
  for (const fs::path& file : {folder / kBackendFile, folder / ".." / "lib" / "pexora" / kBackendFile}) {
    if (!fs::exists(file, ec)) continue;
    // Never closed: the table and its code are used for the rest of the process.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      failures += std::string("; ") + (why ? why : file.c_str());
      continue;
    }
    using Entry = const UpdaterBackend* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kBackendSymbol));
    const UpdaterBackend* table = entry ? entry() : nullptr;
    // A missing symbol, a null table or another ABI number closes the handle again, records why
    // and moves on to the next place.
    if (!table || table->abi != kBackendAbi) {
      ::dlclose(handle);
      failures += "; " + file.string() + " is not this build's updater module";
      continue;
    }
    loaded = table;
    return loaded;
  }
  return make_error(std::string("updater module ") + kBackendFile + " not found beside " + folder.string() + failures);
}

}  // namespace pexora::shell::updater

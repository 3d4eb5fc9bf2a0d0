// Placeholders until the updater lands; removed by its owner.
#include "shell/updater/updater.hpp"

namespace pexora::shell::updater {
using namespace platform;
void register_desktop_updater(App&) {}
// Both record commands answer an empty object, as the real ones do without an updater.
Json update_status(App&) { return Json::object(); }
Json updater_reset_error(App&) { return Json::object(); }
// The task commands reject their reply at once with "unavailable".
void updater_check(App&, std::optional<bool>, Reply reply) { reply.reject("unavailable"); }
void updater_download(App&, Reply reply) { reply.reject("unavailable"); }
// Answers with the code the real command gives when nothing is downloaded.
Status updater_install_and_restart(App&) { return make_error("NO_DOWNLOADED_UPDATE"); }
void install_downloaded_update(App&, std::uint64_t) {}
void cancel_install_at_prompt(App&) {}
}  // namespace pexora::shell::updater

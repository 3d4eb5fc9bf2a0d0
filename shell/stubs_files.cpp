// Placeholders until atomic save, window state and documents to open land; removed by their owner.
#include "shell/atomic_save.hpp"
#include "shell/base64.hpp"
#include "shell/open_files.hpp"
#include "shell/window_state.hpp"

namespace pexora::shell {
using namespace platform;
// Encoding gives an empty string and every decode fails (nullopt), so no base64 input is ever
// accepted.
std::string base64_encode(std::string_view) { return {}; }
std::optional<std::string> base64_decode_strict(std::string_view) { return std::nullopt; }
std::optional<std::size_t> base64_decoded_size(std::string_view) { return std::nullopt; }
// Every file name, whatever it holds, becomes "export.pexora".
std::string sanitize_file_name(std::string_view) { return "export.pexora"; }
// Both atomic write paths fail with "unavailable"; save_atomically reports it through the reply
// instead of returning it.
Result<std::string> write_atomically(const std::filesystem::path&, std::string&&) { return make_error("unavailable"); }
void save_atomically(App&, SaveRequest, Reply reply) { reply.reject("unavailable"); }
// Reading saved window state always fails and writing yields empty text; restore and save below do
// nothing, though Shell::setup and Shell::on_run_event still call them.
Result<SavedWindowState> read_saved_window_state(std::string_view) { return make_error("unavailable"); }
std::string write_saved_window_state(const SavedWindowState&) { return {}; }
void save_window_state(WindowStateTracker&) {}
void restore_window_state(App&, Window&, WindowStateTracker&) {}
void track_main_window(App&, WindowStateTracker&) {}
void on_main_window_event(App&, WindowEvent&) {}
std::optional<PendingOpenFile> read_open_file(const std::string&) { return std::nullopt; }
// Queued files are dropped: the Shell constructor and run's primary_start pass files here, but the
// pending list is left unchanged, and take_pending_open_files answers an empty JSON array.
void queue_open_file(PendingOpenFiles&, PendingOpenFile) {}
std::string serialize_pending_open_file(const PendingOpenFile&) { return "{}"; }
std::string take_pending_open_files(App&) { return "[]"; }
// The command line yields no documents, whatever args hold.
std::vector<PendingOpenFile> read_command_line_documents(const std::vector<std::string>&) { return {}; }
void handle_opened_urls(App&, const std::vector<std::string>&) {}
}  // namespace pexora::shell

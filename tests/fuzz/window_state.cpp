// The saved window geometry: a state read from any text writes out to a text that reads
// back to the same state.
#include "shell/window_state.hpp"

#include <cstdint>

#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pexora::shell;
  auto state = read_saved_window_state(pexora::fuzz::as_text(data, size));
  if (!state.ok()) return 0;
  FUZZ_CHECK(pexora::fuzz::as_text(data, size).find('\0') == std::string_view::npos);  // nothing after the value
  auto again = read_saved_window_state(write_saved_window_state(state.value()));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again.value() == state.value());
  return 0;
}

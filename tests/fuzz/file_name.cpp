// The file-name cleaner: any suggestion becomes one usable name, and cleaning it again
// changes nothing.
#include <cstdint>

#include "fuzz_check.hpp"
#include "shell/file_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pexora::shell::sanitize_file_name;
  const std::string name = sanitize_file_name(pexora::fuzz::as_text(data, size));
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name != "." && name != "..");
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 0x20 && b != 0x7f && c != '/' && c != '\\');
  }
  FUZZ_CHECK(name.front() != ' ' && name.back() != ' ' && name.back() != '.');
  FUZZ_CHECK(sanitize_file_name(name) == name);
  return 0;
}

// Reads one address per line and prints what the parser makes of it: the
// serialisation, or "FAIL". Lines are JSON strings so any code point can appear.
#include <iostream>
#include <string>

#include "platform/json.hpp"
#include "shell/url/url.hpp"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty() || line[0] != '"') continue;
    std::string input;
    try {
      input = pexora::Json::parse(line).get<std::string>();
    } catch (const std::exception&) {
      std::cout << "BAD LINE\n";
      continue;
    }
    auto url = pexora::shell::url::parse(input);
    std::cout << (url ? url->href() : std::string("FAIL")) << "\n";
  }
  return 0;
}

/*
 * Prints the message with a "pexora: " prefix to standard error and exits with status 101.
 */
#include "shell/fatal.hpp"

#include <cstdlib>
#include <iostream>

namespace pexora::shell {

void fatal(const std::string& message) {
  std::cerr << "pexora: " << message << std::endl;
  std::exit(101);
}

}  // namespace pexora::shell

#pragma once
// The process's peak resident size so far (VmHWM), in MiB; -1 where it can't be read.
#include <fstream>
#include <string>

namespace pexora::bench {

inline double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

}  // namespace pexora::bench

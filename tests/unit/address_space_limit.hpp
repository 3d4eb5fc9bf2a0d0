#pragma once
// Tests that run a child under `prlimit --as`: AddressSanitizer's shadow memory does not
// fit under such a limit, and without prlimit there is nothing to run.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define PEXORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PEXORA_UNDER_ASAN 1
#endif
#endif

#if defined(PEXORA_UNDER_ASAN)
#define PEXORA_NEED_ADDRESS_SPACE_LIMIT() \
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit"
#else
#define PEXORA_NEED_ADDRESS_SPACE_LIMIT()                                                            \
  do {                                                                                               \
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit not found"; \
  } while (0)
#endif

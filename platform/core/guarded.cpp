/*
 * Runs work so that no exception escapes. A thrown failure is written to stderr as "pexora: <what>
 * failed: <reason>" and also returned as text. run_guarded returns nullopt on success;
 * run_answering builds on it to reject a Reply with the reason prefixed by what.
 */
#include "platform/guarded.hpp"

#include <cstdio>
#include <exception>
#include <new>

namespace pexora::platform {
namespace {

// Built without allocating: the failure may be that memory ran out.
const char* reason_of(const std::exception_ptr& failure) noexcept {
  try {
    // Rethrowing the stored exception is how its type is learned. Each branch returns a pointer
    // without building a string.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

std::optional<std::string> run_guarded(std::string_view what, const std::function<void()>& work) noexcept {
  std::exception_ptr failure;
  try {
    work();
    return std::nullopt;
  } catch (...) {
    failure = std::current_exception();
  }
  const char* reason = reason_of(failure);
  // The report is written before the reason is copied, so it still appears if that copy fails.
  std::fprintf(stderr, "pexora: %.*s failed: %s\n", static_cast<int>(what.size()), what.data(), reason);
  std::fflush(stderr);
  try {
    return std::string(reason);
  } catch (...) {
    return std::string();  // small-string storage: does not allocate
  }
}

void run_answering(const Reply& reply, std::string_view what, const std::function<void()>& work) noexcept {
  auto failed = run_guarded(what, work);
  if (!failed) return;
  // If composing the message throws, a fixed reason is tried instead. That attempt is itself
  // guarded, so this function stays noexcept.
  try {
    reply.reject(std::string(what) + ": " + *failed);
  } catch (...) {
    (void)run_guarded(what, [&] { reply.reject("out of memory"); });
  }
}

}  // namespace pexora::platform

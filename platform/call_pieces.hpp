#pragma once
// A large call's body sent in pieces: WebKit hands each request or message over on the
// main thread in one go, so a body of tens of MiB comes in pieces of about a MiB that
// are kept here until the last one has come. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace pexora::platform {

// What a piece says of itself: the call it belongs to (a page's own number for it), its
// place, and how many pieces the body has.
struct CallPiece {
  std::string transfer;
  std::uint64_t index = 0;
  std::uint64_t count = 0;
};

// The largest piece kept (the bridge sends a MiB, up to three bytes of text each), the
// most pieces of one body, and the bodies of one web view in assembly at once: a page
// whose bridge sends one body at a time never has two.
inline constexpr std::size_t kMaxCallPiece = std::size_t{4} << 20;
inline constexpr std::uint64_t kMaxCallPieces = 1024;
inline constexpr std::size_t kMaxAssemblies = 2;

class CallPieces {
 public:
  // `limit`: the most one body may hold once joined.
  explicit CallPieces(std::size_t limit);

  using Part = std::variant<std::string, std::vector<std::uint8_t>>;
  // The pieces of one body, in order.
  struct Assembly {
    std::string name;
    std::vector<Part> parts;
    std::size_t size = 0;
    std::size_t limit = 0;  // the most the joined body may hold
  };

  // Keeps one piece of `name`'s body from `webview`: the whole assembly once the last
  // piece has come, nullopt while more are to come, or why the call is refused (its
  // pieces are dropped). A piece out of order, twice, of another call's name or kind, or
  // beyond the body limit refuses the call. A new body beyond kMaxAssemblies drops the
  // view's oldest unfinished one. Dropped assemblies are handed to `dropped`, for the
  // caller to free where it likes.
  Result<std::optional<Assembly>> add(std::string_view webview, std::string_view name, const CallPiece& piece,
                                      Part data, std::vector<Assembly>& dropped);
  // The same for a last piece whose data is still to be read: hands the assembly over
  // (an empty one for a body of one piece), to be finished with append() where the piece
  // is read. The order of the view's calls takes the call's place as this answers.
  Result<Assembly> take_last(std::string_view webview, std::string_view name, const CallPiece& piece,
                             std::vector<Assembly>& dropped);
  // Adds a piece's data to an assembly, or answers why the call is refused. Any thread.
  static Status append(Assembly& assembly, Part data);
  // The view's page is gone: its unfinished bodies, for the caller to free.
  std::vector<Assembly> drop(std::string_view webview);
  // Bodies in assembly, for all views (tests, limits).
  std::size_t assemblies() const;

 private:
  struct Open {
    Assembly assembly;
    std::string transfer;
    std::uint64_t next = 0;
    std::uint64_t count = 0;
  };
  // Where the piece goes (its body's assembly, made at its first piece), or why it is
  // refused; a refused body's assembly is dropped.
  Result<Assembly*> place_of(std::string_view webview, const std::string& name, const CallPiece& piece,
                             std::vector<Assembly>& dropped);
  // Takes an assembly out of the view's list, into `dropped` when given.
  void forget(std::string_view webview, const Assembly* assembly, std::vector<Assembly>* dropped);

  std::size_t limit_;
  // Per web view, oldest first.
  std::map<std::string, std::vector<Open>, std::less<>> open_;
};

// Joins an assembly into one body (any thread): JSON text or raw bytes, as its parts.
std::variant<std::string, std::vector<std::uint8_t>> join_pieces(CallPieces::Assembly assembly);

}  // namespace pexora::platform

/*
 * Keeps, for each web view, its bodies still in assembly, each tied to the page's transfer name,
 * the index due next and the piece count. place_of checks a piece against its body, or starts a
 * body at index 0. append checks the piece's size, its kind and the running total. add and
 * take_last take a finished body out of the map before returning it. Every refused or evicted
 * assembly is moved into the caller's dropped list, and join_pieces joins a finished one.
 */
#include "platform/call_pieces.hpp"

#include <algorithm>
#include <utility>

#include "platform/ipc.hpp"
#include "platform/ipc_router.hpp"

namespace pexora::platform {

namespace {

// The byte count of either alternative.
std::size_t size_of(const CallPieces::Part& part) {
  return std::visit([](const auto& p) { return p.size(); }, part);
}

// A page's number for its call: short, as the bridge's are.
constexpr std::size_t kLongestTransfer = 64;

}  // namespace

CallPieces::CallPieces(std::size_t limit) : limit_(limit) {}

Status CallPieces::append(Assembly& assembly, Part data) {
  if (size_of(data) > kMaxCallPiece)
    return make_error(assembly.name + ": a piece of the call's body is larger than " + std::to_string(kMaxCallPiece) +
                      " bytes");
  // The first part fixes the body's kind: a text body takes no bytes piece, and the reverse holds
  // too.
  if (!assembly.parts.empty() && assembly.parts.front().index() != data.index())
    return make_error(assembly.name + ": the pieces of the call's body do not agree");
  // Counted as it comes, and refused as one body of that size is.
  if (assembly.size + size_of(data) > assembly.limit) return make_error(call_too_large(assembly.name, std::nullopt));
  assembly.size += size_of(data);
  assembly.parts.push_back(std::move(data));
  return {};
}

Result<CallPieces::Assembly*> CallPieces::place_of(std::string_view webview, const std::string& name,
                                                   const CallPiece& piece, std::vector<Assembly>& dropped) {
  // A bad transfer name is refused before any lookup, so no assembly is dropped.
  if (piece.transfer.empty() || piece.transfer.size() > kLongestTransfer)
    return make_error(name + ": a piece of the call's body names no call");
  auto views = open_.find(webview);
  std::vector<Open>* list = views == open_.end() ? nullptr : &views->second;
  auto at = list ? std::find_if(list->begin(), list->end(), [&](const Open& o) { return o.transfer == piece.transfer; })
                 : std::vector<Open>::iterator();
  // `at` only means something when a list exists; `held` guards every use of it.
  const bool held = list && at != list->end();
  // Drops the body in assembly and refuses the call: its pieces are of no use any more.
  auto refuse = [&](std::string why) -> Result<Assembly*> {
    if (held) {
      dropped.push_back(std::move(at->assembly));
      list->erase(at);
      if (list->empty()) open_.erase(views);
    }
    return make_error(std::move(why));
  };
  // A bad count drops a body already held under this transfer.
  if (piece.count == 0 || piece.count > kMaxCallPieces)
    return refuse(name + ": a call's body comes in 1 to " + std::to_string(kMaxCallPieces) + " pieces");
  if (held) {
    if (piece.index != at->next)
      return refuse(name + ": piece " + std::to_string(piece.index) + " of the call's body came where piece " +
                    std::to_string(at->next) + " was due");
    if (piece.count != at->count || at->assembly.name != name)
      return refuse(name + ": the pieces of the call's body do not agree");
    ++at->next;
    return &at->assembly;
  }
  // A new transfer must start at piece 0; nothing is held, so nothing is dropped.
  if (piece.index != 0)
    return make_error(name + ": piece " + std::to_string(piece.index) +
                      " of the call's body came without the pieces before it");
  if (!list) list = &open_.try_emplace(std::string(webview)).first->second;
  // A page that starts more bodies than it finishes loses its oldest.
  while (list->size() >= kMaxAssemblies) {
    dropped.push_back(std::move(list->front().assembly));
    list->erase(list->begin());
  }
  Open open;
  open.transfer = piece.transfer;
  open.count = piece.count;
  // Piece 0 is being placed now, so piece 1 is due next.
  open.next = 1;
  open.assembly.name = name;
  open.assembly.limit = limit_;
  list->push_back(std::move(open));
  // The pointer stays valid until the view's list changes; forget finds it by address.
  return &list->back().assembly;
}

void CallPieces::forget(std::string_view webview, const Assembly* assembly, std::vector<Assembly>* dropped) {
  auto views = open_.find(webview);
  if (views == open_.end()) return;
  auto& list = views->second;
  auto at = std::find_if(list.begin(), list.end(), [&](const Open& o) { return &o.assembly == assembly; });
  if (at == list.end()) return;
  if (dropped) dropped->push_back(std::move(at->assembly));
  list.erase(at);
  if (list.empty()) open_.erase(views);
}

Result<CallPieces::Assembly> CallPieces::take_last(std::string_view webview, std::string_view name,
                                                   const CallPiece& piece, std::vector<Assembly>& dropped) {
  const std::string who(name);
  auto place = place_of(webview, who, piece, dropped);
  if (!place) return error_of(place);
  Assembly* assembly = place.value();
  // A body of one piece passes here with its assembly just made, so it comes back empty.
  if (piece.index + 1 != piece.count) {
    forget(webview, assembly, &dropped);
    return make_error(who + ": piece " + std::to_string(piece.index) + " of the call's body is not its last");
  }
  // Moved out first; forget is then given no list and discards the moved-from entry.
  Assembly whole = std::move(*assembly);
  forget(webview, assembly, nullptr);
  return whole;
}

Result<std::optional<CallPieces::Assembly>> CallPieces::add(std::string_view webview, std::string_view name,
                                                            const CallPiece& piece, Part data,
                                                            std::vector<Assembly>& dropped) {
  // A count of 0 is left to place_of, which refuses it. For example, count 3 with index 2 goes
  // this way.
  if (piece.count != 0 && piece.index + 1 == piece.count) {
    auto whole = take_last(webview, name, piece, dropped);
    if (!whole) return error_of(whole);
    if (auto st = append(whole.value(), std::move(data)); !st) {
      // The assembly is already out of open_, so it goes straight to dropped rather than through
      // forget.
      dropped.push_back(std::move(whole.value()));
      return error_of(st);
    }
    return std::optional<Assembly>(std::move(whole.value()));
  }
  auto place = place_of(webview, std::string(name), piece, dropped);
  if (!place) return error_of(place);
  if (auto st = append(*place.value(), std::move(data)); !st) {
    // A middle piece that fails append takes its whole body with it.
    forget(webview, place.value(), &dropped);
    return error_of(st);
  }
  // Nothing finished yet: more pieces are due.
  return std::optional<Assembly>();
}

std::vector<CallPieces::Assembly> CallPieces::drop(std::string_view webview) {
  std::vector<Assembly> out;
  auto it = open_.find(webview);
  if (it == open_.end()) return out;
  for (auto& open : it->second) out.push_back(std::move(open.assembly));
  open_.erase(it);
  return out;
}

std::size_t CallPieces::assemblies() const {
  std::size_t n = 0;
  for (const auto& [view, list] : open_) n += list.size();
  return n;
}

std::variant<std::string, std::vector<std::uint8_t>> join_pieces(CallPieces::Assembly assembly) {
  auto join = [&](auto whole) -> std::variant<std::string, std::vector<std::uint8_t>> {
    using Body = decltype(whole);
    whole.reserve(assembly.size);
    for (auto& part : assembly.parts) {
      // Parts all share one kind because append refuses a mismatch, so this get matches each part.
      auto& piece = std::get<Body>(part);
      whole.insert(whole.end(), piece.begin(), piece.end());
      Body().swap(piece);  // each piece freed once copied: the peak stays near one body
    }
    return whole;
  };
  // The kind comes from the first part; an assembly with no parts joins to an empty string.
  if (!assembly.parts.empty() && std::holds_alternative<std::vector<std::uint8_t>>(assembly.parts.front()))
    return join(std::vector<std::uint8_t>());
  return join(std::string());
}

}  // namespace pexora::platform

#include "platform/call_pieces.hpp"

#include <algorithm>
#include <utility>

#include "platform/ipc.hpp"
#include "platform/ipc_router.hpp"

namespace pexora::platform {

namespace {

std::size_t size_of(const CallPieces::Part& part) {
  return std::visit([](const auto& p) { return p.size(); }, part);
}

// A page's number for its call: short, as the bridge's are.
constexpr std::size_t kLongestTransfer = 64;

}  // namespace

CallPieces::CallPieces(std::size_t limit) : limit_(limit) {}

Result<std::optional<CallPieces::Assembly>> CallPieces::add(std::string_view webview, std::string_view name,
                                                            const CallPiece& piece, Part data,
                                                            std::vector<Assembly>& dropped) {
  const std::string who(name);
  if (piece.transfer.empty() || piece.transfer.size() > kLongestTransfer)
    return make_error(who + ": a piece of the call's body names no call");
  auto views = open_.find(webview);
  std::vector<Open>* list = views == open_.end() ? nullptr : &views->second;
  auto match = [&](const Open& o) { return o.transfer == piece.transfer; };
  auto at = list ? std::find_if(list->begin(), list->end(), match) : std::vector<Open>::iterator();
  bool held = list && at != list->end();
  // Drops the body in assembly and refuses the call: its pieces are of no use any more.
  auto refuse = [&](std::string why) -> Result<std::optional<Assembly>> {
    if (held) {
      dropped.push_back(std::move(at->assembly));
      list->erase(at);
      if (list->empty()) open_.erase(views);
    }
    return make_error(std::move(why));
  };
  if (piece.count == 0 || piece.count > kMaxCallPieces)
    return refuse(who + ": a call's body comes in 1 to " + std::to_string(kMaxCallPieces) + " pieces");
  if (size_of(data) > kMaxCallPiece)
    return refuse(who + ": a piece of the call's body is larger than " + std::to_string(kMaxCallPiece) + " bytes");

  if (!held) {
    if (piece.index != 0)
      return make_error(who + ": piece " + std::to_string(piece.index) +
                        " of the call's body came without the pieces before it");
    if (piece.count == 1) {
      if (size_of(data) > limit_) return make_error(call_too_large(who, std::nullopt));
      Assembly whole{who, {}, size_of(data)};
      whole.parts.push_back(std::move(data));
      return std::optional<Assembly>(std::move(whole));
    }
    if (!list) list = &open_.try_emplace(std::string(webview)).first->second;
    // A page that starts more bodies than it finishes loses its oldest.
    while (list->size() >= kMaxAssemblies) {
      dropped.push_back(std::move(list->front().assembly));
      list->erase(list->begin());
    }
    Open open;
    open.transfer = piece.transfer;
    open.count = piece.count;
    open.assembly.name = who;
    list->push_back(std::move(open));
    views = open_.find(webview);
    at = list->end() - 1;
    held = true;
  } else if (piece.index != at->next) {
    return refuse(who + ": piece " + std::to_string(piece.index) + " of the call's body came where piece " +
                  std::to_string(at->next) + " was due");
  } else if (piece.count != at->count || at->assembly.name != who ||
             at->assembly.parts.front().index() != data.index()) {
    return refuse(who + ": the pieces of the call's body do not agree");
  }

  Assembly& assembly = at->assembly;
  // Counted as it comes, and refused as one body of that size is.
  if (assembly.size + size_of(data) > limit_) return refuse(call_too_large(who, std::nullopt));
  assembly.size += size_of(data);
  assembly.parts.push_back(std::move(data));
  if (++at->next < at->count) return std::optional<Assembly>();
  Assembly whole = std::move(assembly);
  list->erase(at);
  if (list->empty()) open_.erase(views);
  return std::optional<Assembly>(std::move(whole));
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
      auto& piece = std::get<Body>(part);
      whole.insert(whole.end(), piece.begin(), piece.end());
      Body().swap(piece);  // each piece freed once copied: the peak stays near one body
    }
    return whole;
  };
  if (!assembly.parts.empty() && std::holds_alternative<std::vector<std::uint8_t>>(assembly.parts.front()))
    return join(std::vector<std::uint8_t>());
  return join(std::string());
}

}  // namespace pexora::platform

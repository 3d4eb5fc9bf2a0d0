#pragma once
// Toolkit-free helpers of the page bridge and the menus, kept apart so they can be
// tested without a display.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/call_pieces.hpp"
#include "platform/ipc.hpp"

namespace pexora::platform::gtk {

// The script injected into every page before its own: defines window.__pexoraBridge
// with this run's invoke key.
std::string bridge_script(std::string_view invoke_key);

// The script that hands one event to a page's listeners.
std::string deliver_script(std::string_view event, const Json& payload);

// WebKit takes a script in on the main thread in one go: a payload whose JSON text is
// longer than this, or an answer on the message road, goes as pieces of it, each its own
// script, which the bridge joins.
inline constexpr std::size_t kEventPiece = std::size_t{256} << 10;
// The scripts that hand one event to a page's listeners, to be run in order: one, or the
// pieces of a large payload's text and then the one that delivers it.
std::vector<std::string> deliver_scripts(std::string_view event, const Json& payload, std::size_t piece = kEventPiece);

// The message road's small call, one text: the invoke key, a line break, "j" and the
// arguments' JSON text or "b" and raw bytes in Base64, a line break, then the name, which
// comes last as it may hold anything (JSON text and Base64 hold no line break). A call
// longer than this many UTF-16 units goes as an object instead.
inline constexpr std::size_t kTextMessageUnits = std::size_t{64} << 10;

struct TextMessage {
  std::string_view key;
  std::string_view name;
  std::string_view body;  // JSON text, or Base64 when `bytes`
  bool bytes = false;
};

// nullopt when the text is not such a call.
std::optional<TextMessage> split_text_message(std::string_view text);

// A piece of a call's body says "<call> <index> <count>" (the Pexora-Piece header, or
// the message's "piece"); nullopt when it does not.
std::optional<CallPiece> parse_piece(std::string_view text);

// An answer on the message road as the bridge reads it: "r" and the JSON text of the
// value, "e" and the JSON text of the rejection, or "b" and raw bytes in Base64.
std::string message_answer(ReplyValue& value);

// The scripts that hand a message answer (message_answer's text) longer than a piece to the
// page, to be run in order: its pieces, then the one that settles the call that was
// answered "p" and `id`.
std::vector<std::string> answer_scripts(std::uint64_t id, std::string_view answer, std::size_t piece = kEventPiece);

// The body of an answer on the command scheme: the JSON text, or the raw bytes.
std::string reply_body(ReplyValue& value);

// Local when the page is served by the shell itself ("pexora://localhost" and its paths).
Origin origin_of_page(std::string_view page_uri);

// "scheme://host[:port]" of an address; empty when it has none.
std::string origin_text(std::string_view uri);

// "CmdOrCtrl+Shift+Z" -> "<Control><Shift>z"; nullopt when the key is not understood.
std::optional<std::string> accelerator_to_gtk(std::string_view accelerator);

// A menu label with GTK's mnemonic underscores escaped.
std::string escape_mnemonic(std::string_view text);
// A menu item's text as GTK's label: "&" marks the mnemonic that follows it, "&&" is an
// ampersand, and underscores show as themselves.
std::string mnemonic_label(std::string_view text);

}  // namespace pexora::platform::gtk

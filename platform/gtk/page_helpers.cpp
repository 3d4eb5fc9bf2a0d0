/*
 * Builds the text the shell swaps with its pages and the strings its menus give GTK, using GLib
 * only for Base64. The injected bridge script defines window.__pexoraBridge: calls go as POST
 * requests to the command scheme or, where that fails, as script messages, and a body longer than
 * PIECE (1 << 20 bytes or text units) goes in numbered pieces while later calls wait in order.
 * Going the other way, deliver_scripts and answer_scripts cut long text into __part scripts closed
 * by __joined or __answered, which the bridge joins again. split_text_message and parse_piece read
 * what the bridge sends, message_answer and reply_body shape the replies, and the rest maps
 * accelerators, mnemonics and origins.
 */
#include "platform/gtk/page_helpers.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/framework.hpp"

namespace pexora::platform::gtk {

namespace {

// The bridge. Calls go as POST requests to the command scheme; where such a request
// cannot be made, they go through the script message handler "pexoraIpc" instead.
constexpr const char* kBridge = R"JS((function () {
  "use strict";
  if (window.__pexoraBridge) return;
  var KEY = @KEY@;
  var BASE = "pexora-ipc://localhost/";
  var nextId = 1;
  var listeners = Object.create(null);

  function isBytes(a) { return a instanceof ArrayBuffer || ArrayBuffer.isView(a); }
  function toU8(a) { return a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength); }
  function b64encode(u8) {
    var s = "";
    for (var i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function b64decode(t) {
    var s = atob(t), u = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
    return u.buffer;
  }
  function jsonArgs(args) { return JSON.stringify(args === undefined ? {} : args); }
  var JSON_HEADERS = { "Content-Type": "application/json", "Pexora-Invoke-Key": KEY };
  var BYTES_HEADERS = { "Content-Type": "application/octet-stream", "Pexora-Invoke-Key": KEY };

  // A body longer than this goes with its length announced, so that the shell refuses
  // one too large before reading it.
  var LARGE = 65536;
  function viaFetch(name, bytes, body) {
    var headers = bytes ? BYTES_HEADERS : JSON_HEADERS;
    if (!bytes && body.length > LARGE / 3) body = new TextEncoder().encode(body);
    if (typeof body !== "string" && body.byteLength > LARGE)
      headers = Object.assign({ "Pexora-Body-Length": String(body.byteLength) }, headers);
    // No referrer: the shell knows the calling page from its view, and every header sent
    // is converted again on the shell's side.
    return fetch(BASE + encodeURIComponent(name), { method: "POST", body: body, headers: headers, referrer: "" });
  }
  // Raw bytes arrive as an ArrayBuffer; anything else is the JSON text of the answer.
  // One step after the body, so an answer costs no more promise turns than it must.
  function readResponse(r) {
    if ((r.headers.get("Content-Type") || "").indexOf("application/octet-stream") === 0) {
      return r.arrayBuffer().then(function (b) { if (r.ok) return b; throw b; });
    }
    return r.text().then(function (t) {
      var v = t.length ? JSON.parse(t) : null;
      if (r.ok) return v;
      throw v;
    });
  }
  // A small call goes as one text, which the shell reads in one step; a longer one as an
  // object, whose key the shell reads before anything else. The answer is one text: "r"
  // or "e" and the JSON text of the value or the rejection, or "b" and raw bytes in Base64.
  // A longer answer is "p" and a number, and comes after it as pieces of its text, each
  // its own script, then one that settles it (answered).
  var TEXT_MESSAGE = 65536;
  var answers = Object.create(null);
  function readMessageAnswer(text) {
    var kind = text.charAt(0), rest = text.slice(1);
    if (kind === "p") return new Promise(function (resolve) { answers[rest] = resolve; }).then(readMessageAnswer);
    if (kind === "b") return b64decode(rest);
    var v = rest.length ? JSON.parse(rest) : null;
    if (kind === "r") return v;
    throw v;
  }
  function postMessage(msg) { return window.webkit.messageHandlers.pexoraIpc.postMessage(msg); }
  function viaMessage(name, bytes, body) {
    var text = bytes ? b64encode(body) : body;
    var msg = KEY.length + text.length + name.length + 3 <= TEXT_MESSAGE
      ? KEY + (bytes ? "\nb" : "\nj") + text + "\n" + name
      : bytes ? { name: name, key: KEY, bytes: text } : { name: name, key: KEY, json: text };
    return postMessage(msg).then(readMessageAnswer);
  }
  function whole(name, bytes, body) {
    if (typeof fetch !== "function") return viaMessage(name, bytes, body);
    var sent;
    try { sent = viaFetch(name, bytes, body); } catch (e) { return viaMessage(name, bytes, body); }
    return sent.then(readResponse, function () { return viaMessage(name, bytes, body); });
  }

  // WebKit hands each request or message over on the shell's main thread in one go, so a
  // body longer than PIECE (bytes, or units of text) goes in pieces, one after the other:
  // the shell answers a piece that is not the last with 202 or "c" and keeps it until the
  // last has come. It takes the call's place in its page's order only then, so the calls
  // made meanwhile wait here, in order, until the last piece has gone.
  var PIECE = 1 << 20;
  var nextBody = 1;
  var held = null;
  function release() {
    var calls = held;
    held = null;
    for (var i = 0; i < calls.length; i++) {
      // A call run here that goes in pieces holds the rest again.
      if (held) { held = calls.slice(i); return; }
      calls[i]();
    }
  }
  function fetchPieces(name, bytes, body, sent) {
    var u8 = bytes ? body : new TextEncoder().encode(body);
    var id = String(nextBody++), count = Math.max(1, Math.ceil(u8.byteLength / PIECE));
    var headers = Object.assign({ "Pexora-Body-Length": String(u8.byteLength) }, bytes ? BYTES_HEADERS : JSON_HEADERS);
    function send(i) {
      var last = i + 1 === count;
      var answer = fetch(BASE + encodeURIComponent(name), {
        method: "POST", body: u8.subarray(i * PIECE, (i + 1) * PIECE), referrer: "",
        headers: Object.assign({ "Pexora-Piece": id + " " + i + " " + count }, headers)
      });
      if (last) sent();
      return answer.then(function (r) { return !last && r.status === 202 ? send(i + 1) : r; });
    }
    try { return send(0); } catch (e) { return Promise.reject(e); }
  }
  // Raw bytes go as Base64 of whole groups of three; a text is never cut inside a pair of
  // surrogates. `length` is the whole body's, so that the shell refuses one too large at
  // its first piece.
  function messagePieces(name, bytes, body, sent) {
    var id = String(nextBody++), step = bytes ? PIECE / 4 * 3 : PIECE;
    var size = bytes ? body.byteLength : body.length, count = Math.max(1, Math.ceil(size / step));
    var length = bytes ? Math.ceil(size / 3) * 4 : size, at = 0;
    function send(i) {
      var last = i + 1 === count, msg = { name: name, key: KEY, piece: id + " " + i + " " + count, length: length };
      if (bytes) {
        msg.bytes = b64encode(body.subarray(i * step, (i + 1) * step));
      } else {
        var end = last ? size : at + step, c = body.charCodeAt(end);
        if (c >= 0xdc00 && c <= 0xdfff) end--;
        msg.json = body.slice(at, end);
        at = end;
      }
      var answer = postMessage(msg);
      if (last) sent();
      return answer.then(function (text) { return !last && text === "c" ? send(i + 1) : readMessageAnswer(text); });
    }
    try { return send(0); } catch (e) { return Promise.reject(e); }
  }
  function inPieces(name, bytes, body) {
    held = [];
    var done = false;
    function sent() { if (!done) { done = true; release(); } }
    var answer = typeof fetch === "function"
      ? fetchPieces(name, bytes, body, sent).then(readResponse, function () {
          return messagePieces(name, bytes, body, sent);
        })
      : messagePieces(name, bytes, body, sent);
    // However it ends, the calls behind it go on.
    answer.then(sent, sent);
    return answer;
  }
  function send(name, bytes, body) {
    if (held) {
      return new Promise(function (resolve, reject) {
        held.push(function () { try { resolve(send(name, bytes, body)); } catch (e) { reject(e); } });
      });
    }
    return (bytes ? body.byteLength : body.length) > PIECE ? inPieces(name, bytes, body) : whole(name, bytes, body);
  }
  // Each call takes the command scheme; only a call whose request cannot be made (no
  // fetch, or a fetch refused before it reached the shell) goes as a script message.
  function invoke(name, args) {
    var bytes = isBytes(args);
    return send(name, bytes, bytes ? toU8(args) : jsonArgs(args));
  }
  function listen(event, handler) {
    var id = nextId++;
    var map = listeners[event] || (listeners[event] = new Map());
    map.set(id, handler);
    return invoke("event:listen", { event: event, handler: id }).then(function (eventId) {
      return function unlisten() {
        if (!map.delete(id)) return Promise.resolve();
        return invoke("event:unlisten", { event: event, eventId: eventId }).catch(function () {});
      };
    }, function (e) { map.delete(id); throw e; });
  }
  function emit(event, payload) { return invoke("event:emit", { event: event, payload: payload }); }
  function deliver(event, payload) {
    var map = listeners[event];
    if (!map) return;
    map.forEach(function (handler, id) {
      try { handler({ event: event, id: id, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  // A large payload or answer comes as pieces of its text, each its own script, then one
  // that delivers it: a page that came between them (a reload) has no start and drops the
  // rest. The pieces of one come before any of the next.
  var parts = null;
  function part(first, text) {
    if (first) parts = [];
    if (parts) parts.push(text);
  }
  function joined(event) {
    var text = parts ? parts.join("") : "";
    parts = null;
    if (!text) return;
    var payload;
    try { payload = JSON.parse(text); } catch (e) { return; }
    deliver(event, payload);
  }
  function answered(id) {
    var text = parts ? parts.join("") : "";
    parts = null;
    var resolve = answers[id];
    delete answers[id];
    if (resolve) resolve(text || 'e"the answer came incomplete"');
  }
  Object.defineProperty(window, "__pexoraBridge", {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, __deliver: deliver, __part: part, __joined: joined,
      __answered: answered }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";

// Each byte goes through unsigned char so that a byte above 127 never reaches std::tolower as a
// negative value.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::string bridge_script(std::string_view invoke_key) {
  std::string script = kBridge;
  const std::string marker = "@KEY@";
  // Only the first "@KEY@" is replaced, and the bridge holds it once ("var KEY = @KEY@;"). The key
  // goes in as a JSON string literal, so a quote or backslash in it stays inside the string.
  script.replace(script.find(marker), marker.size(), Json(std::string(invoke_key)).dump());
  return script;
}

std::string deliver_script(std::string_view event, const Json& payload) {
  // With an unlimited piece size the text is never cut, so the list holds exactly one __deliver
  // script and front() is that script.
  return deliver_scripts(event, payload, std::numeric_limits<std::size_t>::max()).front();
}

std::optional<TextMessage> split_text_message(std::string_view text) {
  const auto key_end = text.find('\n');
  // A text with no line break, or one ending right after the key's break, has no room for the kind
  // letter.
  if (key_end == std::string_view::npos || key_end + 1 == text.size()) return std::nullopt;
  const char kind = text[key_end + 1];
  if (kind != 'j' && kind != 'b') return std::nullopt;
  // The body ends at the first break after the kind letter; JSON text and Base64 hold no break, so
  // the name after it may. Example: "abc\nj{}\nping" gives key_end 3, body_end 7, key "abc", body
  // "{}", name "ping".
  const auto body_end = text.find('\n', key_end + 2);
  if (body_end == std::string_view::npos) return std::nullopt;
  // TextMessage's fields run key, name, body, so the name (after the second break) is given before
  // the body here.
  return TextMessage{text.substr(0, key_end), text.substr(body_end + 1),
                     text.substr(key_end + 2, body_end - key_end - 2), kind == 'b'};
}

namespace {

// Prefix of every script sent to a page: the && turns the call into nothing on a page where the
// bridge is not defined.
constexpr std::string_view kBridgeCall = "window.__pexoraBridge&&window.__pexoraBridge.";

// A long text as scripts that hand it to the bridge piece by piece, each cut at a
// character's first byte so that each piece is text of its own; `last` ends the list.
std::vector<std::string> piece_scripts(std::string_view text, std::size_t piece, std::string_view last) {
  // True for a UTF-8 continuation byte (10xxxxxx), where a cut would split a character; positions
  // at or past the end count as outside.
  auto inside = [&](std::size_t i) { return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while (at < text.size()) {
    // A piece size of zero is treated as one, so `at` always moves on and the loop ends.
    const std::size_t cut = std::min(text.size(), at + std::max<std::size_t>(piece, 1));
    // The cut moves back to the first byte of the character it falls in. Example: piece 4 and
    // "ab€" (the euro sign is three bytes at 2..4): cut 4 is a continuation byte, so the first
    // piece is "ab" and the second, from 2, is the whole euro sign.
    std::size_t end = cut;
    while (end > at && inside(end)) --end;
    // A piece shorter than the character: the whole character.
    if (end == at)
      for (end = cut; inside(end);) ++end;
    // The first piece passes 1 so the bridge starts a fresh list, dropping anything left of an
    // unfinished one; later pieces pass 0, and a page that never saw a first piece (a reload)
    // drops them. Each piece is whole characters, so it is valid text as a JSON string of its own.
    scripts.push_back(
        std::string(kBridgeCall) + "__part(" + (at == 0 ? "1" : "0") + "," +
        Json(std::string(text.substr(at, end - at))).dump(-1, ' ', false, Json::error_handler_t::replace) + ");");
    at = end;
  }
  // The closing script (__joined or __answered) runs after every piece and makes the bridge join
  // them. An empty text yields only this script, which for an answer makes the bridge reject the
  // call as incomplete.
  scripts.push_back(std::string(kBridgeCall).append(last));
  return scripts;
}

}  // namespace

std::vector<std::string> deliver_scripts(std::string_view event, const Json& payload, std::size_t piece) {
  // dump() with replacement keeps invalid UTF-8 from throwing.
  const std::string name = Json(std::string(event)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  // Example: with the default 256 KiB piece, a 600 KiB payload text becomes three __part scripts
  // (about 256, 256 and 88 KiB, shifted by character boundaries) and a __joined, which parses the
  // joined text and delivers it.
  if (text.size() <= piece) return {std::string(kBridgeCall) + "__deliver(" + name + "," + text + ");"};
  return piece_scripts(text, piece, "__joined(" + name + ");");
}

std::vector<std::string> answer_scripts(std::uint64_t id, std::string_view answer, std::size_t piece) {
  // An answer always goes through piece_scripts, even when short; the bridge's promise for the "p"
  // answer waits for __answered with this same id.
  return piece_scripts(answer, piece, "__answered(" + std::to_string(id) + ");");
}

// Example: "7 0 3" gives transfer "7", index 0, count 3. When there is no first space, `second` is
// npos too and the text is refused.
std::optional<CallPiece> parse_piece(std::string_view text) {
  const auto first = text.find(' ');
  const auto second = first == std::string_view::npos ? first : text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  CallPiece piece{std::string(text.substr(0, first)), 0, 0};
  auto number = [](std::string_view digits, std::uint64_t& out) {
    const auto* end = digits.data() + digits.size();
    // from_chars refuses signs, spaces and values too large for uint64_t, and the end check
    // refuses trailing text, so "7 0 3x" and "7 -1 3" give nullopt, as do an empty call or empty
    // numbers.
    const auto [ptr, ec] = std::from_chars(digits.data(), end, out);
    return !digits.empty() && ec == std::errc() && ptr == end;
  };
  if (piece.transfer.empty() || !number(text.substr(first + 1, second - first - 1), piece.index) ||
      !number(text.substr(second + 1), piece.count))
    return std::nullopt;
  return piece;
}

std::string reply_body(ReplyValue& value) {
  switch (value.kind) {
    case ReplyValue::Kind::JsonText:
    case ReplyValue::Kind::Bytes:
      return std::move(value.text);
    default:
      return value.value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

// A rejection is "e" and its JSON text, any other non-byte answer "r" and its JSON text; raw bytes
// go as "b" and Base64 because a script message carries text. Example: the bytes "abc" give
// "bYWJj".
std::string message_answer(ReplyValue& value) {
  if (value.kind != ReplyValue::Kind::Bytes)
    return (value.kind == ReplyValue::Kind::Rejection ? "e" : "r") + reply_body(value);
  // g_base64_encode returns a newly allocated string, so it is copied into `out` before g_free.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(value.text.data()), value.text.size());
  std::string out = std::string("b") + encoded;
  g_free(encoded);
  return out;
}

// Local only when the URI starts with kLocalOrigin and what follows is nothing, a path, a query or
// a fragment, so kLocalOrigin followed by "2/x" (another host) is Remote. The whole URI is kept as
// the origin's text either way.
Origin origin_of_page(std::string_view page_uri) {
  constexpr std::string_view local = kLocalOrigin;
  if (page_uri.substr(0, local.size()) == local) {
    std::string_view rest = page_uri.substr(local.size());
    if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
      return {OriginKind::Local, std::string(page_uri)};
  }
  return {OriginKind::Remote, std::string(page_uri)};
}

std::string origin_text(std::string_view uri) {
  auto scheme_end = uri.find("://");
  // An address with no "://", or with an empty scheme before it ("://h"), has no origin.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  auto host_start = scheme_end + 3;
  auto host_end = uri.find_first_of("/?#", host_start);
  if (host_end == std::string_view::npos) host_end = uri.size();
  return std::string(uri.substr(0, host_end));
}

// Splits at each "+". Example: "CmdOrCtrl+Shift+Z" gives the parts CmdOrCtrl, Shift and Z, and the
// result "<Control><Shift>z".
std::optional<std::string> accelerator_to_gtk(std::string_view accelerator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    auto plus = accelerator.find('+', start);
    // A trailing "+" names the plus key itself ("Ctrl++").
    if (plus == start && plus + 1 == accelerator.size()) {
      parts.emplace_back("+");
      break;
    }
    if (plus == std::string_view::npos) plus = accelerator.size();
    parts.emplace_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) return std::nullopt;
  std::string mods;
  // Every part but the last must be a modifier, matched case-insensitively; Cmd, Command,
  // CmdOrCtrl and CommandOrControl all become <Control>, and any other name refuses the whole
  // accelerator.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" || m == "command" || m == "ctrl" || m == "control")
      mods += "<Control>";
    else if (m == "alt" || m == "option")
      mods += "<Alt>";
    else if (m == "shift")
      mods += "<Shift>";
    else if (m == "super" || m == "meta")
      mods += "<Super>";
    else
      return std::nullopt;
  }
  const std::string key = parts.back();
  const std::string k = lower(key);
  // Punctuation and named keys map to GTK key names; matching uses the lowercased key, so "ENTER"
  // and "Enter" both give "Return".
  static const std::pair<const char*, const char*> names[] = {
      {"plus", "plus"},     {"+", "plus"},         {"-", "minus"},
      {"minus", "minus"},   {"=", "equal"},        {",", "comma"},
      {".", "period"},      {"/", "slash"},        {";", "semicolon"},
      {"'", "apostrophe"},  {"[", "bracketleft"},  {"]", "bracketright"},
      {"\\", "backslash"},  {"`", "grave"},        {"space", "space"},
      {"enter", "Return"},  {"return", "Return"},  {"tab", "Tab"},
      {"esc", "Escape"},    {"escape", "Escape"},  {"backspace", "BackSpace"},
      {"delete", "Delete"}, {"insert", "Insert"},  {"home", "Home"},
      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"up", "Up"},         {"down", "Down"},      {"left", "Left"},
      {"right", "Right"},
  };
  for (auto& [from, to] : names) {
    if (k == from) return mods + to;
  }
  // A single letter or digit is used lowercased, so "Z" gives "z".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return mods + k;
  // Function keys F1 to F24 only: "f13" and "F13" give "F13", "f01" gives "F1", while "f0", "f25"
  // and "f123" (too long) fall through. At most two digits, so std::stoi cannot overflow.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return mods + "F" + std::to_string(n);
  }
  return std::nullopt;
}

// Example: "&File && Save_As" gives "_File & Save__As"; the letter after "&" is kept by the next
// turn, and a lone "&" at the very end stays as it is.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size()) {
      // "&&" consumes both characters and yields one "&"; a single "&" becomes GTK's mnemonic
      // underscore.
      out += text[i + 1] == '&' ? "&" : "_";
      if (text[i + 1] == '&') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Every underscore is doubled, so GTK shows it instead of taking it as a mnemonic: "save_as" gives
// "save__as".
std::string escape_mnemonic(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace pexora::platform::gtk

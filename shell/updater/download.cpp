/*
 * Fetches an update archive into memory under a byte limit and checks its minisign signature.
 * download_update builds an HttpRequest from the update's settings, and http_get calls on_head
 * once for the final response and on_body for each chunk. on_head refuses an announced length over
 * the limit and reserves room for it. on_body stores each chunk either in that reserved vector or,
 * when no length was announced, in 8 MiB blocks; it also feeds a streaming hash when the signature
 * is prehashed and reports progress through a ProgressGate. After the transfer the blocks are
 * joined and the signature is verified over either the hash or the whole bytes.
 */
#include "shell/updater/download.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>

#include "shell/updater/http_client.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace {

// A body of unknown length gathers in fixed blocks and is joined once at its end, so it
// is never copied while it grows: a body stopped at the limit holds no more than that.
constexpr std::size_t kBlockBytes = std::size_t{8} << 20;

// Fills the last block up to kBlockBytes before opening a new one reserved at full size, so a 20
// MiB body ends as blocks of 8, 8 and 4 MiB.
void append_in_blocks(std::vector<std::vector<std::uint8_t>>& blocks, std::string_view chunk) {
  while (!chunk.empty()) {
    if (blocks.empty() || blocks.back().size() == kBlockBytes) blocks.emplace_back().reserve(kBlockBytes);
    auto& block = blocks.back();
    const std::size_t take = std::min(chunk.size(), kBlockBytes - block.size());
    block.insert(block.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    chunk.remove_prefix(take);
  }
}

// Moves the blocks into `out`, freeing each once copied.
void join_blocks(std::vector<std::vector<std::uint8_t>>& blocks, std::vector<std::uint8_t>& out) {
  // A body of announced length went straight into `out` and left no blocks, so `out` is left as it
  // is.
  if (blocks.empty()) return;
  std::size_t size = 0;
  for (const auto& b : blocks) size += b.size();
  out.reserve(size);
  for (auto& b : blocks) {
    out.insert(out.end(), b.begin(), b.end());
    // Swapping with an empty vector frees the block's memory at once, so peak use stays near one
    // body plus one block.
    std::vector<std::uint8_t>().swap(b);
  }
  blocks.clear();
}

}  // namespace

// The digit loop refuses signs after the first "+", spaces and anything else; a value above
// 18446744073709551615 fails in from_chars and also counts as not announced.
std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
  return n;
}

// With the last report at 0 bytes, a chunk that brings `received` to 70000 within 100 ms is due,
// because 70000 - 0 exceeds 65535. When the total is known, the chunk that reaches it is always
// due, so the final count is reported.
bool ProgressGate::due(std::uint64_t received, std::optional<std::uint64_t> total, platform::Clock::TimePoint now) {
  bool due = (total && received >= *total) || now - last_time_ >= std::chrono::milliseconds(100) ||
             received - last_count_ > 65535;
  if (due) {
    last_time_ = now;
    last_count_ = received;
  }
  return due;
}

Status verify_update_bytes(const FoundUpdate& update, const std::vector<std::uint8_t>& bytes) {
  return verify_minisign(bytes, update.request.pubkey, update.signature, update.version,
                         update.request.require_signed_version);
}

DownloadResult download_update(const FoundUpdate& update, platform::Clock& clock, const ProgressReport& report,
                               std::uint64_t limit) {
  DownloadResult result;
  HttpRequest http;
  http.url = update.url;
  bool has_accept = false;
  for (const auto& [name, value] : update.request.headers) {
    has_accept = has_accept || to_lower_ascii(name) == "accept";
    http.headers.push_back(name + ": " + value);
  }
  if (!has_accept) http.headers.push_back("Accept: application/octet-stream");
  http.timeout = update.request.timeout;
  // The time-out bounds the connection and any stall, not the whole transfer, so a large archive
  // on a slow line is not cut off.
  http.whole_exchange_timeout = false;
  http.ca_file = update.request.ca_file;
  http.stop = update.request.stop;

  // A prehashed signature lets the hash run while the bytes arrive.
  auto parsed = parse_minisign_signature(update.signature);
  // The streaming hash is used only when the signature parses, is prehashed and libsodium
  // initialises; otherwise the whole bytes are verified after the transfer.
  const bool prehashed = parsed.ok() && parsed->prehashed && sodium_init() >= 0;
  crypto_generichash_state hash_state;
  // The state produces a 64-byte digest, matching the array that receives it at the end.
  if (prehashed) crypto_generichash_init(&hash_state, nullptr, 0, crypto_generichash_BYTES_MAX);

  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  std::vector<std::vector<std::uint8_t>> blocks;  // the body of unannounced length
  ProgressGate gate(clock.now());
  auto refuse = [&](std::string why) {
    result.detail = std::move(why);
    return false;
  };
  auto on_head = [&](const HttpResponse& response) {
    if (response.content_length) total = parse_content_length(*response.content_length);
    // A refusal stores its reason in detail and returns false, which ends the exchange; the
    // failure branch below keeps this reason instead of the HTTP text.
    if (total && *total > limit) return refuse("announced length over the limit");
    // Room for the announced length up front; never more than the limit.
    try {
      if (total) result.bytes.reserve(static_cast<std::size_t>(*total));
    } catch (const std::exception&) {
      return refuse("out of memory");
    }
    return true;
  };
  auto on_body = [&](std::string_view chunk) {
    // Written as a subtraction so `received + chunk.size()` cannot overflow; `received` never
    // exceeds `limit`.
    if (chunk.size() > limit - received) return refuse("body over the limit");
    received += chunk.size();
    try {
      if (total)
        result.bytes.insert(result.bytes.end(), chunk.begin(), chunk.end());  // reserved up front
      else
        append_in_blocks(blocks, chunk);
    } catch (const std::exception&) {
      return refuse("out of memory");
    }
    if (prehashed)
      crypto_generichash_update(&hash_state, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    if (gate.due(received, total, clock.now())) report(received, total);
    return true;
  };
  // Any failure from http_get, a refusal by these handlers included, drops the partial bytes.
  if (auto failure = http_get(http, on_head, on_body)) {
    result.failure = DownloadFailure::Transfer;
    if (result.detail.empty()) result.detail = failure->text;
    result.bytes = {};
    return result;
  }
  try {
    join_blocks(blocks, result.bytes);
  } catch (const std::exception&) {
    result.failure = DownloadFailure::Transfer;
    result.detail = "out of memory";
    result.bytes = {};
    return result;
  }
  Status verified;
  if (prehashed) {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(&hash_state, hash.data(), hash.size());
    verified = verify_minisign_prehashed(hash, update.request.pubkey, update.signature, update.version,
                                         update.request.require_signed_version);
  } else {
    verified = verify_update_bytes(update, result.bytes);
  }
  // On a signature failure the bytes stay in the result; run_download uses them only when no
  // failure is set.
  if (auto& st = verified; !st) {
    result.failure = DownloadFailure::Signature;
    result.detail = st.error();
  }
  return result;
}

}  // namespace pexora::shell::updater

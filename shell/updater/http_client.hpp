#pragma once
// The updater's HTTPS client on libcurl: https only, certificate and host verified.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace pexora::shell::updater {

inline constexpr const char* kUserAgent = "pexora-updater/1.0";

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{20000};
  // True: the time-out bounds the whole exchange. False: it bounds the connection and
  // any stall of the body, so a large archive on a slow line is not cut off.
  bool whole_exchange_timeout = true;
  std::optional<std::string> ca_file;  // test builds only
  // Stopped: the exchange ends at once as a failure (the application is ending).
  std::stop_token stop;
};

struct HttpResponse {
  long status = 0;
  std::optional<std::string> content_length;  // the raw header value of the final response
};

struct HttpFailure {
  enum class Kind { Status, Transfer };
  Kind kind = Kind::Transfer;
  std::string text;
};

// Called once with the final response's status and headers before any body bytes;
// answering false ends the exchange (no body is read).
using HeadHandler = std::function<bool(const HttpResponse&)>;
// Called for every chunk of the body; answering false aborts the transfer.
using BodyHandler = std::function<bool(std::string_view)>;

// A status outside 200-299 is a failure of kind Status and no body is delivered.
std::optional<HttpFailure> http_get(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body,
                                    HttpResponse* response = nullptr);

// Parses and checks an address: nullopt for a text that is not a URL; the lower-case
// scheme otherwise.
std::optional<std::string> url_scheme(const std::string& url);

// "{{current_version}}" and the like, each in plain and percent-encoded form.
std::string fill_url_template(std::string url, const std::vector<std::pair<std::string, std::string>>& values);
std::string percent_encode(std::string_view text);

}  // namespace pexora::shell::updater

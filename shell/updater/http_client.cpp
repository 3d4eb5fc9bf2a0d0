/*
 * Performs HTTPS GET requests through libcurl for the updater and provides URL helpers. http_get
 * sets up one easy handle: https only for the request and its redirects, peer and host verified,
 * and either a whole-exchange time-out or a stall time-out. It wires on_header and on_write to an
 * Exchange that carries the caller's handlers and the final response. on_header tracks
 * Content-Length for each response and, at the end of the final head, calls deliver_head, which
 * fails a status outside 2xx and lets the head handler refuse. on_write calls deliver_head before
 * passing each body chunk on. perform runs the transfer directly, or on a multi handle that the
 * stop token can wake, and the flags the callbacks set decide which failure http_get returns.
 */
#include "shell/updater/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "shell/updater/text_util.hpp"

namespace pexora::shell::updater {
namespace {

// curl_global_init runs once per process, from whichever of http_get and url_scheme is called
// first.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by both callbacks through the user pointer; it lives on http_get's stack for the whole
// transfer.
struct Exchange {
  const HeadHandler* on_head;
  const BodyHandler* on_body;
  HttpResponse response;
  bool head_delivered = false;
  bool stopped_by_status = false;
  bool stopped_by_handler = false;
  CURL* curl = nullptr;
  bool location_seen = false;

  // Only the first call judges the response; later calls answer true without looking again, so
  // on_write costs one test per chunk.
  bool deliver_head() {
    if (head_delivered) return true;
    head_delivered = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // For a status outside 200-299 the head handler is never called.
    if (response.status < 200 || response.status > 299) {
      stopped_by_status = true;
      return false;
    }
    // An empty head handler is skipped.
    if (*on_head && !(*on_head)(response)) {
      stopped_by_handler = true;
      return false;
    }
    return true;
  }
};

// No exception may cross libcurl's C frames: a throwing handler ends the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept try {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // An empty line ends one response's head.
  if (line == "\r\n" || line == "\n") {
    // The end of one response's head: a redirect or an interim reply is followed by
    // another, the final one is judged here, before any of its body is read.
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    // A 3xx with a Location header is followed by curl and is not final. A 3xx without one is
    // final and fails as a status outside 2xx.
    const bool followed = status >= 300 && status < 400 && ex->location_seen;
    ex->location_seen = false;
    // Interim 1xx heads are skipped. Returning 0 makes curl abort the transfer with a write error.
    if (status >= 200 && !followed && !ex->deliver_head()) return 0;
  } else if (line.starts_with("HTTP/")) {
    // A status line starts a new response, so the previous response's length is forgotten.
    ex->response.content_length.reset();  // a new response (redirect, 100 Continue)
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Header names are compared in lower case because HTTP names ignore case; the value is
    // trimmed.
    const std::string name = to_lower_ascii(std::string(line.substr(0, colon)));
    if (name == "content-length") ex->response.content_length = std::string(trim(line.substr(colon + 1)));
    if (name == "location") ex->location_seen = true;
  }
  return size * count;
} catch (...) {
  // An exception from a handler is recorded as a handler stop, and returning 0 ends the transfer.
  static_cast<Exchange*>(user)->stopped_by_handler = true;
  return 0;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) noexcept try {
  auto* ex = static_cast<Exchange*>(user);
  // Usually the head was already judged at its empty line; this repeats the call in case it was
  // not.
  if (!ex->deliver_head()) return 0;
  if (!(*ex->on_body)(std::string_view(data, size * count))) {
    ex->stopped_by_handler = true;
    return 0;
  }
  return size * count;
} catch (...) {
  static_cast<Exchange*>(user)->stopped_by_handler = true;
  return 0;
}

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// Runs one transfer and answers its result. A stop request wakes the wait at once and
// ends the transfer, whatever the network is doing.
CURLcode perform(CURL* c, const std::stop_token& stop, bool& stopped) {
  // Without a stoppable token, the transfer is one blocking perform.
  if (!stop.stop_possible()) return curl_easy_perform(c);
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), c) != CURLM_OK) return CURLE_FAILED_INIT;
  // The callback wakes curl_multi_poll from the thread that requests the stop. If the stop was
  // already requested it runs at once, and the check at the top of the loop then ends the
  // transfer.
  std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
  CURLcode rc = CURLE_OK;
  for (;;) {
    if (stop.stop_requested()) {
      stopped = true;
      // The flag makes http_get report the stop in place of any curl result.
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    // With nothing running, the DONE message holds the transfer's result code.
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      break;
    }
    // curl's own time-outs bound this wait; nothing here polls.
    if (curl_multi_poll(multi.get(), nullptr, 0, 60000, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
  }
  // The easy handle is detached before the multi handle is freed on return; the caller still owns
  // and frees the easy handle.
  curl_multi_remove_handle(multi.get(), c);
  return rc;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Configures the handle, runs it through perform, and maps the outcome to a failure in a fixed
// order: stop, then status, then curl error, then handler refusal.
std::optional<HttpFailure> http_get(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body,
                                    HttpResponse* response) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return HttpFailure{HttpFailure::Kind::Transfer, "curl: cannot create a handle"};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& h : request.headers) {
    // curl_slist_append answers the list's head. Releasing and then resetting hands that head to
    // the unique_ptr without freeing the list it already holds, and on failure the existing list
    // stays owned and is freed.
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return HttpFailure{HttpFailure::Kind::Transfer, "curl: out of memory"};
    (void)headers.release();
    headers.reset(next);
  }
  // The initialisers follow Exchange's field order.
  Exchange ex{&on_head, &on_body, {}, false, false, false, curl.get(), false};
  // curl writes its error text here; starting empty lets curl_easy_strerror stand in when curl
  // writes nothing.
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // The original request and every redirect are limited to https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the host name to match the certificate.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  // No signals are used for time-outs, which matters when several threads use curl.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const long ms = static_cast<long>(request.timeout.count());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, ms);
  if (request.whole_exchange_timeout) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  } else {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Aborts when the speed stays under 1 byte per second for the time-out in whole seconds, at
    // least 1; a 20000 ms time-out gives 20 seconds.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
  }
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024);  // fewer, larger chunks for archives
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);

  // A resolve still running when the exchange is given up is left behind, not waited for.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);

  bool stopped = false;
  CURLcode rc = perform(c, request.stop, stopped);
  // A stop takes precedence over every other outcome.
  if (stopped) return HttpFailure{HttpFailure::Kind::Transfer, "transfer stopped: the application is ending"};
  // An empty body never reaches on_write, so the head is judged here; an error status is caught
  // just below.
  if (rc == CURLE_OK) ex.deliver_head();  // an empty body never reached on_write
  // The response is copied out even when a failure follows.
  if (response) *response = ex.response;
  // Status is tested before the curl code because refusing a status also aborts curl with a write
  // error.
  if (ex.stopped_by_status)
    return HttpFailure{HttpFailure::Kind::Status, "request failed with status: " + std::to_string(ex.response.status)};
  if (rc != CURLE_OK) {
    if (ex.stopped_by_handler) return HttpFailure{HttpFailure::Kind::Transfer, "transfer stopped"};
    std::string text = error[0] ? error : curl_easy_strerror(rc);
    return HttpFailure{HttpFailure::Kind::Transfer, text};
  }
  if (ex.stopped_by_handler) return HttpFailure{HttpFailure::Kind::Transfer, "transfer stopped"};
  return std::nullopt;
}

// Any scheme may parse. The lower-case scheme is answered only when a non-empty host is present,
// so a text without a host gives nullopt.
std::optional<std::string> url_scheme(const std::string& url) {
  global_init();
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
      out = to_lower_ascii(scheme);
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return out;
}

// Keeps the unreserved characters of RFC 3986 and turns every other byte, including each byte of a
// multi-byte UTF-8 character, into upper-case %XX; a space becomes "%20".
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Each placeholder is replaced in three forms: with literal braces, and with braces
// percent-encoded in upper or lower case. The value is encoded first, so "1.2.0 beta" goes in as
// "1.2.0%20beta".
std::string fill_url_template(std::string url, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string encoded = percent_encode(value);
    url = replace_all(std::move(url), "{{" + name + "}}", encoded);
    url = replace_all(std::move(url), "%7B%7B" + name + "%7D%7D", encoded);
    url = replace_all(std::move(url), "%7b%7b" + name + "%7d%7d", encoded);
  }
  return url;
}

}  // namespace pexora::shell::updater

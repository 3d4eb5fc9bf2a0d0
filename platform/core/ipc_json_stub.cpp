// Placeholder until the argument reader lands; removed by its owner.
#include "platform/ipc_json.hpp"

namespace pexora::platform {
Result<Json> parse_call_arguments(std::string_view body) {
  auto j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return make_error("invalid JSON arguments");
  return j;
}
}  // namespace pexora::platform

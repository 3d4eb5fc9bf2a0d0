#pragma once
// One JSON type everywhere: objects keep the order in which members were inserted,
// which is the order the page sees.
#include <nlohmann/json.hpp>

namespace pexora {
using Json = nlohmann::ordered_json;
}

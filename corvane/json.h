// The page bridge's JSON value: objects keep their keys sorted (std::map),
// so every message to the page serialises with keys in ascending byte order.
#ifndef CORVANE_JSON_H_
#define CORVANE_JSON_H_

#include <nlohmann/json.hpp>

using json = nlohmann::json;

#endif

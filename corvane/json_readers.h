// Forgiving readers of page command arguments: none of them fails, a missing
// or mistyped value gives the documented default.
#ifndef CORVANE_JSON_READERS_H_
#define CORVANE_JSON_READERS_H_

#include <cstdint>
#include <string>

#include "corvane/json.h"

bool jsonExists(const json& object, const std::string& key);
// Strings unchanged; integral numbers as plain integers, others with six
// decimals; booleans as "true"/"false"; anything else the empty text.
std::string jsonGetString(const json& object, const std::string& key);
// Numbers with the fraction cut off (saturating at the 64-bit range); 0 otherwise.
int64_t jsonGetLong(const json& object, const std::string& key);
double jsonGetDouble(const json& object, const std::string& key);
// Only JSON booleans count; numbers and texts give false.
bool jsonGetBool(const json& object, const std::string& key);

#endif

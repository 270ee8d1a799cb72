#pragma once

// A loaded render path as one JSON object for the oracle scripts: "targets" and "commands" with every field,
// enumerations as numbers, texture names by unit, shader parameters by name hash (texts ASCII-escaped).

#include <string>

namespace Rudi3R
{
class RenderPath;
}

std::string RenderPathJson(const Rudi3R::RenderPath& path);

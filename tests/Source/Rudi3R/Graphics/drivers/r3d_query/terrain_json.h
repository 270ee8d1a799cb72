#pragma once

// r3d-query terrain: a terrain built from a height-map file, as JSON (see terrain_json.cc).

/// Exits as main does: 0, 1 when the height map does not load, 2 on wrong arguments.
int TerrainQuery(int argc, char** argv);

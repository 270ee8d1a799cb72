#pragma once

/// "zones SCENE.xml SEED COUNT": loads a scene with zones, prints each zone's gradient colours with the zone order of
/// the point queries at its box's Z ends, then COUNT seeded points with the zone each falls in. -1 when argv names no
/// such command.
int ZoneCases(int argc, char** argv);

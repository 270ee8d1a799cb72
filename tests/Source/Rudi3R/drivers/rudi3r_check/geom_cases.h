#pragma once

/// "geom": reads geometry cases (clips, rays, splines) from standard input and prints the engine's answers; 1 when a
/// line could not be read. -1 for any other command.
int GeomCases(int argc, char** argv);

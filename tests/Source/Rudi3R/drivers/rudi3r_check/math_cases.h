#pragma once

/// Reads math cases from standard input and prints the engine's answers; 1 when a line could not be read.
int MathCases();

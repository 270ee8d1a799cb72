#pragma once

namespace Rudi3R
{

/// The process-wide generator's seed (1 until set, so an unseeded run always draws the same sequence).
void SetRandomSeed(unsigned seed);
unsigned GetRandomSeed();
/// Next value 0 ... 32767: seed = seed * 214013 + 2531011, then bits 16 to 30 of the seed.
int Rand();
/// Sum of twelve Rand() / 32768 minus 6: roughly standard normal, within -6 ... 6.
float RandStandardNormal();

}

/*
 * Draws pseudo-random integers, floats and roughly normal values from one linear congruential
 * generator. Rand() advances the shared seed and the other draws go through it, so each draw
 * shifts the sequence that later callers see.
 */
#include "Rudi3R/Math/Random.h"

#include "Rudi3R/Math/MathDefs.h"

namespace Rudi3R
{

namespace
{
// Only the engine thread draws numbers, so the seed is a plain global.
unsigned randomSeed = 1;
}

void SetRandomSeed(unsigned seed)
{
    randomSeed = seed;
}

unsigned GetRandomSeed()
{
    return randomSeed;
}

int Rand()
{
    randomSeed = randomSeed * 214013u + 2531011u;
    return (int)((randomSeed >> 16) & 32767);
}

float RandStandardNormal()
{
    float val = 0.0f;
    for (int i = 0; i < 12; i++)
        val += Rand() / 32768.0f;
    val -= 6.0f;
    return val;
}

float Random()
{
    return Rand() / 32768.0f;
}

float Random(float range)
{
    // Dividing by 32767 lets the result reach range itself, whereas Random() stays below 1.
    return Rand() * range / 32767.0f;
}

float Random(float min, float max)
{
    return Rand() * (max - min) / 32767.0f + min;
}

int Random(int range)
{
    return (int)(range * (Rand() / 32768.0f));
}

int Random(int min, int max)
{
    float t = Rand() / 32768.0f;
    return min + (int)((max - min) * t);
}

float RandomNormal(float mean, float variance)
{
    return RandStandardNormal() * sqrtf(variance) + mean;
}

}

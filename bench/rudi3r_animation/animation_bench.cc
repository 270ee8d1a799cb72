// Value animation sampling (GetAnimationValue, linear) beside a plain loop doing the same work on GLM values: the
// same linear search for the key pair, then glm::mix (floats, vectors, colours) or glm::slerp (quaternions). Float,
// Vector3, Quaternion and Color with 10 and 1,000 keys; ns/op is per sample.
//
//   rudi3r_animation_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Scene/ValueAnimation.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "pairs.h"

#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Both the length of the list of sample times and the operation count handed to the pair, so
// changing it keeps the figure per sample.
const unsigned SAMPLES = 1000;

// Two parallel arrays: values[i] belongs to times[i], and the times must rise strictly. Sample
// needs at least one key, because it falls back to the last element.
template <class G> struct GlmKeys
{
    std::vector<float> times;
    std::vector<G> values;

    G Sample(float t) const
    {
        size_t n = times.size();
        // Starts at the second key because each step looks at the segment ending at key i. A time
        // before times[0] would extrapolate, but SamplingPair puts the first key at 0 and draws no
        // negative times.
        for (size_t i = 1; i < n; ++i)
        {
            if (t < times[i])
            {
                // With keys at 0, 0.5 and 1.1, t = 0.8 stops at i = 2 and gives f = 0.3 / 0.6 =
                // 0.5. A time exactly on a key fails the strict test there and starts the next
                // segment with f = 0. Strictly rising times keep the divisor from being zero.
                float f = (t - times[i - 1]) / (times[i] - times[i - 1]);
                return Blend(values[i - 1], values[i], f);
            }
        }
        // Reached at or after the last key, and for a single key: the last value is held.
        return values[n - 1];
    }
    static float Blend(float a, float b, float f) { return glm::mix(a, b, f); }
    static glm::vec3 Blend(const glm::vec3& a, const glm::vec3& b, float f) { return glm::mix(a, b, f); }
    static glm::vec4 Blend(const glm::vec4& a, const glm::vec4& b, float f) { return glm::mix(a, b, f); }
    // Quaternions take slerp, so keys must be unit length; QuaternionValue normalizes them for
    // this.
    static glm::quat Blend(const glm::quat& a, const glm::quat& b, float f) { return glm::slerp(a, b, f); }
};

float Sum(float v) { return v; }
// Our side reads the one getter of its type.
float Sum(const Variant& v, float*) { return v.GetFloat(); }
float Sum(const Variant& v, glm::vec3*) { return v.GetVector3().x_ + v.GetVector3().y_ + v.GetVector3().z_; }
float Sum(const Variant& v, glm::vec4*)
{
    const Color& c = v.GetColor();
    return c.r_ + c.g_ + c.b_ + c.a_;
}
float Sum(const Variant& v, glm::quat*)
{
    const Quaternion& q = v.GetQuaternion();
    return q.w_ + q.x_ + q.y_ + q.z_;
}
float Sum(const glm::vec3& v) { return v.x + v.y + v.z; }
float Sum(const glm::vec4& v) { return v.x + v.y + v.z + v.w; }
float Sum(const glm::quat& q) { return q.w + q.x + q.y + q.z; }

struct Setup
{
    Setup() : context(new Context()) {}
    SharedPtr<Context> context;
};

// A store to a volatile has to happen, so the compiler can't drop the sampling loops that feed it.
volatile float sink;

/// Keys at random spacing; the value maker gives both sides' value for a random draw.
template <class G, class MakeValue> BenchPair SamplingPair(const char* name, unsigned keys, MakeValue makeValue)
{
    auto setup = std::make_shared<Setup>();
    auto animation = std::make_shared<SharedPtr<ValueAnimation>>(new ValueAnimation(setup->context));
    auto glmKeys = std::make_shared<GlmKeys<G>>();
    // Seeding with the key count gives the same keys and sample times on each run of a pair.
    std::mt19937 rng(keys);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float time = 0.0f;
    for (unsigned i = 0; i < keys; ++i)
    {
        // One draw supplies both forms of the value, so the two sides interpolate identical data.
        std::pair<Variant, G> value = makeValue(rng);
        (*animation)->SetKeyFrame(time, value.first);
        glmKeys->times.push_back(time);
        glmKeys->values.push_back(value.second);
        // Steps lie between 0.1 and 1.1, which keeps the times strictly rising. The last pass also
        // leaves time one step beyond the last key.
        time += 0.1f + unit(rng);
    }
    auto times = std::make_shared<std::vector<float>>();
    for (unsigned i = 0; i < SAMPLES; ++i)
        times->push_back(unit(rng) * time);
    return {name, SAMPLES,
            [=] {
                float total = 0.0f;
                for (float t : *times)
                {
                    // The null pointer is only a tag that selects the Sum overload for G; it is
                    // not dereferenced.
                    total += Sum((*animation)->GetAnimationValue(t), (G*)nullptr);
                }
                sink = total;
            },
            [=] {
                float total = 0.0f;
                for (float t : *times)
                    total += Sum(glmKeys->Sample(t));
                sink = total;
            },
            "key search with GLM mix/slerp"};
}

std::pair<Variant, float> FloatValue(std::mt19937& rng)
{
    float v = std::uniform_real_distribution<float>(-10.0f, 10.0f)(rng);
    return {Variant(v), v};
}

std::pair<Variant, glm::vec3> Vector3Value(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    Vector3 v(d(rng), d(rng), d(rng));
    // Copied from v rather than drawn again: the order in which the three draws are evaluated is
    // unspecified, but both sides still match.
    return {Variant(v), glm::vec3(v.x_, v.y_, v.z_)};
}

std::pair<Variant, glm::quat> QuaternionValue(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    Quaternion q(d(rng), d(rng), d(rng), d(rng));
    q.Normalize();
    // The GLM constructor takes w first.
    return {Variant(q), glm::quat(q.w_, q.x_, q.y_, q.z_)};
}

std::pair<Variant, glm::vec4> ColorValue(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    Color c(d(rng), d(rng), d(rng), d(rng));
    return {Variant(c), glm::vec4(c.r_, c.g_, c.b_, c.a_)};
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"float-10", [] { return SamplingPair<float>("Float, 10 keys (per sample)", 10, FloatValue); }},
        {"vector3-10", [] { return SamplingPair<glm::vec3>("Vector3, 10 keys (per sample)", 10, Vector3Value); }},
        {"quaternion-10", [] { return SamplingPair<glm::quat>("Quaternion, 10 keys (per sample)", 10, QuaternionValue); }},
        {"color-10", [] { return SamplingPair<glm::vec4>("Color, 10 keys (per sample)", 10, ColorValue); }},
        {"float-1000", [] { return SamplingPair<float>("Float, 1000 keys (per sample)", 1000, FloatValue); }},
        {"vector3-1000", [] { return SamplingPair<glm::vec3>("Vector3, 1000 keys (per sample)", 1000, Vector3Value); }},
        {"quaternion-1000",
         [] { return SamplingPair<glm::quat>("Quaternion, 1000 keys (per sample)", 1000, QuaternionValue); }},
        {"color-1000", [] { return SamplingPair<glm::vec4>("Color, 1000 keys (per sample)", 1000, ColorValue); }},
    };
    return RunPairs(argc, argv, pairs);
}

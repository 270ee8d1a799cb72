// Key-frame lookup of a 1,000-key-frame animation track, the cached walk of GetKeyFrameIndex beside a binary search
// (std::upper_bound) per sample: in sequence at 60 Hz (the goal is at least 1.0) and at random times (reported; the
// walk is expected to lose there). With --state-frames N: N frames of AddTime(1/60) and Apply of a node animation
// state over 64 tracks of 30 key frames (position, rotation, scale), printing "ns per frame" for state_bench.py.
//
//   rudi3r_anim_state_bench [--rounds N] [--filter TEXT] | --state-frames N

#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Scene/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned KEYS = 1000;
const unsigned SAMPLES = 1000;
const float KEY_STEP = 0.05f;

struct Lookup
{
    AnimationTrack track;
    std::vector<float> times;
    std::vector<float> samples;
};

std::shared_ptr<Lookup> MakeLookup(bool sequential)
{
    auto lookup = std::make_shared<Lookup>();
    for (unsigned i = 0; i < KEYS; ++i)
    {
        AnimationKeyFrame frame;
        frame.time_ = i * KEY_STEP;
        lookup->track.keyFrames_.Push(frame);
        lookup->times.push_back(frame.time_);
    }
    std::mt19937 random(3);
    float length = KEYS * KEY_STEP;
    for (unsigned i = 0; i < SAMPLES; ++i)
        lookup->samples.push_back(sequential ? fmodf(i / 60.0f, length) : length * (random() % 100000) / 100000.0f);
    return lookup;
}

BenchPair LookupPair(bool sequential)
{
    auto lookup = MakeLookup(sequential);
    BenchPair pair;
    pair.name = sequential ? "key frame lookup, 60 Hz sequence" : "key frame lookup, random times";
    pair.ops = SAMPLES;
    pair.ours = [lookup] {
        unsigned index = 0;
        unsigned sum = 0;
        for (float t : lookup->samples)
        {
            lookup->track.GetKeyFrameIndex(t, index);
            sum += index;
        }
        static volatile unsigned sink;
        sink = sum;
    };
    pair.anchor = [lookup] {
        unsigned sum = 0;
        for (float t : lookup->samples)
        {
            auto next = std::upper_bound(lookup->times.begin(), lookup->times.end(), t);
            sum += (unsigned)(next == lookup->times.begin() ? 0 : next - lookup->times.begin() - 1);
        }
        static volatile unsigned sink;
        sink = sum;
    };
    pair.anchorName = "std::upper_bound per sample";
    return pair;
}

// The same frames state_bench.py builds: track j, key k at time k / 29 s, position (j, k, 0.5 k), rotation about y
// by 0.1 (j + k) rad, scale 1 + 0.01 k.
int StateFrames(unsigned frames)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Node> root(new Node(context));
    SharedPtr<Animation> animation(new Animation(context));
    animation->SetLength(1.0f);
    for (unsigned j = 0; j < 64; ++j)
    {
        String name = "T" + String(j);
        root->CreateChild(name);
        AnimationTrack* track = animation->CreateTrack(name);
        track->channelMask_ = CHANNEL_POSITION | CHANNEL_ROTATION | CHANNEL_SCALE;
        for (unsigned k = 0; k < 30; ++k)
        {
            AnimationKeyFrame frame;
            frame.time_ = k / 29.0f;
            frame.position_ = Vector3((float)j, (float)k, 0.5f * k);
            float half = 0.05f * (j + k);
            frame.rotation_ = Quaternion(cosf(half), 0.0f, sinf(half), 0.0f);
            frame.scale_ = Vector3::ONE * (1.0f + 0.01f * k);
            track->keyFrames_.Push(frame);
        }
    }
    SharedPtr<AnimationState> state(new AnimationState(root, animation));
    state->SetLooped(true);
    double start = NowNs();
    for (unsigned i = 0; i < frames; ++i)
    {
        state->AddTime(1.0f / 60.0f);
        state->Apply();
    }
    double ns = (NowNs() - start) / frames;
    printf("%.1f ns per frame (64 tracks)\n", ns);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && !strcmp(argv[1], "--state-frames"))
        return StateFrames((unsigned)std::max(1, atoi(argv[2])));
    return RunPairs(argc, argv,
                    {{"sequence", [] { return LookupPair(true); }}, {"random", [] { return LookupPair(false); }}});
}

// The scene's per-frame costs beside plain code doing the same work, same run:
//   update   Scene::Update of 10,000 nodes of which 1,000 have a Position animation, beside a loop that samples the
//            same animations and writes the same attributes through OnSetAttribute;
//   chain, wide, balanced   a 10,000-node tree (1,000 for the chain) whose root is moved, then every world position
//            read; printed as ns per node for the transform anchor script (transform_anchor.py), which times numpy
//            computing the same positions level by level.
//
//   rudi3r_scene_bench [--rounds N] [--filter TEXT]     the update pair
//   rudi3r_scene_bench transforms SHAPE NODES ROUNDS     one tree shape: prints "ns_per_node checksum"
#include "Rudi3R/Scene/Scene.h"

#include "pairs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned NODES = 10000;
const unsigned ANIMATED = 1000;

struct Setup
{
    Setup() : context(new Context())
    {
        RegisterSceneLibrary(context);
        scene = new Scene(context);
        animation = new ValueAnimation(context);
        for (int i = 0; i < 10; ++i)
            animation->SetKeyFrame((float)i, Variant(Vector3((float)i, (float)(i * i), -(float)i)));
        for (unsigned i = 0; i < NODES; ++i)
        {
            Node* node = scene->CreateChild();
            nodes.push_back(node);
            if (i % (NODES / ANIMATED) == 0)
                node->SetAttributeAnimation("Position", animation, WM_LOOP, 1.0f);
        }
        position = &context->GetAttributes(Node::GetTypeStatic())->At(3);
    }
    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
    SharedPtr<ValueAnimation> animation;
    std::vector<Node*> nodes;
    const AttributeInfo* position;
    float time = 0.0f;
};

BenchPair UpdatePair()
{
    auto setup = std::make_shared<Setup>();
    return {"Scene::Update, 10,000 nodes, 1,000 animated (per update)", 1,
            [=] { setup->scene->Update(0.016f); },
            [=] {
                setup->time = fmodf(setup->time + 0.016f, 9.0f);
                for (unsigned i = 0; i < NODES; i += NODES / ANIMATED)
                {
                    Node* node = setup->nodes[i];
                    node->OnSetAttribute(*setup->position, setup->animation->GetAnimationValue(setup->time));
                    node->ApplyAttributes();
                }
            },
            "plain loop sampling and writing the same attributes"};
}

/// Builds the shape under a node the scene holds; returns every node, the root first.
std::vector<Node*> BuildTree(Scene* scene, const std::string& shape, unsigned count)
{
    std::vector<Node*> nodes;
    Node* root = scene->CreateChild("root");
    nodes.push_back(root);
    for (unsigned i = 1; i < count; ++i)
    {
        Node* parent = shape == "chain" ? nodes.back() : (shape == "wide" ? root : nodes[(i - 1) / 4]);
        Node* node = parent->CreateChild();
        node->SetTransform(Vector3(0.1f * (i % 7), 1.0f, 0.0f), Quaternion((float)(i % 13), Vector3::UP),
                           Vector3(1.0f, 1.0f, 1.0f));
        nodes.push_back(node);
    }
    return nodes;
}

int Transforms(const std::string& shape, unsigned count, unsigned rounds)
{
    SharedPtr<Context> context(new Context());
    RegisterSceneLibrary(context);
    SharedPtr<Scene> scene(new Scene(context));
    std::vector<Node*> nodes = BuildTree(scene, shape, count);
    double best = 1e300;
    double checksum = 0.0;
    for (unsigned round = 0; round < rounds; ++round)
    {
        double start = NowNs();
        nodes[0]->SetPosition(Vector3((float)round, 0.0f, 0.0f));
        float sum = 0.0f;
        for (Node* node : nodes)
            sum += node->GetWorldPosition().x_;
        double elapsed = NowNs() - start;
        best = std::min(best, elapsed);
        checksum += sum;
    }
    printf("%.3f %g\n", best / count, checksum);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 5 && !strcmp(argv[1], "transforms"))
        return Transforms(argv[2], (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]));
    PairList pairs = {{"update", UpdatePair}};
    return RunPairs(argc, argv, pairs);
}

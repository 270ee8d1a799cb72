// A frustum query over 100,000 boxes within +-1000 (half sizes 0.5 to 5) filed in the octree, the frustum seeing
// about a tenth of them, beside Bullet's dynamic AABB tree over the same boxes culled by collideKDOP with the same
// six planes.

#include "octree_stand_ins.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Scene/Scene.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Process receives each leaf that collideKDOP accepts and keeps its data pointer, which Boxes sets
// to the matching BoxDrawable.
struct Collector : btDbvt::ICollide
{
    void Process(const btDbvtNode* leaf) override { found.push_back(leaf->data); }
    std::vector<void*> found;
};

// Files the same boxes in both structures. The tree's leaves hold raw pointers to drawables living
// in the scene; members are destroyed in reverse order, so the tree goes before the scene and the
// scene before the context.
struct Boxes
{
    explicit Boxes(unsigned count)
    {
        context = new Context();
        RegisterSceneLibrary(context);
        Octree::RegisterObject(context);
        BoxDrawable::RegisterObject(context);
        scene = new Scene(context);
        octree = scene->CreateComponent<Octree>();
        std::mt19937 random(13);
        std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
        std::uniform_real_distribution<float> half(0.5f, 5.0f);
        for (unsigned i = 0; i < count; ++i)
        {
            Node* node = scene->CreateChild();
            Vector3 centre(place(random), place(random), place(random));
            node->SetPosition(centre);
            BoxDrawable* drawable = node->CreateComponent<BoxDrawable>();
            float h = half(random);
            drawable->SetBox(BoundingBox(-h, h));
            // The nodes are neither turned nor scaled, so the world box is the centre plus and
            // minus h: centre x 100 with h 2 spans 98 to 102 on both sides.
            tree.insert(btDbvtVolume::FromMM(btVector3(centre.x_ - h, centre.y_ - h, centre.z_ - h),
                                             btVector3(centre.x_ + h, centre.y_ + h, centre.z_ + h)),
                        drawable);
        }
        FrameInfo frame;
        octree->Update(frame);
        // Seen from z -1000, the far plane lies at z 200, about 1119 high and 1492 wide; that
        // pyramid fills some 8% of the 2000-unit cube.
        frustum.Define(50.0f, 1.333f, 1.0f, 1.0f, 1200.0f,
                       Matrix3x4(Vector3(0, 0, -1000), Quaternion::IDENTITY, Vector3::ONE));
        // Bullet drops a box lying wholly where normal . p + offset is negative, so passing the
        // planes unchanged relies on normals that point inwards.
        for (unsigned i = 0; i < NUM_FRUSTUM_PLANES; ++i)
        {
            const Plane& plane = frustum.planes_[i];
            normals[i] = btVector3(plane.normal_.x_, plane.normal_.y_, plane.normal_.z_);
            offsets[i] = plane.d_;
        }
    }

    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
    Octree* octree;
    Frustum frustum;
    btDbvt tree;
    btVector3 normals[NUM_FRUSTUM_PLANES];
    btScalar offsets[NUM_FRUSTUM_PLANES];
};

BenchPair FrustumPair(unsigned count)
{
    // Captured by value below, these shared pointers keep the boxes and result lists alive after
    // this function returns.
    auto boxes = std::make_shared<Boxes>(count);
    auto found = std::make_shared<PODVector<Drawable*>>();
    auto collector = std::make_shared<Collector>();
    BenchPair pair;
    pair.name = "frustum query " + std::to_string(count);
    pair.ops = 1;
    pair.ours = [=]() {
        FrustumOctreeQuery query(*found, boxes->frustum);
        boxes->octree->GetDrawables(query);
    };
    pair.anchor = [=]() {
        // Process only appends, so without this the hits of earlier calls would pile up.
        collector->found.clear();
        btDbvt::collideKDOP(boxes->tree.m_root, boxes->normals, boxes->offsets, NUM_FRUSTUM_PLANES, *collector);
    };
    pair.anchorName = "Bullet btDbvt::collideKDOP";
    return pair;
}

}

int main(int argc, char** argv)
{
    PairList pairs = {
        {"frustum100k", []() { return FrustumPair(100000); }},
    };
    return RunPairs(argc, argv, pairs);
}

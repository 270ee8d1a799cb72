// The octree at 10,000 and 100,000 boxes within +-1000:
//   a frame: 1 % of the boxes move, the octree's update re-files them, then a box query and a frustum query that
//   each cover about 1 % of the boxes; beside a brute-force loop that moves the same boxes and tests every box
//   against the same box and frustum;
//   insertion: filing every box into an empty octree; beside inserting the same boxes into libspatialindex's R*-tree
//   (in memory).

#include "octree_stand_ins.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Scene/Scene.h"

#include <spatialindex/capi/sidx_api.h>

#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

// Holds the same boxes twice: as drawables in a scene for the octree, and as plain centres and
// half sizes for the brute-force loop. Index i names the same box in drawables, positions and
// halves, so the three arrays must grow together.
struct World
{
    explicit World(unsigned count) : random(11)
    {
        context = new Context();
        RegisterSceneLibrary(context);
        Octree::RegisterObject(context);
        BoxDrawable::RegisterObject(context);
        scene = new Scene(context);
        octree = scene->CreateComponent<Octree>();
        std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
        std::uniform_real_distribution<float> half(0.5f, 5.0f);
        for (unsigned i = 0; i < count; ++i)
        {
            Node* node = scene->CreateChild();
            node->SetPosition(Vector3(place(random), place(random), place(random)));
            BoxDrawable* drawable = node->CreateComponent<BoxDrawable>();
            float h = half(random);
            // The box is centred on the origin because the node's position places it in the world.
            // The brute-force side adds position and half size itself to reach the same bounds.
            drawable->SetBox(BoundingBox(-h, h));
            drawables.push_back(drawable);
            positions.push_back(node->GetPosition());
            halves.push_back(h);
        }
        FrameInfo frame;
        // Runs one update before any timing, so the initial filing of the boxes is not charged to
        // the first measured frame.
        octree->Update(frame);
        // About 1 % of the volume: a box of 0.215 times the edge, and a narrow frustum of the same reach.
        region = BoundingBox(Vector3(-215, -215, -215), Vector3(215, 215, 215));
        // Starts at z = -1000 and reaches 2,000 units, so it runs through the whole depth of the
        // volume to z = 1000.
        frustum.Define(12.0f, 1.0f, 1.0f, 1.0f, 2000.0f, Matrix3x4(Vector3(0, 0, -1000), Quaternion::IDENTITY, Vector3::ONE));
    }

    /// The next 1 % of the boxes, each moved by up to 20 units.
    void PickMoves(std::vector<unsigned>& picks, std::vector<Vector3>& offsets)
    {
        // Both ends of this distribution are inclusive, hence the - 1. Picks are drawn with
        // replacement, so a box can appear twice in one round; it then receives both offsets.
        std::uniform_int_distribution<unsigned> pick(0, (unsigned)drawables.size() - 1);
        std::uniform_real_distribution<float> step(-20.0f, 20.0f);
        // Clearing keeps the vectors' capacity, so later rounds of the same size do not allocate.
        picks.clear();
        offsets.clear();
        // Integer division sets the number of moves: 10,000 boxes give 100, 100,000 give 1,000,
        // and fewer than 100 give none.
        for (unsigned i = 0; i < drawables.size() / 100; ++i)
        {
            picks.push_back(pick(random));
            // Each axis is drawn separately within 20 units, so a diagonal step can be as long as
            // about 34.6.
            offsets.push_back(Vector3(step(random), step(random), step(random)));
        }
    }

    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
    // Raw pointers here and in drawables refer to components owned by the scene, and stay valid
    // only while it keeps them.
    Octree* octree;
    std::vector<BoxDrawable*> drawables;
    std::vector<Vector3> positions;
    std::vector<float> halves;
    BoundingBox region;
    Frustum frustum;
    std::mt19937 random;
};

BenchPair FramePair(unsigned count)
{
    // The lambdas copy these shared pointers, so the world and the result lists live as long as
    // the returned pair does.
    auto world = std::make_shared<World>(count);
    auto found = std::make_shared<PODVector<Drawable*>>();
    auto brute = std::make_shared<std::vector<unsigned>>();
    auto picks = std::make_shared<std::vector<unsigned>>();
    auto offsets = std::make_shared<std::vector<Vector3>>();
    BenchPair pair;
    pair.name = "frame " + std::to_string(count);
    // One operation is a whole frame, moves and both queries included. InsertPair counts one
    // operation per box instead.
    pair.ops = 1;
    pair.ours = [=]() {
        world->PickMoves(*picks, *offsets);
        for (size_t i = 0; i < picks->size(); ++i)
            world->drawables[(*picks)[i]]->GetNode()->Translate((*offsets)[i]);
        FrameInfo frame;
        // The update must come between the moves and the queries, or the queries would search
        // cells that still reflect the old positions.
        world->octree->Update(frame);
        BoxOctreeQuery boxQuery(*found, world->region);
        world->octree->GetDrawables(boxQuery);
        FrustumOctreeQuery frustumQuery(*found, world->frustum);
        world->octree->GetDrawables(frustumQuery);
    };
    pair.anchor = [=]() {
        world->PickMoves(*picks, *offsets);
        for (size_t i = 0; i < picks->size(); ++i)
            world->positions[(*picks)[i]] += (*offsets)[i];
        // Cleared once for both loops, so a box that meets the region and the frustum is listed
        // twice.
        brute->clear();
        for (unsigned i = 0; i < world->positions.size(); ++i)
        {
            Vector3 h(world->halves[i], world->halves[i], world->halves[i]);
            BoundingBox box(world->positions[i] - h, world->positions[i] + h);
            // Anything not fully outside counts, so boxes that merely cross the boundary are kept
            // as well.
            if (world->region.IsInsideFast(box) != OUTSIDE)
                brute->push_back(i);
        }
        for (unsigned i = 0; i < world->positions.size(); ++i)
        {
            Vector3 h(world->halves[i], world->halves[i], world->halves[i]);
            BoundingBox box(world->positions[i] - h, world->positions[i] + h);
            if (world->frustum.IsInsideFast(box) != OUTSIDE)
                brute->push_back(i);
        }
    };
    pair.anchorName = "brute force over every box";
    return pair;
}

BenchPair InsertPair(unsigned count)
{
    auto boxes = std::make_shared<std::vector<BoundingBox>>();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> half(0.5f, 5.0f);
    for (unsigned i = 0; i < count; ++i)
    {
        Vector3 c(place(random), place(random), place(random));
        float h = half(random);
        boxes->push_back(BoundingBox(c - Vector3(h, h, h), c + Vector3(h, h, h)));
    }
    auto context = SharedPtr<Context>(new Context());
    auto drawables = std::make_shared<std::vector<SharedPtr<BoxDrawable>>>();
    // Drawables are built ahead of the timed code, so the measurement covers filing and not their
    // allocation. Each box already holds world coordinates, and no node is involved.
    for (const BoundingBox& box : *boxes)
    {
        SharedPtr<BoxDrawable> drawable(new BoxDrawable(context));
        drawable->SetBox(box);
        drawables->push_back(drawable);
    }
    BenchPair pair;
    pair.name = "insert " + std::to_string(count);
    pair.ops = count;
    pair.ours = [=]() {
        // A fresh octree is made for each round and released when the lambda returns, so its
        // construction and teardown are part of the time, as they are for the index on the other
        // side.
        SharedPtr<Octree> octree(new Octree(context));
        // Tearing the octree down clears every drawable's cell for the next round.
        for (const SharedPtr<BoxDrawable>& drawable : *drawables)
            octree->InsertDrawable(drawable);
    };
    pair.anchor = [=]() {
        IndexPropertyH props = IndexProperty_Create();
        // The properties are set before Index_Create, which reads them to build the index. The
        // dimension of 3 must agree with the lo and hi arrays and with the count passed to each
        // insert.
        IndexProperty_SetIndexType(props, RT_RTree);
        IndexProperty_SetIndexVariant(props, RT_Star);
        IndexProperty_SetIndexStorage(props, RT_Memory);
        IndexProperty_SetDimension(props, 3);
        IndexH index = Index_Create(props);
        int64_t id = 0;
        for (const BoundingBox& box : *boxes)
        {
            double lo[3] = {box.min_.x_, box.min_.y_, box.min_.z_};
            double hi[3] = {box.max_.x_, box.max_.y_, box.max_.z_};
            // Ids count up from 0, so each entry is unique, and no payload is attached.
            Index_InsertData(index, id++, lo, hi, 3, nullptr, 0);
        }
        Index_Destroy(index);
        IndexProperty_Destroy(props);
    };
    pair.anchorName = "libspatialindex R*-tree insert";
    return pair;
}

}

int main(int argc, char** argv)
{
    // Each entry is a function that builds its pair, so no world or box list exists until RunPairs
    // calls it.
    PairList pairs = {
        {"frame10k", []() { return FramePair(10000); }},
        {"frame100k", []() { return FramePair(100000); }},
        {"insert10k", []() { return InsertPair(10000); }},
        {"insert100k", []() { return InsertPair(100000); }},
    };
    return RunPairs(argc, argv, pairs);
}

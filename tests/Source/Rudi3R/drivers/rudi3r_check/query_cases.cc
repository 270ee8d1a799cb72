// The octree's shape queries for the oracle script: seeded boxes with mixed type flags and view masks, fixtures that
// touch the query shapes exactly, the tree with each cell's stored drawables, and every query's answer in order.
//
//   cell ID PARENT INDEX : ID...                  (parent -1 for the root; the drawables in their stored order)
//   drawable ID FLAGS VIEWMASK minx miny minz maxx maxy maxz
//   point FLAGS VIEWMASK x y z : ID...
//   sphere FLAGS VIEWMASK cx cy cz r : ID...
//   box FLAGS VIEWMASK minx miny minz maxx maxy maxz : ID...
//   frustum FLAGS VIEWMASK (nx ny nz d)x6 : ID...
//   all FLAGS VIEWMASK : ID...

#include "query_cases.h"

#include "octree_stand_ins.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

struct QueryDump
{
    std::map<const Drawable*, int> ids;
    int cells = 0;

    void Cells(const Octant* cell, int parent)
    {
        int id = cells++;
        printf("cell %d %d %d :", id, parent, parent < 0 ? -1 : (int)cell->GetIndex());
        for (Drawable* drawable : cell->GetDrawables())
            printf(" %d", ids[drawable]);
        printf("\n");
        for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        {
            if (const Octant* child = cell->GetChild(i))
                Cells(child, id);
        }
    }

    void Run(const Octree* octree, OctreeQuery& query, const char* name, const std::vector<float>& shape)
    {
        octree->GetDrawables(query);
        printf("%s %u %u", name, query.drawableFlags_, query.viewMask_);
        for (float value : shape)
            printf(" %.9g", value);
        printf(" :");
        for (Drawable* drawable : query.result_)
            printf(" %d", ids[drawable]);
        printf("\n");
    }
};

std::vector<float> Corners(const BoundingBox& box)
{
    return {box.min_.x_, box.min_.y_, box.min_.z_, box.max_.x_, box.max_.y_, box.max_.z_};
}

int Queries(unsigned seed, unsigned count)
{
    SharedPtr<Context> context(new Context());
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    Octree::RegisterObject(context);
    BoxDrawable::RegisterObject(context);
    SharedPtr<Scene> scene(new Scene(context));
    Octree* octree = scene->CreateComponent<Octree>();

    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-1100.0f, 1100.0f);
    std::uniform_real_distribution<float> size(-1.0f, 1.5f);
    std::uniform_int_distribution<unsigned> bits(0, 15);
    const unsigned char flagChoices[] = {DRAWABLE_GEOMETRY, DRAWABLE_GEOMETRY, DRAWABLE_LIGHT, DRAWABLE_ZONE,
                                         DRAWABLE_GEOMETRY2D};
    QueryDump dump;
    // The first drawables are fixtures with exact corners: the unit cube [10, 20] on every axis and its neighbours
    // meeting it face to face, which the point and box queries below touch exactly.
    const BoundingBox fixtures[] = {
        BoundingBox(Vector3(10, 10, 10), Vector3(20, 20, 20)),
        BoundingBox(Vector3(20, 10, 10), Vector3(30, 20, 20)),
        BoundingBox(Vector3(10, 20, 10), Vector3(20, 30, 20)),
        BoundingBox(Vector3(-64, -64, -64), Vector3(-32, -32, -32)),
    };
    const unsigned numFixtures = sizeof fixtures / sizeof fixtures[0];
    for (unsigned i = 0; i < count; ++i)
    {
        Node* node = scene->CreateChild();
        BoxDrawable* drawable = node->CreateComponent<BoxDrawable>();
        if (i < numFixtures)
        {
            node->SetPosition(fixtures[i].Center());
            drawable->SetBox(BoundingBox(-fixtures[i].HalfSize(), fixtures[i].HalfSize()));
        }
        else
        {
            node->SetPosition(Vector3(place(random), place(random), place(random)));
            Vector3 half(powf(10.0f, size(random)), powf(10.0f, size(random)), powf(10.0f, size(random)));
            drawable->SetBox(BoundingBox(-half, half));
            drawable->SetDrawableFlags(flagChoices[bits(random) % 5]);
            drawable->SetViewMask(bits(random) | 1u << (4 + bits(random) % 4));
        }
        dump.ids[drawable] = (int)i;
    }
    FrameInfo frame;
    octree->Update(frame);

    dump.cells = 0;
    dump.Cells(octree, -1);
    for (const auto& entry : dump.ids)
    {
        Drawable* drawable = const_cast<Drawable*>(entry.first);
        printf("drawable %d %u %u", entry.second, drawable->GetDrawableFlags(), drawable->GetViewMask());
        for (float value : Corners(drawable->GetWorldBoundingBox()))
            printf(" %.9g", value);
        printf("\n");
    }

    PODVector<Drawable*> found;
    // Points on a face, an edge and a corner of the fixtures, in open space, and random ones with filters.
    std::vector<Vector3> points = {Vector3(20, 15, 15), Vector3(20, 20, 15), Vector3(20, 20, 20), Vector3(-32, -40, -50),
                                   Vector3(5000, 0, 0)};
    for (int i = 0; i < 20; ++i)
        points.push_back(Vector3(place(random), place(random), place(random)) * 0.3f);
    for (unsigned i = 0; i < points.size(); ++i)
    {
        PointOctreeQuery query(found, points[i], i % 3 ? DRAWABLE_ANY : DRAWABLE_GEOMETRY | DRAWABLE_ZONE);
        dump.Run(octree, query, "point", {points[i].x_, points[i].y_, points[i].z_});
    }

    // Boxes that only touch the fixtures, a large one with mask filters and random ones; filters 0 return nothing.
    std::vector<BoundingBox> boxes = {BoundingBox(Vector3(0, 0, 0), Vector3(10, 10, 10)),
                                      BoundingBox(Vector3(30, 12, 12), Vector3(40, 18, 18)),
                                      BoundingBox(Vector3(-32, -32, -32), Vector3(0, 0, 0)),
                                      BoundingBox(Vector3(-400, -300, -500), Vector3(350, 450, 200))};
    for (int i = 0; i < 10; ++i)
    {
        Vector3 corner(place(random), place(random), place(random));
        boxes.push_back(BoundingBox(corner, corner + Vector3(300, 200, 400)));
    }
    for (unsigned i = 0; i < boxes.size(); ++i)
    {
        BoxOctreeQuery query(found, boxes[i], DRAWABLE_ANY, i % 4 == 3 ? 0x5u : DEFAULT_VIEWMASK);
        dump.Run(octree, query, "box", Corners(boxes[i]));
    }
    for (unsigned char flags : {(unsigned char)0, DRAWABLE_ANY})
    {
        BoxOctreeQuery query(found, boxes[3], flags, flags ? 0u : DEFAULT_VIEWMASK);
        dump.Run(octree, query, "box", Corners(boxes[3]));
    }

    for (int i = 0; i < 10; ++i)
    {
        Sphere sphere(Vector3(place(random), place(random), place(random)), 50.0f + 60.0f * (float)bits(random));
        SphereOctreeQuery query(found, sphere, i % 2 ? DRAWABLE_LIGHT | DRAWABLE_GEOMETRY : DRAWABLE_ANY);
        dump.Run(octree, query, "sphere", {sphere.center_.x_, sphere.center_.y_, sphere.center_.z_, sphere.radius_});
    }

    for (int i = 0; i < 8; ++i)
    {
        Vector3 eye(place(random), place(random), place(random));
        Quaternion rotation((float)(i * 45), Vector3(0.3f, 1.0f, 0.2f).Normalized());
        Frustum frustum;
        frustum.Define(30.0f + 10.0f * (float)i, 1.333f, 1.0f, 0.5f + (float)i, 600.0f + 200.0f * (float)i,
                       Matrix3x4(eye, rotation, Vector3::ONE));
        std::vector<float> planes;
        for (const Plane& plane : frustum.planes_)
            planes.insert(planes.end(), {plane.normal_.x_, plane.normal_.y_, plane.normal_.z_, plane.d_});
        FrustumOctreeQuery query(found, frustum, DRAWABLE_ANY, i == 7 ? 0x30u : DEFAULT_VIEWMASK);
        dump.Run(octree, query, "frustum", planes);
    }

    for (unsigned char flags : {DRAWABLE_ANY, DRAWABLE_LIGHT, (unsigned char)0})
    {
        AllContentOctreeQuery query(found, flags);
        dump.Run(octree, query, "all", {});
    }
    return 0;
}

}

int QueryCases(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "query" && argc == 4)
    {
        unsigned long count = strtoul(argv[3], nullptr, 10);
        if (count < 4 || count > 1000000)
            return 1;
        return Queries((unsigned)strtoul(argv[2], nullptr, 10), (unsigned)count);
    }
    return -1;
}

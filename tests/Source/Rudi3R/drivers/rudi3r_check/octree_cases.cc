// The octree for the oracle scripts: the tree and its drawables after seeded moves, and query answers, as text.
//
//   cell ID PARENT INDEX LEVEL COUNT minx miny minz maxx maxy maxz      (parent -1 for the root)
//   drawable ID CELL OCCLUDEE minx miny minz maxx maxy maxz
//   box minx miny minz maxx maxy maxz : ID...
//   sphere cx cy cz r : ID...
//   ray ox oy oz dx dy dz maxdist : ID:distance...  | ID:distance     (all hits in order, then the nearest; each
//                                                                     ray aims at a drawable's centre)

#include "octree_cases.h"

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

void PrintBox(const BoundingBox& box)
{
    printf(" %.9g %.9g %.9g %.9g %.9g %.9g", box.min_.x_, box.min_.y_, box.min_.z_, box.max_.x_, box.max_.y_,
           box.max_.z_);
}

struct Dump
{
    std::map<const Octant*, int> cellIds;
    std::map<const Drawable*, int> drawableIds;

    void Cells(const Octant* cell, int parent)
    {
        int id = (int)cellIds.size();
        cellIds[cell] = id;
        printf("cell %d %d %d %u %u", id, parent, parent < 0 ? -1 : (int)cell->GetIndex(), cell->GetLevel(),
               cell->GetNumDrawables());
        PrintBox(cell->GetWorldBoundingBox());
        printf("\n");
        for (unsigned i = 0; i < NUM_OCTANTS; ++i)
        {
            if (const Octant* child = cell->GetChild(i))
                Cells(child, id);
        }
    }

    void Result(const PODVector<Drawable*>& found)
    {
        printf(" :");
        for (Drawable* drawable : found)
            printf(" %d", drawableIds[drawable]);
        printf("\n");
    }
};

int Octrees(unsigned seed, unsigned count)
{
    SharedPtr<Context> context(new Context());
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    Octree::RegisterObject(context);
    BoxDrawable::RegisterObject(context);
    SharedPtr<Scene> scene(new Scene(context));
    Octree* octree = scene->CreateComponent<Octree>();

    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-1500.0f, 1500.0f);
    std::uniform_real_distribution<float> size(-1.0f, 1.7f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BoxDrawable*> drawables;
    Dump dump;
    for (unsigned i = 0; i < count; ++i)
    {
        Node* node = scene->CreateChild();
        BoxDrawable* drawable = node->CreateComponent<BoxDrawable>();
        // The first two: a size-1 box at the origin, and the same as a non-occludee.
        if (i < 2)
            drawable->SetBox(BoundingBox(-0.5f, 0.5f));
        else
        {
            node->SetPosition(Vector3(place(random), place(random), place(random)));
            Vector3 half(powf(10.0f, size(random)), powf(10.0f, size(random)), powf(10.0f, size(random)));
            drawable->SetBox(BoundingBox(-half, half));
        }
        if (i == 1 || (i > 1 && unit(random) < 0.02f))
            drawable->SetOccludee(false);
        dump.drawableIds[drawable] = (int)i;
        drawables.push_back(drawable);
    }

    FrameInfo frame;
    frame.timeStep_ = 1.0f / 30.0f;
    octree->Update(frame);
    for (int step = 0; step < 3; ++step)
    {
        for (unsigned i = 2; i < count; ++i)
        {
            if (unit(random) < 0.1f)
                drawables[i]->GetNode()->Translate(Vector3(place(random), place(random), place(random)) * 0.05f);
        }
        ++frame.frameNumber_;
        octree->Update(frame);
    }

    dump.Cells(octree, -1);
    for (BoxDrawable* drawable : drawables)
    {
        printf("drawable %d %d %d", dump.drawableIds[drawable], dump.cellIds[drawable->GetOctant()],
               drawable->IsOccludee() ? 1 : 0);
        PrintBox(drawable->GetWorldBoundingBox());
        printf("\n");
    }

    PODVector<Drawable*> found;
    BoundingBox region(Vector3(-400, -300, -500), Vector3(350, 450, 200));
    BoxOctreeQuery boxQuery(found, region);
    octree->GetDrawables(boxQuery);
    printf("box");
    PrintBox(region);
    dump.Result(found);

    Sphere sphere(Vector3(200, -100, 300), 420.0f);
    SphereOctreeQuery sphereQuery(found, sphere);
    octree->GetDrawables(sphereQuery);
    printf("sphere %.9g %.9g %.9g %.9g", sphere.center_.x_, sphere.center_.y_, sphere.center_.z_, sphere.radius_);
    dump.Result(found);

    PODVector<RayQueryResult> hits;
    for (int i = 0; i < 50; ++i)
    {
        // From anywhere toward some drawable's centre.
        Vector3 origin(place(random), place(random), place(random));
        Vector3 toward = drawables[(unsigned)(unit(random) * (count - 1))]->GetWorldBoundingBox().Center();
        // Every fifth ray has a reach shorter than its path through the scene.
        float maxDistance = i % 5 == 4 ? 800.0f : M_INFINITY;
        Ray ray(origin, toward - origin);
        RayOctreeQuery query(hits, ray, RAY_AABB, maxDistance);
        printf("ray %.9g %.9g %.9g %.9g %.9g %.9g %.9g :", ray.origin_.x_, ray.origin_.y_, ray.origin_.z_,
               ray.direction_.x_, ray.direction_.y_, ray.direction_.z_, maxDistance);
        octree->Raycast(query);
        for (const RayQueryResult& hit : hits)
            printf(" %d:%.9g", dump.drawableIds[hit.drawable_], hit.distance_);
        printf(" |");
        octree->RaycastSingle(query);
        for (const RayQueryResult& hit : hits)
            printf(" %d:%.9g", dump.drawableIds[hit.drawable_], hit.distance_);
        printf("\n");
    }
    return 0;
}

int Levels(int levels)
{
    SharedPtr<Context> context(new Context());
    RegisterSceneLibrary(context);
    Octree::RegisterObject(context);
    SharedPtr<Scene> scene(new Scene(context));
    Octree* octree = scene->CreateComponent<Octree>();
    octree->SetAttribute("Number of Levels", levels);
    printf("levels %u\n", octree->GetNumLevels());
    return 0;
}

}

int OctreeCases(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "octree" && argc == 4)
    {
        unsigned long count = strtoul(argv[3], nullptr, 10);
        if (count < 2 || count > 1000000)
            return 1;
        return Octrees((unsigned)strtoul(argv[2], nullptr, 10), (unsigned)count);
    }
    if (command == "octree-levels" && argc == 3)
        return Levels(atoi(argv[2]));
    return -1;
}

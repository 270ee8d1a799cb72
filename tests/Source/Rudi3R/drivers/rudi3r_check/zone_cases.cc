// Zones loaded from a scene file for the oracle script: which zone a point falls in (the highest priority holding
// it, the first of equals in the octree's order) and each zone's ambient gradient colours.
//
//   zone NAME PRIORITY : start r g b a : end r g b a : START-ORDER... : END-ORDER...   (zones the end points' queries
//                                                                                      returned, in order)
//   point x y z : NAME or - : ORDER...                                                 (the point query's zones)

#include "zone_cases.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

void PrintOrder(Octree* octree, const Vector3& point)
{
    PODVector<Drawable*> found;
    PointOctreeQuery query(found, point, DRAWABLE_ZONE);
    octree->GetDrawables(query);
    printf(" :");
    for (Drawable* drawable : found)
        printf(" %s", drawable->GetNode()->GetName().CString());
}

void PrintColor(const char* what, const Color& color)
{
    printf(" : %s %.9g %.9g %.9g %.9g", what, color.r_, color.g_, color.b_, color.a_);
}

int Zones(const char* fileName, unsigned seed, unsigned count)
{
    SharedPtr<Context> context(new Context());
    context->RegisterSubsystem(new WorkQueue(context));
    RegisterSceneLibrary(context);
    Octree::RegisterObject(context);
    Drawable::RegisterObject(context);
    Zone::RegisterObject(context);
    SharedPtr<Scene> scene(new Scene(context));
    File file(context, fileName);
    if (!file.IsOpen() || !scene->LoadXML(file))
        return 1;
    Node* root = scene;
    Octree* octree = root->GetComponent<Octree>();
    if (!octree)
        return 1;
    FrameInfo frame;
    octree->Update(frame);

    PODVector<Component*> zones;
    root->GetComponents(zones, Zone::GetTypeStatic(), true);
    for (Component* component : zones)
    {
        Zone* zone = static_cast<Zone*>(component);
        printf("zone %s %d", zone->GetNode()->GetName().CString(), zone->GetPriority());
        PrintColor("start", zone->GetAmbientStartColor());
        PrintColor("end", zone->GetAmbientEndColor());
        const BoundingBox& box = zone->GetBoundingBox();
        const Matrix3x4& world = zone->GetNode()->GetWorldTransform();
        Vector3 centre = box.Center();
        PrintOrder(octree, world * Vector3(centre.x_, centre.y_, box.min_.z_));
        PrintOrder(octree, world * Vector3(centre.x_, centre.y_, box.max_.z_));
        printf("\n");
    }

    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-20.0f, 25.0f);
    for (unsigned i = 0; i < count; ++i)
    {
        Vector3 point(place(random), place(random) * 0.6f, place(random));
        PODVector<Drawable*> found;
        PointOctreeQuery query(found, point, DRAWABLE_ZONE);
        octree->GetDrawables(query);
        Zone* best = nullptr;
        for (Drawable* drawable : found)
        {
            Zone* zone = static_cast<Zone*>(drawable);
            if ((!best || zone->GetPriority() > best->GetPriority()) && zone->IsInside(point))
                best = zone;
        }
        printf("point %.9g %.9g %.9g : %s", point.x_, point.y_, point.z_,
               best ? best->GetNode()->GetName().CString() : "-");
        PrintOrder(octree, point);
        printf("\n");
    }
    return 0;
}

}

int ZoneCases(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "zones" && argc == 5)
        return Zones(argv[2], (unsigned)strtoul(argv[3], nullptr, 10), (unsigned)strtoul(argv[4], nullptr, 10));
    return -1;
}

// Smoothed transforms and spline paths in a scene with its default settings, for the numpy oracle:
//
//   rudi3r_check smooth X,Y,Z YAW UPDATES DT   a node at the origin smooths toward the target position and a
//                                               rotation of YAW degrees about the up axis over UPDATES scene
//                                               updates of DT seconds; per update "x y z w qx qy qz inprogress"
//   rudi3r_check spline MODE SPEED POINTS MOVE...  a path (MODE 0-3) through the control points "x,y,z:x,y,z..."
//                                               driving a node: "length L", then per Move step "x y z finished"
//
// Numbers are printed with nine significant digits, enough to give back the float.
#include "path_cases.h"

#include "engine_setup.h"

#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SmoothedTransform.h"
#include "Rudi3R/Scene/SplinePath.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Rudi3R;

namespace
{

Vector3 ParseVector(const char* text)
{
    Vector3 v;
    if (sscanf(text, "%f,%f,%f", &v.x_, &v.y_, &v.z_) != 3)
        fprintf(stderr, "bad vector %s\n", text);
    return v;
}

int Smooth(char** argv)
{
    ToolEngine engine;
    RegisterSceneLibrary(engine.context);
    SharedPtr<Scene> scene(new Scene(engine.context));
    Node* node = scene->CreateChild("moved");
    auto* smooth = node->CreateComponent<SmoothedTransform>();
    smooth->SetTargetPosition(ParseVector(argv[2]));
    smooth->SetTargetRotation(Quaternion((float)atof(argv[3]), Vector3::UP));
    int updates = atoi(argv[4]);
    float step = (float)atof(argv[5]);
    for (int i = 0; i < updates; ++i)
    {
        scene->Update(step);
        const Vector3& p = node->GetPosition();
        const Quaternion& q = node->GetRotation();
        printf("%.9g %.9g %.9g %.9g %.9g %.9g %.9g %d\n", p.x_, p.y_, p.z_, q.w_, q.x_, q.y_, q.z_,
               smooth->IsInProgress() ? 1 : 0);
    }
    return 0;
}

int MovePath(int argc, char** argv)
{
    ToolEngine engine;
    RegisterSceneLibrary(engine.context);
    SharedPtr<Scene> scene(new Scene(engine.context));
    auto* path = scene->CreateComponent<SplinePath>();
    path->SetInterpolationMode((InterpolationMode)atoi(argv[2]));
    path->SetSpeed((float)atof(argv[3]));
    std::string points = argv[4];
    size_t start = 0;
    while (start <= points.size())
    {
        size_t end = points.find(':', start);
        Node* point = scene->CreateChild();
        point->SetPosition(ParseVector(points.substr(start, end - start).c_str()));
        path->AddControlPoint(point);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    path->SetControlledNode(scene->CreateChild("moved"));
    printf("length %.9g\n", path->GetLength());
    for (int i = 5; i < argc; ++i)
    {
        path->Move((float)atof(argv[i]));
        Vector3 p = path->GetControlledNode()->GetWorldPosition();
        printf("%.9g %.9g %.9g %d\n", p.x_, p.y_, p.z_, path->IsFinished() ? 1 : 0);
    }
    return 0;
}

}

int PathCases(int argc, char** argv)
{
    std::string command = argv[1];
    if (command == "smooth" && argc == 6)
        return Smooth(argv);
    if (command == "spline" && argc >= 5)
        return MovePath(argc, argv);
    return -1;
}

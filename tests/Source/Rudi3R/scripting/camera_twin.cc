// The camera and viewport calls the graphics texture check makes from a script, made here through the engine's own
// C++ interface: the same inputs (the check's numbers, one argument list) give the same numbers, printed as the
// script runner prints a float array (%.9g each), so equal text means equal bits.
//
//   camera_twin POSX POSY POSZ ROTW ROTX ROTY ROTZ FOV ASPECT NEAR FAR ZOOM WX WY WZ SX SY SDEPTH RX RY
//               LEFT TOP RIGHT BOTTOM PX PY PDEPTH
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Rudi3R;

namespace
{

const int NUM_INPUTS = 27;

void Add(std::vector<float>& out, const Vector3& v)
{
    out.insert(out.end(), {v.x_, v.y_, v.z_});
}

}

int main(int argc, char** argv)
{
    if (argc != NUM_INPUTS + 1)
    {
        fprintf(stderr, "usage: camera_twin followed by the %d numbers of the camera check\n", NUM_INPUTS);
        return 2;
    }
    float p[NUM_INPUTS];
    for (int i = 0; i < NUM_INPUTS; ++i)
        p[i] = strtof(argv[i + 1], nullptr);

    std::vector<float> out;
    {
        SharedPtr<Context> context(new Context());
        RegisterSceneLibrary(context);
        RegisterGraphicsLibrary(context);
        SharedPtr<Scene> scene(new Scene(context));
        Node* node = scene->CreateChild("Twin");
        node->SetPosition(Vector3(p[0], p[1], p[2]));
        node->SetRotation(Quaternion(p[3], p[4], p[5], p[6]));
        Camera* camera = node->CreateComponent<Camera>();
        camera->SetFov(p[7]);
        camera->SetAspectRatio(p[8]);
        camera->SetNearClip(p[9]);
        camera->SetFarClip(p[10]);
        camera->SetZoom(p[11]);

        const Matrix4& projection = camera->GetProjection();
        out.insert(out.end(), projection.Data(), projection.Data() + 16);
        const Matrix3x4& view = camera->GetView();
        out.insert(out.end(), view.Data(), view.Data() + 12);
        Vector2 screen = camera->WorldToScreenPoint(Vector3(p[12], p[13], p[14]));
        out.insert(out.end(), {screen.x_, screen.y_});
        Add(out, camera->ScreenToWorldPoint(Vector3(p[15], p[16], p[17])));
        Ray ray = camera->GetScreenRay(p[18], p[19]);
        Add(out, ray.origin_);
        Add(out, ray.direction_);
        out.push_back(camera->GetHalfViewSize());
        out.push_back(camera->GetDistance(Vector3(p[12], p[13], p[14])));

        SharedPtr<Viewport> viewport(
            new Viewport(context, scene, camera, IntRect((int)p[20], (int)p[21], (int)p[22], (int)p[23])));
        IntVector2 pixel = viewport->WorldToScreenPoint(Vector3(p[12], p[13], p[14]));
        out.insert(out.end(), {(float)pixel.x_, (float)pixel.y_});
        Add(out, viewport->ScreenToWorldPoint((int)p[24], (int)p[25], p[26]));
        Ray pixelRay = viewport->GetScreenRay((int)p[24], (int)p[25]);
        Add(out, pixelRay.origin_);
        Add(out, pixelRay.direction_);
    }
    printf("[");
    for (size_t i = 0; i < out.size(); ++i)
        printf("%s%.9g", i ? "," : "", out[i]);
    printf("]\n");
    return 0;
}

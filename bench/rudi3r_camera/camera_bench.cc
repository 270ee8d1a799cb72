// WorldToScreenPoint of 100,000 points (a perspective camera placed and turned in a scene, its view and projection
// cached) beside glm::project of the same points with the same matrices.

#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Scene/Scene.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_projection.hpp>
#include <glm/ext/matrix_transform.hpp>

#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

int main(int argc, char** argv)
{
    const unsigned count = 100000;
    SharedPtr<Context> context(new Context());
    RegisterSceneLibrary(context);
    Camera::RegisterObject(context);
    SharedPtr<Scene> scene(new Scene(context));
    Node* node = scene->CreateChild();
    // Position, target and the four lens values below are repeated in the glm matrices further
    // down. Change them in both places, or the two sides no longer project through the same
    // camera.
    node->SetPosition(Vector3(3, 2, -7));
    node->LookAt(Vector3(1, 0, 4));
    Camera* camera = node->CreateComponent<Camera>();
    camera->SetFov(60.0f);
    camera->SetAspectRatio(1.5f);
    camera->SetNearClip(0.5f);
    camera->SetFarClip(100.0f);

    std::mt19937 random(9);
    std::uniform_real_distribution<float> place(-30.0f, 30.0f);
    auto points = std::make_shared<std::vector<Vector3>>();
    auto glmPoints = std::make_shared<std::vector<glm::vec3>>();
    for (unsigned i = 0; i < count; ++i)
    {
        // x and y lie between -30 and 30, z between -10 and 50. Both lists are filled from the
        // same p, so they hold identical points in identical order.
        Vector3 p(place(random), place(random), place(random) + 20.0f);
        points->push_back(p);
        glmPoints->push_back(glm::vec3(p.x_, p.y_, p.z_));
    }
    // The LH variants are left-handed, and ZO maps depth to 0 to 1.
    glm::mat4 view = glm::lookAtLH(glm::vec3(3, 2, -7), glm::vec3(1, 0, 4), glm::vec3(0, 1, 0));
    glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(60.0f), 1.5f, 0.5f, 100.0f);
    // A viewport of width and height 1 at the origin makes glm::project return x and y as
    // fractions of the screen instead of pixels.
    glm::vec4 viewport(0.0f, 0.0f, 1.0f, 1.0f);
    // Both closures add their sums here through a shared pointer, so the projected values have a
    // use that outlasts each round.
    auto sink = std::make_shared<float>(0.0f);

    PairList pairs = {
        {"project", [=]() {
             return BenchPair{"WorldToScreenPoint x100k", count,
                              [=]() {
                                  float sum = 0.0f;
                                  for (const Vector3& p : *points)
                                      sum += camera->WorldToScreenPoint(p).x_;
                                  *sink += sum;
                              },
                              [=]() {
                                  float sum = 0.0f;
                                  for (const glm::vec3& p : *glmPoints)
                                      sum += glm::project(p, view, projection, viewport).x;
                                  *sink += sum;
                              },
                              "glm::project"};
         }},
    };
    int result = RunPairs(argc, argv, pairs);
    // Both branches return the same exit code. The comparison only reads the sink, so the sums
    // count as used.
    return *sink == 1.0f ? result + 0 : result;
}

// The per-frame work of the effect drawables, for fx_bench.py (which times numpy beside it):
//
//   rudi3r_fx_bench billboards SORTED ROUNDS   the vertex update of 16,384 enabled, rotated billboards (sorted from a
//                                              camera, or in record order): prints "ns_per_update checksum"
//   rudi3r_fx_bench particles ROUNDS           one emitter Update of 10,000 live particles with a constant force,
//                                              damping, size growth and two colour frames: prints "ns_per_update
//                                              checksum"
//
// The records are made from the same formulas fx_bench.py uses. No GL: the buffers keep their bytes on the CPU.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

// Two CPU-side updates can be timed, each in a fresh Engine with its own scene, octree and camera.
// Both prepare their records, run untimed updates first, then add up the clock over the requested
// rounds and print the mean with a checksum of the resulting data. Billboards marks its set dirty
// before each round, while Particles sends the scene's post-update event and then updates the
// emitter, with a frame number that rises at every step.
struct Engine
{
    Engine() : context(new Context())
    {
        RegisterSceneLibrary(context);
        Octree::RegisterObject(context);
        Camera::RegisterObject(context);
        Drawable::RegisterObject(context);
        BillboardSet::RegisterObject(context);
        ParticleEffect::RegisterObject(context);
        ParticleEmitter::RegisterObject(context);
        scene = new Scene(context);
        static_cast<Node*>(scene)->CreateComponent<Octree>();
        Node* cameraNode = scene->CreateChild("Camera");
        cameraNode->SetPosition(Vector3(0.0f, 0.0f, -50.0f));
        camera = cameraNode->CreateComponent<Camera>();
    }
    FrameInfo Frame(unsigned number, float dt)
    {
        FrameInfo frame;
        frame.frameNumber_ = number;
        frame.timeStep_ = dt;
        frame.viewSize_ = IntVector2(640, 480);
        frame.camera_ = camera;
        return frame;
    }
    // Members are destroyed in reverse order, so the scene pointer is released before the context
    // it was built with. The camera is a plain pointer to a component of a scene node and must not
    // be used after the scene is gone.
    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
    Camera* camera;
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Billboards(bool sorted, unsigned rounds)
{
    Engine engine;
    BillboardSet* set = engine.scene->CreateChild("Set")->CreateComponent<BillboardSet>();
    set->SetSorted(sorted);
    set->SetNumBillboards(MAX_BILLBOARDS);
    for (unsigned i = 0; i < MAX_BILLBOARDS; ++i)
    {
        Billboard* b = set->GetBillboard(i);
        // The 16,384 records fill a 128 x 128 grid. The multiplier scatters their depths so that
        // they do not follow record order: records 0, 1 and 2 get 0, 19 and 38.
        b->position_ = Vector3((float)(i % 128), (float)(i / 128 % 128), (float)(i * 7919 % 100));
        b->size_ = Vector2(0.5f + (float)(i % 5) * 0.1f, 0.25f + (float)(i % 3) * 0.1f);
        b->color_ = Color((float)(i % 7) / 6.0f, (float)(i % 11) / 10.0f, (float)(i % 13) / 12.0f, 1.0f);
        b->rotation_ = (float)(i % 360);
        b->enabled_ = true;
    }
    set->Commit();
    FrameInfo frame = engine.Frame(1, 0.016f);
    // The first batch and geometry update runs outside the clock, so one-time set-up is not
    // counted.
    set->UpdateBatches(frame);
    set->UpdateGeometry(frame);

    double total = 0.0;
    for (unsigned r = 0; r < rounds; ++r)
    {
        // Marks the positions as changed before the clock starts, so that every round has vertices
        // to rebuild.
        set->MarkPositionsDirty();
        auto start = std::chrono::steady_clock::now();
        set->UpdateGeometry(frame);
        total += Seconds(start);
    }
    const float* data = reinterpret_cast<const float*>(set->GetVertexBuffer()->GetShadowData());
    double checksum = 0.0;
    // Steps through four vertices of eight floats per billboard, 524,288 floats in all, and adds
    // floats 0, 6 and 7 of each vertex.
    for (unsigned i = 0; i < MAX_BILLBOARDS * 4 * 8; i += 8)
        checksum += data[i] + data[i + 6] + data[i + 7];
    // The total is in seconds, so the mean is multiplied by 1e9 to give nanoseconds.
    printf("%.1f %.6g\n", total / rounds * 1e9, checksum);
    return 0;
}

int Particles(unsigned rounds)
{
    const unsigned count = 10000;
    Engine engine;
    SharedPtr<ParticleEffect> effect(new ParticleEffect(engine.context));
    effect->SetNumParticles(count);
    effect->SetUpdateInvisible(true);
    effect->SetMinEmissionRate(1e6f);
    effect->SetMaxEmissionRate(1e6f);
    // With a life of 1e6 seconds and steps of 0.016, a particle would need 62.5 million steps to
    // expire, so the pool stays full while it is timed.
    effect->SetMinTimeToLive(1e6f);
    effect->SetMaxTimeToLive(1e6f);
    effect->SetConstantForce(Vector3(0.0f, -9.81f, 0.0f));
    effect->SetDampingForce(0.5f);
    effect->SetSizeAdd(0.1f);
    effect->SetSizeMul(1.5f);
    // The second colour frame lies at 1e5 seconds, far beyond a normal run, so the particles stay
    // between the two frames and their colour keeps changing.
    effect->SetColorFrames({ColorFrame(Color::WHITE, 0.0f), ColorFrame(Color(1.0f, 0.0f, 0.0f, 0.0f), 1e5f)});
    effect->SetRelative(false);
    Node* node = engine.scene->CreateChild("Emitter");
    ParticleEmitter* emitter = node->CreateComponent<ParticleEmitter>();
    emitter->SetEffect(effect);

    // Runs one frame and returns only the time spent in Update; the event and the frame record are
    // dealt with before the clock starts.
    auto step = [&](unsigned number) {
        VariantMap& eventData = engine.scene->GetEventDataMap();
        eventData[ScenePostUpdate::P_SCENE] = engine.scene.Get();
        eventData[ScenePostUpdate::P_TIMESTEP] = 0.016f;
        engine.scene->SendEvent(E_SCENEPOSTUPDATE, eventData);
        FrameInfo frame = engine.Frame(number, 0.016f);
        auto start = std::chrono::steady_clock::now();
        emitter->Update(frame);
        return Seconds(start);
    };
    // 100 a frame until the pool is full, then no more emission.
    for (unsigned i = 0; i < count / 100; ++i)
        step(i + 1);
    emitter->SetEmitting(false);
    double total = 0.0;
    // Frame numbers carry on from the warm-up: it ends at 100, so the first timed step is 101.
    for (unsigned r = 0; r < rounds; ++r)
        total += step(count / 100 + r + 1);
    double checksum = 0.0;
    // Adds up the particle heights, which constant force and damping both affect, so a change in
    // the simulation is likely to show in the printed sum.
    for (unsigned i = 0; i < count; ++i)
        checksum += emitter->GetBillboard(i)->position_.y_;
    printf("%.1f %.6g\n", total / rounds * 1e9, checksum);
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    // The argument count must match exactly; anything else falls through to the usage text and
    // exit code 2.
    if (command == "billboards" && argc == 4)
        return Billboards(atoi(argv[2]) != 0, (unsigned)atoi(argv[3]));
    if (command == "particles" && argc == 3)
        return Particles((unsigned)atoi(argv[2]));
    fprintf(stderr, "usage: rudi3r_fx_bench billboards SORTED ROUNDS | particles ROUNDS\n");
    return 2;
}

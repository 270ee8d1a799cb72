// The 3D engine's billboard sets and particle effects without GL, for outside checks (the buffers keep their bytes on
// the CPU):
//
//   r3d-fx vertices RECORDS MODE SORTED SX SY CX CY CZ
//       a set in face-camera mode MODE (a number) on a node scaled by (SX, SY, 1), camera at (CX, CY, CZ); prints
//       "mask M stride S count N", "order I..." (record indices in drawing order), "vertices HEX" and "indices I..."
//   r3d-fx net-write RECORDS OUT      writes the set's "Network Billboards" bytes to OUT
//   r3d-fx net-read IN                loads IN and every shorter prefix of it into one set; prints one line per prefix:
//                                     "LENGTH COUNT" then each record's fields ("-" for a default record)
//   r3d-fx effect IN OUT              loads the particle effect file IN, prints its properties one per line, saves it
//                                     to OUT
//   r3d-fx emit EFFECT FRAMES DT SEED ROTX
//       an emitter of the effect file EFFECT on a node turned ROTX degrees about X, seeded, run for FRAMES frames of
//       DT seconds (scene post-update, then the octree's update; no view sees it); per frame prints "frame F alive A
//       born B finished E timer T" and "particle I px py pz vx vy vz" for each live particle
//   r3d-fx trail FRAMES DT SPEED VDIST LIFETIME COLUMNS TYPE DRAWEVERY
//       a ribbon trail of trail type TYPE on a node (child of a node at (0, 2, 0)) moving +x at SPEED units a second,
//       run for FRAMES frames of DT seconds (updated when invisible); when DRAWEVERY is 1 a view draws it every
//       frame, else only after the last. For each drawn frame prints "frame F points N indices I indexsize S",
//       "vertices HEX" (the written vertices) and "index I..." (the drawn indices; only the last 12 past 1,000)
//
//   r3d-fx lists SEED COUNT            COUNT seeded random variant lists (lengths 0 to 60, elements of random types,
//                                     counts up to 2^32 - 1) set as "Billboards" of a set and "Particles" and
//                                     "Billboards" of an emitter; prints "lists N largest L" (L the largest count kept)
//
// RECORDS is a text file of billboards, one a line: px py pz sx sy uminx uminy umaxx umaxy r g b a rotation dx dy dz
// enabled. Log lines go to standard error. Exits with 1 when a file cannot be read or written, 2 on wrong arguments.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/ParticleEmitter.h"
#include "Rudi3R/Graphics/RibbonTrail.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Scene/SceneEvents.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

struct Engine
{
    Engine()
    {
        context = new Context();
        log = new Log(context);
        context->RegisterSubsystem(log);
        log->SetTimeStamp(false);
        // Standard output is the tool's answer; errors still reach standard error.
        log->SetQuiet(true);
        RegisterSceneLibrary(context);
        Octree::RegisterObject(context);
        Camera::RegisterObject(context);
        Drawable::RegisterObject(context);
        BillboardSet::RegisterObject(context);
        ParticleEffect::RegisterObject(context);
        ParticleEmitter::RegisterObject(context);
        RibbonTrail::RegisterObject(context);
        scene = new Scene(context);
        scene->CreateComponent<Octree>();
        camera = scene->CreateChild("Camera")->CreateComponent<Camera>();
        set = scene->CreateChild("Set")->CreateComponent<BillboardSet>();
    }

    SharedPtr<Context> context;
    SharedPtr<Log> log;
    SharedPtr<Scene> scene;
    Camera* camera;
    BillboardSet* set;
};

bool ReadRecords(const char* fileName, BillboardSet* set)
{
    std::ifstream in(fileName);
    if (!in)
        return false;
    std::vector<Billboard> records;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        Billboard b;
        int enabled = 0;
        fields >> b.position_.x_ >> b.position_.y_ >> b.position_.z_ >> b.size_.x_ >> b.size_.y_ >> b.uv_.min_.x_ >>
            b.uv_.min_.y_ >> b.uv_.max_.x_ >> b.uv_.max_.y_ >> b.color_.r_ >> b.color_.g_ >> b.color_.b_ >>
            b.color_.a_ >> b.rotation_ >> b.direction_.x_ >> b.direction_.y_ >> b.direction_.z_ >> enabled;
        if (!fields)
            continue;
        b.enabled_ = enabled != 0;
        records.push_back(b);
    }
    set->SetNumBillboards((unsigned)records.size());
    for (unsigned i = 0; i < records.size(); ++i)
        *set->GetBillboard(i) = records[i];
    set->Commit();
    return true;
}

int Vertices(char** argv)
{
    Engine engine;
    BillboardSet* set = engine.set;
    if (!ReadRecords(argv[2], set))
        return 1;
    set->SetFaceCameraMode((FaceCameraMode)atoi(argv[3]));
    set->SetSorted(atoi(argv[4]) != 0);
    set->GetNode()->SetScale(Vector3((float)atof(argv[5]), (float)atof(argv[6]), 1.0f));
    engine.camera->GetNode()->SetPosition(Vector3((float)atof(argv[7]), (float)atof(argv[8]), (float)atof(argv[9])));

    FrameInfo frame;
    frame.frameNumber_ = 1;
    frame.viewSize_ = IntVector2(640, 480);
    frame.camera_ = engine.camera;
    set->MarkInView(frame);
    set->UpdateBatches(frame);
    if (set->GetUpdateGeometryType())
        set->UpdateGeometry(frame);

    VertexBuffer* vertices = set->GetVertexBuffer();
    unsigned count = set->GetGeometry()->GetIndexCount() / 6 * 4;
    printf("mask %u stride %u count %u\n", vertices->GetElementMask(), vertices->GetVertexSize(), count);
    printf("order");
    // Each drawn quad starts with its record's position.
    const unsigned char* data = vertices->GetShadowData();
    for (unsigned v = 0; v < count; v += 4)
    {
        for (unsigned i = 0; i < set->GetNumBillboards(); ++i)
        {
            if (set->GetBillboard(i)->enabled_ && !memcmp(set->GetBillboard(i)->position_.Data(),
                                                          data + v * vertices->GetVertexSize(), 12))
            {
                printf(" %u", i);
                break;
            }
        }
    }
    printf("\nvertices ");
    for (unsigned i = 0; i < count * vertices->GetVertexSize(); ++i)
        printf("%02x", data[i]);
    printf("\nindices");
    const unsigned short* indices = reinterpret_cast<const unsigned short*>(set->GetIndexBuffer()->GetShadowData());
    for (unsigned i = 0; i < set->GetIndexBuffer()->GetIndexCount(); ++i)
        printf(" %u", indices[i]);
    printf("\n");
    return 0;
}

int NetWrite(char** argv)
{
    Engine engine;
    if (!ReadRecords(argv[2], engine.set))
        return 1;
    const PODVector<unsigned char>& bytes = engine.set->GetNetBillboardsAttr();
    FILE* out = fopen(argv[3], "wb");
    if (!out)
        return 1;
    bool written = fwrite(bytes.Buffer(), 1, bytes.Size(), out) == bytes.Size();
    return fclose(out) == 0 && written ? 0 : 1;
}

void PrintRecord(const Billboard& b)
{
    const Billboard d;
    if (b.position_ == d.position_ && b.size_ == d.size_ && b.uv_ == d.uv_ && b.color_ == d.color_ &&
        b.rotation_ == d.rotation_ && b.direction_ == d.direction_ && b.enabled_ == d.enabled_)
    {
        printf(" -");
        return;
    }
    printf(" %.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d", b.position_.x_,
           b.position_.y_, b.position_.z_, b.size_.x_, b.size_.y_, b.uv_.min_.x_, b.uv_.min_.y_, b.uv_.max_.x_,
           b.uv_.max_.y_, b.color_.r_, b.color_.g_, b.color_.b_, b.color_.a_, b.rotation_, b.direction_.x_,
           b.direction_.y_, b.direction_.z_, b.enabled_ ? 1 : 0);
}

int NetRead(char** argv)
{
    std::ifstream in(argv[2], std::ios::binary);
    if (!in)
        return 1;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Engine engine;
    for (size_t length = 0; length <= all.size(); ++length)
    {
        // A fresh set each time, so what a prefix leaves is its own.
        SharedPtr<BillboardSet> set(new BillboardSet(engine.context));
        // An exact-size copy, so reading one byte too far is caught.
        PODVector<unsigned char> bytes((const unsigned char*)all.data(), (unsigned)length);
        set->SetNetBillboardsAttr(bytes);
        printf("%zu %u", length, set->GetNumBillboards());
        for (unsigned i = 0; i < set->GetNumBillboards() && i < 12; ++i)
            PrintRecord(*set->GetBillboard(i));
        printf("\n");
    }
    return 0;
}

int Effect(char** argv)
{
    Engine engine;
    SharedPtr<ParticleEffect> effect(new ParticleEffect(engine.context));
    File in(engine.context, argv[2]);
    if (!in.IsOpen() || !effect->Load(in))
        return 1;
    const ParticleEffect& e = *effect;
    printf("numparticles %u\nupdateinvisible %d\nrelative %d\nscaled %d\nsorted %d\nfixedscreensize %d\n",
           e.GetNumParticles(), e.GetUpdateInvisible(), e.IsRelative(), e.IsScaled(), e.IsSorted(),
           e.IsFixedScreenSize());
    printf("animlodbias %.9g\nemittertype %d\n", e.GetAnimationLodBias(), (int)e.GetEmitterType());
    auto vector3 = [](const char* name, const Vector3& v) { printf("%s %.9g %.9g %.9g\n", name, v.x_, v.y_, v.z_); };
    vector3("emittersize", e.GetEmitterSize());
    vector3("directionmin", e.GetMinDirection());
    vector3("directionmax", e.GetMaxDirection());
    vector3("constantforce", e.GetConstantForce());
    printf("dampingforce %.9g\nactivetime %.9g\ninactivetime %.9g\n", e.GetDampingForce(), e.GetActiveTime(),
           e.GetInactiveTime());
    printf("emissionrate %.9g %.9g\n", e.GetMinEmissionRate(), e.GetMaxEmissionRate());
    printf("particlesize %.9g %.9g %.9g %.9g\n", e.GetMinParticleSize().x_, e.GetMinParticleSize().y_,
           e.GetMaxParticleSize().x_, e.GetMaxParticleSize().y_);
    printf("timetolive %.9g %.9g\nvelocity %.9g %.9g\nrotation %.9g %.9g\nrotationspeed %.9g %.9g\n",
           e.GetMinTimeToLive(), e.GetMaxTimeToLive(), e.GetMinVelocity(), e.GetMaxVelocity(), e.GetMinRotation(),
           e.GetMaxRotation(), e.GetMinRotationSpeed(), e.GetMaxRotationSpeed());
    printf("sizedelta %.9g %.9g\nfacecameramode %d\n", e.GetSizeAdd(), e.GetSizeMul(), (int)e.GetFaceCameraMode());
    for (const ColorFrame& frame : e.GetColorFrames())
        printf("colorframe %.9g %.9g %.9g %.9g %.9g\n", frame.color_.r_, frame.color_.g_, frame.color_.b_,
               frame.color_.a_, frame.time_);
    for (const TextureFrame& frame : e.GetTextureFrames())
        printf("textureframe %.9g %.9g %.9g %.9g %.9g\n", frame.uv_.min_.x_, frame.uv_.min_.y_, frame.uv_.max_.x_,
               frame.uv_.max_.y_, frame.time_);
    File out(engine.context, argv[3], FILE_WRITE);
    return out.IsOpen() && effect->Save(out) ? 0 : 1;
}

/// Counts the finished events a node sends.
class FinishedCounter : public Object
{
    RUDI3R_OBJECT(FinishedCounter, Object)

public:
    FinishedCounter(Context* context, Node* node) : Object(context), node_(node)
    {
        SubscribeToEvent(node, E_PARTICLEEFFECTFINISHED, RUDI3R_HANDLER(FinishedCounter, Handle));
    }
    void Handle(StringHash, VariantMap& eventData)
    {
        ++count;
        if (eventData[ParticleEffectFinished::P_NODE].GetPtr() != node_ ||
            !eventData[ParticleEffectFinished::P_EFFECT].GetPtr())
            fprintf(stderr, "finished event without its node and effect\n");
    }
    Node* node_;
    unsigned count = 0;
};

void PostUpdate(Scene* scene, float timeStep)
{
    VariantMap& eventData = scene->GetEventDataMap();
    eventData[ScenePostUpdate::P_SCENE] = scene;
    eventData[ScenePostUpdate::P_TIMESTEP] = timeStep;
    scene->SendEvent(E_SCENEPOSTUPDATE, eventData);
}

int Emit(char** argv)
{
    Engine engine;
    SharedPtr<ParticleEffect> effect(new ParticleEffect(engine.context));
    File in(engine.context, argv[2]);
    if (!in.IsOpen() || !effect->Load(in))
        return 1;
    unsigned frames = (unsigned)atoi(argv[3]);
    float dt = (float)atof(argv[4]);
    SetRandomSeed((unsigned)strtoul(argv[5], nullptr, 10));
    Node* node = engine.scene->CreateChild("Emitter");
    node->SetRotation(Quaternion((float)atof(argv[6]), Vector3::RIGHT));
    ParticleEmitter* emitter = node->CreateComponent<ParticleEmitter>();
    emitter->SetEffect(effect);
    SharedPtr<FinishedCounter> finished(new FinishedCounter(engine.context, node));
    Node* root = engine.scene;
    Octree* octree = root->GetComponent<Octree>();

    for (unsigned f = 1; f <= frames; ++f)
    {
        unsigned finishedBefore = finished->count;
        PostUpdate(engine.scene, dt);
        FrameInfo frame;
        frame.frameNumber_ = f;
        frame.timeStep_ = dt;
        octree->Update(frame);

        unsigned alive = 0;
        unsigned born = 0;
        const PODVector<Particle>& particles = emitter->GetParticles();
        for (unsigned i = 0; i < particles.Size(); ++i)
        {
            if (!emitter->GetBillboard(i)->enabled_)
                continue;
            ++alive;
            // A particle born in this update has moved by exactly one step.
            born += particles[i].timer_ == dt ? 1 : 0;
        }
        printf("frame %u alive %u born %u finished %u timer %.9g\n", f, alive, born, finished->count - finishedBefore,
               emitter->GetEmissionTimer());
        for (unsigned i = 0; i < particles.Size(); ++i)
        {
            const Billboard* b = emitter->GetBillboard(i);
            if (b->enabled_)
                printf("particle %u %.9g %.9g %.9g %.9g %.9g %.9g\n", i, b->position_.x_, b->position_.y_,
                       b->position_.z_, particles[i].velocity_.x_, particles[i].velocity_.y_,
                       particles[i].velocity_.z_);
        }
    }
    return 0;
}

int Trail(char** argv)
{
    Engine engine;
    unsigned frames = (unsigned)atoi(argv[2]);
    float dt = (float)atof(argv[3]);
    double speed = atof(argv[4]);
    Node* parent = engine.scene->CreateChild("Parent");
    parent->SetPosition(Vector3(0.0f, 2.0f, 0.0f));
    Node* node = parent->CreateChild("Trail");
    node->SetPosition(Vector3(0.0f, -2.0f, 0.0f));
    RibbonTrail* trail = node->CreateComponent<RibbonTrail>();
    trail->SetUpdateInvisible(true);
    trail->SetVertexDistance((float)atof(argv[5]));
    trail->SetLifetime((float)atof(argv[6]));
    trail->SetTailColumn((unsigned)atoi(argv[7]));
    trail->SetTrailType((TrailType)atoi(argv[8]));
    bool drawEvery = atoi(argv[9]) == 1;
    engine.camera->GetNode()->SetPosition(Vector3(0.0f, 10.0f, 0.0f));
    Node* root = engine.scene;
    Octree* octree = root->GetComponent<Octree>();

    for (unsigned f = 1; f <= frames; ++f)
    {
        node->SetWorldPosition(Vector3((float)(speed * dt * f), 0.0f, 0.0f));
        PostUpdate(engine.scene, dt);
        FrameInfo frame;
        frame.frameNumber_ = f;
        frame.timeStep_ = dt;
        octree->Update(frame);
        if (!drawEvery && f < frames)
            continue;
        frame.camera_ = engine.camera;
        frame.viewSize_ = IntVector2(640, 480);
        trail->UpdateBatches(frame);
        if (trail->GetUpdateGeometryType())
            trail->UpdateGeometry(frame);

        unsigned indexCount = trail->GetGeometry()->GetIndexCount();
        IndexBuffer* indices = trail->GetIndexBuffer();
        VertexBuffer* vertices = trail->GetVertexBuffer();
        printf("frame %u points %u indices %u indexsize %u\n", f, trail->GetPoints().Size(), indexCount,
               indices->GetIndexSize());
        unsigned columns = trail->GetTailColumn();
        unsigned written = indexCount / (6 * columns) * 2 * (columns + 1);
        printf("vertices ");
        const unsigned char* data = vertices->GetShadowData();
        for (unsigned i = 0; data && i < written * vertices->GetVertexSize() && (drawEvery || i < 4096); ++i)
            printf("%02x", data[i]);
        printf("\nindex");
        const unsigned char* raw = indices->GetShadowData();
        for (unsigned i = indexCount > 1000 ? indexCount - 12 : 0; raw && i < indexCount; ++i)
        {
            unsigned value = indices->GetIndexSize() == 4 ? reinterpret_cast<const unsigned*>(raw)[i]
                                                          : reinterpret_cast<const unsigned short*>(raw)[i];
            printf(" %u", value);
        }
        printf("\n");
    }
    return 0;
}

Variant RandomVariant(std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-1e6f, 1e6f);
    switch (random() % 10)
    {
    case 0: return Variant((int)random());
    case 1: return Variant(value(random));
    case 2: return Variant((double)value(random));
    case 3: return Variant(random() % 2 == 0);
    case 4: return Variant(Vector2(value(random), value(random)));
    case 5: return Variant(Vector3(value(random), value(random), value(random)));
    case 6: return Variant(Vector4(value(random), value(random), value(random), value(random)));
    case 7: return Variant(Color(value(random), value(random), value(random), value(random)));
    case 8: return Variant(String("text"));
    default: return Variant();
    }
}

int Lists(unsigned seed, unsigned count)
{
    Engine engine;
    ParticleEmitter* emitter = engine.scene->CreateChild("Emitter")->CreateComponent<ParticleEmitter>();
    std::mt19937 random(seed);
    unsigned largest = 0;
    for (unsigned n = 0; n < count; ++n)
    {
        VariantVector list;
        unsigned length = random() % 61;
        for (unsigned i = 0; i < length; ++i)
            list.Push(RandomVariant(random));
        // Counts small, large and beyond the caps, as an Int, a Float or another type.
        if (length && random() % 2 == 0)
            list[0] = Variant((int)(random() % 4 == 0 ? random() : random() % 40));
        engine.set->SetBillboardsAttr(list);
        emitter->SetParticlesAttr(list);
        emitter->SetBillboardsAttr(list);
        largest = Max(largest, Max(engine.set->GetNumBillboards(), emitter->GetNumParticles()));
    }
    printf("lists %u largest %u\n", count, largest);
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "vertices" && argc == 10)
        return Vertices(argv);
    if (command == "net-write" && argc == 4)
        return NetWrite(argv);
    if (command == "net-read" && argc == 3)
        return NetRead(argv);
    if (command == "effect" && argc == 4)
        return Effect(argv);
    if (command == "emit" && argc == 7)
        return Emit(argv);
    if (command == "trail" && argc == 10)
        return Trail(argv);
    if (command == "lists" && argc == 4)
        return Lists((unsigned)strtoul(argv[2], nullptr, 10), (unsigned)strtoul(argv[3], nullptr, 10));
    fprintf(stderr, "usage: r3d-fx vertices|net-write|net-read|effect ... (see the source's head)\n");
    return 2;
}

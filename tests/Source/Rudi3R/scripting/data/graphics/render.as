// Billboards and particles a script sets up, shown on the GL device of the graphics build of script_runner; run by
// check_graphics_billboard_render.py, whose params.as names the world files, the output folder, the billboard the
// script places and the one it enables, and the frame at which the emitter's state is taken.
#include "params.as"

Scene@ world;
bool rendered = false;
Array<String> particles;
int framesSeen = 0;

Scene@ LoadScene(const String&in path)
{
    Scene@ loaded = Scene();
    loaded.LoadXML(File(path, FILE_READ));
    return loaded;
}

void t_billboards()
{
    @world = LoadScene(PIXEL_SCENE);
    BillboardSet@ set = world.GetChild("Quads").CreateComponent("BillboardSet");
    @set.material = cache.GetResource("Material", "Materials/VertexColor.xml");
    set.numBillboards = 3;
    Billboard@ placed = set.billboards[PLACED];
    placed.position = Vector3(-100.0f, 50.0f, 0.0f);
    placed.size = Vector2(60.0f, 40.0f);
    placed.color = Color(1.0f, 0.0f, 0.0f);
    set.billboards[ENABLED].enabled = true;
    set.Commit();
    ShowScene(world, world.GetChild("Camera"));
    rendered = RenderPNG(OUT_DIR + "billboards.png");
}

void t_emitter()
{
    @world = LoadScene(UNIT_SCENE);
    ParticleEmitter@ emitter = world.GetChild("Emitter").CreateComponent("ParticleEmitter");
    @emitter.effect = cache.GetResource("ParticleEffect", "Particle/Fx.xml");
    ShowScene(world, world.GetChild("Camera"));
    SubscribeToEvent("PostRenderUpdate", "TakeEmitter");
}

// After the frame's render update: the enabled billboards (in the emitter's node space) and the picture.
void TakeEmitter(StringHash, VariantMap&)
{
    if (++framesSeen != LAST_FRAME)
        return;
    ParticleEmitter@ emitter = world.GetChild("Emitter").GetComponent("ParticleEmitter");
    for (uint i = 0; i < emitter.numBillboards; ++i)
    {
        Billboard@ b = emitter.billboards[i];
        if (b.enabled)
            particles.Push(i + " " + b.position.x + " " + b.position.y + " " + b.position.z);
    }
    rendered = RenderPNG(OUT_DIR + "emitter.png");
}

// Animations, animated models and controllers built and read back from a script, run by check_graphics_animation.py
// (--call-all t_ --json): each row returns its readings as text the checker compares with what the engine's rules
// give. Play() then turns Bone2 of the strip model through the frames; every frame's bone transform and every
// trigger is kept for the checker; Setup() draws it. VIEW_HEIGHT is the back buffer's height, written by the checker.
#include "view.as"

Scene@ world = Scene();
Array<float> poses;
Array<float> times;
Array<int> triggers;
Node@ tip;
AnimationController@ player;

String Vec(const Vector3&in v)
{
    return v.x + "," + v.y + "," + v.z;
}

Animation@ Walk()
{
    Animation@ walk = Animation();
    walk.name = "walk";
    walk.animationName = "walk";
    walk.length = 2.0f;
    AnimationTrack@ track = walk.CreateTrack("Bone2");
    track.channelMask = CHANNEL_ROTATION;
    AnimationKeyFrame start;
    AnimationKeyFrame end;
    end.time = 1.0f;
    end.rotation = Quaternion(90.0f, Vector3(0.0f, 0.0f, 1.0f));
    track.AddKeyFrame(start);
    track.AddKeyFrame(end);
    walk.AddTrigger(0.5f, true, Variant(7));
    return walk;
}

AnimatedModel@ NewModel(Node@ node)
{
    AnimatedModel@ model = node.CreateComponent("AnimatedModel");
    @model.model = cache.GetResource("Model", "Strip.mdl");
    return model;
}

String t_channels()
{
    return CHANNEL_POSITION + " " + CHANNEL_ROTATION + " " + CHANNEL_SCALE;
}

String t_tracks()
{
    Animation@ walk = Walk();
    AnimationTrack@ again = walk.CreateTrack("Bone2");
    String text = walk.numTracks + " " + (again is walk.tracks["Bone2"]) + " " + again.numKeyFrames + " " +
                 again.name + " " + (walk.tracks["none"] is null) + " " + walk.RemoveTrack("none");
    AnimationKeyFrame early;
    early.time = 0.5f;
    again.AddKeyFrame(early);
    text += " " + again.keyFrames[1].time + " " + again.keyFrames[2].time;
    again.set_keyFrames(9, early);
    text += " " + again.numKeyFrames;
    again.RemoveKeyFrame(7);
    text += " " + again.numKeyFrames;
    walk.length = -1.0f;
    text += " " + walk.length;
    text += " " + walk.RemoveAllTracks() + " " + walk.numTracks;
    return text;
}

String t_triggers()
{
    Animation@ walk = Walk();
    String text = walk.numTriggers + " " + walk.triggers[0].time + " " + walk.triggers[0].data.GetInt();
    AnimationTriggerPoint late;
    late.time = 0.25f;
    late.data = Variant("late");
    walk.triggers[1] = late;
    walk.triggers[5] = late;
    text += " " + walk.numTriggers + " " + walk.triggers[0].data.GetString();
    walk.numTriggers = 70000;
    text += " " + walk.numTriggers;
    walk.numTriggers = 3;
    text += " " + walk.numTriggers + " " + walk.triggers[2].time;
    return text;
}

String t_out_of_bounds()
{
    Animation@ walk = Walk();
    // A read past the end raises before anything uses the record; the script goes on once it is caught.
    int caught = 0;
    float time = 5.0f;
    try { time = walk.triggers[walk.numTriggers].time; } catch { ++caught; }
    AnimationTrack@ track = walk.tracks["Bone2"];
    try { time = track.keyFrames[2].time; } catch { ++caught; }
    try { time = track.keyFrames[1].time; } catch { ++caught; }
    return caught + " " + time;
}

float t_raise_trigger()
{
    Animation@ walk = Walk();
    return walk.triggers[walk.numTriggers].time;
}

float t_raise_key_frame()
{
    Animation@ walk = Walk();
    return walk.tracks["Bone2"].keyFrames[walk.tracks["Bone2"].numKeyFrames].time;
}

String t_clone()
{
    Animation@ walk = Walk();
    Animation@ copy = walk.Clone("c");
    String text = copy.name + " " + copy.animationName + " " + copy.length + " " + copy.numTracks + " " +
                 copy.tracks["Bone2"].numKeyFrames + " " + copy.numTriggers + " " + copy.refs;
    copy.tracks["Bone2"].RemoveAllKeyFrames();
    copy.RemoveAllTriggers();
    copy.length = 5.0f;
    text += " " + walk.tracks["Bone2"].numKeyFrames + " " + walk.numTriggers + " " + walk.length;
    return text;
}

String t_kept_track()
{
    // A handle kept across the removal of its track, and across its animation's end, reaches an emptied or reused
    // track, never freed memory (the sanitizer watches the reads and writes).
    Animation@ walk = Walk();
    AnimationTrack@ kept = walk.tracks["Bone2"];
    walk.RemoveAllTracks();
    String text = kept.name + "|" + kept.numKeyFrames;
    walk.CreateTrack("Other").AddKeyFrame(AnimationKeyFrame());
    kept.channelMask = CHANNEL_SCALE;
    kept.AddKeyFrame(AnimationKeyFrame());
    kept.RemoveAllKeyFrames();
    AnimationTrack@ fresh = walk.tracks["Other"];
    text += " " + walk.numTracks + " " + fresh.name;
    AnimationTrack@ last = walk.CreateTrack("Last");
    @walk = null;
    text += " " + last.name + "|" + last.numKeyFrames;
    last.AddKeyFrame(AnimationKeyFrame());
    last.RemoveAllKeyFrames();
    return text;
}

String t_states()
{
    Node@ node = world.CreateChild("States");
    AnimatedModel@ model = NewModel(node);
    Animation@ walk = Walk();
    walk.CreateTrack("Bone1").AddKeyFrame(AnimationKeyFrame());
    AnimationState@ made = AnimationState(node, walk);
    String text = made.refs + " " + (made.node is node) + " " + (made.animation is walk);
    AnimationState@ state = model.AddAnimationState(walk);
    text += " " + model.numAnimationStates + " " + (model.AddAnimationState(walk) is state) + " " +
           (model.animationStates["walk"] is state);
    state.boneWeights["Bone1"] = 0.5f;
    text += " " + state.boneWeights["Bone1"] + " " + state.boneWeights["Bone2"] + " " + state.boneWeights["none"];
    state.SetBoneWeight("Bone1", 0.25f, true);
    text += " " + state.GetBoneWeight(state.GetTrackIndex("Bone2")) + " " + state.GetTrackIndex("none");
    model.RemoveAnimationState(state);
    text += " " + model.numAnimationStates + " " + state.refs + " " + state.length;
    model.RemoveAnimationState(9);
    text += " " + (model.GetAnimationState(9) is null) + " " + model.GetMorphWeight(9) + " [" + model.morphNames[0] +
           "] " + model.numMorphs;
    // A second animated model of the node is no master: it takes no state.
    AnimatedModel@ second = NewModel(node);
    text += " " + (second.AddAnimationState(walk) is null) + " " + (model.AddAnimationState(null) is null);
    text += " " + ABM_LERP + " " + ABM_ADDITIVE + " " + model.skeleton.numBones + " " +
           (node.GetChild("Bone1", true) !is null) + " " + (node.GetChild("Bone2", true) !is null);
    return text;
}

String t_controller_unknown()
{
    Node@ node = world.CreateChild("Unknown");
    NewModel(node);
    AnimationController@ control = node.CreateComponent("AnimationController");
    return control.SetTime("never", 1.0f) + " " + control.SetWeight("never", 1.0f) + " " +
           control.SetLooped("never", true) + " " + control.SetBlendMode("never", ABM_ADDITIVE) + " [" +
           control.GetStartBone("never") + "] " + control.GetLength("never") + " " + control.IsPlaying("never") + " " +
           control.GetRemoveOnCompletion("never") + " " + (control.GetAnimationState("never") is null);
}

String t_load_through_drawable()
{
    // Loading through a base handle runs the animated model's own loading: its model and bone nodes come back.
    Node@ node = world.CreateChild("Loaded");
    AnimatedModel@ source = NewModel(node);
    XMLFile@ file = XMLFile();
    XMLElement root = file.CreateRoot("component");
    source.SaveXML(root);
    Node@ other = world.CreateChild("Other");
    AnimatedModel@ target = other.CreateComponent("AnimatedModel");
    Drawable@ drawable = target;
    bool loaded = drawable.LoadXML(root);
    return loaded + " " + (target.model !is null) + " " + target.skeleton.numBones;
}

void Play()
{
    Node@ node = world.CreateChild("Strip");
    world.CreateComponent("Octree");
    cache.AddManualResource(Walk());
    NewModel(node);
    @player = node.CreateComponent("AnimationController");
    player.Play("walk", 0, true);
    @tip = node.GetChild("Bone2", true);
    SubscribeToEvent(node, "AnimationTrigger", "OnTrigger");
    SubscribeToEvent("PostRenderUpdate", "OnFrame");
}

void OnTrigger(StringHash type, VariantMap& data)
{
    triggers.Push(data["Data"].GetInt());
}

void OnFrame(StringHash type, VariantMap& data)
{
    times.Push(player.GetTime("walk"));
    Quaternion r = tip.rotation;
    poses.Push(r.w);
    poses.Push(r.x);
    poses.Push(r.y);
    poses.Push(r.z);
}

// The drawn walk: the two bars (one geometry and material each) under an orthographic camera whose units are the
// back buffer's pixels, with the camera's node at the pivot.
Viewport@ Setup()
{
    Play();
    Node@ node = world.GetChild("Strip");
    AnimatedModel@ model = node.GetComponent("AnimatedModel");
    @model.model = cache.GetResource("Model", "Bars.mdl");
    @model.materials[0] = cache.GetResource("Material", "Materials/Red.xml");
    @model.materials[1] = cache.GetResource("Material", "Materials/Lime.xml");
    model.updateInvisible = true;
    @tip = node.GetChild("Bone2", true);

    Node@ cameraNode = world.CreateChild("Camera");
    cameraNode.position = Vector3(0.0f, 0.0f, -10.0f);
    Camera@ camera = cameraNode.CreateComponent("Camera");
    camera.orthographic = true;
    camera.orthoSize = VIEW_HEIGHT;
    return Viewport(world, camera);
}

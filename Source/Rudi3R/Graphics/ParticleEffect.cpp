/*
 * Holds the settings a particle emitter works from, turns them into XML and back, and draws random
 * starting values from their ranges. A load runs in two steps: BeginLoad parses the XML into the
 * properties and keeps only the material's name, then EndLoad fetches the material by that name.
 * Load starts from ResetToDefaults, so an element absent from the XML leaves the default and
 * nothing of the earlier state. The colour and texture frame lists share one set of templates for
 * inserting, removing, storing, resizing and sorting. The random getters are built on RandomT and
 * RandomMix and draw from the global generator.
 */
#include "Rudi3R/Graphics/ParticleEffect.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"

namespace Rudi3R
{

// The order must match EmitterType: Load casts an index found here to the enum and Save uses the
// enum as an index. The null ends the table for GetStringListIndex.
const char* emitterTypeNames[] = {"Sphere", "Box", nullptr};

// A namespace-scope const is private to its source file unless declared extern first, so these
// three need the extern declarations of the included header to be visible elsewhere.
const Vector2 DEFAULT_PARTICLE_SIZE(0.1f, 0.1f);
const Vector3 DEFAULT_DIRECTION_MIN(-1.0f, -1.0f, -1.0f);
const Vector3 DEFAULT_DIRECTION_MAX(1.0f, 1.0f, 1.0f);

static const unsigned DEFAULT_NUM_PARTICLES = 10;
static const float DEFAULT_EMISSION_RATE = 10.0f;
// The floor applied by the two emission rate setters; Load and Clone write the fields directly and
// do not apply it.
static const float MIN_EMISSION_RATE = 0.01f;
static const float DEFAULT_TIME_TO_LIVE = 1.0f;
static const float DEFAULT_VELOCITY = 1.0f;

namespace
{

/// min (1 - t) + max t, written out so every caller rounds the same way.
float RandomMix(float min, float max, float t)
{
    // A t of 0 gives min and a t of 1 gives max. From 2 to 6 with t = 0.25 the result is 2 * 0.75
    // + 6 * 0.25 = 3. The bounds may also be in descending order, as neither is assumed to be the
    // smaller.
    return min * (1.0f - t) + max * t;
}

/// One draw of the global generator as a fraction of 0 ... 1.
float RandomT()
{
    // The cast makes this a float division; an integer one would drop the fraction. A draw of
    // 32767 gives exactly 1.
    return (float)Rand() / 32767.0f;
}

/// Both bounds from "value", then from "min" and "max" when both are there; a lone bound is ignored.
template <class T, class Getter> void ReadMinMax(const XMLElement& element, T& min, T& max, Getter get)
{
    // A null element leaves both bounds untouched, which is how the defaults survive for a range
    // the file does not mention.
    if (element.IsNull())
        return;
    if (element.HasAttribute("value"))
        min = max = (element.*get)("value");
    // Checked after "value", so an element with all three attributes ends up with "min" and "max".
    if (element.HasAttribute("min") && element.HasAttribute("max"))
    {
        min = (element.*get)("min");
        max = (element.*get)("max");
    }
}

void ReadFloatMinMax(const XMLElement& element, float& min, float& max)
{
    ReadMinMax(element, min, max, &XMLElement::GetFloat);
}

/// A negative period lasts for ever.
float ReadPeriod(const XMLElement& element, float current)
{
    if (element.IsNull())
        return current;
    float value = element.GetFloat("value");
    // For example -1 becomes M_INFINITY, while 0 stays 0.
    return value < 0.0f ? M_INFINITY : value;
}

/// The name of a value from its table, the table's first name for a value outside it.
const char* NameOf(const char** names, unsigned count, int value)
{
    // The sign is tested before the cast, since a negative value cast to unsigned would become a
    // huge number. The count given must leave out a table's closing null.
    return value >= 0 && (unsigned)value < count ? names[value] : names[0];
}

/// Inserted after the last frame whose time is not greater.
template <class T> void InsertFrame(StableVector<T>& frames, const T& frame)
{
    // With frames at 0, 1, 1 and 2, a new frame at 1 passes the first three and goes in at index
    // 3. The scan stops at the first later frame, so the result is in time order only if the list
    // was before.
    unsigned index = 0;
    while (index < frames.Size() && frames[index].time_ <= frame.time_)
        ++index;
    // The callers pass a frame that lives outside the list, so moving the list's elements cannot
    // change it midway.
    frames.Insert(index, frame);
}

template <class T> void RemoveFrame(StableVector<T>& frames, unsigned index)
{
    // Without this the unsigned Size() - 1 below would wrap round to the largest value on an empty
    // list. Otherwise the index is clamped: 9 on a list of three removes frame 2.
    if (frames.Empty())
        return;
    frames.Erase(Min(index, frames.Size() - 1));
}

template <class T> void StoreFrame(StableVector<T>& frames, unsigned index, const T& frame, const char* kind)
{
    // Besides limiting memory, this keeps index + 1 below from wrapping: for the largest unsigned
    // index it would be 0, the list would not grow and the write would land outside it.
    if (index >= MAX_PARTICLE_FRAMES)
    {
        RUDI3R_LOGERROR(ToString("Can not set %s frame %u: at most %u frames", kind, index, MAX_PARTICLE_FRAMES));
        return;
    }
    // The frame may be one of this list's own, which growing moves.
    T copy = frame;
    // Storing at index 4 in a list of two makes it five long, with default frames at 2 and 3.
    // Those have time 0, so the list may need sorting afterwards.
    if (frames.Size() < index + 1)
        frames.Resize(index + 1);
    frames[index] = copy;
}

template <class T> void ResizeFrames(StableVector<T>& frames, unsigned number, const char* kind)
{
    // Tested before the list is touched, so a refused number leaves the frames as they were. A
    // smaller number than the present size drops frames from the end.
    if (number > MAX_PARTICLE_FRAMES)
    {
        RUDI3R_LOGERROR(ToString("Can not make %u %s frames: at most %u", number, kind, MAX_PARTICLE_FRAMES));
        return;
    }
    frames.Resize(number);
}

template <class T> void SortFrames(StableVector<T>& frames)
{
    // An insertion sort through a copy, as the list is emptied and refilled. Frames at 2, 1 and 1
    // become the two at 1 in their old order, then the one at 2, because InsertFrame passes equal
    // times. The work grows with the square of the length.
    StableVector<T> copy = frames;
    frames.Clear();
    for (const T& frame : copy)
        InsertFrame(frames, frame);
}

}

ParticleEffect::ParticleEffect(Context* context) : Resource(context)
{
    // The plain members have no initialisers of their own, so this call gives them their first
    // values.
    ResetToDefaults();
}

ParticleEffect::~ParticleEffect() = default;

void ParticleEffect::RegisterObject(Context* context)
{
    context->RegisterFactory<ParticleEffect>();
}

// Run by the constructor and at the start of each Load. The properties are listed by hand here and
// again in Load, Save and Clone, so a new one has to be added in all four. The pending material
// name is not touched.
void ParticleEffect::ResetToDefaults()
{
    material_.Reset();
    numParticles_ = DEFAULT_NUM_PARTICLES;
    updateInvisible_ = false;
    relative_ = true;
    scaled_ = true;
    sorted_ = false;
    fixedScreenSize_ = false;
    animationLodBias_ = 0.0f;
    emitterType_ = EMITTER_SPHERE;
    emitterSize_ = Vector3::ZERO;
    directionMin_ = DEFAULT_DIRECTION_MIN;
    directionMax_ = DEFAULT_DIRECTION_MAX;
    constantForce_ = Vector3::ZERO;
    dampingForce_ = 0.0f;
    activeTime_ = 0.0f;
    inactiveTime_ = 0.0f;
    emissionRateMin_ = DEFAULT_EMISSION_RATE;
    emissionRateMax_ = DEFAULT_EMISSION_RATE;
    sizeMin_ = DEFAULT_PARTICLE_SIZE;
    sizeMax_ = DEFAULT_PARTICLE_SIZE;
    timeToLiveMin_ = DEFAULT_TIME_TO_LIVE;
    timeToLiveMax_ = DEFAULT_TIME_TO_LIVE;
    velocityMin_ = DEFAULT_VELOCITY;
    velocityMax_ = DEFAULT_VELOCITY;
    rotationMin_ = 0.0f;
    rotationMax_ = 0.0f;
    rotationSpeedMin_ = 0.0f;
    rotationSpeedMax_ = 0.0f;
    sizeAdd_ = 0.0f;
    sizeMul_ = 1.0f;
    colorFrames_.Clear();
    textureFrames_.Clear();
    faceCameraMode_ = FC_ROTATE_XYZ;
}

bool ParticleEffect::BeginLoad(Deserializer& source)
{
    // Load sets the name only when there is a material element, so a name left by an earlier load
    // that never reached EndLoad would otherwise be resolved for this file.
    loadMaterialName_.Clear();
    XMLFile file(context_);
    if (!file.Load(source))
    {
        RUDI3R_LOGERROR("Load particle effect file failed");
        return false;
    }
    // The XML document is a local and is gone when this returns, so Load has to copy out
    // everything it needs, the material's name included.
    bool success = Load(file.GetRoot());
    if (success)
        SetMemoryUse(source.GetSize());
    return success;
}

bool ParticleEffect::EndLoad()
{
    // With no name pending the material stays as it is, which after a load means null. Code that
    // calls Load with an XML element directly has no material until EndLoad runs.
    if (!loadMaterialName_.Empty())
    {
        ResourceCache* cache = GetSubsystem<ResourceCache>();
        SetMaterial(cache ? cache->GetResource<Material>(loadMaterialName_) : nullptr);
        // Cleared so that another EndLoad does not replace a material set in the meantime.
        loadMaterialName_.Clear();
    }
    return true;
}

bool ParticleEffect::Load(const XMLElement& source)
{
    // Comes before the null test, so even a load refused for a null element discards the old
    // properties.
    ResetToDefaults();
    if (source.IsNull())
    {
        RUDI3R_LOGERROR("Can not load particle effect from null XML element");
        return false;
    }

    if (source.HasChild("material"))
    {
        loadMaterialName_ = source.GetChild("material").GetAttribute("name");
        // A load off the main thread asks for the material early, so it is ready when EndLoad takes it.
        ResourceCache* cache = GetSubsystem<ResourceCache>();
        if (cache && GetAsyncLoadState() == ASYNC_LOADING)
            cache->BackgroundLoadResource<Material>(loadMaterialName_, true, this);
    }
    if (source.HasChild("numparticles"))
        numParticles_ = source.GetChild("numparticles").GetUInt("value");
    if (source.HasChild("updateinvisible"))
        updateInvisible_ = source.GetChild("updateinvisible").GetBool("enable");
    if (source.HasChild("relative"))
        relative_ = source.GetChild("relative").GetBool("enable");
    if (source.HasChild("scaled"))
        scaled_ = source.GetChild("scaled").GetBool("enable");
    if (source.HasChild("sorted"))
        sorted_ = source.GetChild("sorted").GetBool("enable");
    if (source.HasChild("fixedscreensize"))
        fixedScreenSize_ = source.GetChild("fixedscreensize").GetBool("enable");
    if (source.HasChild("animlodbias"))
        animationLodBias_ = source.GetChild("animlodbias").GetFloat("value");
    if (source.HasChild("emittertype"))
    {
        String type = source.GetChild("emittertype").GetAttributeLower("value");
        // "point" is not in emitterTypeNames, so it has to be caught before the table lookup.
        if (type == "point")
        {
            // A point is a sphere of no size.
            emitterType_ = EMITTER_SPHERE;
            // Only a starting value: an emittersize or emitterradius element in the same file is
            // read later and replaces it.
            emitterSize_ = Vector3::ZERO;
        }
        else
            emitterType_ = (EmitterType)GetStringListIndex(type.CString(), emitterTypeNames, EMITTER_SPHERE);
    }
    if (source.HasChild("emittersize"))
        emitterSize_ = source.GetChild("emittersize").GetVector3("value");
    // Read after emittersize and therefore wins when both are present. A radius of 2 gives the
    // size (2, 2, 2).
    if (source.HasChild("emitterradius"))
    {
        float radius = source.GetChild("emitterradius").GetFloat("value");
        emitterSize_ = Vector3(radius, radius, radius);
    }
    ReadMinMax(source.GetChild("direction"), directionMin_, directionMax_, &XMLElement::GetVector3);
    if (source.HasChild("constantforce"))
        constantForce_ = source.GetChild("constantforce").GetVector3("value");
    if (source.HasChild("dampingforce"))
        dampingForce_ = source.GetChild("dampingforce").GetFloat("value");
    activeTime_ = ReadPeriod(source.GetChild("activetime"), activeTime_);
    inactiveTime_ = ReadPeriod(source.GetChild("inactivetime"), inactiveTime_);
    ReadFloatMinMax(source.GetChild("emissionrate"), emissionRateMin_, emissionRateMax_);
    // An older way to give the rate would be seconds between emissions, so the bounds swap:
    // intervals of 0.1 to 0.5 give a highest rate of 10 and a lowest of 2. Read after
    // emissionrate, whose values it replaces.
    if (source.HasChild("interval"))
    {
        float intervalMin = 0.0f;
        float intervalMax = 0.0f;
        ReadFloatMinMax(source.GetChild("interval"), intervalMin, intervalMax);
        emissionRateMax_ = 1.0f / intervalMin;
        emissionRateMin_ = 1.0f / intervalMax;
    }
    ReadMinMax(source.GetChild("particlesize"), sizeMin_, sizeMax_, &XMLElement::GetVector2);
    ReadFloatMinMax(source.GetChild("timetolive"), timeToLiveMin_, timeToLiveMax_);
    ReadFloatMinMax(source.GetChild("velocity"), velocityMin_, velocityMax_);
    ReadFloatMinMax(source.GetChild("rotation"), rotationMin_, rotationMax_);
    ReadFloatMinMax(source.GetChild("rotationspeed"), rotationSpeedMin_, rotationSpeedMax_);
    if (source.HasChild("faceCameraMode"))
    {
        String mode = source.GetChild("faceCameraMode").GetAttribute("value");
        faceCameraMode_ = (FaceCameraMode)GetStringListIndex(mode.CString(), faceCameraModeNames, FC_ROTATE_XYZ);
    }
    // The attributes are taken separately, so one given alone leaves the other at its default, 0
    // for add and 1 for mul.
    if (source.HasChild("sizedelta"))
    {
        XMLElement sizeElem = source.GetChild("sizedelta");
        if (sizeElem.HasAttribute("add"))
            sizeAdd_ = sizeElem.GetFloat("add");
        if (sizeElem.HasAttribute("mul"))
            sizeMul_ = sizeElem.GetFloat("mul");
    }
    // The list is empty after the reset, so this makes it one frame long, at time 0.
    if (source.HasChild("color"))
        SetColorFrame(0, ColorFrame(source.GetChild("color").GetColor("value")));
    // Replaces the whole list, including a frame just made from a color element. The fades keep
    // the order of the file and are not sorted by time.
    if (source.HasChild("colorfade"))
    {
        Vector<ColorFrame> fades;
        for (XMLElement fade = source.GetChild("colorfade"); fade; fade = fade.GetNext("colorfade"))
            fades.Push(ColorFrame(fade.GetColor("color"), fade.GetFloat("time")));
        colorFrames_ = fades;
    }
    // A successful Load thus leaves at least one colour frame, although the reset leaves none. The
    // texture list gets no such frame and may stay empty.
    if (colorFrames_.Empty())
        colorFrames_.Push(ColorFrame(Color::WHITE, 0.0f));
    if (source.HasChild("texanim"))
    {
        Vector<TextureFrame> animations;
        for (XMLElement anim = source.GetChild("texanim"); anim; anim = anim.GetNext("texanim"))
        {
            TextureFrame frame;
            frame.uv_ = anim.GetRect("uv");
            frame.time_ = anim.GetFloat("time");
            animations.Push(frame);
        }
        textureFrames_ = animations;
    }
    return true;
}

bool ParticleEffect::Save(Serializer& dest) const
{
    SharedPtr<XMLFile> file(new XMLFile(context_));
    XMLElement root = file->CreateRoot("particleeffect");
    // Fills the document through its root element; nothing reaches dest if that fails.
    if (!Save(root))
        return false;
    return file->Save(dest);
}

bool ParticleEffect::Save(XMLElement& dest) const
{
    if (dest.IsNull())
    {
        RUDI3R_LOGERROR("Can not save particle effect to null XML element");
        return false;
    }

    // Only the material's name is stored; after a later load EndLoad turns it back into a
    // material.
    XMLElement child = dest.CreateChild("material");
    child.SetAttribute("name", material_ ? material_->GetName() : String::EMPTY);
    dest.CreateChild("numparticles").SetUInt("value", numParticles_);
    dest.CreateChild("updateinvisible").SetBool("enable", updateInvisible_);
    dest.CreateChild("relative").SetBool("enable", relative_);
    dest.CreateChild("scaled").SetBool("enable", scaled_);
    dest.CreateChild("sorted").SetBool("enable", sorted_);
    dest.CreateChild("fixedscreensize").SetBool("enable", fixedScreenSize_);
    dest.CreateChild("animlodbias").SetFloat("value", animationLodBias_);
    // The count of 2 leaves out the closing null. An effect loaded as "point" is written as a
    // sphere whose emittersize is zero, which loads back to the same state.
    dest.CreateChild("emittertype").SetAttribute("value", NameOf(emitterTypeNames, 2, emitterType_));
    dest.CreateChild("emittersize").SetVector3("value", emitterSize_);
    child = dest.CreateChild("direction");
    child.SetVector3("min", directionMin_);
    child.SetVector3("max", directionMax_);
    dest.CreateChild("constantforce").SetVector3("value", constantForce_);
    dest.CreateChild("dampingforce").SetFloat("value", dampingForce_);
    dest.CreateChild("activetime").SetFloat("value", activeTime_);
    dest.CreateChild("inactivetime").SetFloat("value", inactiveTime_);
    // Both bounds are written even when equal, because ReadMinMax ignores a lone one. Rates read
    // from an interval element are saved as emissionrate.
    auto writeRange = [&dest](const char* name, float min, float max) {
        XMLElement range = dest.CreateChild(name);
        range.SetFloat("min", min);
        range.SetFloat("max", max);
    };
    writeRange("emissionrate", emissionRateMin_, emissionRateMax_);
    child = dest.CreateChild("particlesize");
    child.SetVector2("min", sizeMin_);
    child.SetVector2("max", sizeMax_);
    writeRange("timetolive", timeToLiveMin_, timeToLiveMax_);
    writeRange("velocity", velocityMin_, velocityMax_);
    writeRange("rotation", rotationMin_, rotationMax_);
    writeRange("rotationspeed", rotationSpeedMin_, rotationSpeedMax_);
    child = dest.CreateChild("sizedelta");
    child.SetFloat("add", sizeAdd_);
    child.SetFloat("mul", sizeMul_);
    dest.CreateChild("faceCameraMode").SetAttribute("value", NameOf(faceCameraModeNames, 6, faceCameraMode_));

    // A single colour has no time to fade from.
    if (colorFrames_.Size() == 1)
        dest.CreateChild("color").SetColor("value", colorFrames_[0].color_);
    else
    {
        // An empty list writes no element at all, and Load then supplies a single white frame.
        for (const ColorFrame& frame : colorFrames_)
        {
            child = dest.CreateChild("colorfade");
            child.SetColor("color", frame.color_);
            child.SetFloat("time", frame.time_);
        }
    }
    for (const TextureFrame& frame : textureFrames_)
    {
        child = dest.CreateChild("texanim");
        child.SetRect("uv", frame.uv_);
        child.SetFloat("time", frame.time_);
    }
    return true;
}

SharedPtr<ParticleEffect> ParticleEffect::Clone(const String& cloneName) const
{
    SharedPtr<ParticleEffect> clone(new ParticleEffect(context_));
    clone->SetName(cloneName);
    // The fields are copied directly instead of through the setters, so a rate or time to live
    // that a file set below the setters' limits is kept. The material itself is shared: the clone
    // takes another reference to it.
    clone->material_ = material_;
    clone->numParticles_ = numParticles_;
    clone->updateInvisible_ = updateInvisible_;
    clone->relative_ = relative_;
    clone->scaled_ = scaled_;
    clone->sorted_ = sorted_;
    clone->fixedScreenSize_ = fixedScreenSize_;
    clone->animationLodBias_ = animationLodBias_;
    clone->emitterType_ = emitterType_;
    clone->emitterSize_ = emitterSize_;
    clone->directionMin_ = directionMin_;
    clone->directionMax_ = directionMax_;
    clone->constantForce_ = constantForce_;
    clone->dampingForce_ = dampingForce_;
    clone->activeTime_ = activeTime_;
    clone->inactiveTime_ = inactiveTime_;
    clone->emissionRateMin_ = emissionRateMin_;
    clone->emissionRateMax_ = emissionRateMax_;
    clone->sizeMin_ = sizeMin_;
    clone->sizeMax_ = sizeMax_;
    clone->timeToLiveMin_ = timeToLiveMin_;
    clone->timeToLiveMax_ = timeToLiveMax_;
    clone->velocityMin_ = velocityMin_;
    clone->velocityMax_ = velocityMax_;
    clone->rotationMin_ = rotationMin_;
    clone->rotationMax_ = rotationMax_;
    clone->rotationSpeedMin_ = rotationSpeedMin_;
    clone->rotationSpeedMax_ = rotationSpeedMax_;
    clone->sizeAdd_ = sizeAdd_;
    clone->sizeMul_ = sizeMul_;
    clone->colorFrames_ = colorFrames_;
    clone->textureFrames_ = textureFrames_;
    clone->faceCameraMode_ = faceCameraMode_;
    clone->SetMemoryUse(GetMemoryUse());
    return clone;
}

void ParticleEffect::SetMaterial(Material* material)
{
    // The shared pointer takes a reference on the new material and gives up the one on the old;
    // null just gives up the old.
    material_ = material;
}

void ParticleEffect::SetMinEmissionRate(float rate)
{
    // Max would keep a NaN.
    emissionRateMin_ = rate > MIN_EMISSION_RATE ? rate : MIN_EMISSION_RATE;
}

void ParticleEffect::SetMaxEmissionRate(float rate)
{
    // Written as a comparison for the same reason as the minimum: it is false for a NaN, which
    // then gives the floor. The two bounds are not checked against each other.
    emissionRateMax_ = rate > MIN_EMISSION_RATE ? rate : MIN_EMISSION_RATE;
}

void ParticleEffect::SetMinTimeToLive(float time)
{
    // A negative time becomes 0. The maximum is left alone, even when it is now the smaller.
    timeToLiveMin_ = Max(time, 0.0f);
}

void ParticleEffect::SetMaxTimeToLive(float time)
{
    timeToLiveMax_ = Max(time, 0.0f);
}

void ParticleEffect::AddColorTime(const Color& color, float time)
{
    // Relies on the list being in time order already; after frames were stored by index or loaded
    // out of order, SortColorFrames has to come first.
    InsertFrame(colorFrames_, ColorFrame(color, time));
}

void ParticleEffect::RemoveColorFrame(unsigned index)
{
    RemoveFrame(colorFrames_, index);
}

void ParticleEffect::SetColorFrame(unsigned index, const ColorFrame& colorFrame)
{
    StoreFrame(colorFrames_, index, colorFrame, "color");
}

void ParticleEffect::SetNumColorFrames(unsigned number)
{
    ResizeFrames(colorFrames_, number, "color");
}

void ParticleEffect::SetNumTextureFrames(unsigned number)
{
    ResizeFrames(textureFrames_, number, "texture");
}

void ParticleEffect::SortColorFrames()
{
    // Needed after SetColorFrame, SetColorFrames or a load, which store frames without looking at
    // their times.
    SortFrames(colorFrames_);
}

void ParticleEffect::AddTextureTime(const Rect& uv, float time)
{
    TextureFrame frame;
    frame.uv_ = uv;
    frame.time_ = time;
    InsertFrame(textureFrames_, frame);
}

void ParticleEffect::RemoveTextureFrame(unsigned index)
{
    RemoveFrame(textureFrames_, index);
}

void ParticleEffect::SetTextureFrame(unsigned index, const TextureFrame& textureFrame)
{
    StoreFrame(textureFrames_, index, textureFrame, "texture");
}

void ParticleEffect::SortTextureFrames()
{
    SortFrames(textureFrames_);
}

const ColorFrame* ParticleEffect::GetColorFrame(unsigned index) const
{
    // Gives a pointer into the list, not a copy. The test also covers an empty list, where every
    // index is out of range.
    return index < colorFrames_.Size() ? &colorFrames_[index] : nullptr;
}

const TextureFrame* ParticleEffect::GetTextureFrame(unsigned index) const
{
    return index < textureFrames_.Size() ? &textureFrames_[index] : nullptr;
}

Vector3 ParticleEffect::GetRandomDirection() const
{
    // The draws go to z, y and x in that order.
    float z = RandomMix(directionMin_.z_, directionMax_.z_, RandomT());
    // Each draw is a statement of its own because C++ leaves the evaluation order of constructor
    // arguments open; written inside the Vector3 call, the same generator state could give
    // different directions on different compilers.
    float y = RandomMix(directionMin_.y_, directionMax_.y_, RandomT());
    float x = RandomMix(directionMin_.x_, directionMax_.x_, RandomT());
    return Vector3(x, y, z);
}

Vector2 ParticleEffect::GetRandomSize() const
{
    // Sharing one fraction moves both axes together: from (1, 2) to (3, 6) a t of 0.5 gives (2,
    // 4). Two draws would mix a wide particle with a short one and use up an extra number.
    float t = RandomT();
    return Vector2(RandomMix(sizeMin_.x_, sizeMax_.x_, t), RandomMix(sizeMin_.y_, sizeMax_.y_, t));
}

float ParticleEffect::GetRandomVelocity() const
{
    // Takes exactly one draw, as do the three getters below. The generator is global, so adding or
    // dropping a draw shifts the numbers for everything that draws after it.
    return RandomMix(velocityMin_, velocityMax_, RandomT());
}

float ParticleEffect::GetRandomTimeToLive() const
{
    return RandomMix(timeToLiveMin_, timeToLiveMax_, RandomT());
}

float ParticleEffect::GetRandomRotationSpeed() const
{
    return RandomMix(rotationSpeedMin_, rotationSpeedMax_, RandomT());
}

float ParticleEffect::GetRandomRotation() const
{
    return RandomMix(rotationMin_, rotationMax_, RandomT());
}

}

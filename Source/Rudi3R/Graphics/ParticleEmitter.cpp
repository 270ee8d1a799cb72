/*
 * Simulates particles on top of an inherited billboard set. HandleScenePostUpdate() stores the
 * time step, sets needUpdate_ and queues the object; Update() consumes that flag, advances the
 * active or inactive period, emits what is due, then integrates and ages the live particles and
 * commits the set. particles_ and billboards_ are parallel arrays under one index, so a change to
 * one size has to reach the other. Switching or reloading an effect goes through Reset() and then
 * ApplyEffect(), in that order.
 */
#include "Rudi3R/Graphics/ParticleEmitter.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cmath>

namespace Rudi3R
{

// Pool size from construction until ApplyEffect(), SetNumParticles() or the "Particles" attribute
// gives another.
static const unsigned DEFAULT_EMITTER_PARTICLES = 10;
/// The most particles one update emits, whatever the rate.
static const unsigned MAX_EMISSIONS_PER_UPDATE = 100;
/// Elements of one particle in "Particles".
static const unsigned PARTICLE_ATTR_FIELDS = 8;

namespace
{

// Takes the three numeric variant types; another type reads as 0, so that update moves and ages
// nothing.
float ReadTimeStep(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_FLOAT: return value.GetFloat();
    case VAR_DOUBLE: return (float)value.GetDouble();
    case VAR_INT: return (float)value.GetInt();
    default: return 0.0f;
    }
}

/// A rate the emission can take an interval from.
bool UsableRate(float rate)
{
    // NaN fails the first comparison. Infinity passes it and needs the second test, because its
    // interval 1 / rate would be 0 and would take nothing off the emission timer.
    return rate > 0.0f && std::isfinite(rate);
}

/// 2 Rand() / 32767 - 1.
float RandomSigned()
{
    // A draw of 0 gives -1 and a draw of 32767 gives 1.
    return 2.0f * (float)Rand() / 32767.0f - 1.0f;
}

}

// lastUpdateFrameNumber_ starts at M_MAX_UNSIGNED, so the first scene update sees a different view
// frame number and schedules a simulation step.
ParticleEmitter::ParticleEmitter(Context* context)
    : BillboardSet(context), periodTimer_(0.0f), emissionTimer_(0.0f), lastTimeStep_(0.0f),
      lastUpdateFrameNumber_(M_MAX_UNSIGNED), emitting_(true), needUpdate_(false), serializeParticles_(true),
      sendFinishedEvent_(true)
{
    SetNumParticles(DEFAULT_EMITTER_PARTICLES);
}

ParticleEmitter::~ParticleEmitter() = default;

// Setting "Effect" runs Reset(), which overwrites the emitting flag and the emission timer, and
// ApplyEffect(), which resizes the pool. The saved timers, flag and particles are registered after
// it, so values applied in this order survive.
void ParticleEmitter::RegisterObject(Context* context)
{
    using ClassName = ParticleEmitter;
    context->RegisterFactory<ParticleEmitter>(GEOMETRY_CATEGORY);

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Effect", GetEffectAttr, SetEffectAttr, ResourceRef,
                                    ResourceRef(ParticleEffect::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Animation LOD Bias", GetAnimationLodBias, SetAnimationLodBias, float, 1.0f,
                              AM_DEFAULT);
    // Bound to the field itself: loading it bypasses SetEmitting() and so leaves periodTimer_ and
    // sendFinishedEvent_ alone.
    RUDI3R_ATTRIBUTE("Is Emitting", VAR_BOOL, emitting_, true, AM_FILE);
    RUDI3R_ATTRIBUTE("Period Timer", VAR_FLOAT, periodTimer_, 0.0f, AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Emission Timer", VAR_FLOAT, emissionTimer_, 0.0f, AM_FILE | AM_NOEDIT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Particles", GetParticlesAttr, SetParticlesAttr, VariantVector,
                                    Variant::emptyVariantVector, AM_FILE | AM_NOEDIT);
    // The getter is the emitter's own, so that it can shorten the list to a count when particles
    // are not serialized; the setter is the billboard set's.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Billboards", GetParticleBillboardsAttr, SetBillboardsAttr, VariantVector,
                                    Variant::emptyVariantVector, AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Serialize Particles", VAR_BOOL, serializeParticles_, true, AM_FILE);
}

// Without the subscription no time step arrives and needUpdate_ stays unset, so a disabled emitter
// keeps its particles frozen where they are and continues from there when enabled again.
void ParticleEmitter::OnSetEnabled()
{
    Drawable::OnSetEnabled();
    Scene* scene = GetScene();
    if (!scene)
        return;
    if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(ParticleEmitter, HandleScenePostUpdate));
    else
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
}

// When the scene is null there is no sender left to name, so the subscription is dropped by event
// type alone.
void ParticleEmitter::OnSceneSet(Scene* scene)
{
    Drawable::OnSceneSet(scene);
    if (!scene)
        UnsubscribeFromEvent(E_SCENEPOSTUPDATE);
    else if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(ParticleEmitter, HandleScenePostUpdate));
}

// The step comes from lastTimeStep_, not from the frame. Because needUpdate_ is cleared at the
// end, a second call before the next scene update does nothing and time is not counted twice.
void ParticleEmitter::Update(const FrameInfo& frame)
{
    if (!effect_ || !needUpdate_)
        return;
    // The loop below indexes billboards_ by the particle count, so a billboard count changed
    // through the base class is brought back in line first.
    if (billboards_.Size() != particles_.Size())
        SetNumBillboards(particles_.Size());

    float timeStep = lastTimeStep_;
    periodTimer_ += timeStep;
    // The && keeps Emit() from running in a pause, so the emission timer stands still there.
    // Emission comes before the loop, so new particles are already moved and aged by this step.
    bool changed = AdvancePeriod(timeStep) && Emit(timeStep) > 0;

    // The effect's force is given in world axes; relative particles store their velocity in node
    // space, so for them it is turned by the inverse node rotation.
    Vector3 localForce = node_->GetWorldRotation().Inverse() * effect_->GetConstantForce();
    // Node scale stretches the movement of world-space particles when scaled_ is set; relative
    // ones move unscaled here.
    Vector3 scale = scaled_ && !relative_ ? node_->GetWorldScale() : Vector3::ONE;
    const Vector3& constantForce = effect_->GetConstantForce();
    float dampingForce = effect_->GetDampingForce();
    float sizeAdd = effect_->GetSizeAdd();
    float sizeMul = effect_->GetSizeMul();
    const StableVector<ColorFrame>& colorFrames = effect_->GetColorFrames();
    const StableVector<TextureFrame>& textureFrames = effect_->GetTextureFrames();

    for (unsigned i = 0; i < particles_.Size(); ++i)
    {
        Billboard& billboard = billboards_[i];
        if (!billboard.enabled_)
            continue;
        Particle& particle = particles_[i];
        // Set for a particle that expires in this update too, since switching its billboard off
        // must also be committed.
        changed = true;
        // Tested before the timer advances, so a particle is shown once past its end: with a life
        // of 1.0 and a step of 0.2, a timer of 0.9 becomes 1.1 now and the next update disables
        // it.
        if (particle.timer_ >= particle.timeToLive_)
        {
            billboard.enabled_ = false;
            continue;
        }
        particle.timer_ += timeStep;

        if (constantForce != Vector3::ZERO)
            particle.velocity_ += (relative_ ? localForce : constantForce) * timeStep;
        // Scales the velocity by 1 - dampingForce * timeStep: a damping of 2 with a step of 0.1
        // keeps 80 percent.
        if (dampingForce != 0.0f)
            particle.velocity_ += -dampingForce * particle.velocity_ * timeStep;
        // Uses the velocity already changed by force and damping in this step.
        billboard.position_ += particle.velocity_ * timeStep * scale;
        billboard.direction_ = particle.velocity_.Normalized();
        billboard.rotation_ += particle.rotationSpeed_ * timeStep;

        if (sizeAdd != 0.0f || sizeMul != 1.0f)
        {
            // The addition is clamped at 0 so that shrinking cannot turn the size negative. The
            // factor is applied per second: sizeMul 1.5 with a step of 0.1 multiplies by 1.05.
            particle.scale_ = Max(particle.scale_ + sizeAdd * timeStep, 0.0f);
            if (sizeMul != 1.0f)
                particle.scale_ *= (sizeMul - 1.0f) * timeStep + 1.0f;
            // Derived from the size at birth, so scale_ alone carries the growth so far.
            billboard.size_ = particle.size_ * particle.scale_;
        }

        unsigned numColors = colorFrames.Size();
        unsigned& k = particle.colorIndex_;
        // With no colour frames, or an index past the list, the colour stays as it is. The test
        // also guarantees numColors is at least 1, so numColors - 1 cannot wrap.
        if (k < numColors)
        {
            // Moves on by at most one frame per update, even when a long step passed several.
            if (k < numColors - 1 && particle.timer_ >= colorFrames[k + 1].time_)
                ++k;
            if (k < numColors - 1)
            {
                // Blends by the timer's place between two frames: times 1 and 3 with a timer of
                // 1.5 give a quarter of the way. Frames without a positive span take the later
                // colour, which avoids dividing by zero.
                float span = colorFrames[k + 1].time_ - colorFrames[k].time_;
                billboard.color_ = span > 0.0f ? colorFrames[k].color_.Lerp(colorFrames[k + 1].color_,
                                                                            (particle.timer_ - colorFrames[k].time_) /
                                                                                span)
                                               : colorFrames[k + 1].color_;
            }
            else
                billboard.color_ = colorFrames[k].color_;
        }

        unsigned numTextures = textureFrames.Size();
        unsigned& j = particle.texIndex_;
        // The count is tested first because 0 - 1 wraps in unsigned arithmetic. Rectangles switch
        // without blending, one frame per update at most.
        if (numTextures && j < numTextures - 1 && particle.timer_ >= textureFrames[j + 1].time_)
        {
            billboard.uv_ = textureFrames[j + 1].uv_;
            ++j;
        }
    }

    if (changed)
        Commit();
    needUpdate_ = false;
}

// Makes at most one switch between active and pause per call. The caller has already added the
// step to periodTimer_, and the overshoot is carried over: an active time of 2 with the timer at
// 2.1 starts the pause at 0.1.
bool ParticleEmitter::AdvancePeriod(float timeStep)
{
    if (emitting_)
    {
        float activeTime = effect_->GetActiveTime();
        // An active time of 0 means emission without end.
        if (activeTime != 0.0f && periodTimer_ >= activeTime)
        {
            emitting_ = false;
            periodTimer_ -= activeTime;
            return false;
        }
        return true;
    }
    float inactiveTime = effect_->GetInactiveTime();
    // With no inactive time there is no restart: the emitter stays off until SetEmitting(true),
    // and the timer is held at 0 meanwhile.
    if (inactiveTime == 0.0f)
    {
        periodTimer_ = 0.0f;
        return false;
    }
    if (periodTimer_ < inactiveTime)
        return false;
    // A new cycle begins, so the finished event is armed again.
    emitting_ = true;
    sendFinishedEvent_ = true;
    periodTimer_ -= inactiveTime;
    return true;
}

// emissionTimer_ is a balance of time: while it is positive, particles are due and each one costs
// an interval. With both rates at 10 and a step of 0.25, an empty timer goes 0.25, 0.15, 0.05,
// -0.05: three particles, and the debt delays the next one.
unsigned ParticleEmitter::Emit(float timeStep)
{
    float minRate = effect_->GetMinEmissionRate();
    float maxRate = effect_->GetMaxEmissionRate();
    // A rate of 0 (kept from a file) or beyond the float range has no interval; the timer must stay a number.
    if (!UsableRate(minRate) || !UsableRate(maxRate))
        return 0;

    emissionTimer_ += timeStep;
    float longestInterval = 1.0f / minRate;
    float shortestInterval = 1.0f / maxRate;
    // Limits the debt to one longest interval, so a timer left from a slower effect or a file
    // cannot hold back emission for longer.
    if (emissionTimer_ < -longestInterval)
        emissionTimer_ = -longestInterval;

    unsigned emitted = 0;
    while (emissionTimer_ > 0.0f)
    {
        float t = (float)Rand() / 32767.0f;
        // Draws the interval between 1 / maxRate at t = 0 and 1 / minRate at t = 1.
        emissionTimer_ -= shortestInterval * (1.0f - t) + longestInterval * t;
        // A full pool ends the loop after the interval was taken off; time still left stays in the
        // timer for the next update, as it does at the cap below.
        if (!EmitNewParticle())
            break;
        if (++emitted >= MAX_EMISSIONS_PER_UPDATE)
            break;
    }
    return emitted;
}

// The old effect is unsubscribed while effect_ still names it as the sender. With a null effect,
// ApplyEffect() returns at once, so the set keeps its material and pool size but has no live
// particles.
void ParticleEmitter::SetEffect(ParticleEffect* effect)
{
    if (effect == effect_)
        return;
    Reset();
    if (effect_)
        UnsubscribeFromEvent(effect_, E_RELOADFINISHED);
    effect_ = effect;
    if (effect_)
        SubscribeToEvent(effect_, E_RELOADFINISHED, RUDI3R_HANDLER(ParticleEmitter, HandleEffectReloadFinished));
    ApplyEffect();
    MarkNetworkUpdate();
}

void ParticleEmitter::SetNumParticles(unsigned num)
{
    // The signed reading turns 4294967295 into -1 and thus into 0 particles instead of the
    // maximum.
    int count = (int)num;
    if (count < 0)
        count = 0;
    if (count > (int)MAX_BILLBOARDS)
        count = (int)MAX_BILLBOARDS;
    unsigned oldCount = particles_.Size();
    particles_.Resize((unsigned)count);
    // Records that were never emitted hold zeros, whatever the memory held before.
    for (unsigned i = oldCount; i < particles_.Size(); ++i)
        particles_[i] = Particle();
    SetNumBillboards((unsigned)count);
}

void ParticleEmitter::SetEmitting(bool enable)
{
    // Leaving early keeps a running period timer when nothing changes.
    if (enable == emitting_)
        return;
    emitting_ = enable;
    // Stopping by hand never ends a cycle with the finished event; only an active period running out does.
    sendFinishedEvent_ = enable;
    periodTimer_ = 0.0f;
}

// Frees all slots by their flags alone; the records keep their old contents until
// EmitNewParticle() overwrites them.
void ParticleEmitter::RemoveAllParticles()
{
    for (Billboard& billboard : billboards_)
        billboard.enabled_ = false;
    Commit();
}

void ParticleEmitter::Reset()
{
    RemoveAllParticles();
    ResetEmissionTimer();
    // If the emitter is already emitting this changes nothing, so periodTimer_ then continues
    // where it was.
    SetEmitting(true);
}

void ParticleEmitter::ApplyEffect()
{
    if (!effect_)
        return;
    SetMaterial(effect_->GetMaterial());
    // Resizing keeps live particles below the new count; the callers in this class run Reset()
    // first, so none are alive here.
    SetNumParticles(effect_->GetNumParticles());
    SetRelative(effect_->IsRelative());
    SetScaled(effect_->IsScaled());
    SetSorted(effect_->IsSorted());
    SetFixedScreenSize(effect_->IsFixedScreenSize());
    SetAnimationLodBias(effect_->GetAnimationLodBias());
    SetFaceCameraMode(effect_->GetFaceCameraMode());
}

ParticleEffect* ParticleEmitter::GetEffect() const
{
    return effect_;
}

void ParticleEmitter::SetEffectAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // An empty name or a missing cache clears the effect.
    SetEffect(cache && !value.name_.Empty() ? cache->GetResource<ParticleEffect>(value.name_) : nullptr);
}

ResourceRef ParticleEmitter::GetEffectAttr() const
{
    if (effect_)
        return ResourceRef(effect_->GetType(), effect_->GetName());
    // Equals the default registered for the attribute.
    return ResourceRef(ParticleEffect::GetTypeStatic());
}

// The first element sets the pool size and eight per particle follow, in the order
// GetParticlesAttr() writes them; a change to one order must be made in both. An empty list
// empties the pool.
void ParticleEmitter::SetParticlesAttr(const VariantVector& value)
{
    unsigned index = 0;
    SetNumParticles(value.Size() ? value[index++].GetUInt() : 0);
    // Past the end of the list the fields read as empty variants: zeros.
    auto next = [&value, &index]() -> const Variant& { return index < value.Size() ? value[index++] : Variant::EMPTY; };
    for (unsigned i = 0; i < particles_.Size() && index < value.Size(); ++i)
    {
        Particle& particle = particles_[i];
        particle.velocity_ = next().GetVector3();
        particle.size_ = next().GetVector2();
        particle.timer_ = next().GetFloat();
        particle.timeToLive_ = next().GetFloat();
        particle.scale_ = next().GetFloat();
        particle.rotationSpeed_ = next().GetFloat();
        particle.colorIndex_ = next().GetUInt();
        particle.texIndex_ = next().GetUInt();
    }
}

VariantVector ParticleEmitter::GetParticlesAttr() const
{
    VariantVector result;
    result.Push((int)particles_.Size());
    // The count alone is still enough for SetParticlesAttr() to restore the pool size.
    if (!serializeParticles_)
        return result;
    result.Reserve(1 + PARTICLE_ATTR_FIELDS * particles_.Size());
    for (const Particle& particle : particles_)
    {
        result.Push(particle.velocity_);
        result.Push(particle.size_);
        result.Push(particle.timer_);
        result.Push(particle.timeToLive_);
        result.Push(particle.scale_);
        result.Push(particle.rotationSpeed_);
        result.Push((int)particle.colorIndex_);
        result.Push((int)particle.texIndex_);
    }
    return result;
}

VariantVector ParticleEmitter::GetParticleBillboardsAttr() const
{
    if (serializeParticles_)
        return GetBillboardsAttr();
    return VariantVector{(int)billboards_.Size()};
}

// Looks for the slot before drawing anything, so a call that fails on a full pool consumes no
// random numbers.
bool ParticleEmitter::EmitNewParticle()
{
    unsigned index = GetFreeParticle();
    if (index == M_MAX_UNSIGNED)
        return false;

    // The draws come in this order: direction (3), start position (3, sphere or box only), size, time to live,
    // rotation speed, velocity, rotation.
    Vector3 direction = effect_->GetRandomDirection().Normalized();
    Vector3 position = Vector3::ZERO;
    const Vector3& emitterSize = effect_->GetEmitterSize();
    switch (effect_->GetEmitterType())
    {
    case EMITTER_SPHERE:
    {
        // Separate statements fix the order of the draws, which C++ would leave open among
        // constructor arguments.
        float z = RandomSigned();
        float y = RandomSigned();
        float x = RandomSigned();
        // Normalizing puts the point on the surface, not inside: a size of 2 on each axis gives a
        // distance of 1 from the centre, and unequal sizes give an ellipsoid.
        position = Vector3(x, y, z).Normalized() * (emitterSize * 0.5f);
        break;
    }
    case EMITTER_BOX:
    {
        // Centred on the node: with a size of 4 the result runs from -2 for a draw of 0 to 2 for a
        // draw of 32767.
        float z = emitterSize.z_ * (float)Rand() / 32767.0f - 0.5f * emitterSize.z_;
        float y = emitterSize.y_ * (float)Rand() / 32767.0f - 0.5f * emitterSize.y_;
        float x = emitterSize.x_ * (float)Rand() / 32767.0f - 0.5f * emitterSize.x_;
        position = Vector3(x, y, z);
        break;
    }
    default: break;
    }

    Particle& particle = particles_[index];
    particle.size_ = effect_->GetRandomSize();
    particle.timer_ = 0.0f;
    particle.timeToLive_ = effect_->GetRandomTimeToLive();
    particle.scale_ = 1.0f;
    particle.rotationSpeed_ = effect_->GetRandomRotationSpeed();
    particle.colorIndex_ = 0;
    particle.texIndex_ = 0;

    // Shifts the start along the flight direction by size_.y_, which is why the size is drawn
    // earlier. It happens before the world transform, so the shift is still in node space.
    if (faceCameraMode_ == FC_DIRECTION)
        position += direction * particle.size_.y_;
    // Position takes the full transform but direction only the rotation, so node scale does not
    // alter the speed computed next.
    if (!relative_)
    {
        position = node_->GetWorldTransform() * position;
        direction = node_->GetWorldRotation() * direction;
    }
    particle.velocity_ = direction * effect_->GetRandomVelocity();

    Billboard& billboard = billboards_[index];
    billboard.position_ = position;
    billboard.size_ = particle.size_;
    const TextureFrame* firstTexture = effect_->GetTextureFrame(0);
    billboard.uv_ = firstTexture ? firstTexture->uv_ : Rect::POSITIVE;
    billboard.rotation_ = effect_->GetRandomRotation();
    const ColorFrame* firstColor = effect_->GetColorFrame(0);
    billboard.color_ = firstColor ? firstColor->color_ : Color::WHITE;
    // Claims the slot: from here on GetFreeParticle() skips it.
    billboard.enabled_ = true;
    billboard.direction_ = direction;
    return true;
}

// Linear scan that returns the lowest free index, so slots of dead particles are reused from the
// front.
unsigned ParticleEmitter::GetFreeParticle() const
{
    for (unsigned i = 0; i < billboards_.Size(); ++i)
    {
        if (!billboards_[i].enabled_)
            return i;
    }
    return M_MAX_UNSIGNED;
}

void ParticleEmitter::HandleScenePostUpdate(StringHash eventType, VariantMap& eventData)
{
    // Overwritten, not summed: an emitter that was skipped for some frames continues with the
    // latest step and does not catch up on the missed time.
    lastTimeStep_ = ReadTimeStep(eventData[ScenePostUpdate::P_TIMESTEP]);

    // An emitter no view saw last frame is not simulated, unless its effect asks for it.
    if ((effect_ && effect_->GetUpdateInvisible()) || viewFrameNumber_ != lastUpdateFrameNumber_)
    {
        lastUpdateFrameNumber_ = viewFrameNumber_;
        needUpdate_ = true;
        MarkForUpdate();
    }

    if (node_ && !emitting_ && sendFinishedEvent_)
    {
        for (const Billboard& billboard : billboards_)
        {
            if (billboard.enabled_)
                return;
        }
        // Cleared before sending, so a handler that calls SetEmitting(true) can arm the event
        // again without having that undone here.
        sendFinishedEvent_ = false;
        VariantMap& finishedData = GetEventDataMap();
        finishedData[ParticleEffectFinished::P_NODE] = node_;
        finishedData[ParticleEffectFinished::P_EFFECT] = effect_;
        node_->SendEvent(E_PARTICLEEFFECTFINISHED, finishedData);
    }
}

// The effect pointer is unchanged, so SetEffect() would return early; its two steps are repeated
// here instead. Live particles are discarded because their frame indices belong to the effect's
// previous contents.
void ParticleEmitter::HandleEffectReloadFinished(StringHash eventType, VariantMap& eventData)
{
    Reset();
    ApplyEffect();
}

}

#pragma once

// A billboard set whose billboards are particles of a particle effect: each frame the scene's post-update hands it the
// time step and schedules an update through the octree, which emits by the effect's periods and rates, moves and
// ages the live particles and animates their size, colour and texture rectangle. Billboard i shows particle i; its
// enabled flag is the particle's "alive" flag.

#include "Rudi3R/Graphics/BillboardSet.h"

namespace Rudi3R
{

class ParticleEffect;

/// One particle beside its billboard.
struct Particle
{
    /// In node space when the set is relative, else in world space.
    Vector3 velocity_{Vector3::ZERO};
    /// The billboard's size at birth.
    Vector2 size_{Vector2::ZERO};
    float timer_{0.0f};
    float timeToLive_{0.0f};
    /// Size factor, 1 at birth.
    float scale_{0.0f};
    float rotationSpeed_{0.0f};
    unsigned colorIndex_{0};
    unsigned texIndex_{0};
};

/// At most MAX_BILLBOARDS particles; records made and never emitted hold zeros. The emitter listens to its scene's
/// "ScenePostUpdate" while it is in a scene and effectively enabled, and to its effect's "ReloadFinished". Its node
/// sends "ParticleEffectFinished" (Node, Effect) once per cycle, after an active period ended and the last particle
/// died. A rate that is not a positive finite number emits nothing. Holds one reference on its effect. Engine main
/// thread only.
class ParticleEmitter : public BillboardSet
{
    RUDI3R_OBJECT(ParticleEmitter, BillboardSet)

public:
    explicit ParticleEmitter(Context* context);
    ~ParticleEmitter() override;
    /// The factory (category "Geometry") and the attributes; "Particles" comes before "Billboards".
    static void RegisterObject(Context* context);

    void OnSetEnabled() override;
    /// Emits, moves and ages the particles by the last scene time step, when an update was scheduled.
    void Update(const FrameInfo& frame) override;

    void SetEffect(ParticleEffect* effect);
    /// Taken as a signed number and clamped to 0..16384; the billboard count follows.
    void SetNumParticles(unsigned num);
    /// A change resets the period timer; switching on allows the finished event again.
    void SetEmitting(bool enable);
    void SetSerializeParticles(bool enable) { serializeParticles_ = enable; }
    void ResetEmissionTimer() { emissionTimer_ = 0.0f; }
    void RemoveAllParticles();
    void Reset();
    /// Copies the effect's material, pool size and billboard options into the set.
    void ApplyEffect();

    ParticleEffect* GetEffect() const;
    unsigned GetNumParticles() const { return particles_.Size(); }
    const PODVector<Particle>& GetParticles() const { return particles_; }
    bool IsEmitting() const { return emitting_; }
    bool GetSerializeParticles() const { return serializeParticles_; }
    float GetPeriodTimer() const { return periodTimer_; }
    float GetEmissionTimer() const { return emissionTimer_; }

    void SetEffectAttr(const ResourceRef& value);
    ResourceRef GetEffectAttr() const;
    /// The count, then eight elements a particle; a list that ends early leaves zeros.
    void SetParticlesAttr(const VariantVector& value);
    VariantVector GetParticlesAttr() const;
    VariantVector GetParticleBillboardsAttr() const;

protected:
    void OnSceneSet(Scene* scene) override;
    /// Takes the first free billboard; false when there is none.
    bool EmitNewParticle();
    /// M_MAX_UNSIGNED when every billboard is alive.
    unsigned GetFreeParticle() const;

private:
    void HandleScenePostUpdate(StringHash eventType, VariantMap& eventData);
    void HandleEffectReloadFinished(StringHash eventType, VariantMap& eventData);
    /// Period handling: whether this update emits.
    bool AdvancePeriod(float timeStep);
    /// Emission by the rates; returns the count emitted.
    unsigned Emit(float timeStep);

    SharedPtr<ParticleEffect> effect_;
    PODVector<Particle> particles_;
    float periodTimer_;
    float emissionTimer_;
    float lastTimeStep_;
    unsigned lastUpdateFrameNumber_;
    bool emitting_;
    bool needUpdate_;
    bool serializeParticles_;
    bool sendFinishedEvent_;
};

}

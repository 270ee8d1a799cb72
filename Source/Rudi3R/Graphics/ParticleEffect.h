#pragma once

// How particles are emitted and animated, shared by any number of emitters: pool size and billboard options, the
// emitter shape, direction range, forces, active and inactive periods, emission rates, the ranges particles are
// born with, size growth, and the timed colour and texture frames. Loaded from and saved to XML files.

#include "Rudi3R/Container/StableVector.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class Material;
class XMLElement;
class XMLFile;

enum EmitterType : int
{
    EMITTER_SPHERE = 0,
    EMITTER_BOX
};

/// "Sphere", "Box" (null-terminated), by EmitterType.
extern const char* emitterTypeNames[];

/// A colour a particle shows from a time after its birth.
struct ColorFrame
{
    ColorFrame() : color_(Color::WHITE), time_(0.0f) {}
    ColorFrame(const Color& color, float time = 0.0f) : color_(color), time_(time) {}

    Color color_;
    float time_;
};

/// A texture rectangle a particle shows from a time after its birth.
struct TextureFrame
{
    TextureFrame() : uv_(Rect::POSITIVE), time_(0.0f) {}

    Rect uv_;
    float time_;
};

extern const Vector2 DEFAULT_PARTICLE_SIZE;
extern const Vector3 DEFAULT_DIRECTION_MIN;
extern const Vector3 DEFAULT_DIRECTION_MAX;

/// A resource: owned by the resource cache and shared by reference with the emitters, which read it when they apply
/// it, emit and update. Holds one reference on its material. The setters of the emission rates (at least 0.01) and
/// of the times to live (at least 0) clamp; loading stores what the file says. The frame lists are kept in time
/// order only by the Add and Sort operations. Errors: "Load particle effect file failed" (unreadable XML), "Can not
/// load particle effect from null XML element", "Can not save particle effect to null XML element". Engine main
/// thread, except Load, which the cache may run on a loading thread.
/// The longest colour or texture frame list an effect keeps: the counts and indices come from files and scripts, and
/// no effect needs more.
static const unsigned MAX_PARTICLE_FRAMES = 65536;

class ParticleEffect : public Resource
{
    RUDI3R_OBJECT(ParticleEffect, Resource)

public:
    explicit ParticleEffect(Context* context);
    ~ParticleEffect() override;
    /// The factory, without a category.
    static void RegisterObject(Context* context);

    using Resource::Load;
    using Resource::Save;
    bool BeginLoad(Deserializer& source) override;
    /// Resolves the material the file named.
    bool EndLoad() override;
    /// An XML document with the root element "particleeffect".
    bool Save(Serializer& dest) const override;
    /// Resets every property, then reads the elements the element holds.
    bool Load(const XMLElement& source);
    bool Save(XMLElement& dest) const;
    /// A copy of every property (not the pending material name), outside the resource cache.
    SharedPtr<ParticleEffect> Clone(const String& cloneName = String::EMPTY) const;

    void SetMaterial(Material* material);
    void SetNumParticles(unsigned num) { numParticles_ = num; }
    void SetUpdateInvisible(bool enable) { updateInvisible_ = enable; }
    void SetRelative(bool enable) { relative_ = enable; }
    void SetScaled(bool enable) { scaled_ = enable; }
    void SetSorted(bool enable) { sorted_ = enable; }
    void SetFixedScreenSize(bool enable) { fixedScreenSize_ = enable; }
    void SetAnimationLodBias(float lodBias) { animationLodBias_ = lodBias; }
    void SetEmitterType(EmitterType type) { emitterType_ = type; }
    void SetEmitterSize(const Vector3& size) { emitterSize_ = size; }
    void SetMinDirection(const Vector3& direction) { directionMin_ = direction; }
    void SetMaxDirection(const Vector3& direction) { directionMax_ = direction; }
    void SetConstantForce(const Vector3& force) { constantForce_ = force; }
    void SetDampingForce(float force) { dampingForce_ = force; }
    void SetActiveTime(float time) { activeTime_ = time; }
    void SetInactiveTime(float time) { inactiveTime_ = time; }
    /// At least 0.01 (a NaN gives 0.01).
    void SetMinEmissionRate(float rate);
    void SetMaxEmissionRate(float rate);
    void SetMinParticleSize(const Vector2& size) { sizeMin_ = size; }
    void SetMaxParticleSize(const Vector2& size) { sizeMax_ = size; }
    /// At least 0.
    void SetMinTimeToLive(float time);
    void SetMaxTimeToLive(float time);
    void SetMinVelocity(float velocity) { velocityMin_ = velocity; }
    void SetMaxVelocity(float velocity) { velocityMax_ = velocity; }
    void SetMinRotation(float rotation) { rotationMin_ = rotation; }
    void SetMaxRotation(float rotation) { rotationMax_ = rotation; }
    void SetMinRotationSpeed(float speed) { rotationSpeedMin_ = speed; }
    void SetMaxRotationSpeed(float speed) { rotationSpeedMax_ = speed; }
    void SetSizeAdd(float sizeAdd) { sizeAdd_ = sizeAdd; }
    void SetSizeMul(float sizeMul) { sizeMul_ = sizeMul; }
    void SetFaceCameraMode(FaceCameraMode mode) { faceCameraMode_ = mode; }

    /// Inserted after the last frame of an equal or earlier time.
    void AddColorTime(const Color& color, float time);
    void AddColorFrame(const ColorFrame& colorFrame) { AddColorTime(colorFrame.color_, colorFrame.time_); }
    /// Past the end removes the last frame; nothing on an empty list.
    void RemoveColorFrame(unsigned index);
    void SetColorFrames(const Vector<ColorFrame>& colorFrames) { colorFrames_ = colorFrames; }
    /// Grows the list with default frames to reach the index; an index at or past MAX_PARTICLE_FRAMES is refused
    /// with an error line.
    void SetColorFrame(unsigned index, const ColorFrame& colorFrame);
    /// More than MAX_PARTICLE_FRAMES is refused with an error line and changes nothing.
    void SetNumColorFrames(unsigned number);
    /// Ascending time, stable for equal times.
    void SortColorFrames();
    void AddTextureTime(const Rect& uv, float time);
    void AddTextureFrame(const TextureFrame& textureFrame) { AddTextureTime(textureFrame.uv_, textureFrame.time_); }
    void RemoveTextureFrame(unsigned index);
    void SetTextureFrames(const Vector<TextureFrame>& textureFrames) { textureFrames_ = textureFrames; }
    void SetTextureFrame(unsigned index, const TextureFrame& textureFrame);
    void SetNumTextureFrames(unsigned number);
    void SortTextureFrames();

    Material* GetMaterial() const { return material_; }
    unsigned GetNumParticles() const { return numParticles_; }
    bool GetUpdateInvisible() const { return updateInvisible_; }
    bool IsRelative() const { return relative_; }
    bool IsScaled() const { return scaled_; }
    bool IsSorted() const { return sorted_; }
    bool IsFixedScreenSize() const { return fixedScreenSize_; }
    float GetAnimationLodBias() const { return animationLodBias_; }
    EmitterType GetEmitterType() const { return emitterType_; }
    const Vector3& GetEmitterSize() const { return emitterSize_; }
    const Vector3& GetMinDirection() const { return directionMin_; }
    const Vector3& GetMaxDirection() const { return directionMax_; }
    const Vector3& GetConstantForce() const { return constantForce_; }
    float GetDampingForce() const { return dampingForce_; }
    float GetActiveTime() const { return activeTime_; }
    float GetInactiveTime() const { return inactiveTime_; }
    float GetMinEmissionRate() const { return emissionRateMin_; }
    float GetMaxEmissionRate() const { return emissionRateMax_; }
    const Vector2& GetMinParticleSize() const { return sizeMin_; }
    const Vector2& GetMaxParticleSize() const { return sizeMax_; }
    float GetMinTimeToLive() const { return timeToLiveMin_; }
    float GetMaxTimeToLive() const { return timeToLiveMax_; }
    float GetMinVelocity() const { return velocityMin_; }
    float GetMaxVelocity() const { return velocityMax_; }
    float GetMinRotation() const { return rotationMin_; }
    float GetMaxRotation() const { return rotationMax_; }
    float GetMinRotationSpeed() const { return rotationSpeedMin_; }
    float GetMaxRotationSpeed() const { return rotationSpeedMax_; }
    float GetSizeAdd() const { return sizeAdd_; }
    float GetSizeMul() const { return sizeMul_; }
    FaceCameraMode GetFaceCameraMode() const { return faceCameraMode_; }
    const StableVector<ColorFrame>& GetColorFrames() const { return colorFrames_; }
    unsigned GetNumColorFrames() const { return colorFrames_.Size(); }
    /// Null out of range.
    const ColorFrame* GetColorFrame(unsigned index) const;
    const StableVector<TextureFrame>& GetTextureFrames() const { return textureFrames_; }
    unsigned GetNumTextureFrames() const { return textureFrames_.Size(); }
    const TextureFrame* GetTextureFrame(unsigned index) const;

    /// Three draws of the global generator: z, then y, then x. Not normalised.
    Vector3 GetRandomDirection() const;
    /// One draw for both axes.
    Vector2 GetRandomSize() const;
    float GetRandomVelocity() const;
    float GetRandomTimeToLive() const;
    float GetRandomRotationSpeed() const;
    float GetRandomRotation() const;

private:
    /// Every property back to its default; the frame lists empty.
    void ResetToDefaults();

    SharedPtr<Material> material_;
    unsigned numParticles_;
    bool updateInvisible_;
    bool relative_;
    bool scaled_;
    bool sorted_;
    bool fixedScreenSize_;
    float animationLodBias_;
    EmitterType emitterType_;
    Vector3 emitterSize_;
    Vector3 directionMin_;
    Vector3 directionMax_;
    Vector3 constantForce_;
    float dampingForce_;
    float activeTime_;
    float inactiveTime_;
    float emissionRateMin_;
    float emissionRateMax_;
    Vector2 sizeMin_;
    Vector2 sizeMax_;
    float timeToLiveMin_;
    float timeToLiveMax_;
    float velocityMin_;
    float velocityMax_;
    float rotationMin_;
    float rotationMax_;
    float rotationSpeedMin_;
    float rotationSpeedMax_;
    float sizeAdd_;
    float sizeMul_;
    /// Type-stable: scripts hold plain pointers into them.
    StableVector<ColorFrame> colorFrames_;
    StableVector<TextureFrame> textureFrames_;
    String loadMaterialName_;
    FaceCameraMode faceCameraMode_;
};

}

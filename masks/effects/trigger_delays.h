// mask::TriggerDelays: the show and hide delays of an effect that "MouthTrigger"
// reports turn on and off. A report starts the countdown towards its state
// (a pending change the other way is dropped; a repeated one restarts it);
// each update runs down the countdown that leads away from the node's
// present state and says when it has run out. Plain data, owned by its
// effect and used on the effect's thread only.
#ifndef MASKS_EFFECTS_TRIGGER_DELAYS_H_
#define MASKS_EFFECTS_TRIGGER_DELAYS_H_

namespace mask {

struct TriggerDelays {
  double show = 0.0;
  double hide = 0.0;

  // True when the change has no delay and is to be made now.
  bool Request(bool enable) {
    const double delay = enable ? show : hide;
    if (!(delay > 0.0)) return true;
    (enable ? showCountdown_ : hideCountdown_) = delay;
    (enable ? hideCountdown_ : showCountdown_) = 0.0;
    return false;
  }

  // True when the countdown leading away from `enabled` ran out this step.
  bool Tick(bool enabled, double timeStep) {
    double& pending = enabled ? hideCountdown_ : showCountdown_;
    (enabled ? showCountdown_ : hideCountdown_) = 0.0;
    if (!(pending > 0.0)) return false;
    pending -= timeStep;
    return pending <= 0.0;
  }

  void Clear() { showCountdown_ = hideCountdown_ = 0.0; }

 private:
  double showCountdown_ = 0.0;
  double hideCountdown_ = 0.0;
};

}  // namespace mask

#endif  // MASKS_EFFECTS_TRIGGER_DELAYS_H_

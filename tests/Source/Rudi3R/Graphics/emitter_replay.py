"""The particle emitter's update rules replayed in Python, in the number type given: the period and emission
timers, emission from the global generator (x 214013 + 2531011, bits 16..30) in the emitter's draw order, and the
semi-implicit motion of live particles (v += a dt, p += v dt) in the emitter's node space."""

import math

import numpy as np


class Replay:
    """The emitter's update rules, in the number type given."""

    def __init__(self, F, effect, seed, dt, rotx=0.0):
        self.F = F
        self.e = effect
        self.seed = seed
        self.dt = F(dt)
        n = effect["num"]
        self.alive = [False] * n
        self.timer = [F(0)] * n
        self.ttl = [F(0)] * n
        self.pos = [np.zeros(3, dtype=F) for _ in range(n)]
        self.vel = [np.zeros(3, dtype=F) for _ in range(n)]
        self.period = F(0)
        self.emission = F(0)
        self.emitting = True
        self.send = True
        # The relative emitter works in node space: the force turned back by the node's rotation about X.
        c, s = math.cos(math.radians(rotx)), math.sin(math.radians(rotx))
        fx, fy, fz = effect["force"]
        self.force = np.array([fx, c * fy + s * fz, -s * fy + c * fz], dtype=F)

    def rand(self):
        self.seed = (self.seed * 214013 + 2531011) & 0xFFFFFFFF
        return (self.seed >> 16) & 32767

    def t(self):
        return self.F(self.rand()) / self.F(32767)

    def mix(self, lo, hi, t):
        F = self.F
        return F(lo) * (F(1) - t) + F(hi) * t

    def normalized(self, v):
        F = self.F
        length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
        if abs(length2 - F(1)) <= F(1.1920929e-7) or not length2 > 0:
            return v
        return v * (F(1) / F(math.sqrt(length2)))

    def emit(self, i):
        F, e = self.F, self.e
        z = self.mix(e["dmin"][2], e["dmax"][2], self.t())
        y = self.mix(e["dmin"][1], e["dmax"][1], self.t())
        x = self.mix(e["dmin"][0], e["dmax"][0], self.t())
        direction = self.normalized(np.array([x, y, z], dtype=F))
        z = F(2) * F(self.rand()) / F(32767) - F(1)
        y = F(2) * F(self.rand()) / F(32767) - F(1)
        x = F(2) * F(self.rand()) / F(32767) - F(1)
        self.pos[i] = self.normalized(np.array([x, y, z], dtype=F)) * (np.array(e["size"], dtype=F) * F(0.5))
        self.t()  # size
        self.ttl[i] = self.mix(e["ttl"], e["ttl"], self.t())
        self.t()  # rotation speed
        self.vel[i] = direction * self.mix(e["vel"][0], e["vel"][1], self.t())
        self.t()  # rotation
        self.timer[i] = F(0)
        self.alive[i] = True

    def frame(self):
        F, e, dt = self.F, self.e, self.dt
        finished = 0
        if not self.emitting and self.send and not any(self.alive):
            self.send = False
            finished = 1
        self.period += dt
        emits = False
        if self.emitting:
            if e["active"] != 0 and self.period >= F(e["active"]):
                self.emitting = False
                self.period -= F(e["active"])
            else:
                emits = True
        elif e["inactive"] == 0:
            self.period = F(0)
        elif self.period >= F(e["inactive"]):
            self.emitting, self.send, emits = True, True, True
            self.period -= F(e["inactive"])
        born = 0
        if emits and e["rate"][0] > 0 and e["rate"][1] > 0:
            self.emission += dt
            longest, shortest = F(1) / F(e["rate"][0]), F(1) / F(e["rate"][1])
            if self.emission < -longest:
                self.emission = -longest
            while self.emission > 0:
                t = self.t()
                self.emission -= shortest * (F(1) - t) + longest * t
                if all(self.alive):
                    break
                self.emit(self.alive.index(False))
                born += 1
                if born >= 100:
                    break
        for i in range(len(self.alive)):
            if not self.alive[i]:
                continue
            if self.timer[i] >= self.ttl[i]:
                self.alive[i] = False
                continue
            self.timer[i] += dt
            if any(e["force"]):
                self.vel[i] = self.vel[i] + self.force * dt
            self.pos[i] = self.pos[i] + self.vel[i] * dt
        return born, finished


def effect_values(num=10, rate=(4, 4), ttl=1, active=0.5, inactive=0, force=(0, 0, 0), vel=(1, 1),
                  dmin=(-1, -1, -1), dmax=(1, 1, 1), size=(0, 0, 0)):
    return dict(num=num, rate=rate, ttl=ttl, active=active, inactive=inactive, force=force, vel=vel, dmin=dmin,
                dmax=dmax, size=size)

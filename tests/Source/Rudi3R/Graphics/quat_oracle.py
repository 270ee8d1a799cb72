"""The engine's quaternion interpolation as numpy does it, for the animation checks' oracles: shortest arc, linear
(then unnormalised) below a sine of 0.001, as the engine's Slerp does."""

import numpy as np


def slerp(a, b, t):
    cos = float(np.dot(a, b))
    if cos < 0:
        cos, b = -cos, -b
    angle = np.arccos(min(cos, 1.0))
    s = np.sin(angle)
    if s > 0.001:
        return a * (np.sin(angle * (1 - t)) / s) + b * (np.sin(angle * t) / s)
    return a * (1 - t) + b * t

"""The value-animation model the engine's samples are judged by: cubic Hermite splines with the engine's tangent
rule (inner keys (v[i+1] - v[i-1]) x tension; both ends the closing tangent when the first value equals the last,
else zero; derivatives tangent / key interval) through scipy, and linear interpolation in float32 through numpy.
Shared by the scene library's checks and the scene script API's.
"""
import numpy as np
from scipy.interpolate import CubicHermiteSpline


def tangents(values, tension):
    n = len(values)
    out = [np.zeros_like(values[0]) for _ in range(n)]
    for i in range(1, n - 1):
        out[i] = (values[i + 1] - values[i - 1]) * tension
    closing = (values[1] - values[n - 2]) * tension if np.array_equal(values[0], values[-1]) else np.zeros_like(values[0])
    out[0] = out[n - 1] = closing
    return out


def segment(times, t):
    """The key pair the engine samples: the first key later than t, and the one before it; None past the end."""
    for i in range(1, len(times)):
        if t < times[i]:
            return i - 1, i
    return None


def expected_value(method, tension, keys, t):
    times = [k[0] for k in keys]
    values = [k[2] for k in keys]
    pair = segment(times, t)
    if pair is None:
        return values[-1]
    a, b = pair
    if method == "spline":
        tan = tangents(values, tension)
        dt = times[b] - times[a]
        spline = CubicHermiteSpline([times[a], times[b]], np.array([values[a], values[b]]),
                                    np.array([tan[a] / dt, tan[b] / dt]), extrapolate=True)
        return spline(t)
    f = np.float32((np.float32(t) - np.float32(times[a])) / (np.float32(times[b]) - np.float32(times[a])))
    return values[a] * (1.0 - float(f)) + values[b] * float(f)

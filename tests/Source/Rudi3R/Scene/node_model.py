"""The node operations of the scene library over float64 numbers (transforms3d and numpy): local and world
transforms, translations and rotations in the three spaces, reparenting that keeps the world transform, look-at.
Children of the tree's root (the scene) take their local transform as their world one. Shared by the scene
library's checks and the scene script API's.
"""
import numpy as np
from transforms3d import affines, quaternions


def qmul(a, b):
    return quaternions.qmult(a, b)


def normalized(q):
    return np.array(q) / np.linalg.norm(q)


class Model:
    """The specified node operations over float64 numbers."""

    def __init__(self, root, check=lambda ok, message: None):
        self.check = check
        self.nodes = {"root": {"parent": None, "pos": np.array(root["position"], float),
                               "rot": np.array(root["rotation"], float), "scale": np.array(root["scale"], float)}}

    def local(self, name):
        n = self.nodes[name]
        return affines.compose(n["pos"], quaternions.quat2mat(n["rot"]), n["scale"])

    def identity_parent(self, name):
        parent = self.nodes[name]["parent"]
        return parent is None or parent == "root"  # the scene counts as the identity

    def world(self, name):
        if name == "root" or self.identity_parent(name):
            return self.local(name)
        return self.world(self.nodes[name]["parent"]) @ self.local(name)

    def world_rotation(self, name):
        n = self.nodes[name]
        if name == "root" or self.identity_parent(name):
            return n["rot"]
        return qmul(self.world_rotation(n["parent"]), n["rot"])

    def apply(self, op):
        kind, name = op["op"], op.get("name")
        if kind == "create":
            self.nodes[name] = {"parent": op["parent"], "pos": np.zeros(3), "rot": np.array([1.0, 0, 0, 0]),
                                "scale": np.ones(3)}
            return
        n = self.nodes[name]
        if kind == "transform":
            n["pos"], n["rot"], n["scale"] = (np.array(op["position"], float), np.array(op["rotation"], float),
                                              np.array(op["scale"], float))
        elif kind == "translate":
            delta = np.array(op["delta"], float)
            if op["space"] == "local":
                n["pos"] = n["pos"] + quaternions.rotate_vector(delta, n["rot"])
            elif op["space"] == "parent" or self.identity_parent(name):
                n["pos"] = n["pos"] + delta
            else:
                n["pos"] = n["pos"] + (np.linalg.inv(self.world(n["parent"])) @ np.append(delta, 0.0))[:3]
        elif kind == "rotate":
            delta = np.array(op["delta"], float)
            if op["space"] == "local":
                n["rot"] = normalized(qmul(n["rot"], delta))
            elif op["space"] == "parent" or self.identity_parent(name):
                n["rot"] = normalized(qmul(delta, n["rot"]))
            else:
                w = self.world_rotation(name)
                n["rot"] = qmul(qmul(qmul(n["rot"], quaternions.qinverse(w)), delta), w)
        elif kind == "lookAt":
            forward = np.array(op["target"], float) - self.world(name)[:3, 3]
            forward /= np.linalg.norm(forward)
            right = np.cross(np.array(op["up"], float), forward)
            right /= np.linalg.norm(right)
            up = np.cross(forward, right)
            world_rotation = quaternions.mat2quat(np.column_stack([right, up, forward]))
            if self.identity_parent(name):
                n["rot"] = world_rotation
            else:
                n["rot"] = qmul(quaternions.qinverse(self.world_rotation(n["parent"])), world_rotation)
        elif kind == "setParent":
            old_world = self.world(name)
            n["parent"] = op["parent"]
            new_local = old_world if self.identity_parent(name) else np.linalg.inv(self.world(op["parent"])) @ old_world
            translation, rotation, zoom, shear = affines.decompose44(new_local)
            self.check(np.allclose(shear, 0, atol=1e-6), "%s: new local transform has shear %s" % (name, shear))
            n["pos"], n["rot"], n["scale"] = translation, quaternions.mat2quat(rotation), zoom


def close(a, b, tolerance=1e-5):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return np.all(np.abs(a - b) <= tolerance * np.maximum(1.0, np.abs(b)))

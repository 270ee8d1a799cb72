"""Shadows of the three light kinds through the whole frame (r3d-frame: View::Render, the batches' parameters and
LitSolid's shadow variations): a turned box over a floor under a spot, a point and a directional light, each frame
drawn once with shadows and once without. numpy casts each floor pixel's ray from the camera, then from the floor
towards the light through the box: where it meets the box and the unshadowed frame shows the light, the shadowed
frame must keep the ambient term only; everywhere else both frames agree. ImageMagick counts the pixels the shadow
changes, which must match numpy's shadow up to its outline. The spot light again under a path that draws a lit
transparent box (no shadow in its program) before the light's own passes: the shadowed programs must still get the
shadow matrix.

Usage: light_shadow_check.py R3D_FRAME ASSETS_DIR
"""

import os
import shutil
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gfxcheck import Xvfb  # noqa: E402
from render_check import (AMBIENT, CAMERA, DIFFUSE, FAR, FOV, FUZZ, H, NEAR, W, Check, attr,  # noqa: E402
                          quat_matrix)

CASTER = ((0.3, 0.0, 8.0), (0.9, 0.1, 0.3, 0.1), (2.0, 1.0, 1.5))
FLOOR_Y = -3.5
RECEIVER = ((0.0, FLOOR_Y - 0.5, 8.0), (1, 0, 0, 0), (20.0, 1.0, 20.0))


def facing(direction):
    """The rotation (w x y z) that turns the light's +Z to the direction."""
    d = np.array(direction, float) / np.linalg.norm(direction)
    axis = np.cross([0.0, 0.0, 1.0], d)
    angle = np.arccos(np.clip(d[2], -1.0, 1.0))
    axis = axis / np.linalg.norm(axis)
    return (np.cos(angle / 2),) + tuple(axis * np.sin(angle / 2))


DOWN = facing((0.0, -1.0, 1e-6))
SPOT = attr("Range", "30") + attr("Spot FOV", "110")
# (name, light kind, position, rotation, extra attributes, render path); the last case draws a lit transparent box
# away from the shadow before the light's own passes, so a program without the shadow lights with it first.
LIGHTS = [
    ("Spot", "Spot", (1.0, 3.5, 7.0), DOWN, SPOT, "RenderPaths/Forward.xml"),
    ("Point", "Point", (1.0, 3.5, 7.0), (1, 0, 0, 0), attr("Range", "30"), "RenderPaths/Forward.xml"),
    ("Directional", "Directional", (0.0, 0.0, 0.0), facing((0.5, -0.6, -0.7)), "", "RenderPaths/Forward.xml"),
    ("Spot after lit alpha", "Spot", (1.0, 3.5, 7.0), DOWN, SPOT, "RenderPaths/AlphaFirst.xml"),
]
GLASS = ((-5.0, -3.0, 5.0), (1, 0, 0, 0), (1.0, 1.0, 1.0))
GLASS_FILES = {
    "Techniques/Glass.xml": '<technique vs="LitSolid" ps="LitSolid"><pass name="alpha" depthwrite="false" '
                            'blend="alpha" /><pass name="litalpha" depthwrite="false" blend="addalpha" /></technique>',
    "Materials/Glass.xml": '<material><technique name="Techniques/Glass.xml" />'
                           '<parameter name="MatDiffColor" value="0.5 0.5 1 0.5" /></material>',
    "RenderPaths/AlphaFirst.xml": '<renderpath><command type="clear" color="fog" depth="1.0" stencil="0" />'
                                  '<command type="scenepass" pass="base" metadata="base" />'
                                  '<command type="scenepass" pass="alpha" metadata="alpha" sort="backtofront" />'
                                  '<command type="forwardlights" pass="light" /></renderpath>',
}
AMBIENT_ONLY = np.array(DIFFUSE) * np.array(AMBIENT) * 255


def scene_xml(kind, position, rotation, extra, shadows, glass):
    casts = attr("Cast Shadows", "true") if shadows else ""
    nodes = []

    def node(name, pos, rot, scale, component):
        nodes.append('<node id="%d">%s%s%s%s%s</node>' % (
            len(nodes) + 2, attr("Name", name), attr("Position", "%g %g %g" % tuple(pos)),
            attr("Rotation", "%g %g %g %g" % tuple(np.array(rot) / np.linalg.norm(rot))),
            attr("Scale", "%g %g %g" % tuple(scale)), component))

    node("Zone", (0, 0, 0), (1, 0, 0, 0), (1, 1, 1), '<component type="Zone">%s%s%s%s%s</component>' % (
        attr("Bounding Box Min", "-100000 -100000 -100000"), attr("Bounding Box Max", "100000 100000 100000"),
        attr("Ambient Color", "%g %g %g 1" % AMBIENT), attr("Fog Start", "100000"), attr("Fog End", "100000")))
    node("Light", position, rotation, (1, 1, 1), '<component type="Light">%s%s%s</component>' %
         (attr("Light Type", kind), extra, casts))
    node("Camera", CAMERA, (1, 0, 0, 0), (1, 1, 1), '<component type="Camera">%s%s%s</component>' % (
        attr("Near Clip", NEAR), attr("Far Clip", FAR), attr("FOV", FOV)))
    for name, (pos, rot, scale) in (("Caster", CASTER), ("Receiver", RECEIVER)):
        node(name, pos, rot, scale, '<component type="StaticModel">%s%s%s</component>' % (
            attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Matte.xml"), casts))
    if glass:
        node("Glass", *GLASS, component='<component type="StaticModel">%s%s</component>' % (
            attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Glass.xml")))
    return '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % "".join(nodes)


def meets(origins, directions, box, reach=np.inf):
    """Whether each ray origin + t * direction, 0 <= t <= reach, passes through the box (slab test in its space)."""
    pos, rot, scale = box
    to_local = np.linalg.inv(quat_matrix(rot) @ np.diag(scale))
    o = (origins - np.array(pos)) @ to_local.T
    d = directions @ to_local.T
    with np.errstate(divide="ignore", invalid="ignore"):
        t1, t2 = (-0.5 - o) / d, (0.5 - o) / d
    near = np.nanmax(np.minimum(t1, t2), axis=1)
    far = np.nanmin(np.maximum(t1, t2), axis=1)
    return (far >= np.maximum(near, 0.0)) & (near <= reach)


def camera_rays():
    """The camera's position and its ray through each pixel's centre, top row first."""
    f = 1.0 / np.tan(np.radians(FOV) / 2)
    ys, xs = np.mgrid[0:H, 0:W]
    rays = np.stack([((xs + 0.5) * 2 / W - 1) * (W / H) / f, (1 - (ys + 0.5) * 2 / H) / f, np.ones((H, W))],
                    axis=2).reshape(-1, 3)
    return np.repeat(np.array(CAMERA, float)[None], len(rays), axis=0), rays


def seen(box):
    """The pixels whose camera ray meets the box."""
    return meets(*camera_rays(), box).reshape(H, W)


def floor_shadow(kind, position, rotation):
    """Per pixel: whether the camera sees the floor there past the caster, and whether the caster blocks that floor
    point's way to the light."""
    camera, rays = camera_rays()
    with np.errstate(divide="ignore"):
        t = (FLOOR_Y - camera[:, 1]) / rays[:, 1]
    points = camera + rays * t[:, None]
    half = np.array(RECEIVER[2]) / 2
    floor = (t > 0) & (np.abs(points[:, 0] - RECEIVER[0][0]) < half[0]) & \
        (np.abs(points[:, 2] - RECEIVER[0][2]) < half[2])
    # The caster stands above the floor: a camera ray that meets it meets it before the floor.
    floor &= ~meets(camera, rays, CASTER)
    if kind == "Directional":
        towards = np.repeat(-(quat_matrix(rotation) @ np.array([0.0, 0.0, 1.0]))[None], len(rays), axis=0)
        reach = np.inf
    else:
        towards = np.array(position) - points
        reach = 1.0
    dark = floor & meets(points, towards, CASTER, reach)
    return floor.reshape(H, W), dark.reshape(H, W)


def grow(mask, pixels):
    out = mask.copy()
    for _ in range(pixels):
        padded = np.pad(out, 1)
        out = padded[1:-1, 1:-1] | padded[:-2, 1:-1] | padded[2:, 1:-1] | padded[1:-1, :-2] | padded[1:-1, 2:]
    return out


def check_light(c, case, kind, position, rotation, extra, path):
    frames = {}
    glass = path != "RenderPaths/Forward.xml"
    for shadows in (False, True):
        name = "%s_%s" % (case.lower().replace(" ", "_"), "shadowed" if shadows else "plain")
        with open(os.path.join(c.res, "Scenes/%s.xml" % name), "w") as out:
            out.write(scene_xml(kind, position, rotation, extra, shadows, glass))
        png = c.render(name, [], path=path, scene="Scenes/%s.xml" % name)
        frames[shadows] = (png, np.asarray(Image.open(png).convert("RGB")).astype(int))
    plain, shadowed = frames[False][1], frames[True][1]
    floor, dark = floor_shadow(kind, position, rotation)
    if glass:
        floor &= ~grow(seen(GLASS), 2)
    # Only where the light reaches the floor can its shadow show.
    lit = floor & ((plain - AMBIENT_ONLY) > 12).any(axis=2)
    inner = dark & lit & ~grow(~dark, 3)
    outer = ~grow(dark, 3)
    off_ambient = (np.abs(shadowed - AMBIENT_ONLY) > FUZZ).any(axis=2)
    changed = (np.abs(shadowed - plain) > FUZZ).any(axis=2)
    c.check(inner.sum() > 1500, "%s: numpy puts %d lit floor pixels well inside the caster's shadow" %
            (case, int(inner.sum())))
    c.check(not (inner & off_ambient).any(), "%s: every one of them keeps the ambient term only" % case,
            "%d do not, first at %s" % (int((inner & off_ambient).sum()),
                                        list(zip(*np.nonzero(inner & off_ambient)))[:5]))
    c.check(not (outer & changed).any(), "%s: the shadow changes nothing beyond its outline" % case,
            "%d pixels, first at %s" % (int((outer & changed).sum()), list(zip(*np.nonzero(outer & changed)))[:5]))
    ae = c.compare_ae(frames[False][0], frames[True][0])
    c.check(int(inner.sum()) <= ae <= int((grow(dark, 3) & lit).sum()) + 50,
            "%s: ImageMagick finds %d pixels changed by the shadow (numpy: %d inside, %d with the outline)" %
            (case, ae, int(inner.sum()), int((grow(dark, 3) & lit).sum())))


def main():
    frame, assets = sys.argv[1], sys.argv[2]
    with Xvfb() as x:
        c = Check(frame, assets, x.display, None)
        try:
            for path, text in GLASS_FILES.items():
                os.makedirs(os.path.dirname(os.path.join(c.res, path)), exist_ok=True)
                with open(os.path.join(c.res, path), "w") as out:
                    out.write(text)
            for case in LIGHTS:
                check_light(c, *case)
        finally:
            if c.failures == 0:
                shutil.rmtree(c.tmp, ignore_errors=True)
            else:
                print("kept " + c.tmp)
    print("%d failure(s)" % c.failures)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())

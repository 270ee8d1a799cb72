"""The first rendered frames of whole scenes through r3d-frame (views, render paths, batches, static models), judged by
tools nobody here wrote:

- lit: five turned and scaled box models with face normals, a matte material, a directional light and a zone
  (ambient 0.2, fog at 100000), a perspective camera, through RenderPaths/Forward.xml at 640x480. A numpy z-buffer
  rasteriser fed from the scene file (no GL) paints each face flat with diffuse x (ambient + light x max(0, n.-dir));
  ImageMagick's `compare -metric AE -fuzz 2%` may find no more differing pixels than the rasteriser's edge mask (pixels
  within one of a face's edge) holds, and numpy finds every differing pixel inside that mask.
- shadows: the same boxes over a floor, the light and every box casting shadows; the rasteriser casts each lit
  pixel's ray towards the light through the boxes and keeps only the ambient term where it is blocked; differing
  pixels lie within a pixel of a face edge or three of a shadow's outline (shadow-map texels and depth bias).
- orientation: the same frame drawn into a render target (--rt) equals the backbuffer's; on a render target the
  camera's flip makes no difference; on the backbuffer the flipped frame equals `convert -flip` of the unflipped one.
- mask: the mask renderer's set-up through RenderPaths/init_pass.xml: an unlit star-shaped mesh (a model file, one
  unit per pixel), an orthographic camera of size 640x480 at the origin turned about Z, near 0, far 1000, its flip
  set before each of two frames; ImageMagick draws the outline as a polygon (mirrored where the flip shows on the
  backbuffer, as stored on a render target) and compare finds differing pixels only on a three-pixel outline stroke.
- occlusion: a static-model wall (an occluder) before 200 seeded box models; most boxes go unlisted, and every box
  Mesa finds a sample of past the wall in a GL_SAMPLES_PASSED query (gfxprobe samples, at the occlusion buffer's
  256x192, with the camera's projection built in numpy) is listed.
- apitrace: the one-pass backbuffer path draws no copy (no framebuffer blit, no CopyFramebuffer program, no copy of
  the framebuffer into a texture); with HDR the frame goes through an RGBA16F texture and exactly one final copy.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import json

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gfxcheck import Xvfb  # noqa: E402
from model_format import write_model  # noqa: E402
from visible_check import projection  # noqa: E402

W, H = 640, 480
FUZZ = 0.02 * 255

# (position, rotation w x y z (normalised below), scale) of each box; the unit box spans -0.5..0.5.
BOXES = [
    ((-3.0, 1.2, 4.0), (0.9, 0.3, 0.2, 0.1), (1.5, 1.5, 1.5)),
    ((2.5, 1.0, 5.0), (0.7, -0.2, 0.6, 0.3), (1.2, 2.0, 1.0)),
    ((0.0, -1.5, 3.0), (0.5, 0.5, 0.5, 0.5), (1.8, 1.0, 1.4)),
    ((-1.0, 0.5, 8.0), (0.8, 0.1, -0.5, 0.2), (3.0, 3.0, 3.0)),
    ((3.5, -2.0, 7.0), (0.6, 0.4, 0.1, -0.6), (2.0, 1.5, 2.5)),
]
DIFFUSE = (0.8, 0.6, 0.4)
AMBIENT = (0.2, 0.2, 0.2)
LIGHT_ROTATION = (0.85, 0.35, 0.35, 0.15)
CAMERA = (0.0, 0.0, -6.0)
FOV = 45.0
NEAR, FAR = 0.1, 1000.0

# Each face of the unit box: outward normal and its four corners in the engine's front-face order (clockwise on
# screen seen from outside: the cross product of the first two edges points along the normal in these coordinates).
FACES = []
for axis in range(3):
    for sign in (-1.0, 1.0):
        n = [0.0, 0.0, 0.0]
        n[axis] = sign
        u = [0.0, 0.0, 0.0]
        v = [0.0, 0.0, 0.0]
        u[(axis + 1) % 3] = 1.0
        v[(axis + 2) % 3] = 1.0
        c = np.array(n) * 0.5
        u, v = np.array(u) * 0.5, np.array(v) * 0.5
        corners = [c - u - v, c + u - v, c + u + v, c - u + v]
        if np.dot(np.cross(corners[1] - corners[0], corners[2] - corners[0]), n) < 0:
            corners = corners[::-1]
        FACES.append((np.array(n), corners))


def quat_matrix(q):
    w, x, y, z = np.array(q, float) / np.linalg.norm(q)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def box_model():
    """The unit box as a model file: 24 vertices (position, normal), 36 16-bit indices, one geometry."""
    vertices, indices = [], []
    for n, corners in FACES:
        base = len(vertices)
        vertices += [(tuple(c), tuple(n)) for c in corners]
        indices += [base, base + 1, base + 2, base, base + 2, base + 3]
    data = b"".join(struct.pack("<6f", *p, *n) for p, n in vertices)
    return write_model({
        "vbs": [{"count": len(vertices), "mask": 3, "data": data}],
        "ibs": [{"count": len(indices), "size": 2, "data": struct.pack("<%dH" % len(indices), *indices)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, len(indices))]}],
        "morphs": [],
        "bones": [],
        "box": (-0.5, -0.5, -0.5, 0.5, 0.5, 0.5),
        "centres": [(0.0, 0.0, 0.0)],
    })


# The mask-like mesh: a star-shaped outline around an off-centre point, world units = pixels.
MASK_CENTRE = (40.0, 20.0)
MASK_OUTLINE = [(MASK_CENTRE[0] + (150 + 40 * np.sin(3 * t) + 30 * np.cos(t)) * np.cos(t),
                 MASK_CENTRE[1] + (150 + 40 * np.sin(3 * t) + 30 * np.cos(t)) * np.sin(t))
                for t in np.linspace(0, 2 * np.pi, 24, endpoint=False)]
MASK_COLOUR = (0.9, 0.5, 0.2)
MASK_CAMERA_ROTATION = (0.9914449, 0.0, 0.0, 0.1305262)  # 15 degrees about Z


def mask_model():
    """A fan of triangles from the centre to each outline edge, positions only, at depth 10."""
    points = [MASK_CENTRE] + MASK_OUTLINE
    data = b"".join(struct.pack("<3f", x, y, 10.0) for x, y in points)
    indices = []
    for i in range(len(MASK_OUTLINE)):
        indices += [0, 1 + i, 1 + (i + 1) % len(MASK_OUTLINE)]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return write_model({
        "vbs": [{"count": len(points), "mask": 1, "data": data}],
        "ibs": [{"count": len(indices), "size": 2, "data": struct.pack("<%dH" % len(indices), *indices)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, len(indices))]}],
        "morphs": [],
        "bones": [],
        "box": (min(xs), min(ys), 10.0, max(xs), max(ys), 10.0),
        "centres": [(MASK_CENTRE[0], MASK_CENTRE[1], 10.0)],
    })


def mask_scene_xml():
    def node(nid, name, rot, component):
        return '<node id="%d">%s%s%s</node>' % (nid, attr("Name", name), attr("Rotation", "%g %g %g %g" % rot),
                                               component)
    return ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s%s%s</scene>\n' % (
        node(2, "Zone", (1, 0, 0, 0), '<component type="Zone">%s%s%s%s%s</component>' % (
            attr("Bounding Box Min", "-100000 -100000 -100000"), attr("Bounding Box Max", "100000 100000 100000"),
            attr("Ambient Color", "0 0 0 0"), attr("Fog Start", "100000"), attr("Fog End", "100000"))),
        node(3, "Camera", MASK_CAMERA_ROTATION, '<component type="Camera">%s%s%s%s</component>' % (
            attr("Near Clip", 0), attr("Far Clip", 1000), attr("Orthographic", "true"),
            attr("Orthographic Size", H))),
        node(4, "Face", (1, 0, 0, 0), '<component type="StaticModel">%s%s</component>' % (
            attr("Model", "Model;Models/Face.mdl"), attr("Material", "Material;Materials/Flat.xml")))))


def mask_polygon(mirrored):
    """The outline in pixels, top row first: the camera's turn undone, one unit per pixel, y mirrored when flipped."""
    inverse = quat_matrix(MASK_CAMERA_ROTATION).T
    out = []
    for x, y in MASK_OUTLINE:
        vx, vy, _ = inverse @ np.array([x, y, 10.0])
        out.append((W / 2 + vx, H / 2 + vy if mirrored else H / 2 - vy))
    return out


OCCLUDER_CAMERA = (0.0, 2.0, 0.0)
OCCLUDER_FOV, OCCLUDER_NEAR, OCCLUDER_FAR = 60.0, 0.1, 150.0
WALL = ((0.0, 5.0, 30.0), (40.0, 10.0, 1.0))


def occluded_scene():
    """The scene text and the boxes' world extents by name: seeded boxes behind (and beside) the wall."""
    rng = np.random.default_rng(118)
    boxes = {}
    parts = []
    for i in range(200):
        centre = np.array([rng.uniform(-60, 60), rng.uniform(0.5, 8), rng.uniform(35, 90)])
        size = rng.uniform(0.5, 2.0, 3)
        boxes["Box%d" % i] = (centre - size / 2, centre + size / 2)
        parts.append('<node id="%d">%s%s%s<component type="StaticModel">%s%s</component></node>' % (
            10 + i, attr("Name", "Box%d" % i), attr("Position", "%r %r %r" % tuple(float(v) for v in centre)),
            attr("Scale", "%r %r %r" % tuple(float(v) for v in size)), attr("Model", "Model;Models/Box.mdl"),
            attr("Material", "Material;Materials/Matte.xml")))
    wall = '<node id="3">%s%s%s<component type="StaticModel">%s%s%s</component></node>' % (
        attr("Name", "Wall"), attr("Position", "%g %g %g" % WALL[0]), attr("Scale", "%g %g %g" % WALL[1]),
        attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Matte.xml"),
        attr("Is Occluder", "true"))
    camera = '<node id="2">%s%s<component type="Camera">%s%s%s</component></node>' % (
        attr("Name", "Camera"), attr("Position", "%g %g %g" % OCCLUDER_CAMERA), attr("Near Clip", OCCLUDER_NEAR),
        attr("Far Clip", OCCLUDER_FAR), attr("FOV", OCCLUDER_FOV))
    text = ('<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s%s%s</scene>\n' %
            (camera, wall, "".join(parts)))
    return text, boxes


def attr(name, value):
    return '<attribute name="%s" value="%s" />' % (name, value)


# The shadowed frame adds a floor under the boxes, and the light and every box cast shadows.
FLOOR = ((0.0, -4.0, 8.0), (1, 0, 0, 0), (20.0, 1.0, 20.0))


def scene_xml(camera_extra="", shadows=False):
    boxes = BOXES + [FLOOR] if shadows else BOXES
    casts = attr("Cast Shadows", "true") if shadows else ""
    nodes = []
    nid = [2]

    def node(name, pos, rot, scale, component):
        nodes.append('<node id="%d">%s%s%s%s%s</node>' % (
            nid[0], attr("Name", name), attr("Position", "%g %g %g" % pos),
            attr("Rotation", "%g %g %g %g" % tuple(np.array(rot) / np.linalg.norm(rot))),
            attr("Scale", "%g %g %g" % scale), component))
        nid[0] += 1

    node("Zone", (0, 0, 0), (1, 0, 0, 0), (1, 1, 1), '<component type="Zone">%s%s%s%s%s</component>' % (
        attr("Bounding Box Min", "-100000 -100000 -100000"), attr("Bounding Box Max", "100000 100000 100000"),
        attr("Ambient Color", "%g %g %g 1" % AMBIENT), attr("Fog Start", "100000"), attr("Fog End", "100000")))
    node("Light", (0, 0, 0), LIGHT_ROTATION, (1, 1, 1), '<component type="Light">%s%s</component>' %
         (attr("Light Type", "Directional"), casts))
    node("Camera", CAMERA, (1, 0, 0, 0), (1, 1, 1), '<component type="Camera">%s%s%s%s</component>' % (
        attr("Near Clip", NEAR), attr("Far Clip", FAR), attr("FOV", FOV), camera_extra))
    for i, (pos, rot, scale) in enumerate(boxes):
        node("Box%d" % i, pos, rot, scale, '<component type="StaticModel">%s%s%s</component>' % (
            attr("Model", "Model;Models/Box.mdl"), attr("Material", "Material;Materials/Matte.xml"), casts))
    return '<?xml version="1.0"?>\n<scene id="1"><component type="Octree" id="1" />%s</scene>\n' % "".join(nodes)


def in_shadow(points, towards, boxes):
    """Whether the ray from each point towards the light meets any box (slab test in each box's own space)."""
    hit = np.zeros(len(points), bool)
    for pos, rot, scale in boxes:
        to_local = np.linalg.inv(quat_matrix(rot) @ np.diag(scale))
        o = (points - np.array(pos)) @ to_local.T
        d = to_local @ towards
        with np.errstate(divide="ignore", invalid="ignore"):
            t1, t2 = (-0.5 - o) / d, (0.5 - o) / d
        near = np.nanmax(np.minimum(t1, t2), axis=1)
        far = np.nanmin(np.maximum(t1, t2), axis=1)
        hit |= far >= np.maximum(near, 0.0)
    return hit


def rasterise(shadows=False):
    """Flat-shaded faces through a numpy z-buffer: (image uint8 HxWx3, face id per pixel, -1 for none, shadowed
    pixels); with shadows, a lit face's pixel whose ray towards the light meets a box keeps the ambient term only."""
    boxes = BOXES + [FLOOR] if shadows else BOXES
    planes = {}
    light_dir = quat_matrix(LIGHT_ROTATION) @ np.array([0.0, 0.0, 1.0])
    f = 1.0 / np.tan(np.radians(FOV) / 2)
    aspect = W / H
    ys, xs = np.mgrid[0:H, 0:W]
    px, py = xs + 0.5, ys + 0.5
    inv_depth = np.zeros((H, W))
    colour = np.zeros((H, W, 3))
    face_id = -np.ones((H, W), int)
    for b, (pos, rot, scale) in enumerate(boxes):
        m = quat_matrix(rot) @ np.diag(scale)
        for k, (n, corners) in enumerate(FACES):
            world = [m @ c + np.array(pos) for c in corners]
            normal = quat_matrix(rot) @ (np.linalg.inv(np.diag(scale)) @ n)
            normal /= np.linalg.norm(normal)
            lambert = max(0.0, float(np.dot(normal, -light_dir)))
            planes[b * 6 + k] = (normal, world[0], lambert)
            rgb = np.clip(np.array(DIFFUSE) * (np.array(AMBIENT) + lambert), 0, 1)
            view = [w - np.array(CAMERA) for w in world]
            screen = [((v[0] * f / aspect / v[2] + 1) * W / 2, (1 - v[1] * f / v[2]) * H / 2, 1 / v[2]) for v in view]
            for tri in ((0, 1, 2), (0, 2, 3)):
                (x0, y0, z0), (x1, y1, z1), (x2, y2, z2) = (screen[i] for i in tri)
                area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
                if abs(area) < 1e-12:
                    continue
                w0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) / area
                w1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) / area
                w2 = 1 - w0 - w1
                inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
                depth = w0 * z0 + w1 * z1 + w2 * z2
                nearer = inside & (depth > inv_depth)
                inv_depth[nearer] = depth[nearer]
                colour[nearer] = rgb
                face_id[nearer] = b * 6 + k
    shadowed = np.zeros((H, W), bool)
    if shadows:
        # Each lit face's pixels back to the face's plane along the camera's ray, then towards the light.
        rays = np.stack([(px * 2 / W - 1) * aspect / f, (1 - py * 2 / H) / f, np.ones((H, W))], axis=2)
        for fid, (normal, point, lambert) in planes.items():
            mask = face_id == fid
            if lambert <= 0 or not mask.any():
                continue
            d = rays[mask]
            t = np.dot(point - np.array(CAMERA), normal) / (d @ normal)
            surface = np.array(CAMERA) + d * t[:, None]
            dark = in_shadow(surface - light_dir * 1e-3, -light_dir, boxes)
            where = np.argwhere(mask)[dark]
            shadowed[where[:, 0], where[:, 1]] = True
        colour[shadowed] = np.array(DIFFUSE) * np.array(AMBIENT)
    image = np.round(colour * 255).astype(np.uint8)
    return image, face_id, shadowed


def edge_mask(labels, grow=1):
    """Pixels whose label (face, or face and shadow) differs from a neighbour's, grown by `grow` pixels."""
    edge = np.zeros(labels.shape, bool)
    padded = np.pad(labels, 1, mode="edge")
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            edge |= padded[1 + dy:1 + dy + H, 1 + dx:1 + dx + W] != labels
    for _ in range(grow):
        grown = np.pad(edge, 1)
        out = np.zeros_like(edge)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                out |= grown[1 + dy:1 + dy + H, 1 + dx:1 + dx + W]
        edge = out
    return edge


def write_lit_scene(res):
    """The lit scene's resources under res: Models/Box.mdl, Materials/Matte.xml and Scenes/lit.xml."""
    for sub in ("Models", "Materials", "Scenes"):
        os.makedirs(os.path.join(res, sub), exist_ok=True)
    with open(os.path.join(res, "Models/Box.mdl"), "wb") as out:
        out.write(box_model())
    with open(os.path.join(res, "Materials/Matte.xml"), "w") as out:
        out.write('<material><technique name="Techniques/NoTexture.xml" />'
                  '<parameter name="MatDiffColor" value="%g %g %g 1" /></material>\n' % DIFFUSE)
    with open(os.path.join(res, "Scenes/lit.xml"), "w") as out:
        out.write(scene_xml())


class Check:
    def __init__(self, frame, assets, display, probe):
        self.probe = probe
        self.frame = frame
        self.display = display
        self.assets = assets
        self.failures = 0
        self.tmp = tempfile.mkdtemp(prefix="render_check_")
        self.res = os.path.join(self.tmp, "res")
        write_lit_scene(self.res)
        with open(os.path.join(self.res, "Scenes/shadowed.xml"), "w") as out:
            out.write(scene_xml(shadows=True))
        with open(os.path.join(self.res, "Models/Face.mdl"), "wb") as out:
            out.write(mask_model())
        os.makedirs(os.path.join(self.res, "Techniques"))
        with open(os.path.join(self.res, "Techniques/Unlit.xml"), "w") as out:
            out.write('<technique vs="Basic" ps="Basic"><pass name="base" /></technique>\n')
        with open(os.path.join(self.res, "Materials/Flat.xml"), "w") as out:
            out.write('<material><technique name="Techniques/Unlit.xml" /><cull value="none" />'
                      '<parameter name="MatDiffColor" value="%g %g %g 1" /></material>\n' % MASK_COLOUR)
        os.makedirs(os.path.join(self.res, "RenderPaths"))
        with open(os.path.join(self.res, "RenderPaths/ClearOnly.xml"), "w") as out:
            out.write('<renderpath><command type="clear" color="0.1 0.2 0.3 1" depth="1" stencil="0" />'
                      '<command type="sendevent" name="Cleared" /></renderpath>\n')
        with open(os.path.join(self.res, "Scenes/mask.xml"), "w") as out:
            out.write(mask_scene_xml())
        text, self.boxes = occluded_scene()
        with open(os.path.join(self.res, "Scenes/occluded.xml"), "w") as out:
            out.write(text)

    def check(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else ": " + detail))
        if not ok:
            self.failures += 1

    def render(self, name, args, trace=False, path="RenderPaths/Forward.xml", scene="Scenes/lit.xml"):
        png = os.path.join(self.tmp, name + ".png")
        command = [self.frame, "--resources", self.res, "--resources", self.assets, "--scene", scene,
                   "--camera", "Camera", "--renderpath", path, "--size", "%dx%d" % (W, H), "--png", png] + args
        env = dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                   LP_NUM_THREADS="2", MESA_SHADER_CACHE_DISABLE="true", XDG_RUNTIME_DIR=self.tmp)
        if trace:
            tracefile = os.path.join(self.tmp, name + ".trace")
            command = ["apitrace", "trace", "--api", "gl", "-o", tracefile] + command
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
        self.check(result.returncode == 0, "r3d-frame %s exits 0 (%d)" % (name, result.returncode),
                   result.stdout[-2000:])
        if trace:
            dump = subprocess.run(["apitrace", "dump", "--color=never", tracefile], stdout=subprocess.PIPE,
                                  text=True, timeout=120).stdout
            return png, dump
        return png

    def compare_ae(self, a, b):
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "2%", a, b, os.path.join(self.tmp, "diff.png")],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        return int(float(result.stderr.split()[0]))

    def lit(self):
        png = self.render("lit", [])
        expected, face_id, _ = rasterise()
        expected_png = os.path.join(self.tmp, "expected.png")
        Image.fromarray(expected).save(expected_png)
        mask = edge_mask(face_id)
        ae = self.compare_ae(png, expected_png)
        self.check(ae <= int(mask.sum()), "lit scene: ImageMagick finds %d differing pixels, edge mask holds %d" %
                   (ae, int(mask.sum())))
        got = np.asarray(Image.open(png).convert("RGB")).astype(int)
        differs = (np.abs(got - expected.astype(int)) > FUZZ).any(axis=2)
        outside = differs & ~mask
        self.check(not outside.any(), "lit scene: every differing pixel lies within a pixel of a face edge",
                   "%d outside, first at %s" % (int(outside.sum()), list(zip(*np.nonzero(outside)))[:5]))
        covered = (face_id >= 0).sum()
        self.check(covered > 0.1 * W * H, "lit scene: the boxes cover %d pixels" % covered)
        return png

    def shadows(self):
        """The light's shadow map drawn before the light: shadowed pixels keep the ambient term only."""
        png = self.render("shadowed", [], scene="Scenes/shadowed.xml")
        expected, face_id, shadowed = rasterise(shadows=True)
        expected_png = os.path.join(self.tmp, "shadowed_expected.png")
        Image.fromarray(expected).save(expected_png)
        # Shadow-map texels and the depth bias move a shadow's outline by a few pixels.
        mask = edge_mask(face_id) | edge_mask(face_id * 2 + shadowed, grow=3)
        ae = self.compare_ae(png, expected_png)
        got = np.asarray(Image.open(png).convert("RGB")).astype(int)
        differs = (np.abs(got - expected.astype(int)) > FUZZ).any(axis=2)
        outside = differs & ~mask
        self.check(shadowed.sum() > 5000 and ae <= int(mask.sum()) and outside.sum() <= 20,
                   "shadowed scene: %d pixels in shadow, %d differ (ImageMagick), %d of them away from face and "
                   "shadow edges" % (int(shadowed.sum()), ae, int(outside.sum())),
                   "first at %s" % list(zip(*np.nonzero(outside)))[:8])

    def orientation(self, backbuffer_png):
        rt_png = self.render("rt", ["--rt"])
        self.check(self.compare_ae(backbuffer_png, rt_png) == 0, "render target frame equals the backbuffer frame")
        rt_flip = self.render("rt_flip", ["--rt", "--flip"])
        self.check(self.compare_ae(rt_png, rt_flip) == 0, "on a render target the camera's flip changes nothing")
        bb_flip = self.render("bb_flip", ["--flip"])
        flipped = os.path.join(self.tmp, "flipped.png")
        subprocess.run(["convert", backbuffer_png, "-flip", flipped], check=True, timeout=60)
        self.check(self.compare_ae(bb_flip, flipped) == 0, "on the backbuffer the flipped frame is convert -flip")

    def mask(self):
        """Flip on the backbuffer and on a render target, two frames each (the flip set before every frame)."""
        rgb = "rgb(%d,%d,%d)" % tuple(int(round(c * 255)) for c in MASK_COLOUR)
        for name, args, mirrored in (("mask_bb_flip", ["--flip"], True), ("mask_bb", [], False),
                                     ("mask_rt_flip", ["--rt", "--flip"], False)):
            png = self.render(name, args + ["--frames", "2"], path="RenderPaths/init_pass.xml",
                              scene="Scenes/mask.xml")
            points = " ".join("%.3f,%.3f" % (x - 0.5, y - 0.5) for x, y in mask_polygon(mirrored))
            expected = os.path.join(self.tmp, name + "_expected.png")
            outline = os.path.join(self.tmp, name + "_outline.png")
            opaque = os.path.join(self.tmp, name + "_rgb.png")
            subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", rgb, "-draw",
                            "polygon " + points, expected], check=True, timeout=60)
            subprocess.run(["convert", "-size", "%dx%d" % (W, H), "xc:black", "-fill", "none", "-stroke", "white",
                            "-strokewidth", "3", "-draw", "polygon " + points, outline], check=True, timeout=60)
            subprocess.run(["convert", png, "-background", "black", "-alpha", "remove", "-alpha", "off", opaque],
                           check=True, timeout=60)
            ae = self.compare_ae(opaque, expected)
            stroke = np.asarray(Image.open(outline).convert("L")) > 0
            got = np.asarray(Image.open(opaque).convert("RGB")).astype(int)
            want = np.asarray(Image.open(expected).convert("RGB")).astype(int)
            differs = (np.abs(got - want) > FUZZ).any(axis=2)
            inside = (want.sum(axis=2) > 0).sum()
            self.check(ae <= int(stroke.sum()) and not (differs & ~stroke).any() and inside > 50000,
                       "%s: %d of %d polygon pixels differ, all on the outline stroke (%d pixels)" % (
                           name, ae, inside, int(stroke.sum())),
                       "%d off the stroke" % int((differs & ~stroke).sum()))

    def occlusion(self):
        stats = os.path.join(self.tmp, "occluded.json")
        self.render("occluded", ["--json", stats], scene="Scenes/occluded.xml")
        with open(stats) as f:
            frame = json.load(f)["frames"][0]
        listed = {n for n in frame["visible"] if n.startswith("Box")}
        self.check(frame["occluders"] >= 1 and frame["activeOccluders"] >= 1,
                   "the wall is an occluder and drew into the buffer (%d, %d)" % (frame["occluders"],
                                                                                  frame["activeOccluders"]))
        self.check(len(listed) < 100, "most boxes go unlisted behind the wall (%d of 200 listed)" % len(listed))

        view = np.eye(4)
        view[:3, 3] = -np.array(OCCLUDER_CAMERA)
        viewproj = projection(OCCLUDER_FOV, W / H, OCCLUDER_NEAR, OCCLUDER_FAR) @ view
        order = sorted(self.boxes)
        lo, hi = np.array(WALL[0]) - np.array(WALL[1]) / 2, np.array(WALL[0]) + np.array(WALL[1]) / 2
        corners = [np.array([hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]])
                   for i in range(8)]
        lines = ["viewproj " + " ".join(repr(float(v)) for v in viewproj.flatten())]
        for face in ((0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)):
            for tri in ((face[0], face[1], face[2]), (face[0], face[2], face[3])):
                lines.append("tri " + " ".join(repr(float(v)) for k in tri for v in corners[k]))
        lines += ["box " + " ".join(repr(float(v)) for v in np.concatenate(self.boxes[n])) for n in order]
        samples_file = os.path.join(self.tmp, "samples.txt")
        with open(samples_file, "w") as f:
            f.write("\n".join(lines) + "\n")
        gl = subprocess.run([self.probe, "samples", "--egl", "--size", "256x192", "--file", samples_file,
                             "--log-level", "3"], capture_output=True, text=True, timeout=300)
        self.check(gl.returncode == 0, "Mesa's occlusion queries ran", (gl.stdout + gl.stderr)[-1000:])
        seen = set()
        for line in gl.stdout.splitlines():
            w = line.split()
            if len(w) == 5 and w[1] == "box" and int(w[4]) > 0:
                seen.add(order[int(w[2])])
        missed = sorted(seen - listed)
        self.check(len(seen) > 10 and not missed,
                   "every box with samples past the wall is listed (%d seen, %d listed, %d hidden with 0 samples)" %
                   (len(seen), len(listed), 200 - len(listed)), ", ".join(missed[:10]))

    def clears(self):
        """The renderer's frame issues one clear per view and frame besides the device's own."""
        counts = {}
        stats = os.path.join(self.tmp, "clear.json")
        for frames in (1, 3):
            png, dump = self.render("clear%d" % frames, ["--frames", str(frames), "--json", stats], trace=True,
                                    path="RenderPaths/ClearOnly.xml")
            counts[frames] = len(re.findall(r"^\d+ glClear\(", dump, re.M))
        with open(stats) as f:
            events = [frame["renderPathEvents"] for frame in json.load(f)["frames"]]
        self.check(events == [1, 1, 1], "the path's event command sends one \"RenderPathEvent\" a frame (%s)" % events)
        self.check(counts[3] - counts[1] == 2, "one glClear per view per frame (%d in 1 frame, %d in 3)" %
                   (counts[1], counts[3]))
        colours = subprocess.run(["convert", png, "-alpha", "off", "-format", "%k %[pixel:p{0,0}]", "info:"],
                                 stdout=subprocess.PIPE, text=True, timeout=60).stdout.split()
        rgb = [int(v) for v in re.findall(r"\d+", colours[1])] if len(colours) > 1 else []
        self.check(colours[:1] == ["1"] and len(rgb) == 3 and all(abs(a - b) <= 1 for a, b in zip(rgb, (26, 51, 77))),
                   "ImageMagick finds one colour, the clear colour, in the clear-only frame (%s)" % " ".join(colours))

    def copies(self):
        _, plain = self.render("plain_trace", [], trace=True)
        copy_calls = re.findall(r"glBlitFramebuffer|glCopyTexSubImage2D|glCopyTexImage2D", plain)
        self.check(not copy_calls, "one-pass backbuffer path: no framebuffer copy (%d)" % len(copy_calls))
        self.check(not copy_shaders(plain), "one-pass backbuffer path: the copy shader is never compiled")
        _, hdr = self.render("hdr_trace", ["--hdr"], trace=True)
        self.check("GL_RGBA16F" in hdr, "HDR: an RGBA16F texture is made")
        self.check(bool(copy_shaders(hdr)), "HDR: the copy shader is compiled")
        draws = copy_draws(hdr)
        self.check(draws == 1, "HDR: exactly one copy draw per frame (%d)" % draws)


def calls(dump):
    """The trace's calls, a multi-line argument (a shader's text) kept with its call."""
    out = []
    for line in dump.splitlines():
        if re.match(r"\d+ ", line):
            out.append(line)
        elif out:
            out[-1] += "\n" + line
    return out


def copy_shaders(dump):
    """The shader objects compiled from the copy shader's text (the only one with COPY_PIXEL)."""
    found = set()
    for call in calls(dump):
        m = re.match(r"\d+ glShaderSource\(shader = (\d+)", call)
        if m and "COPY_PIXEL" in call:
            found.add(m.group(1))
    return found


def copy_draws(dump):
    """Draws made while a program linked from the copy shader is bound."""
    shaders, programs, current, draws = copy_shaders(dump), set(), None, 0
    for call in calls(dump):
        m = re.match(r"\d+ glAttachShader\(program = (\d+), shader = (\d+)\)", call)
        if m and m.group(2) in shaders:
            programs.add(m.group(1))
        m = re.match(r"\d+ glUseProgram\(program = (\d+)\)", call)
        if m:
            current = m.group(1)
        if re.match(r"\d+ glDraw(Elements|Arrays)", call) and current in programs:
            draws += 1
    return draws


def main():
    frame, probe, assets = sys.argv[1], sys.argv[2], sys.argv[3]
    with Xvfb() as x:
        c = Check(frame, assets, x.display, probe)
        try:
            png = c.lit()
            c.orientation(png)
            c.shadows()
            c.mask()
            c.occlusion()
            c.clears()
            c.copies()
        finally:
            if c.failures == 0:
                shutil.rmtree(c.tmp, ignore_errors=True)
            else:
                print("kept " + c.tmp)
    print("%d failure(s)" % c.failures)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The face kit's face-model file as the mask tests read it, shared by the tests that hand mask_render_cli a face."""


def old_vertices(path):
    """The vertex count and the planar vertices (x block, y block, z block) of the file's "old" generation."""
    points, inside = [], False
    with open(path) as f:
        for line in f:
            tokens = line.split('#')[0].split()
            if tokens[:2] == ["generation", "old"]:
                inside = True
            elif inside and tokens[:1] in (["generation"], ["end"]):
                break
            elif inside and tokens[:1] == ["v"]:
                points.append([float(t) for t in tokens[1:4]])
    return len(points), [p[axis] for axis in range(3) for p in points]

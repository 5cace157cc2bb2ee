#!/usr/bin/env python3
"""Writes run/assets/generic_hmd.obj, the headset drawn on the player's head.

The model is in the device's own frame, in metres: the display faces along -z, y is up, and the
origin sits at the middle of the visor's back, where the eyes are. It is two closed solids: a
rounded box for the visor and a strap band around the back of the head. Every triangle is wound
counter-clockwise seen from outside.

Usage: python3 scripts/make_hmd_model.py [output path]
"""

import math
import os
import sys

HEADER = "# Tallowin Studio generic HMD model, metres, front along -z, y up"

# Visor: 18 cm wide, 10 cm tall, 9 cm deep, its back face at z = 0.
VISOR_HALF = (0.09, 0.05, 0.045)
VISOR_CENTRE = (0.0, 0.0, -0.045)
VISOR_ROUNDNESS = 0.3  # superellipsoid exponent: 1 is an ellipsoid, towards 0 a sharp box
VISOR_SEGMENTS = 16  # around the vertical axis
VISOR_RINGS = 8  # from the bottom pole to the top pole

# Strap: straight along the sides from inside the visor, then half an ellipse behind the head.
STRAP_HALF_WIDTH = 0.085  # x of the band's mid-line along the sides
STRAP_FRONT_Z = -0.04  # where the band ends, hidden inside the visor
STRAP_ARC_CENTRE_Z = 0.03
STRAP_ARC_DEPTH = 0.15  # the back of the band lies at z = 0.18
STRAP_ARC_SEGMENTS = 14
STRAP_HALF_HEIGHT = 0.015
STRAP_HALF_THICKNESS = 0.005
STRAP_Y = 0.01


def signed_power(value, exponent):
    return math.copysign(abs(value) ** exponent, value)


class Mesh:
    def __init__(self):
        self.vertices = []
        self.faces = []  # 0-based

    def add_vertex(self, p):
        self.vertices.append(p)
        return len(self.vertices) - 1

    def add_triangle(self, a, b, c):
        self.faces.append((a, b, c))

    def add_quad(self, a, b, c, d):
        """a, b, c, d counter-clockwise seen from outside."""
        self.add_triangle(a, b, c)
        self.add_triangle(a, c, d)


def add_visor(mesh):
    """A superellipsoid with y as its polar axis: flat faces joined by rounded edges."""
    hx, hy, hz = VISOR_HALF
    cx, cy, cz = VISOR_CENTRE
    e = VISOR_ROUNDNESS
    bottom = mesh.add_vertex((cx, cy - hy, cz))
    rings = []
    for i in range(1, VISOR_RINGS):
        latitude = -math.pi / 2 + math.pi * i / VISOR_RINGS
        ring = []
        for j in range(VISOR_SEGMENTS):
            longitude = 2 * math.pi * j / VISOR_SEGMENTS
            horizontal = signed_power(math.cos(latitude), e)
            ring.append(mesh.add_vertex((
                cx + hx * horizontal * signed_power(math.cos(longitude), e),
                cy + hy * signed_power(math.sin(latitude), e),
                cz - hz * horizontal * signed_power(math.sin(longitude), e))))
        rings.append(ring)
    top = mesh.add_vertex((cx, cy + hy, cz))

    n = VISOR_SEGMENTS
    # Longitude runs counter-clockwise seen from above (x towards -z), latitude upwards, so
    # (next longitude) x (up) points outwards.
    for j in range(n):
        mesh.add_triangle(bottom, rings[0][(j + 1) % n], rings[0][j])
    for lower, upper in zip(rings, rings[1:]):
        for j in range(n):
            k = (j + 1) % n
            mesh.add_quad(lower[j], lower[k], upper[k], upper[j])
    for j in range(n):
        mesh.add_triangle(top, rings[-1][j], rings[-1][(j + 1) % n])


def strap_path():
    """Mid-line points (x, z) of the band, from the right end around the back to the left end."""
    points = [(STRAP_HALF_WIDTH, STRAP_FRONT_Z)]
    for i in range(STRAP_ARC_SEGMENTS + 1):
        angle = math.pi * i / STRAP_ARC_SEGMENTS
        points.append((STRAP_HALF_WIDTH * math.cos(angle),
                       STRAP_ARC_CENTRE_Z + STRAP_ARC_DEPTH * math.sin(angle)))
    points.append((-STRAP_HALF_WIDTH, STRAP_FRONT_Z))
    return points


def add_strap(mesh):
    """A band of rectangular cross-section swept along the path, closed at both ends."""
    path = strap_path()
    sections = []
    for i, (x, z) in enumerate(path):
        before = path[max(i - 1, 0)]
        after = path[min(i + 1, len(path) - 1)]
        tx, tz = after[0] - before[0], after[1] - before[1]
        length = math.hypot(tx, tz)
        # The path turns counter-clockwise seen from above (x towards +z), so the outward normal
        # in the horizontal plane is the tangent turned clockwise.
        nx, nz = tz / length, -tx / length
        section = []
        for radial, vertical in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            section.append(mesh.add_vertex((
                x + radial * STRAP_HALF_THICKNESS * nx,
                STRAP_Y + vertical * STRAP_HALF_HEIGHT,
                z + radial * STRAP_HALF_THICKNESS * nz)))
        sections.append(section)

    # Corners: 0 inner bottom, 1 outer bottom, 2 outer top, 3 inner top.
    for a, b in zip(sections, sections[1:]):
        mesh.add_quad(a[0], a[1], b[1], b[0])  # bottom
        mesh.add_quad(a[1], a[2], b[2], b[1])  # outer side
        mesh.add_quad(a[2], a[3], b[3], b[2])  # top
        mesh.add_quad(a[3], a[0], b[0], b[3])  # inner side
    first, last = sections[0], sections[-1]
    mesh.add_quad(first[0], first[3], first[2], first[1])
    mesh.add_quad(last[0], last[1], last[2], last[3])


def check_closed_and_outward(mesh, first_face, last_face):
    edges = set()
    volume = 0.0
    for a, b, c in mesh.faces[first_face:last_face]:
        for edge in ((a, b), (b, c), (c, a)):
            assert edge not in edges, "edge used twice in one direction"
            edges.add(edge)
        p, q, r = (mesh.vertices[k] for k in (a, b, c))
        volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                   p[2] * (q[0] * r[1] - q[1] * r[0])) / 6.0
    assert all((b, a) in edges for a, b in edges), "the solid is not closed"
    assert volume > 0.0, "triangles face inwards"
    return volume


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "run", "assets",
                                                              "generic_hmd.obj")
    mesh = Mesh()
    add_visor(mesh)
    visor_faces = len(mesh.faces)
    add_strap(mesh)
    check_closed_and_outward(mesh, 0, visor_faces)
    check_closed_and_outward(mesh, visor_faces, len(mesh.faces))

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as out:
        out.write(HEADER + "\n")
        for x, y, z in mesh.vertices:
            out.write("v %.5f %.5f %.5f\n" % (x, y, z))
        for a, b, c in mesh.faces:
            out.write("f %d %d %d\n" % (a + 1, b + 1, c + 1))
    print("wrote %s: %d vertices, %d triangles" % (path, len(mesh.vertices), len(mesh.faces)))


if __name__ == "__main__":
    main()

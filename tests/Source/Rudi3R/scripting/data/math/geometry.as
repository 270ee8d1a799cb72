// Rotation and transform cases: each t_ function returns what the checker recomputes, its seeded inputs beside its
// outputs. Pitches stay within 80 degrees: nearer the poles float32 Euler angles read back lose the split between
// yaw and roll.

const uint ROTATIONS = 1000;
uint bits_ = 88172645;

uint NextBits()
{
    bits_ ^= bits_ << 13;
    bits_ ^= bits_ >> 17;
    bits_ ^= bits_ << 5;
    return bits_;
}

float Uniform(float lo, float hi)
{
    return lo + (hi - lo) * (float(NextBits() & 0xFFFFFF) / 16777216.0f);
}

void Put(float[]& o, const Vector3&in v)
{
    o.Push(v.x); o.Push(v.y); o.Push(v.z);
}

void Put(float[]& o, const Quaternion&in q)
{
    o.Push(q.w); o.Push(q.x); o.Push(q.y); o.Push(q.z);
}

void Put(float[]& o, const Matrix3&in m)
{
    o.Push(m.m00); o.Push(m.m01); o.Push(m.m02);
    o.Push(m.m10); o.Push(m.m11); o.Push(m.m12);
    o.Push(m.m20); o.Push(m.m21); o.Push(m.m22);
}

void Put(float[]& o, const Matrix3x4&in m)
{
    o.Push(m.m00); o.Push(m.m01); o.Push(m.m02); o.Push(m.m03);
    o.Push(m.m10); o.Push(m.m11); o.Push(m.m12); o.Push(m.m13);
    o.Push(m.m20); o.Push(m.m21); o.Push(m.m22); o.Push(m.m23);
}

void Put(float[]& o, const Matrix4&in m)
{
    o.Push(m.m00); o.Push(m.m01); o.Push(m.m02); o.Push(m.m03);
    o.Push(m.m10); o.Push(m.m11); o.Push(m.m12); o.Push(m.m13);
    o.Push(m.m20); o.Push(m.m21); o.Push(m.m22); o.Push(m.m23);
    o.Push(m.m30); o.Push(m.m31); o.Push(m.m32); o.Push(m.m33);
}

Vector3 Direction()
{
    Vector3 v(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    return v.length > 0.1f ? v : Vector3(0, 0, 1);
}

// Defaults, the quarter turn about +Z, zero Euler angles, the four-float order, the read-only angle properties.
float[] t_quat_fixed()
{
    float[] o;
    Put(o, Quaternion());
    Put(o, Quaternion(90) * Vector3(1, 0, 0));
    Put(o, Quaternion(0, 0, 0));
    Put(o, Quaternion(Vector3(0, 0, 0)));
    Put(o, Quaternion(1, 2, 3, 4));
    Quaternion e(10, 20, 30);
    o.Push(e.pitch); o.Push(e.yaw); o.Push(e.roll);
    Put(o, e.eulerAngles);
    Put(o, Quaternion(90, Vector3(0, 2, 0)));
    Quaternion look;
    o.Push(look.FromLookRotation(Vector3(1, 0, 0)) ? 1 : 0);
    Put(o, look);
    // A NaN direction makes no rotation: refused, the value kept.
    Quaternion kept(0.5f, 0.5f, 0.5f, 0.5f);
    o.Push(kept.FromLookRotation(Vector3(Sqrt(-1), 0, 1)) ? 1 : 0);
    Put(o, kept);
    return o;
}

// Per row: Euler x, y, z; the Euler quaternion; its rotation matrix; it applied to (1, 2, 3); the quaternion back
// from the matrix; a look direction and the look rotation (and its result flag); a second rotation, a factor and
// their Slerp and shortest Nlerp; the Euler angles read back; the inverse and the composition with the second.
float[][] t_quat_seeded()
{
    float[][] rows;
    for (uint i = 0; i < ROTATIONS; ++i)
    {
        float[] row;
        Vector3 angles(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
        Put(row, angles);
        Quaternion q(angles.x, angles.y, angles.z);
        Put(row, q);
        Matrix3 m = q.rotationMatrix;
        Put(row, m);
        Put(row, q * Vector3(1, 2, 3));
        Put(row, Quaternion(m));
        Vector3 direction = Direction();
        Put(row, direction);
        Quaternion look;
        row.Push(look.FromLookRotation(direction) ? 1 : 0);
        Put(row, look);
        Quaternion other(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
        float t = Uniform(0, 1);
        Put(row, other);
        row.Push(t);
        Put(row, q.Slerp(other, t));
        Put(row, q.Nlerp(other, t, true));
        Put(row, q.eulerAngles);
        Put(row, q.Inverse());
        Put(row, q * other);
        rows.Push(row);
    }
    return rows;
}

// Fixed transforms: scale before rotation, the uniform form, a Matrix4's fourth row dropped, Matrix4 from Matrix3,
// the identities, assignments across the types and the product with the implied bottom row.
float[] t_matrix_fixed()
{
    float[] o;
    Put(o, Matrix3x4(Vector3(1, 2, 3), Quaternion(), Vector3(2, 3, 4)));
    Put(o, Matrix3x4(Vector3(1, 2, 3), Quaternion(), 2));
    Matrix4 full(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Put(o, Matrix3x4(full));
    Matrix3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    Put(o, Matrix4(m3));
    Put(o, Matrix3x4(m3));
    Put(o, Matrix3());
    Put(o, Matrix3x4());
    Put(o, Matrix4());
    Matrix4 assigned = full;
    assigned = m3;
    Put(o, assigned);
    Matrix3x4 affine = full;
    Put(o, affine);
    affine = m3;
    Put(o, affine);
    Matrix3x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    Put(o, full * a);
    Put(o, a * full);
    Put(o, a * Vector4(1, 2, 3, 0));
    return o;
}

// Per row: translation, Euler angles, positive scale; the transform; its inverse; the transform times its inverse;
// Decompose's translation, rotation and scale; the Matrix4 form, its inverse and Decompose; a point transformed.
float[][] t_matrix_seeded()
{
    float[][] rows;
    for (uint i = 0; i < ROTATIONS; ++i)
    {
        float[] row;
        Vector3 t(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10));
        Vector3 angles(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180));
        Vector3 s(Uniform(0.5f, 3), Uniform(0.5f, 3), Uniform(0.5f, 3));
        Put(row, t); Put(row, angles); Put(row, s);
        Matrix3x4 m(t, Quaternion(angles), s);
        Put(row, m);
        Matrix3x4 inverse = m.Inverse();
        Put(row, inverse);
        Put(row, m * inverse);
        Vector3 dt, ds;
        Quaternion dq;
        m.Decompose(dt, dq, ds);
        Put(row, dt); Put(row, dq); Put(row, ds);
        Matrix4 m4 = m.ToMatrix4();
        Put(row, m4.Inverse());
        m4.Decompose(dt, dq, ds);
        Put(row, dt); Put(row, dq); Put(row, ds);
        Put(row, m * Vector3(1, -2, 3));
        Put(row, m4 * Vector3(1, -2, 3));
        rows.Push(row);
    }
    return rows;
}

// Matrix2: its operations, and values that differ only in m11 unequal under == and Equals.
float[] t_matrix2()
{
    float[] o;
    Matrix2 a(1, 2, 3, 4);
    Matrix2 b(5, 6, 7, 8);
    Matrix2[] results = {Matrix2(), a * b, a * 2, a + b, a - b, a.Transpose(), a.Inverse(), a.Scaled(Vector2(2, 3))};
    for (uint i = 0; i < results.length; ++i)
    {
        o.Push(results[i].m00); o.Push(results[i].m01); o.Push(results[i].m10); o.Push(results[i].m11);
    }
    Vector2 v = a * Vector2(1, 1);
    o.Push(v.x); o.Push(v.y);
    Matrix2 c(1, 2, 3, 4.5f);
    o.Push(a == c ? 1 : 0);
    o.Push(a.Equals(c) ? 1 : 0);
    o.Push(a == Matrix2(a) ? 1 : 0);
    return o;
}

String t_to_string()
{
    return Quaternion(1, 2, 3, 4).ToString() + "|" + Matrix2(1, 2, 3, 4).ToString() + "|" +
        Matrix3().ToString() + "|" + Matrix3x4().ToString();
}

void Put(float[]& o, const Vector2&in v)
{
    o.Push(v.x); o.Push(v.y);
}

void Put(float[]& o, const Rect&in r)
{
    o.Push(r.left); o.Push(r.top); o.Push(r.right); o.Push(r.bottom);
}

void Put(float[]& o, const Plane&in p)
{
    Put(o, p.normal); Put(o, p.absNormal); o.Push(p.d);
}

// Rect: the zero default, the aliases over min and max, the derived sizes, containment, merging and clipping.
float[] t_rect()
{
    float[] o;
    Rect zero;
    Put(o, zero);
    o.Push(zero.Defined() ? 1 : 0);
    zero.Clear();
    o.Push(zero.Defined() ? 1 : 0);
    Rect v(Vector4(1, 2, 3, 4));
    Put(o, v);
    Put(o, v.min); Put(o, v.max);
    Put(o, v.center); Put(o, v.size); Put(o, v.halfSize);
    o.Push(v.IsInside(Vector2(2, 3))); o.Push(v.IsInside(Vector2(0, 0)));
    Rect r(0, 0, 1, 1);
    r.Merge(Vector2(3, -1));
    Put(o, r);
    r.Clip(Rect(Vector2(0.5f, 0.5f), Vector2(5, 5)));
    Put(o, r);
    r.left = -2;
    Put(o, r.min);
    o.Push(v == Rect(1, 2, 3, 4) ? 1 : 0); o.Push(v.Equals(Rect(1, 2, 3, 4.5f)) ? 1 : 0);
    return o;
}

// Plane: three points (the order fixes the normal's side), normal and point, an unnormalised Vector4, the zero
// default, coincident points, a bytewise copy, distances, projection, reflection and transforms.
float[] t_plane()
{
    float[] o;
    Put(o, Plane(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)));
    Put(o, Plane(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)));
    Plane p(Vector3(0, 0, 2), Vector3(0, 0, 5));
    Put(o, p);
    Put(o, Plane(Vector4(0, 0, 2, 1)));
    Put(o, Plane());
    Put(o, Plane(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1)));
    Plane copy = p;
    Put(o, copy);
    o.Push(p.Distance(Vector3(1, 2, 3)));
    Put(o, p.Project(Vector3(1, 2, 3)));
    Put(o, p.Reflect(Vector3(1, 2, 3)));
    Put(o, p.Transformed(Matrix3x4(Vector3(0, 0, 1), Quaternion(), 1)));
    Put(o, p.reflectionMatrix);
    Plane q(Vector3(1, 2, 2), Vector3(1, 1, 1));
    Put(o, q.Transformed(Matrix3(2, 0, 0, 0, 1, 0, 0, 0, 1)));
    Vector4 v = q.ToVector4();
    o.Push(v.x); o.Push(v.y); o.Push(v.z); o.Push(v.w);
    return o;
}

void Put(float[]& o, const BoundingBox&in b)
{
    Put(o, b.min); Put(o, b.max);
}

void Put(float[]& o, const Sphere&in s)
{
    Put(o, s.center); o.Push(s.radius);
}

void Put(float[]& o, const Ray&in r)
{
    Put(o, r.origin); Put(o, r.direction);
}

// The eight corners and the one past them.
void PutVertices(float[]& o, const Frustum&in f)
{
    for (uint i = 0; i <= 8; ++i)
        Put(o, f.vertices[i]);
}

// Every face with its vertex count first, the face count before them all.
void PutFaces(float[]& o, const Polyhedron&in p)
{
    o.Push(p.numFaces);
    for (uint i = 0; i < p.numFaces; ++i)
    {
        Vector3[]@ face = p.face[i];
        o.Push(face.length);
        for (uint j = 0; j < face.length; ++j)
            Put(o, face[j]);
    }
}

Matrix3x4 RandomTransform()
{
    Vector3 t(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10));
    Vector3 s(Uniform(0.5f, 3), Uniform(0.5f, 3), Uniform(0.5f, 3));
    return Matrix3x4(t, Quaternion(Uniform(-80, 80), Uniform(-180, 180), Uniform(-180, 180)), s);
}

// Boxes: undefined by default, the two-float and rectangle forms, sizes, containment, merging points and spheres,
// clipping, the box around a sphere, equality, the one-point form and clearing.
float[] t_bbox()
{
    float[] o;
    BoundingBox none;
    o.Push(none.Defined() ? 1 : 0);
    Put(o, none);
    Put(o, BoundingBox(-1, 1));
    Put(o, BoundingBox(Rect(1, 2, 3, 4)));
    BoundingBox b(Vector3(1, 2, 3), Vector3(4, 6, 8));
    Put(o, b.center); Put(o, b.size); Put(o, b.halfSize);
    o.Push(b.IsInside(Vector3(2, 3, 4))); o.Push(b.IsInside(Vector3(0, 3, 4)));
    o.Push(b.IsInside(BoundingBox(Vector3(0, 3, 4), Vector3(2, 4, 5))));
    o.Push(b.IsInsideFast(BoundingBox(Vector3(0, 3, 4), Vector3(2, 4, 5))));
    o.Push(b.IsInside(Sphere(Vector3(2.5f, 4, 5.5f), 1)));
    BoundingBox m = none;
    m.Merge(Vector3(1, -1, 2));
    m.Merge(Vector3(-3, 5, 0));
    Put(o, m);
    m.Merge(Sphere(Vector3(0, 0, 10), 1));
    Put(o, m);
    m.Clip(BoundingBox(0, 4));
    Put(o, m);
    Put(o, BoundingBox(Sphere(Vector3(1, 2, 3), 2)));
    o.Push(b == BoundingBox(b) ? 1 : 0); o.Push(b == m ? 1 : 0);
    BoundingBox d;
    d.Define(Vector3(1, 1, 1));
    Put(o, d);
    d.Clear();
    o.Push(d.Defined() ? 1 : 0);
    return o;
}

// Per row: a box, a transform, the box around the transformed box and around the box turned by the 3x3 part, then
// the same in place.
float[][] t_bbox_seeded()
{
    float[][] rows;
    for (uint i = 0; i < ROTATIONS; ++i)
    {
        float[] row;
        Vector3 lo(Uniform(-5, 5), Uniform(-5, 5), Uniform(-5, 5));
        BoundingBox box(lo, lo + Vector3(Uniform(0, 4), Uniform(0, 4), Uniform(0, 4)));
        Matrix3x4 m = RandomTransform();
        Put(row, box); Put(row, m);
        Put(row, box.Transformed(m));
        Put(row, box.Transformed(m.ToMatrix3()));
        BoundingBox moved = box;
        moved.Transform(m);
        Put(row, moved);
        moved = box;
        moved.Transform(m.ToMatrix3());
        Put(row, moved);
        rows.Push(row);
    }
    return rows;
}

// Spheres: undefined with radius -inf by default, containment (the surface outside), distance, sphere tests,
// equality, growth from nothing, the spheres around a box and a polyhedron, clearing.
float[] t_sphere()
{
    float[] o;
    Sphere none;
    o.Push(none.Defined() ? 1 : 0);
    Put(o, none);
    Sphere s(Vector3(1, 2, 3), 4);
    o.Push(s.Defined() ? 1 : 0);
    o.Push(s.IsInside(Vector3(1, 2, 6))); o.Push(s.IsInside(Vector3(1, 2, 7)));
    o.Push(s.Distance(Vector3(1, 2, 10)));
    o.Push(s.IsInside(Sphere(Vector3(1, 2, 3), 1))); o.Push(s.IsInside(Sphere(Vector3(10, 2, 3), 1)));
    o.Push(s.IsInside(Sphere(Vector3(6, 2, 3), 2))); o.Push(s.IsInsideFast(Sphere(Vector3(6, 2, 3), 2)));
    o.Push(s.IsInside(BoundingBox(Vector3(0, 1, 2), Vector3(2, 3, 4))));
    o.Push(s.IsInside(BoundingBox(Vector3(20, 20, 20), Vector3(21, 21, 21))));
    o.Push(s == Sphere(Vector3(1, 2, 3), 4) ? 1 : 0); o.Push(s == Sphere(Vector3(1, 2, 3), 4.5f) ? 1 : 0);
    Sphere g;
    g.Merge(Vector3(1, 0, 0));
    Put(o, g);
    g.Merge(Vector3(-1, 0, 0));
    Put(o, g);
    BoundingBox cube(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    Put(o, Sphere(cube));
    Put(o, Sphere(Polyhedron(cube)));
    Sphere defined;
    defined.Define(cube);
    o.Push(defined == Sphere(cube) ? 1 : 0);
    g.Clear();
    o.Push(g.Defined() ? 1 : 0);
    Put(o, g);
    return o;
}

// Frusta: the zero default (every corner and the one past them (0, 0, 0), every point inside), a perspective and
// an orthographic definition, containment of points, boxes and spheres, distance, a moved copy, the volumes
// around it.
float[] t_frustum()
{
    float[] o;
    Frustum none;
    PutVertices(o, none);
    Put(o, none.vertices[0xFFFFFFFF]);
    o.Push(none.IsInside(Vector3(5, -5, 5)));
    Frustum p;
    p.Define(90, 2, 1, 1, 10, Matrix3x4());
    PutVertices(o, p);
    o.Push(p.IsInside(Vector3(0, 0, 5))); o.Push(p.IsInside(Vector3(0, 0, 11))); o.Push(p.IsInside(Vector3(0, 6, 5)));
    o.Push(p.IsInside(BoundingBox(Vector3(-1, -1, 4), Vector3(1, 1, 6))));
    o.Push(p.IsInside(BoundingBox(Vector3(-1, -1, 9), Vector3(1, 1, 12))));
    o.Push(p.IsInsideFast(BoundingBox(Vector3(-1, -1, 9), Vector3(1, 1, 12))));
    o.Push(p.IsInside(Sphere(Vector3(0, 0, 5), 1))); o.Push(p.IsInside(Sphere(Vector3(0, 0, 15), 1)));
    o.Push(p.IsInsideFast(Sphere(Vector3(0, 0, 10), 1)));
    o.Push(p.Distance(Vector3(0, 0, 12))); o.Push(p.Distance(Vector3(0, 0, 5)));
    PutVertices(o, p.Transformed(Matrix3x4(Vector3(1, 2, 3), Quaternion(), 1)));
    Frustum q;
    q.DefineOrtho(4, 1.5f, 2, 1, 5, Matrix3x4(Vector3(0, 0, 1), Quaternion(), 1));
    PutVertices(o, q);
    Frustum boxed;
    boxed.Define(BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3)), Matrix3x4());
    PutVertices(o, boxed);
    Put(o, BoundingBox(p));
    Polyhedron faces(p);
    o.Push(faces.numFaces);
    Frustum copy = p;
    copy.Transform(Matrix3(2, 0, 0, 0, 2, 0, 0, 0, 2));
    Put(o, copy.vertices[4]); Put(o, p.vertices[4]);
    return o;
}

// Polyhedra: the six faces of a box, the face past the last and far past it empty, a face from an array read back
// in order, copies and assignments independent, clipping by a box and a frustum, transforms, clearing.
float[] t_polyhedron()
{
    float[] o;
    Polyhedron none;
    o.Push(none.numFaces);
    Polyhedron box(BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    PutFaces(o, box);
    o.Push(box.face[6].length); o.Push(box.face[0xFFFFFFFF].length);
    Polyhedron copy(box);
    Vector3[] triangle = {Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)};
    copy.AddFace(triangle);
    triangle[0] = Vector3(-1, -1, -1);
    o.Push(box.numFaces); PutFaces(o, copy);
    Polyhedron assigned;
    assigned = copy;
    copy.Clear();
    o.Push(assigned.numFaces); o.Push(copy.numFaces);
    Vector3[]@ face = box.face[0];
    face[0] = Vector3(9, 9, 9);
    Put(o, box.face[0][0]);
    Polyhedron clipped(BoundingBox(Vector3(0, 0, 0), Vector3(2, 2, 2)));
    clipped.Clip(BoundingBox(Vector3(1, -1, -1), Vector3(3, 1, 3)));
    Put(o, BoundingBox(clipped));
    Frustum f;
    f.Define(BoundingBox(Vector3(0.5f, 0.5f, 0.5f), Vector3(5, 5, 5)), Matrix3x4());
    Polyhedron cut(BoundingBox(Vector3(0, 0, 0), Vector3(2, 2, 2)));
    cut.Clip(f);
    Put(o, BoundingBox(cut));
    Matrix3x4 m(Vector3(1, 2, 3), Quaternion(90), 2);
    PutFaces(o, box.Transformed(m));
    PutFaces(o, box.Transformed(m.ToMatrix3()));
    Polyhedron moved = box;
    moved.Transform(m);
    PutFaces(o, moved);
    Polyhedron added;
    added.AddFace(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0));
    added.AddFace(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(1, 1, 1), Vector3(0, 1, 1));
    PutFaces(o, added);
    added.Define(BoundingBox(-1, 1));
    o.Push(added.numFaces);
    Put(o, BoundingBox(added));
    return o;
}

// Damaged use: empty and null faces, clips of a polyhedron made of them, faces far past the end, and ten thousand
// faces added one by one.
float[] t_polyhedron_hostile()
{
    float[] o;
    Polyhedron p;
    Vector3[] empty;
    p.AddFace(empty);
    p.AddFace(null);
    Vector3[] two = {Vector3(1, 1, 1), Vector3(2, 2, 2)};
    p.AddFace(two);
    o.Push(p.numFaces); o.Push(p.face[0].length); o.Push(p.face[2].length);
    p.Clip(BoundingBox(0, 3));
    p.Clip(Frustum());
    o.Push(p.numFaces);
    for (uint i = 0; i < 10000; ++i)
        p.AddFace(Vector3(i, 0, 0), Vector3(i, 1, 0), Vector3(i, 0, 1));
    o.Push(p.numFaces);
    uint[] far = {p.numFaces, p.numFaces + 1, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint i = 0; i < far.length; ++i)
        o.Push(p.face[far[i]].length);
    Put(o, p.face[p.numFaces - 1][2]);
    p.Clip(BoundingBox(Vector3(-1, -1, -1), Vector3(4.5f, 2, 2)));
    o.Push(p.numFaces);
    return o;
}

// Rays: the zero default, the direction normalised (a zero one kept zero), hits on a plane, a sphere, a box, a
// frustum and a one-sided triangle, misses as +inf, projection, distance, the closest point, transforms.
float[] t_ray()
{
    float[] o;
    Put(o, Ray());
    Ray r(Vector3(1, 2, 3), Vector3(0, 0, 10));
    Put(o, r);
    Put(o, Ray(Vector3(1, 2, 3), Vector3(0, 0, 0)));
    Ray zero;
    zero.Define(Vector3(4, 5, 6), Vector3(0, 0, 0));
    Put(o, zero);
    o.Push(r.HitDistance(Plane(Vector3(0, 0, 1), Vector3(0, 0, 7))));
    o.Push(r.HitDistance(Plane(Vector3(0, 0, 1), Vector3(0, 0, -7))));
    o.Push(r.HitDistance(Sphere(Vector3(1, 2, 10), 2)));
    o.Push(r.HitDistance(Sphere(Vector3(1, 2, 3), 2)));
    o.Push(r.HitDistance(Sphere(Vector3(1, 20, 10), 2)));
    o.Push(r.HitDistance(BoundingBox(Vector3(0, 1, 5), Vector3(2, 3, 6))));
    o.Push(r.HitDistance(BoundingBox()));
    Frustum f;
    f.Define(BoundingBox(Vector3(0, 0, 8), Vector3(2, 4, 9)), Matrix3x4());
    o.Push(r.HitDistance(f));
    Ray inside(Vector3(1, 2, 8.5f), Vector3(0, 0, 1));
    o.Push(inside.HitDistance(f)); o.Push(inside.HitDistance(f, false));
    // Clockwise seen along +z is hit, the reverse winding missed.
    o.Push(r.HitDistance(Vector3(0, 0, 5), Vector3(0, 4, 5), Vector3(4, 0, 5)));
    o.Push(r.HitDistance(Vector3(0, 0, 5), Vector3(4, 0, 5), Vector3(0, 4, 5)));
    Put(o, r.Project(Vector3(5, 5, 5)));
    o.Push(r.Distance(Vector3(4, 6, 5)));
    Put(o, r.ClosestPoint(Ray(Vector3(5, 2, 7), Vector3(-1, 0, 0))));
    Put(o, r.Transformed(Matrix3x4(Vector3(1, 1, 1), Quaternion(90), 2)));
    Ray copy = r;
    o.Push(copy == r ? 1 : 0); o.Push(copy == zero ? 1 : 0);
    return o;
}

// Per row: a sphere and a ray aimed near its centre, its hit distance; a box and a ray aimed near its centre, its
// hit distance. A fair share of each hits, the rest misses.
Vector3 Jitter(float reach)
{
    return Vector3(Uniform(-reach, reach), Uniform(-reach, reach), Uniform(-reach, reach));
}

float[][] t_ray_seeded()
{
    float[][] rows;
    for (uint i = 0; i < ROTATIONS; ++i)
    {
        float[] row;
        Sphere s(Jitter(5), Uniform(0.5f, 3));
        Vector3 origin = Jitter(10);
        Ray r(origin, s.center + Jitter(4) - origin);
        Put(row, r); Put(row, s);
        row.Push(r.HitDistance(s));
        Vector3 lo = Jitter(5);
        BoundingBox b(lo, lo + Vector3(Uniform(0.5f, 4), Uniform(0.5f, 4), Uniform(0.5f, 4)));
        origin = Jitter(10);
        Ray toBox(origin, b.center + Jitter(4) - origin);
        Put(row, toBox); Put(row, b);
        row.Push(toBox.HitDistance(b));
        rows.Push(row);
    }
    return rows;
}

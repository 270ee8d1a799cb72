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

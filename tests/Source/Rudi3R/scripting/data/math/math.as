// Math script API cases: each t_ function returns what the checker recomputes (its inputs beside its outputs for
// the seeded ones); t_err_ functions end in the exception the checker names. The generator is drawn from first, in a
// process where nothing has drawn yet.

const uint N = 10000;
uint bits_ = 2463534242;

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

// Values at the edges first, then uniform draws in [lo, hi).
float[] Draw(float lo, float hi, bool edges = true)
{
    float[] values;
    if (edges)
    {
        float[] fixed = {0.0f, -0.0f, 1.0f, -1.0f, 90.0f, -90.0f, 180.0f, 45.0f, 1.0000001f, -1.0000001f};
        for (uint i = 0; i < fixed.length; ++i)
            values.Push(fixed[i]);
    }
    while (values.length < N)
        values.Push(Uniform(lo, hi));
    return values;
}

uint[] DrawBits()
{
    uint[] values = {0, 1, 2, 3, 5, 0x80000000, 0x80000001, 0xFFFFFFFF};
    while (values.length < N)
        values.Push(NextBits() >> (NextBits() & 31));
    return values;
}

int[] t_0rng_fresh()
{
    int first = RandomInt();
    int seedAfterFirst = int(GetRandomSeed());
    int[] result = {first, RandomInt(), RandomInt(), RandomInt(), RandomInt(), seedAfterFirst};
    return result;
}

float[] t_constants_float()
{
    float[] c = {M_INFINITY, M_EPSILON, M_LARGE_EPSILON, M_LARGE_VALUE, M_DEGTORAD, M_DEGTORAD_2, M_RADTODEG, M_PI,
                 M_HALF_PI};
    return c;
}

int[] t_constants_int()
{
    int[] c = {M_MIN_INT, M_MAX_INT, OUTSIDE, INTERSECTS, INSIDE};
    return c;
}

uint[] t_constants_uint()
{
    uint[] c = {M_MIN_UNSIGNED, M_MAX_UNSIGNED};
    return c;
}

float[][] t_fn_trig()
{
    float[] x = Draw(-720.0f, 720.0f);
    float[] s(N), c(N), t(N);
    for (uint i = 0; i < N; ++i)
    {
        s[i] = Sin(x[i]);
        c[i] = Cos(x[i]);
        t[i] = Tan(x[i]);
    }
    float[][] r = {x, s, c, t};
    return r;
}

float[][] t_fn_inverse_trig()
{
    float[] x = Draw(-1.2f, 1.2f);
    float[] y = Draw(-50.0f, 50.0f);
    float[] as(N), ac(N), at(N), at2(N);
    for (uint i = 0; i < N; ++i)
    {
        as[i] = Asin(x[i]);
        ac[i] = Acos(x[i]);
        at[i] = Atan(y[i]);
        at2[i] = Atan2(y[i], x[i]);
    }
    float[][] r = {x, y, as, ac, at, at2};
    return r;
}

float[][] t_fn_unary()
{
    float[] x = Draw(-1000.0f, 1000.0f);
    float[] ab(N), sg(N), sq(N), fl(N), ce(N), nan(N), eq(N);
    for (uint i = 0; i < N; ++i)
    {
        ab[i] = Abs(x[i]);
        sg[i] = Sign(x[i]);
        sq[i] = Sqrt(Abs(x[i]));
        fl[i] = Floor(x[i]);
        ce[i] = Ceil(x[i]);
        nan[i] = IsNaN(Sqrt(x[i])) ? 1.0f : 0.0f;
        eq[i] = Equals(x[i], x[(i + 1) % N]) ? 1.0f : 0.0f;
    }
    float[][] r = {x, ab, sg, sq, fl, ce, nan, eq};
    return r;
}

float[][] t_fn_binary()
{
    float[] a = Draw(-100.0f, 100.0f);
    float[] b = Draw(-100.0f, 100.0f, false);
    float[] p = Draw(0.001f, 20.0f, false);
    float[] e = Draw(-6.0f, 6.0f, false);
    float[] mn(N), mx(N), md(N), pw(N);
    for (uint i = 0; i < N; ++i)
    {
        mn[i] = Min(a[i], b[i]);
        mx[i] = Max(a[i], b[i]);
        md[i] = Mod(a[i], b[i]);
        pw[i] = Pow(p[i], e[i]);
    }
    float[][] r = {a, b, p, e, mn, mx, md, pw};
    return r;
}

float[][] t_fn_interpolation()
{
    float[] lo = Draw(-100.0f, 100.0f);
    float[] hi = Draw(-100.0f, 100.0f, false);
    float[] t = Draw(-1.0f, 2.0f, false);
    float[] cl(N), ss(N), le(N);
    for (uint i = 0; i < N; ++i)
    {
        cl[i] = Clamp(t[i] * 100.0f, lo[i], hi[i]);
        ss[i] = SmoothStep(lo[i], hi[i], t[i] * 100.0f);
        le[i] = Lerp(lo[i], hi[i], t[i]);
    }
    float[][] r = {lo, hi, t, cl, ss, le};
    return r;
}

int[][] t_fn_int()
{
    int[] a(N), b(N), c(N), mn(N), mx(N), cl(N);
    for (uint i = 0; i < N; ++i)
    {
        a[i] = int(NextBits());
        b[i] = int(NextBits());
        c[i] = int(NextBits());
        mn[i] = Min(a[i], b[i]);
        mx[i] = Max(a[i], b[i]);
        cl[i] = Clamp(c[i], Min(a[i], b[i]), Max(a[i], b[i]));
    }
    int[][] r = {a, b, c, mn, mx, cl};
    return r;
}

uint[][] t_fn_bits()
{
    uint[] v = DrawBits();
    uint[] pot(N), next(N), count(N), hash(N);
    for (uint i = 0; i < N; ++i)
    {
        pot[i] = IsPowerOfTwo(v[i]) ? 1 : 0;
        next[i] = NextPowerOfTwo(v[i]);
        count[i] = CountSetBits(v[i]);
        hash[i] = SDBMHash(v[i], uint8(v[(i + 1) % N]));
    }
    uint[][] r = {v, pot, next, count, hash};
    return r;
}

// The cases worth naming, each beside the value it must have.
float[] t_exact_cases()
{
    float[] r = {
        Sin(90.0f), 1.0f,
        Atan2(1.0f, 0.0f), 90.0f,
        Acos(1.0000001f), 0.0f,
        Equals(1.0f, 1.0000001f) ? 1.0f : 0.0f, 1.0f,
        Equals(1.0f, 1.000001f) ? 1.0f : 0.0f, 0.0f,
        Sign(0.0f), 0.0f,
        Sign(-0.0f), 0.0f,
        IsPowerOfTwo(0) ? 1.0f : 0.0f, 1.0f,
        float(NextPowerOfTwo(0)), 0.0f,
        float(NextPowerOfTwo(1)), 1.0f,
        float(NextPowerOfTwo(5)), 8.0f,
        float(NextPowerOfTwo(2147483649)), 0.0f,
        float(SDBMHash(1, 0)), 65599.0f,
        Clamp(0.5f, 1.0f, 0.0f), 1.0f,
        Clamp(1.0f, 1.0f, 0.0f), 0.0f,
        Clamp(5.0f, 1.0f, 0.0f), 0.0f,
        float(Clamp(0, 1, 0)), 1.0f,
        float(Clamp(3, 1, 0)), 0.0f,
        Lerp(0.0f, 10.0f, 2.0f), 20.0f,
        float(RandomInt(5, 5)), 5.0f
    };
    return r;
}

// Draws from a set seed, in the order the checker replays them.
float[][] t_rng_seeded()
{
    SetRandomSeed(12345);
    float[] unit(N), range(N), span(N), ints(N), intSpan(N), normal(N / 10);
    for (uint i = 0; i < N; ++i)
    {
        unit[i] = Random();
        range[i] = Random(10.0f);
        span[i] = Random(-3.0f, 5.0f);
        ints[i] = float(RandomInt(10));
        intSpan[i] = float(RandomInt(-7, 7));
    }
    for (uint i = 0; i < N / 10; ++i)
        normal[i] = RandomNormal(2.0f, 9.0f);
    float[] seed = {float(GetRandomSeed() >> 16), float(GetRandomSeed() & 0xFFFF)};
    float[][] r = {unit, range, span, ints, intSpan, normal, seed};
    return r;
}

// RandomInt(10) below 10 and Random() below 1 over many draws; the same seed repeats the same draws.
int[] t_rng_bounds()
{
    SetRandomSeed(7);
    int maxInt = 0;
    float maxUnit = 0.0f;
    for (uint i = 0; i < 100000; ++i)
    {
        maxInt = Max(maxInt, RandomInt(10));
        maxUnit = Max(maxUnit, Random());
    }
    SetRandomSeed(99);
    float a = Random(), b = Random();
    SetRandomSeed(99);
    int repeats = (Random() == a && Random() == b) ? 1 : 0;
    int[] r = {maxInt, maxUnit < 1.0f ? 1 : 0, repeats};
    return r;
}

Vector3 DrawVector3()
{
    return Vector3(Uniform(-10.0f, 10.0f), float(NextBits() & 0xFFFF) / 4096.0f - 8.0f,
                   float(NextBits() & 0xFFFF) / 8192.0f - 4.0f);
}

// Per case: a, b, s, t, then a+b, a-b, a*b, a*s, a/b, a/s, -a, a+=b, a-=b, a*=b, a*=s, a/=b, a/=s, cross, abs,
// lerp, normalized, normalize; then dot, absdot, length, lengthSquared, angle, equals, isnan.
float[][] t_vector3_ops()
{
    float[][] cases;
    for (uint i = 0; i < 500; ++i)
    {
        Vector3 a = DrawVector3();
        Vector3 b = DrawVector3();
        if (i == 0)
            b = a * 2.0f;
        float s = float(NextBits() & 0xFFFF) / 1024.0f - 32.0f;
        float t = float(NextBits() & 0xFFFF) / 32768.0f - 0.5f;
        Vector3 c;
        Vector3[] v = {a + b, a - b, a * b, a * s, a / b, a / s, -a};
        c = a; c += b; v.Push(c);
        c = a; c -= b; v.Push(c);
        c = a; c *= b; v.Push(c);
        c = a; c *= s; v.Push(c);
        c = a; c /= b; v.Push(c);
        c = a; c /= s; v.Push(c);
        v.Push(a.CrossProduct(b));
        v.Push(a.Abs());
        v.Push(a.Lerp(b, t));
        v.Push(a.Normalized());
        c = a; c.Normalize(); v.Push(c);
        float[] row = {a.x, a.y, a.z, b.x, b.y, b.z, s, t};
        for (uint k = 0; k < v.length; ++k)
        {
            row.Push(v[k].x);
            row.Push(v[k].y);
            row.Push(v[k].z);
        }
        float[] scalars = {a.DotProduct(b), a.AbsDotProduct(b), a.length, a.lengthSquared, a.Angle(b),
                           a.Equals(b) ? 1.0f : 0.0f, a.IsNaN() ? 1.0f : 0.0f};
        for (uint k = 0; k < scalars.length; ++k)
            row.Push(scalars[k]);
        cases.Push(row);
    }
    return cases;
}

// Per case: a, b, s, t, then a+b, a-b, a*b, a*s, a/b, a/s, -a, a/=s, lerp, abs, normalized; dot, absdot, length,
// angle for Vector2; the same with dot, absdot for Vector4 (which has no length).
float[][] t_vector2_vector4_ops()
{
    float[][] cases;
    for (uint i = 0; i < 300; ++i)
    {
        float[] f(14);
        for (uint k = 0; k < f.length; ++k)
            f[k] = Uniform(-10.0f, 10.0f);
        Vector2 a(f[0], f[1]), b(f[2], f[3]);
        Vector4 c(f[4], f[5], f[6], f[7]), d(f[8], f[9], f[10], f[11]);
        float s = f[12], t = f[13] * 0.1f;
        Vector2 a2 = a; a2 /= s;
        Vector4 c2 = c; c2 /= s;
        Vector2[] v2 = {a + b, a - b, a * b, a * s, a / b, a / s, -a, a2, a.Lerp(b, t), a.Abs(), a.Normalized()};
        Vector4[] v4 = {c + d, c - d, c * d, c * s, c / d, c / s, -c, c2, c.Lerp(d, t), c.Abs()};
        float[] row = {a.x, a.y, b.x, b.y, c.x, c.y, c.z, c.w, d.x, d.y, d.z, d.w, s, t};
        for (uint k = 0; k < v2.length; ++k)
        {
            row.Push(v2[k].x);
            row.Push(v2[k].y);
        }
        for (uint k = 0; k < v4.length; ++k)
        {
            row.Push(v4[k].x);
            row.Push(v4[k].y);
            row.Push(v4[k].z);
            row.Push(v4[k].w);
        }
        float[] scalars = {a.DotProduct(b), a.AbsDotProduct(b), a.length, a.lengthSquared, a.Angle(b),
                           c.DotProduct(d), c.AbsDotProduct(d)};
        for (uint k = 0; k < scalars.length; ++k)
            row.Push(scalars[k]);
        cases.Push(row);
    }
    return cases;
}

String[] t_to_string()
{
    String[] r = {Vector2(1.5f, -2.0f).ToString(), Vector3(0.1f, 1e8f, -3.0f).ToString(),
                  Vector4(1.0f, 2.0f, 3.0f, 4.5f).ToString(), IntVector2(-3, 7).ToString(),
                  Color(0.25f, 0.5f, 1.0f, 0.75f).ToString()};
    return r;
}

// Construction forms, each beside the fields it must give.
float[] t_construction()
{
    float[] five = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    int[] ints = {1, 2, 3, 4, 5};
    Vector2 v2(five);
    Vector3 v3(five);
    Vector4 v4(five);
    IntVector2 i2(ints);
    IntRect rect(ints);
    Color color(five);
    Vector3 fromV2 = Vector3(Vector2(1.0f, 2.0f));
    Vector3 fromV2Z = Vector3(Vector2(1.0f, 2.0f), 7.0f);
    Vector3 xy = Vector3(1.0f, 2.0f);
    Vector4 fromV3 = Vector4(Vector3(1.0f, 2.0f, 3.0f), 4.0f);
    Vector2 dv2;
    Vector3 dv3;
    Vector4 dv4;
    IntVector2 di2;
    IntRect dri;
    float[] r = {
        v2.x, 1, v2.y, 2,
        v3.x, 1, v3.y, 2, v3.z, 3,
        v4.x, 1, v4.y, 2, v4.z, 3, v4.w, 4,
        float(i2.x), 1, float(i2.y), 2,
        float(rect.left), 1, float(rect.top), 2, float(rect.right), 3, float(rect.bottom), 4,
        color.r, 1, color.g, 2, color.b, 3, color.a, 4,
        fromV2.x, 1, fromV2.y, 2, fromV2.z, 0,
        fromV2Z.z, 7,
        xy.x, 1, xy.y, 2, xy.z, 0,
        fromV3.x, 1, fromV3.y, 2, fromV3.z, 3, fromV3.w, 4,
        dv2.x + dv2.y, 0, dv3.x + dv3.y + dv3.z, 0, dv4.x + dv4.y + dv4.z + dv4.w, 0,
        float(di2.x + di2.y), 0, float(dri.left + dri.top + dri.right + dri.bottom), 0,
        Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4) ? 1 : 0, 1,
        Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 5) ? 1 : 0, 0,
        Vector2(1, 2) == Vector2(1, 2) ? 1 : 0, 1,
        Vector3(1, 2, 3) == Vector3(1, 2, 4) ? 1 : 0, 0
    };
    return r;
}

// The data arrays are copies: writing into one leaves the value.
float[] t_data_copies()
{
    Vector3 v(1.0f, 2.0f, 3.0f);
    float[]@ d = v.data;
    d[0] = 9.0f;
    v.data[1] = 8.0f;
    Color c(0.1f, 0.2f, 0.3f, 0.4f);
    float[]@ cd = c.data;
    cd[3] = 7.0f;
    Vector2 v2(5.0f, 6.0f);
    Vector4 v4(1.0f, 2.0f, 3.0f, 4.0f);
    float[] r = {float(v.data.length), v.x, v.y, d[0], d[1], d[2],
                 float(c.data.length), c.data[0], c.data[1], c.data[2], c.data[3], c.a, cd[3],
                 float(v2.data.length), v2.data[1], float(v4.data.length), v4.data[3]};
    return r;
}

int[] t_int_data()
{
    IntVector2 v(3, -4);
    IntRect rect(1, 2, 3, 4);
    int[]@ d = rect.data;
    d[0] = 99;
    int[] r = {int(v.data.length), v.data[0], v.data[1], int(rect.data.length), rect.data[0], rect.data[3],
               rect.left, d[0]};
    return r;
}

int[] t_int_rect()
{
    IntRect r(0, 0, 10, 10);
    IntRect s(2, 3, 10, 20);
    IntRect copy = s;
    int[] result = {
        r.IsInside(IntVector2(10, 5)), r.IsInside(IntVector2(0, 0)), r.IsInside(IntVector2(9, 9)),
        r.IsInside(IntVector2(-1, 5)), r.IsInside(IntVector2(5, 10)),
        s.size.x, s.size.y, s.width, s.height,
        copy == s ? 1 : 0, copy == r ? 1 : 0
    };
    return result;
}

int[] t_int_vector2()
{
    IntVector2 a(7, -9), b(2, 3);
    IntVector2 c = a; c += b;
    IntVector2 d = a; d -= b;
    IntVector2 e = a; e *= 3;
    IntVector2 f = a; f /= 2;
    IntVector2[] v = {a + b, a - b, a * 3, a / 2, -a, c, d, e, f, IntVector2(M_MIN_INT, 5) / 2};
    int[] r;
    for (uint i = 0; i < v.length; ++i)
    {
        r.Push(v[i].x);
        r.Push(v[i].y);
    }
    r.Push(a == IntVector2(7, -9) ? 1 : 0);
    r.Push(a == b ? 1 : 0);
    return r;
}

// A division that raises, caught, leaves the value as it was.
int[] t_int_vector2_caught()
{
    IntVector2 v(7, -9);
    IntVector2 w(M_MIN_INT, 4);
    int caught = 0;
    try { v /= 0; } catch { ++caught; }
    try { v = v / 0; } catch { ++caught; }
    try { w /= -1; } catch { ++caught; }
    try { w = w / -1; } catch { ++caught; }
    int[] r = {v.x, v.y, w.x, w.y, caught};
    return r;
}

void t_err_div_zero() { IntVector2 v(1, 1); v /= 0; }
void t_err_div_zero_value() { IntVector2 v(1, 1); IntVector2 w = v / 0; }
void t_err_div_overflow() { IntVector2 v(1, M_MIN_INT); v /= -1; }
void t_err_init_empty() { float[] a; Vector3 v(a); }
void t_err_init_short_vector2() { float[] a = {1.0f}; Vector2 v(a); }
void t_err_init_short_vector3() { float[] a = {1.0f, 2.0f}; Vector3 v(a); }
void t_err_init_short_vector4() { float[] a = {1.0f, 2.0f, 3.0f}; Vector4 v(a); }
void t_err_init_short_int_vector2() { int[] a = {1}; IntVector2 v(a); }
void t_err_init_short_int_rect() { int[] a = {1, 2, 3}; IntRect v(a); }
void t_err_init_short_color() { float[] a = {1.0f, 2.0f, 3.0f}; Color v(a); }

// The named colours, in declaration order: r, g, b, a each.
float[] t_color_constants()
{
    Color[] c = {WHITE, GRAY, BLACK, RED, GREEN, BLUE, CYAN, MAGENTA, YELLOW, TRANSPARENT};
    float[] r;
    for (uint i = 0; i < c.length; ++i)
    {
        r.Push(c[i].r);
        r.Push(c[i].g);
        r.Push(c[i].b);
        r.Push(c[i].a);
    }
    return r;
}

float[] t_color_cases()
{
    Color white;
    Color rgb(0.2f, 0.4f, 0.6f);
    Color sum = RED + GREEN;
    Color half = RED * 0.5f;
    Color acc = RED; acc += BLUE;
    Color tiny(1e-8f, 0.0f, 0.0f, 1.0f);
    Color small(0.001f, 0.0f, 0.0f, 1.0f);
    Color clipped(1.5f, -0.5f, 0.5f, 2.0f); clipped.Clip(false);
    Color clippedAlpha(1.5f, -0.5f, 0.5f, 2.0f); clippedAlpha.Clip(true);
    Color inverted(0.25f, 0.5f, 1.0f, 0.25f); inverted.Invert(false);
    Color invertedAlpha(0.25f, 0.5f, 1.0f, 0.25f); invertedAlpha.Invert(true);
    Color lerp = BLACK.Lerp(WHITE, 0.25f);
    Color absolute = Color(-0.5f, 0.5f, -1.0f, -1.0f).Abs();
    Vector3 rgbView = rgb.rgb;
    Vector4 rgbaView = rgb.rgba;
    float[] r = {
        white.r, white.g, white.b, white.a,
        rgb.a,
        sum.r, sum.g, sum.b, sum.a,
        half.r, half.g, half.b, half.a,
        acc.r, acc.g, acc.b, acc.a,
        BLACK == tiny ? 1 : 0, BLACK.Equals(tiny) ? 1 : 0, BLACK == small ? 1 : 0, BLACK.Equals(small) ? 1 : 0,
        clipped.r, clipped.g, clipped.b, clipped.a,
        clippedAlpha.r, clippedAlpha.g, clippedAlpha.b, clippedAlpha.a,
        inverted.r, inverted.g, inverted.b, inverted.a,
        invertedAlpha.a,
        lerp.r, lerp.a,
        absolute.r, absolute.g, absolute.b, absolute.a,
        rgbView.x, rgbView.y, rgbView.z, rgbaView.w,
        float(Color(1.0f, 0.0f, 0.5f, 1.0f).ToUInt() & 0xFFFF), float(Color(1.0f, 0.0f, 0.5f, 1.0f).ToUInt() >> 16)
    };
    return r;
}

// Per colour: r, g, b, then HSL (3), HSV (3), Hue, SaturationHSL, SaturationHSV, Lightness, Value, Luma, Chroma,
// SumRGB, Average, MaxRGB, MinRGB, Range; then FromHSL and FromHSV of the drawn h, s, l/v (r, g, b, a each).
float[][] t_color_spaces()
{
    float[][] cases;
    for (uint i = 0; i < 2000; ++i)
    {
        float[] f(6);
        for (uint k = 0; k < f.length; ++k)
            f[k] = Uniform(0.0f, 1.0f);
        Color c(f[0], f[1], f[2]);
        Vector3 hsl = c.ToHSL();
        Vector3 hsv = c.ToHSV();
        Color fromHsl;
        fromHsl.FromHSL(f[3], f[4], f[5], 0.5f);
        Color fromHsv;
        fromHsv.FromHSV(f[3], f[4], f[5], 0.25f);
        float[] row = {c.r, c.g, c.b, hsl.x, hsl.y, hsl.z, hsv.x, hsv.y, hsv.z, c.Hue(), c.SaturationHSL(),
                       c.SaturationHSV(), c.Lightness(), c.Value(), c.Luma(), c.Chroma(), c.SumRGB(), c.Average(),
                       c.MaxRGB(), c.MinRGB(), c.Range(), f[3], f[4], f[5],
                       fromHsl.r, fromHsl.g, fromHsl.b, fromHsl.a, fromHsv.r, fromHsv.g, fromHsv.b, fromHsv.a};
        cases.Push(row);
    }
    return cases;
}

// Values returned by value from engine methods and kept across further calls.
float[] t_by_value_results()
{
    IntRect rect(1, 2, 11, 22);
    IntVector2 size = rect.size;
    Vector2 v2 = Vector2(3, 4).Normalized();
    Vector3 v3 = Vector3(1, 0, 0).CrossProduct(Vector3(0, 1, 0));
    Vector4 v4 = Vector4(1, -2, 3, -4).Abs();
    Color c = Color(0.5f, 0.5f, 0.5f, 0.5f) * 2.0f;
    Vector3 hsv = RED.ToHSV();
    float[] r = {float(size.x), float(size.y), v2.x, v2.y, v3.x, v3.y, v3.z, v4.x, v4.y, v4.z, v4.w,
                 c.r, c.g, c.b, c.a, hsv.x, hsv.y, hsv.z};
    return r;
}

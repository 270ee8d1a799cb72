// Cases of the script containers, judged by check_containers.py from script_runner's JSON. Every t_ function runs
// on its own; a function meant to raise raises exactly once, so its exception text is the judged result.

uint seed = 20261219;

uint Next()
{
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) & 0xffffff;
}

class Pair
{
    int64 key;
    int tag;
    Pair() {}
    Pair(int64 k, int t) { key = k; tag = t; }
    int opCmp(const Pair@ other) const { return key < other.key ? -1 : (key > other.key ? 1 : 0); }
}

class Named
{
    String key;
    int tag;
    Named() {}
    Named(const String&in k, int t) { key = k; tag = t; }
    int opCmp(const Named&in other) const { return key.opCmp(other.key); }
}

// Two matching comparisons, so arrays of it cannot be sorted.
class Dup
{
    int opCmp(const Dup&in other) const { return 0; }
    int opCmp(const Dup@ other) const { return 0; }
}

// Two matching equality tests and no comparison, so arrays of it cannot be searched.
class DupEq
{
    bool opEquals(const DupEq&in other) const { return true; }
    bool opEquals(const DupEq@ other) const { return true; }
}

class Plain
{
    int value;
}

// Counts its destructions, so a test sees when an array lets go of the last reference.
int destroyed = 0;
class Counted
{
    ~Counted() { destroyed++; }
}

// Sorts a small array inside every comparison, so the outer sort's comparisons nest in the running context.
class Nested
{
    int key;
    Nested() {}
    Nested(int k) { key = k; }
    int opCmp(const Nested@ other) const
    {
        int[] inner = {3, 1, 2};
        inner.Sort();
        if (inner[0] != 1)
            return 0;
        return key - other.key;
    }
}

// Comparisons that change the array being sorted or searched.
Hostile@[] hostile;
int hostileMode = 0;
int hostileDepth = 0;
class Hostile
{
    int key;
    Hostile() {}
    Hostile(int k) { key = k; }
    int opCmp(const Hostile@ other) const
    {
        if (hostileMode == 1)
            hostile.Clear();
        else if (hostileMode == 2 && hostileDepth == 0)
        {
            hostileDepth++;
            hostile.SortReverse();
            if (hostile.length > 0)
                hostile.Erase(0);
            hostileDepth--;
        }
        else if (hostileMode == 3)
            hostile.Push(Hostile(key));
        return key - other.key;
    }
    bool opEquals(const Hostile@ other) const
    {
        hostile.Clear();
        return false;
    }
}

Hostile@[] FillHostile(int mode)
{
    hostileMode = 0;
    hostileDepth = 0;
    hostile.Clear();
    for (int i = 0; i < 30; ++i)
        hostile.Push(Hostile((i * 7) % 30));
    hostileMode = mode;
    return hostile;
}

int[] t_hostile_comparisons()
{
    int[] lengths;
    FillHostile(1);
    hostile.Sort();
    lengths.Push(hostile.length);
    FillHostile(2);
    hostile.Sort();
    lengths.Push(hostile.length);
    FillHostile(3);
    hostile.Sort(0, 10);
    lengths.Push(hostile.length > 30 ? 1 : 0);
    FillHostile(0);
    Hostile@ h = hostile[5];
    lengths.Push(hostile.Find(h));
    Hostile@[] copy = FillHostile(0);
    lengths.Push(copy == hostile ? 1 : 0);
    hostileMode = 0;
    hostile.Clear();
    return lengths;
}

// Destructors that change the array or dictionary releasing their object.
Rude@[] rudeArray;
Dictionary rudeDict;
class Rude
{
    ~Rude()
    {
        if (rudeArray.length > 0)
            rudeArray.Erase(0);
        rudeDict.Erase("r");
    }
}

int[] t_hostile_destructors()
{
    int[] lengths;
    for (int i = 0; i < 5; ++i)
        rudeArray.Push(Rude());
    rudeArray.Erase(2);
    lengths.Push(rudeArray.length);
    rudeArray.Clear();
    lengths.Push(rudeArray.length);
    rudeDict.Set("r", @Rude());
    rudeDict.Set("r", int64(1));
    lengths.Push(rudeDict.length);
    rudeDict.Set("r", @Rude());
    rudeDict.Erase("r");
    rudeDict.Set("r", @Rude());
    rudeDict.Clear();
    lengths.Push(rudeDict.length);
    return lengths;
}

class TreeNode
{
    TreeNode@[] children;
    Dictionary data;
    DictionaryValue value;
}

String RandomText()
{
    // A small alphabet with a byte above 127, so ties occur and the byte order is unsigned.
    String alphabet = "abAB";
    String text;
    uint length = Next() % 4;
    for (uint i = 0; i < length; ++i)
    {
        uint pick = Next() % 5;
        if (pick == 4)
            text.AppendUTF8(233);
        else
            text += alphabet.Substring(pick, 1);
    }
    return text;
}

Dictionary@ t_sort_ints()
{
    int[] values;
    for (int i = 0; i < 200; ++i)
        values.Push(int(Next() % 61) - 30);
    int[] asc = values;
    asc.Sort();
    int[] desc = values;
    desc.SortReverse();
    Dictionary result = {{"in", values}, {"asc", asc}, {"desc", desc}};
    return result;
}

Dictionary@ t_sort_int64()
{
    int64[] values = {4294967296, 1};
    for (int i = 0; i < 198; ++i)
        values.Push(int64(4294967296) + int64(Next() % 101) - 50 - (i % 7 == 0 ? int64(8589934592) : 0));
    int64[] asc = values;
    asc.Sort();
    int64[] desc = values;
    desc.SortReverse();
    int64[] pair = {0, 4294967296};
    Dictionary result = {{"in", values}, {"asc", asc}, {"desc", desc}};
    result.Set("find", pair.Find(int64(4294967296)));
    return result;
}

Dictionary@ t_sort_strings()
{
    String[] values;
    for (int i = 0; i < 200; ++i)
        values.Push(RandomText());
    String[] asc = values;
    asc.Sort();
    String[] desc = values;
    desc.SortReverse();
    Dictionary result = {{"in", values}, {"asc", asc}, {"desc", desc}};
    return result;
}

Dictionary@ t_sort_handles()
{
    Pair@[] values;
    for (int i = 0; i < 200; ++i)
    {
        if (Next() % 9 == 0)
            values.Push(null);
        else
            values.Push(Pair(int64(Next() % 23) * 1000000000, i));
    }
    Pair@[] asc = values;
    asc.Sort();
    Pair@[] desc = values;
    desc.SortReverse();
    Dictionary result = {{"in", values}, {"asc", asc}, {"desc", desc}};
    return result;
}

Dictionary@ t_sort_objects()
{
    Named[] values;
    for (int i = 0; i < 200; ++i)
        values.Push(Named(RandomText(), i));
    Named[] asc = values;
    asc.Sort();
    Named[] desc = values;
    desc.SortReverse();
    Named[] part = values;
    part.Sort(50, 100);
    Dictionary result = {{"in", values}, {"asc", asc}, {"desc", desc}, {"part", part}};
    return result;
}

Nested@[] t_sort_nested()
{
    Nested@[] values = {Nested(5), Nested(2), Nested(9), Nested(1)};
    values.Sort();
    return values;
}

Dictionary@ t_dict_replay()
{
    Dictionary d;
    String[] ops;
    for (int i = 0; i < 300; ++i)
    {
        String key = "k" + (Next() % 25);
        if (Next() % 3 == 0)
        {
            d.Erase(key);
            ops.Push("e:" + key);
        }
        else
        {
            int64 value = i;
            d.Set(key, value);
            ops.Push("s:" + key + ":" + i);
        }
    }
    int64[] values;
    String[] keys = d.keys;
    for (uint i = 0; i < keys.length; ++i)
    {
        int64 v = -1;
        d.Get(keys[i], v);
        values.Push(v);
    }
    Dictionary result = {{"ops", ops}, {"keys", keys}, {"values", values}};
    return result;
}

Dictionary@ t_dict_cases()
{
    Dictionary r;
    Dictionary d;

    d.Set("i", int64(5));
    double asDouble = 0;
    int64 asInt = 0;
    r.Set("int64_as_double_ok", d.Get("i", asDouble));
    r.Set("int64_as_double", asDouble);
    d.Set("pos", 2.9);
    d.Set("neg", -2.9);
    d.Get("pos", asInt);
    r.Set("pos_2_9", asInt);
    d.Get("neg", asInt);
    r.Set("neg_2_9", asInt);
    r.Set("conv_2_9", int64(d["pos"]));
    // Doubles beyond the int64 range read as its nearest end.
    d.Set("huge", 1e300);
    d.Get("huge", asInt);
    r.Set("huge_as_int64", asInt);
    d.Set("tiny", -1e300);
    d.Get("tiny", asInt);
    r.Set("minus_huge_as_int64", asInt);

    d.Set("flag", true);
    asInt = 77;
    r.Set("bool_as_int64_ok", d.Get("flag", asInt));
    r.Set("bool_as_int64_untouched", asInt);
    bool flag = false;
    r.Set("bool_as_bool_ok", d.Get("flag", flag));
    r.Set("bool_as_bool", flag);

    Pair p(1, 2);
    d.Set("pair", @p);
    Named@ wrong = Named("x", 0);
    r.Set("unrelated_handle_ok", d.Get("pair", @wrong));
    r.Set("unrelated_handle_null", wrong is null);
    Pair@ right;
    d.Get("pair", @right);
    r.Set("same_handle", right is p);

    Dictionary grow;
    int64 unused = int64(grow["absent"]);
    r.Set("index_creates", grow.length);

    Dictionary listed = {{"a", 1}, {"b", 2.5f}, {"c", true}};
    int64 a = 0;
    double b = 0;
    bool c = false;
    r.Set("list_a_ok", listed.Get("a", a));
    r.Set("list_a", a);
    r.Set("list_b_ok", listed.Get("b", b));
    r.Set("list_b", b);
    r.Set("list_c", listed.Get("c", c) && c);
    r.Set("list_keys", listed.keys);

    Dictionary empty;
    String[]@ noKeys = empty.keys;
    r.Set("empty_keys_not_null", noKeys !is null);
    r.Set("empty_keys_length", noKeys.length);

    Dictionary same = {{"x", 1}, {"y", 2}};
    same = same;
    r.Set("self_assign_keys", same.keys);
    Dictionary other = {{"z", 3}};
    other.Set("p", @p);
    same = other;
    Pair@ shared;
    same.Get("p", @shared);
    r.Set("assign_keys", same.keys);
    r.Set("assign_shares_handle", shared is p);

    // DictionaryValues copied as values (an array's assignment, one assigned from another) share the handle.
    Dictionary copies;
    copies["x"] = int64(3);
    copies["h"] = @p;
    copies["y"] = copies["x"];
    DictionaryValue[] values(1);
    values[0] = @p;
    DictionaryValue[] copied = values;
    copied = values;
    Pair@ fromCopy = cast<Pair>(copied[0]);
    r.Set("value_copy", int64(copies["y"]));
    r.Set("value_copy_handle", fromCopy is p);

    Dictionary order;
    order.Set("one", int64(1));
    order.Set("two", int64(2));
    order.Set("one", int64(3));
    order.Set("three", int64(3));
    order.Erase("two");
    order.Set("two", int64(4));
    r.Set("order_keys", order.keys);

    return r;
}

Dictionary@ t_string_cases()
{
    Dictionary r;
    r.Set("float_1_5", String(1.5f));
    r.Set("float_1e8", String(100000000.0f));
    r.Set("double_0_1", String(0.1));
    r.Set("double_third", String(1.0 / 3.0));
    String x = "x";
    r.Set("x_plus_5", x + 5);
    r.Set("5_plus_x", 5 + x);
    String t = "";
    t += true;
    r.Set("append_true", t);
    String u;
    u = uint(4294967295);
    r.Set("uint_max", u);
    String m;
    m = -1;
    r.Set("minus_one", m);
    String ab = "ab";
    ab.Resize(4);
    r.Set("resize_4", ab);
    String ab1 = "ab";
    ab1.Resize(1);
    r.Set("resize_1", ab1);
    String abc = "abc";
    r.Set("cmp_abc_abd", abc.opCmp("abd"));
    r.Set("cmp_abd_abc", String("abd").opCmp(abc));
    r.Set("cmp_equal", abc.opCmp("abc"));
    String z = "a\0bc";
    r.Set("zero_length", z.length);
    String z1 = "a\0b";
    String z2 = "a\0c";
    r.Set("zero_equal", z1 == z2);
    r.Set("zero_cmp", z1.opCmp(z2));
    String latin;
    latin.Resize(1);
    latin[0] = 233;
    String utf8;
    utf8.SetUTF8FromLatin1(latin);
    r.Set("latin1_233", utf8);
    r.Set("npos", NPOS);
    r.Set("find_missing", abc.Find("z"));
    String w = "abc";
    w[1] = 'X';
    r.Set("index_write", w);
    return r;
}

// Number texts beside the values they came from, for a printf oracle.
Dictionary@ t_number_texts()
{
    float[] floats = {0.0f, 1.5f, -2.25f, 100000000.0f, 123456.7f, 1234567.0f, 0.0001f, 0.00001f, 3.14159265f, 1e-30f, 3e38f};
    double[] doubles = {0.1, 1.0 / 3.0, -2.5, 1e15, 1e16, 123456789012345678.0, 1e-5, 2.0 / 3.0, 1e300};
    String[] floatTexts;
    String[] doubleTexts;
    for (uint i = 0; i < floats.length; ++i)
        floatTexts.Push(String(floats[i]));
    for (uint i = 0; i < doubles.length; ++i)
    {
        String s = "";
        s += doubles[i];
        doubleTexts.Push(s);
    }
    Dictionary r = {{"floats", floats}, {"float_texts", floatTexts}, {"doubles", doubles}, {"double_texts", doubleTexts}};
    return r;
}

Dictionary@ t_array_cases()
{
    Dictionary r;
    int[] empty = {};
    String[] emptyStrings = {};
    Pair@[] emptyHandles = {};
    r.Set("empty_lists", empty.length + emptyStrings.length + emptyHandles.length);
    int[] three = {3, 1, 2};
    r.Set("list_three", three);
    three.Sort();
    r.Set("sorted_three", three);

    int[] a = {1, 2, 3};
    a.Insert(3, 4);
    r.Set("insert_at_length", a);
    a.Sort(7, 0);
    a.Sort(4294967295, 1);
    r.Set("sort_small_counts", a);
    a.Reverse();
    r.Set("reversed", a);
    int[] b = {9};
    r.Set("swap", a.Swap(b));
    r.Set("swap_a", a);
    r.Set("swap_b", b);
    b = b;
    r.Set("self_assign", b);
    int[] filled(3, 7);
    r.Set("value_factory", filled);
    String[] words(2);
    words[1] = "w";
    r.Set("default_strings", words);
    int[] seven = {7, 7, 7};
    r.Set("equal_arrays", filled == seven);
    seven[2] = 8;
    r.Set("unequal_arrays", filled == seven);

    Plain@ h = Plain();
    Plain@[] handles = {Plain(), h, null};
    r.Set("find_by_ref", handles.FindByRef(h));
    r.Set("find_by_ref_null", handles.FindByRef(null));

    Pair@ p = Pair(5, 0);
    Pair@[] pairs = {Pair(1, 1), null, Pair(5, 2)};
    r.Set("find_by_cmp", pairs.Find(p));
    r.Set("find_from", pairs.Find(3, p));

    int[][] nested = {{1}, {2, 3}};
    r.Set("nested", nested);

    // A raising Insert, Resize or Reserve leaves the array as it was.
    int[] kept = {1, 2, 3};
    try { kept.Insert(5, 9); } catch {}
    try { kept.Resize(1073741822); } catch {}
    try { kept.Reserve(1073741822); } catch {}
    try { kept.Erase(3); } catch {}
    r.Set("raising_kept", kept);

    // Sorting with a range that wraps around the end sorts nothing.
    int[] unsorted = {3, 2, 1};
    try { unsorted.Sort(4294967295, 2); } catch {}
    r.Set("wrapped_range_kept", unsorted);

    // Values taken from the array itself while it grows.
    int[] self = {1, 2, 3};
    for (int i = 0; i < 20; ++i)
        self.Insert(0, self[self.length - 1]);
    r.Set("insert_own_element", self.length);
    Pair@[] selfHandles = {Pair(1, 1)};
    for (int i = 0; i < 20; ++i)
        selfHandles.Insert(0, selfHandles[selfHandles.length - 1]);
    selfHandles.Erase(20);
    r.Set("insert_own_handle", selfHandles[0].tag);
    return r;
}

int[] t_handle_release()
{
    int[] counts;
    destroyed = 0;
    {
        Counted@[] held = {Counted(), Counted()};
        held.Erase(0);
        counts.Push(destroyed);
        held.Clear();
        counts.Push(destroyed);
    }
    return counts;
}

// Cycles only the garbage collector can free.
void t_cycle_array()
{
    TreeNode a;
    TreeNode b;
    a.children.Push(b);
    b.children.Push(a);
}

void t_cycle_dictionary()
{
    Dictionary d;
    d.Set("self", @d);
    TreeNode n;
    n.data.Set("node", @n);
    Dictionary@[] holder = {Dictionary()};
    holder[0].Set("holder", @holder);
    TreeNode m;
    m.value = @m;
    DictionaryValue[] values(1);
    values[0] = @values;
}

// Each raises one exception; the checker holds the expected texts.
void t_err_pop_empty() { int[] a; a.Pop(); }
void t_err_insert_past_end() { int[] a = {1}; a.Insert(2, 0); }
void t_err_index_at_length() { int[] a = {1}; a[1] = 0; }
void t_err_erase_at_length() { String[] a = {"x"}; a.Erase(1); }
void t_err_sort_dup_empty() { Dup[] a; a.Sort(); }
void t_err_sort_no_cmp() { Plain@[] a = {Plain(), Plain()}; a.SortReverse(); }
void t_err_sort_start_at_length() { int[] a = {2, 1}; a.Sort(2, 2); }
void t_err_sort_count_past_end() { int[] a = {2, 1}; a.Sort(0, 3); }
void t_err_sort_wrapping_range() { int[] a = {3, 2, 1}; a.Sort(4294967295, 2); }
void t_err_find_no_method() { Plain@ h = Plain(); Plain@[] a = {h}; a.Find(h); }
void t_err_find_dup_eq() { DupEq@[] a; a.Find(DupEq()); }
void t_err_too_large_int() { int[] a(1073741822); }
void t_err_too_large_uint8() { uint8[] a(4294967285); }
void t_err_too_large_int16() { int16[] a(2147483643); }
void t_err_too_large_int64() { int64[] a(536870911); }
void t_err_too_large_handles() { Plain@[] a(536870911); }
void t_err_too_large_strings() { String[] a(536870911); }
void t_err_resize_too_large() { double[] a; a.Resize(536870911); }
void t_err_reserve_too_large() { int[] a; a.Reserve(1073741822); }
void t_err_dict_const_missing() { Dictionary d; const Dictionary@ c = d; int64 v = int64(c["missing"]); }
void t_err_string_index() { String s = "ab"; uint8 c = s[2]; }

#!/usr/bin/env python3
"""Runs containers.as through script_runner --bare and judges its JSON: sorts against Python's stable sorted(),
dictionary key order against a Python dict replaying the same operations, number texts against printf formatting,
the String and dictionary tables, the exception texts, and that every cycle the script made was collected."""
import json
import os
import struct
import subprocess
import sys

# Functions that raise, with the text they raise.
EXCEPTIONS = {
    "t_err_pop_empty": "Index out of bounds",
    "t_err_insert_past_end": "Index out of bounds",
    "t_err_index_at_length": "Index out of bounds",
    "t_err_erase_at_length": "Index out of bounds",
    "t_err_sort_dup_empty": "Type 'Dup' has multiple matching opCmp methods",
    "t_err_sort_no_cmp": "Type 'Plain' does not have a matching opCmp method",
    "t_err_sort_start_at_length": "Index out of bounds",
    "t_err_sort_count_past_end": "Index out of bounds",
    "t_err_sort_wrapping_range": "Index out of bounds",
    "t_err_find_no_method": "Type 'Plain' does not have a matching opEquals or opCmp method",
    "t_err_find_dup_eq": "Type 'DupEq' has multiple matching opEquals or opCmp methods",
    "t_err_too_large_int": "Too large array size",
    "t_err_too_large_uint8": "Too large array size",
    "t_err_too_large_int16": "Too large array size",
    "t_err_too_large_int64": "Too large array size",
    "t_err_too_large_handles": "Too large array size",
    "t_err_too_large_strings": "Too large array size",
    "t_err_resize_too_large": "Too large array size",
    "t_err_reserve_too_large": "Too large array size",
    "t_err_dict_const_missing": "Invalid access to non-existing value",
    "t_err_string_index": "Index out of bounds",
}

STRING_CASES = {
    "float_1_5": "1.5",
    "float_1e8": "1e+08",
    "double_0_1": "0.1",
    "double_third": "0.333333333333333",
    "x_plus_5": "x5",
    "5_plus_x": "5x",
    "append_true": "true",
    "uint_max": "4294967295",
    "minus_one": "-1",
    "resize_4": "ab  ",
    "resize_1": "a",
    "cmp_abc_abd": -1,
    "cmp_abd_abc": 1,
    "cmp_equal": 0,
    "zero_length": 4,
    "zero_equal": True,
    "zero_cmp": 0,
    "latin1_233": bytes([195, 169]),
    "npos": 4294967295,
    "find_missing": 4294967295,
    "index_write": "aXc",
}

DICT_CASES = {
    "int64_as_double_ok": True,
    "int64_as_double": 5,
    "pos_2_9": 2,
    "neg_2_9": -2,
    "conv_2_9": 2,
    "huge_as_int64": 2 ** 63 - 1,
    "minus_huge_as_int64": -2 ** 63,
    "bool_as_int64_ok": False,
    "bool_as_int64_untouched": 77,
    "bool_as_bool_ok": True,
    "bool_as_bool": True,
    "unrelated_handle_ok": True,
    "unrelated_handle_null": True,
    "same_handle": True,
    "index_creates": 1,
    "list_a_ok": True,
    "list_a": 1,
    "list_b_ok": True,
    "list_b": 2.5,
    "list_c": True,
    "list_keys": ["a", "b", "c"],
    "empty_keys_not_null": True,
    "empty_keys_length": 0,
    "self_assign_keys": ["x", "y"],
    "assign_keys": ["z", "p"],
    "assign_shares_handle": True,
    "order_keys": ["one", "three", "two"],
    "value_copy": 3,
    "value_copy_handle": True,
}

ARRAY_CASES = {
    "empty_lists": 0,
    "list_three": [3, 1, 2],
    "sorted_three": [1, 2, 3],
    "insert_at_length": [1, 2, 3, 4],
    "sort_small_counts": [1, 2, 3, 4],
    "reversed": [4, 3, 2, 1],
    "swap": True,
    "swap_a": [9],
    "swap_b": [4, 3, 2, 1],
    "self_assign": [4, 3, 2, 1],
    "value_factory": [7, 7, 7],
    "default_strings": ["", "w"],
    "equal_arrays": True,
    "unequal_arrays": False,
    "find_by_ref": 1,
    "find_by_ref_null": 2,
    "find_by_cmp": 2,
    "find_from": -1,
    "nested": [[1], [2, 3]],
    "raising_kept": [1, 2, 3],
    "wrapped_range_kept": [3, 2, 1],
    "insert_own_element": 23,
    "insert_own_handle": 1,
}

failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def raw(text):
    """The bytes of a String as the runner prints it (every byte outside printable ASCII as \\u00XX)."""
    return text.encode("latin-1")


def same(got, want):
    if isinstance(want, bytes):
        return isinstance(got, str) and raw(got) == want
    return got == want


def check_table(name, result, table):
    for key, want in table.items():
        check("%s: %s is %r, not %r" % (name, key, result.get(key), want), key in result and same(result[key], want))


def handle_key(item):
    return (0,) if item is None else (1, item["key"])


def check_sorts(name, result, key, tag=None):
    values = result["in"]
    want_asc = sorted(values, key=key)
    want_desc = sorted(values, key=key, reverse=True)
    check("%s: Sort differs from sorted()" % name, result["asc"] == want_asc)
    check("%s: SortReverse differs from sorted(reverse=True)" % name, result["desc"] == want_desc)
    if "part" in result:
        want_part = values[:50] + sorted(values[50:150], key=key) + values[150:]
        check("%s: Sort(50, 100) differs from sorting that range" % name, result["part"] == want_part)


def replay(ops):
    d = {}
    for op in ops:
        parts = op.split(":")
        if parts[0] == "e":
            d.pop(parts[1], None)
        else:
            d[parts[1]] = int(parts[2])
    return d


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def main():
    runner, script = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    run = subprocess.run([runner, "--bare", "--file", script, "--call-all", "t_", "--json"], capture_output=True,
                         text=True, env=env)
    if run.returncode != 0:
        print("script_runner ended with %d\n%s" % (run.returncode, run.stderr[-3000:]))
        return 1
    out = json.loads(run.stdout)
    check("registration messages: %r" % out["registration_messages"], out["registration_messages"] == [])
    check("compile messages: %r" % out["compile_messages"], out["compile_messages"] == [])
    check("build result %d" % out["build"], out["build"] == 0)

    calls = {c["decl"].split("(")[0].split()[-1]: c for c in out["calls"]}
    for name, text in EXCEPTIONS.items():
        call = calls.get(name, {})
        check("%s: %s %r, not %r" % (name, call.get("state"), call.get("exception"), text),
              call.get("state") == "exception" and call.get("exception") == text)
    for name, call in calls.items():
        if name not in EXCEPTIONS:
            check("%s ended %s %s" % (name, call["state"], call.get("exception", "")), call["state"] == "finished")

    def result(name):
        return calls.get(name, {}).get("result") or {}

    check_sorts("ints", result("t_sort_ints"), key=lambda v: v)
    int64s = result("t_sort_int64")
    check_sorts("int64", int64s, key=lambda v: v)
    check("int64: 1 sorts before 2^32", int64s["asc"].index(1) < int64s["asc"].index(4294967296))
    check("int64: Find(2^32) in [0, 2^32] is %r" % int64s.get("find"), int64s.get("find") == 1)
    check_sorts("strings", result("t_sort_strings"), key=raw)
    handles = result("t_sort_handles")
    check_sorts("handles", handles, key=handle_key)
    check("handles: the input holds nulls", None in handles["in"])
    check_sorts("objects", result("t_sort_objects"), key=lambda item: raw(item["key"]))
    check("nested comparisons: %r" % result("t_sort_nested"),
          [n["key"] for n in result("t_sort_nested")] == [1, 2, 5, 9])

    dictionary = result("t_dict_replay")
    expected = replay(dictionary["ops"])
    check("dictionary keys differ from a dict's replay", dictionary["keys"] == list(expected.keys()))
    check("dictionary values differ from a dict's replay", dictionary["values"] == list(expected.values()))

    check_table("string", result("t_string_cases"), STRING_CASES)
    check_table("dictionary", result("t_dict_cases"), DICT_CASES)
    check_table("array", result("t_array_cases"), ARRAY_CASES)
    check("handle release: %r" % result("t_handle_release"), result("t_handle_release") == [1, 2])
    # Comparisons that clear, re-sort and shrink, or grow the array they sort or search: the calls finish, the
    # cleared array stays empty and the search finds nothing (ASan and the leak check judge the rest).
    hostile = result("t_hostile_comparisons")
    check("hostile comparisons: %r" % hostile, hostile[:1] == [0] and hostile[2:] == [1, -1, 1])
    # Destructors that erase from the array or dictionary releasing them (each erase releases the next).
    check("hostile destructors: %r" % result("t_hostile_destructors"), result("t_hostile_destructors") == [0] * 4)

    texts = result("t_number_texts")
    for value, text in zip(texts["floats"], texts["float_texts"]):
        check("float %r printed %r, not %r" % (value, text, "%g" % float32(value)), text == "%g" % float32(value))
    for value, text in zip(texts["doubles"], texts["double_texts"]):
        check("double %r printed %r, not %r" % (value, text, "%.15g" % value), text == "%.15g" % value)

    check("%d garbage objects left after the collection" % out["gc_current"], out["gc_current"] == 0)
    check("the collector found no cycle", out["gc_detected"] > 0)

    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("%d calls judged" % len(calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())

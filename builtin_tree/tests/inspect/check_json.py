# Checks the JSON that builtin-tree-inspect printed against the schema that
# docs/inspect.md shows, then prints the value of a Python expression of the
# document `d`, for the test to compare.
#
# python3 check_json.py SCHEMA OUTPUT EXPRESSION
#
# In the schema an object lists its keys, each one's value the schema of the
# value: "string", "integer" or "boolean"; a list of one schema, which each
# element follows; or an object. A key ending in "?" may also be null. The
# output must hold exactly the keys of the schema.
import json
import sys


def check(schema, value, where):
    if isinstance(schema, dict):
        if not isinstance(value, dict):
            raise SystemExit(f"{where}: not an object")
        wanted = {key.rstrip("?"): key for key in schema}
        if set(wanted) != set(value):
            raise SystemExit(f"{where}: keys {sorted(value)}, not {sorted(wanted)}")
        for name, key in wanted.items():
            if key.endswith("?") and value[name] is None:
                continue
            check(schema[key], value[name], f"{where}.{name}")
    elif isinstance(schema, list):
        if not isinstance(value, list):
            raise SystemExit(f"{where}: not a list")
        for i, item in enumerate(value):
            check(schema[0], item, f"{where}[{i}]")
    elif schema == "string":
        if not isinstance(value, str):
            raise SystemExit(f"{where}: not a string")
    elif schema == "integer":
        if not isinstance(value, int) or isinstance(value, bool) or value < 0:
            raise SystemExit(f"{where}: not a whole number")
    elif schema == "boolean":
        if not isinstance(value, bool):
            raise SystemExit(f"{where}: not true or false")
    else:
        raise SystemExit(f"the schema's {where} is {schema!r}, which names no type")


with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
with open(sys.argv[2], encoding="utf-8") as f:
    d = json.load(f)
check(schema, d, "$")
print(eval(sys.argv[3], {"d": d}))

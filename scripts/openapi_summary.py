#!/usr/bin/env python3
"""Checks the service's OpenAPI description and summarises its operations.

    python3 scripts/openapi_summary.py docs/openapi.yaml

Validates the file against the OpenAPI Initiative's published schema of OpenAPI 3.1 documents
(scripts/oas-3.1-schema.json, https://spec.openapis.org/oas/3.1/schema/2022-10-07, Apache-2.0),
with Debian's python3-jsonschema; on failure writes the first violation to standard error and
exits with status 1 (2 when the file cannot be read at all). On success writes one JSON object
to standard output:

    {"valid": true,
     "operations": [
       {"method": "POST", "path": "/articulo/add", "operationId": "ProductController_Add",
        "json_body": {"schema": "AddProductRequest", "list": false,
                      "properties": ["barcode", "categoryid", ...]},
        "form_fields": []},
       ...]}

Paths are written as the route table writes them: "{orderId}" becomes ":orderId", and a path
parameter marked "x-catch-all: true" becomes "*name". "json_body" is null for an operation
without an application/json body; for a body that is a list it describes the list's element,
with "list" true. "schema" names the component the body (or its element) refers to, null for an
inline schema. Property lists are sorted; $ref and allOf are followed.
"""

import json
import os
import re
import sys

import jsonschema
import yaml

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oas-3.1-schema.json")

METHODS = ("get", "put", "post", "delete", "options", "head", "patch", "trace")


def fail(status, message):
    sys.stderr.write(message.rstrip("\n") + "\n")
    sys.exit(status)


def resolve(doc, node):
    """Follows local $refs; returns (node, name of the last component referred to or None)."""
    name = None
    seen = set()
    while isinstance(node, dict) and "$ref" in node:
        ref = node["$ref"]
        if not ref.startswith("#/") or ref in seen:
            fail(1, f"cannot resolve $ref {ref!r}")
        seen.add(ref)
        target = doc
        for part in ref[2:].split("/"):
            part = part.replace("~1", "/").replace("~0", "~")
            if not isinstance(target, dict) or part not in target:
                fail(1, f"cannot resolve $ref {ref!r}")
            target = target[part]
        name = ref.rsplit("/", 1)[-1]
        node = target
    return node, name


def property_names(doc, schema):
    schema, _ = resolve(doc, schema)
    names = set((schema.get("properties") or {}).keys())
    for part in schema.get("allOf") or []:
        names |= property_names(doc, part)
    return names


def is_list(schema):
    kind = schema.get("type")
    return kind == "array" or (isinstance(kind, list) and "array" in kind) or "items" in schema


def json_body(doc, operation):
    body, _ = resolve(doc, operation.get("requestBody"))
    if not isinstance(body, dict):
        return None
    content = body.get("content") or {}
    media = next((m for t, m in content.items() if t.split(";")[0].strip() == "application/json"),
                 None)
    if media is None or "schema" not in media:
        return None
    schema, name = resolve(doc, media["schema"])
    listed = is_list(schema)
    if listed:
        schema, name = resolve(doc, schema.get("items", {}))
    return {"schema": name, "list": listed, "properties": sorted(property_names(doc, schema))}


def form_fields(doc, operation):
    body, _ = resolve(doc, operation.get("requestBody"))
    if not isinstance(body, dict):
        return []
    names = set()
    for kind, media in (body.get("content") or {}).items():
        kind = kind.split(";")[0].strip()
        if kind in ("application/x-www-form-urlencoded", "multipart/form-data"):
            names |= property_names(doc, media.get("schema") or {})
    return sorted(names)


def route_path(doc, path, parameters):
    catch_all = set()
    for parameter in parameters:
        parameter, _ = resolve(doc, parameter)
        if parameter.get("in") == "path" and parameter.get("x-catch-all"):
            catch_all.add(parameter["name"])

    def convert(match):
        name = match.group(1)
        return ("*" if name in catch_all else ":") + name

    return re.sub(r"\{([^}/]+)\}", convert, path)


def main(argv):
    if len(argv) != 2:
        fail(2, "usage: openapi_summary.py DOCFILE")
    try:
        with open(argv[1], encoding="utf-8") as f:
            doc = yaml.safe_load(f)
    except (OSError, yaml.YAMLError) as e:
        fail(2, f"{argv[1]}: {e}")
    if not isinstance(doc, dict) or not str(doc.get("openapi", "")).startswith("3.1"):
        fail(1, f"{argv[1]}: not an OpenAPI 3.1 document")
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    violation = next(jsonschema.Draft202012Validator(schema).iter_errors(doc), None)
    if violation is not None:
        where = "/".join(str(p) for p in violation.absolute_path) or "(document)"
        fail(1, f"{argv[1]}: {where}: {violation.message}")

    operations = []
    for path, item in (doc.get("paths") or {}).items():
        item, _ = resolve(doc, item)
        for method in METHODS:
            operation = item.get(method)
            if operation is None:
                continue
            parameters = list(item.get("parameters") or []) + list(operation.get("parameters") or [])
            operations.append({
                "method": method.upper(),
                "path": route_path(doc, path, parameters),
                "operationId": operation.get("operationId"),
                "json_body": json_body(doc, operation),
                "form_fields": form_fields(doc, operation),
            })
    operations.sort(key=lambda o: (o["path"], o["method"]))
    json.dump({"valid": True, "operations": operations}, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv)

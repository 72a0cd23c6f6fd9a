#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks files against the program's JSON Schemas: a .jsonl file (a record) line by line
# against docs/vantorra-record-1.schema.json, any other file whole against
# docs/vantorra-report-1.schema.json. Prints the first fault, naming the file (and line), and
# exits 1; exits 0 when every file holds.
#   validate_json.py FILE...
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    sys.exit('validate_json.py: python3-jsonschema is not installed')

docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs')


def validator(name):
    with open(os.path.join(docs, name), encoding='utf-8') as f:
        schema = json.load(f)
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema, format_checker=cls.FORMAT_CHECKER)


def fault(v, instance):
    error = jsonschema.exceptions.best_match(v.iter_errors(instance))
    if error is None:
        return None
    where = '/'.join(str(p) for p in error.absolute_path)
    return f'{where or "(top)"}: {error.message}'


report = validator('vantorra-report-1.schema.json')
record = validator('vantorra-record-1.schema.json')
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        data = f.read()
    if path.endswith('.jsonl'):
        # A record cut inside its last line (the program was killed as it wrote it) holds
        # the lines before it; readers leave the cut line out, and so does this.
        lines = data.split(b'\n')
        lines.pop()
        first = json.loads(lines[0]) if lines else None
        if not isinstance(first, dict) or next(iter(first), None) != 'schema':
            sys.exit(f'{path}: line 1 does not begin with "schema"')
        for number, line in enumerate(lines, 1):
            why = fault(record, json.loads(line))
            if why:
                sys.exit(f'{path}: line {number}: {why}')
    else:
        document = json.loads(data)
        if not isinstance(document, dict) or next(iter(document), None) != 'schema':
            sys.exit(f'{path}: does not begin with "schema"')
        why = fault(report, document)
        if why:
            sys.exit(f'{path}: {why}')

#!/usr/bin/env python3
"""Writes the table of HTML named character references (name -> UTF-8 text) as C++."""
import html.entities
import sys

out = sys.argv[1]
names = sorted(k[:-1] for k in html.entities.html5 if k.endswith(';'))
with open(out, 'w', encoding='utf-8') as f:
    f.write('// Generated from the HTML named character references; do not edit.\n')
    for name in names:
        value = html.entities.html5[name + ';'].encode('utf-8')
        text = ''.join('\\x%02x' % b for b in value)
        f.write('{"%s", "%s"},\n' % (name, text))

#!/usr/bin/env python3
# Lists C++ function bodies longer than a threshold (lines from the signature to the closing brace):
#   python3 scripts/long_functions.py [threshold=120] [folder=src]
import re, sys, pathlib

def strip(src):
    out = []; i = 0; n = len(src)
    while i < n:
        c = src[i]
        if src.startswith('//', i):
            j = src.find('\n', i); j = n if j < 0 else j
            out.append(' ' * (j - i)); i = j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:j])); i = j
        elif src.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', src[i:])
            end = src.find(')' + m.group(1) + '"', i) + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', src[i:end])); i = end
        elif c in '"\'':
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

CONTROL = re.compile(r'\b(if|for|while|switch|catch|namespace|class|struct|enum|union)\b')

def functions(text):
    depth = 0; stack = []; in_fn = 0; last = 0
    for i, c in enumerate(text):
        if c == '{':
            head = text[last:i]
            is_fn = False
            if not in_fn:
                h = head.strip()
                if '(' in h and not CONTROL.search(h.split('(')[0]) and not re.search(r'=\s*$', h) \
                        and not h.endswith(']') and not re.match(r'^(extern|namespace)', h):
                    is_fn = True
            stack.append((is_fn, i, head))
            if is_fn:
                in_fn += 1
            last = i + 1
        elif c == '}':
            is_fn, start, head = stack.pop() if stack else (False, 0, '')
            if is_fn:
                in_fn -= 1
                sig = ' '.join(head.split())
                name = re.findall(r'([~\w:]+)\s*\(', sig)
                first = start - len(head) + (len(head) - len(head.lstrip()))
                yield (name[0] if name else sig[:40]), text.count('\n', 0, first) + 1, text.count('\n', 0, i) + 1
            last = i + 1
        elif c == ';' :
            last = i + 1

limit = int(sys.argv[1]) if len(sys.argv) > 1 else 120
root = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else 'src')
rows = []
for p in sorted(root.rglob('*')):
    if p.suffix not in ('.cpp', '.h', '.hpp', '.cc'):
        continue
    text = strip(p.read_text(errors='replace'))
    # Preprocessor lines (continued ones included) are not code the scan follows.
    text = re.sub(r'(?m)^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    for name, a, b in functions(text):
        if b - a + 1 > limit:
            rows.append((b - a + 1, str(p), a, name))
for n, p, a, name in sorted(rows, reverse=True):
    print(f'{n:5d}  {p}:{a}  {name}')

#!/usr/bin/env python3
"""Checks that every relative link in docs/ and Docs/ names a file that exists and, with a
#fragment, a heading of that file. Run from anywhere: python3 scripts/check_doc_links.py"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LINK = re.compile(r'(?<!!)\[[^\]]*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')
CODE = re.compile(r'```.*?```|`[^`\n]*`', re.S)


def slug(heading):
    text = re.sub(r'[`*_]', '', heading.strip().lower())
    text = re.sub(r'[^\w\- ]', '', text)
    return text.replace(' ', '-')


def anchors(path):
    text = CODE.sub(lambda m: m.group(0) if m.group(0).startswith('`') and '\n' not in m.group(0) else '', path.read_text())
    return {slug(m.group(1)) for m in re.finditer(r'^#{1,6}\s+(.*)$', text, re.M)}


def main():
    failures = []
    pages = sorted(p for d in ('docs', 'Docs') for p in (ROOT / d).rglob('*.md'))
    for page in pages:
        text = CODE.sub('', page.read_text())
        for target in LINK.findall(text):
            if re.match(r'[a-z][a-z0-9+.-]*:', target):
                continue
            name, _, fragment = target.partition('#')
            resolved = (page.parent / name).resolve() if name else page
            where = f'{page.relative_to(ROOT)}: {target}'
            if not resolved.exists():
                failures.append(f'{where}: no such file')
            elif fragment and resolved.is_file() and fragment not in anchors(resolved):
                failures.append(f'{where}: no heading #{fragment}')
    for failure in failures:
        print(failure)
    print(f'{len(pages)} pages, {len(failures)} broken links')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

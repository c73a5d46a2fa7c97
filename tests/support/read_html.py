#!/usr/bin/python3
# Reads a gallery page with Python's own HTML parser and prints what a test
# needs, one fact a line:
#   tag NAME             every element name used
#   attr NAME            every attribute name used
#   name HEX             the text of each <span class="name">, as UTF-8 hex
#   link ok|missing|noid VALUE   each src and href: the file it names (percent-
#                        decoded byte by byte) exists beside the page / not;
#                        a "#id" link whose id is on the page / not
import os
import sys
import urllib.parse
from html.parser import HTMLParser

page = sys.argv[1]
folder = os.path.dirname(os.path.abspath(page))


class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.attrs, self.ids, self.links, self.names = set(), set(), set(), [], []
        self.in_name = None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        for k, v in attrs:
            self.attrs.add(k)
            if k == 'id':
                self.ids.add(v)
            if k in ('src', 'href'):
                self.links.append(v)
        if tag == 'span' and ('class', 'name') in attrs:
            self.in_name = ''

    def handle_endtag(self, tag):
        if tag == 'span' and self.in_name is not None:
            self.names.append(self.in_name)
            self.in_name = None

    def handle_data(self, data):
        if self.in_name is not None:
            self.in_name += data


r = Reader()
with open(page, encoding='utf-8') as f:
    r.feed(f.read())
r.close()
for t in sorted(r.tags):
    print('tag', t)
for a in sorted(r.attrs):
    print('attr', a)
for n in r.names:
    print('name', n.encode('utf-8').hex() or '-')
for link in r.links:
    if link.startswith('#'):
        ok = link == '#all' or link[1:] in r.ids
        print('link', 'ok' if ok else 'noid', link)
        continue
    path = os.path.join(os.fsencode(folder), urllib.parse.unquote_to_bytes(link))
    print('link', 'ok' if os.path.isfile(path) else 'missing', link)

#!/usr/bin/python3
# Reads a gallery page with Python's own HTML parser and prints what a test
# needs, one fact a line:
#   tag NAME             every element name used
#   attr NAME            every attribute name used
#   name HEX             the text of each <span class="name">, as UTF-8 hex
#   link ok|missing|noid VALUE   each src and href: the file it names (percent-
#                        decoded byte by byte) exists beside the page / not;
#                        a "#id" link whose id is on the page / not
# and, in the order of the page, what a page beside unpack's files tells:
#   entry                a <section class="entry ..."> begins
#   mline N HEX          a <span class="mline" data-line="N">: the text of its
#                        <code>, as UTF-8 hex
#   piece HEX            the link in a piece's <td class="file">, and
#   original HEX         an <a class="original">: the file, percent-decoded, as hex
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
        self.events, self.mline, self.cell = [], None, None

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        a = dict(attrs)
        cls = a.get('class') or ''
        if tag == 'section' and cls.split()[:1] == ['entry']:
            self.events.append('entry')
        if tag == 'span' and cls == 'mline':
            self.mline = [a.get('data-line'), None]
        if tag == 'code' and self.mline is not None:
            self.mline[1] = ''
        if tag == 'td':
            self.cell = cls
        if tag == 'a' and (self.cell == 'file' or cls == 'original'):
            kind = 'original' if cls == 'original' else 'piece'
            self.events.append(kind + ' ' + (urllib.parse.unquote_to_bytes(a.get('href', '')).hex() or '-'))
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
        if tag == 'span' and self.mline is not None:
            self.events.append('mline %s %s' % (self.mline[0], (self.mline[1] or '').encode('utf-8').hex() or '-'))
            self.mline = None
        if tag == 'td':
            self.cell = None

    def handle_data(self, data):
        if self.in_name is not None:
            self.in_name += data
        if self.mline is not None and self.mline[1] is not None:
            self.mline[1] += data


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
for e in r.events:
    print(e)
for link in r.links:
    if link.startswith('#'):
        ok = link == '#all' or link[1:] in r.ids
        print('link', 'ok' if ok else 'noid', link)
        continue
    path = os.path.join(os.fsencode(folder), urllib.parse.unquote_to_bytes(link))
    print('link', 'ok' if os.path.isfile(path) else 'missing', link)

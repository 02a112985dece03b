#!/usr/bin/env python3
"""Running Simplified Chinese text for the polyphone student, from Debian documentation packages.

Fetches the pinned packages of SOURCES with `apt-get download` into DIR (checking each file's
sha256), unpacks them there and writes DIR/corpus.txt: one sentence a line, each at least
MIN_HAN Han characters and mostly Han, every sentence once, in a fixed order. The text stays
outside the tree; what it is and its licences are listed in SOURCES and in README.md.

    corpus.py DIR
Python 3 standard library, apt-get and dpkg-deb.
"""

import gzip
import hashlib
import html.parser
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cppdata import is_han  # noqa: E402

# package, version, sha256 of the .deb, the files to read (a regular expression on the path), licence
SOURCES = [
    ("debian-handbook", "11.20220922", "3d5dbeac1f1afc9c094eab9d0f701f6ecff99c4927d5a4794cf6c85678134faa",
     r"/html/zh-CN/.*\.html$", "GPL-2+ or CC-BY-SA-3.0"),
    ("debian-reference-zh-cn", "2.100", "6d2d8d9a646397e28b04cdff23d2e4374101ebf9be348e35961af62c8a2d0977", r"\.zh-cn\.html$", "GPL-2+"),
    ("libreoffice-help-zh-cn", "4:7.4.7-1+deb12u14", "db867cdece4c2f9c7eebe65e519c6cf386fdcf49d6e061db3dffec893b3e1dee", r"\.html$", "MPL-2.0"),
    ("manpages-zh", "1.6.4.0-1", "81bae29495f6445db290e3f329f1203eb19b651c2a7ea165b74ebdc853a32ac1", r"/man/zh_CN/.*\.gz$", "GFDL-1.2+ / GPL-2+"),
    ("debian-faq-zh-cn", "11.1", "3545356b1aa04d87e91dd15e8406210cf5b4f476662e597897bcb42234591758", r"\.html$", "the Debian FAQ's permission notice (verbatim and modified copies)"),
    ("maint-guide-zh-cn", "1.2.53", "d605b60a034f63857bc44205aed5ad7ba6e17d0d2b1ba5e79179b4e7ec4ee4bc", r"\.html$", "MIT / GPL-2+"),
]
MIN_HAN = 6
SENTENCE_END = re.compile(r"[。！？；!?;\n]+")


class TextOf(html.parser.HTMLParser):
    """The prose of an HTML page: no script, style, code or preformatted text."""
    SKIP = {"script", "style", "pre", "code", "tt", "kbd", "samp"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = 0
        self.parts = []

    def handle_starttag(self, tag, attrs):
        if tag in self.SKIP:
            self.depth += 1
        elif tag in ("p", "br", "li", "td", "th", "div", "h1", "h2", "h3", "h4", "dt", "dd", "title"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in self.SKIP and self.depth:
            self.depth -= 1

    def handle_data(self, data):
        if not self.depth:
            self.parts.append(data.replace("\n", ""))


def man_text(raw):
    """The prose of a man page's roff source: requests and font escapes dropped."""
    out = []
    for line in raw.split("\n"):
        if line.startswith((".", "'")):
            request = line.split(None, 1)
            line = request[1] if len(request) == 2 and request[0] in (".B", ".I", ".SH", ".SS", ".BI", ".IR") else ""
        out.append(re.sub(r"\\f[BIRP]|\\\(..|\\[-e&]", "", line))
    return "\n".join(out)


def sentences(text):
    for s in SENTENCE_END.split(text):
        s = " ".join(s.split())
        han = sum(map(is_han, s))
        if han >= MIN_HAN and han * 2 >= len(s):
            yield s


def fetch(folder, package, version, sha256):
    deb = os.path.join(folder, "%s_%s.deb" % (package, version.replace(":", "%3a")))
    if not os.path.exists(deb):
        subprocess.run(["apt-get", "download", "%s=%s" % (package, version)], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        for name in os.listdir(folder):
            if name.startswith(package + "_") and name.endswith(".deb") and name != os.path.basename(deb):
                os.replace(os.path.join(folder, name), deb)
    with open(deb, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    if digest != sha256:
        sys.exit("corpus.py: %s: sha256 %s, not the pinned %s" % (deb, digest, sha256))
    unpacked = os.path.join(folder, package)
    if not os.path.isdir(unpacked):
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    return unpacked, digest


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: corpus.py DIR")
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    seen = set()
    with open(os.path.join(folder, "corpus.txt"), "w", encoding="utf-8") as out:
        for package, version, sha256, pattern, licence in SOURCES:
            unpacked, digest = fetch(folder, package, version, sha256)
            paths = sorted(os.path.join(d, n) for d, _, names in os.walk(unpacked) for n in names)
            count = chars = 0
            for path in paths:
                if not re.search(pattern, path) or os.path.islink(path):
                    continue
                if path.endswith(".gz"):
                    with gzip.open(path, "rb") as f:
                        text = man_text(f.read().decode("utf-8", "replace"))
                else:
                    with open(path, encoding="utf-8", errors="replace") as f:
                        parser = TextOf()
                        parser.feed(f.read())
                        text = "".join(parser.parts)
                for s in sentences(text):
                    if s not in seen:
                        seen.add(s)
                        out.write(s + "\n")
                        count += 1
                        chars += len(s)
            print("%s %s (%s, sha256 %s): %d sentences, %d characters"
                  % (package, version, licence, digest, count, chars))


if __name__ == "__main__":
    main()

"""Every image that README.md and docs/*.md show is a file in the tree, so no
page shows a broken picture or one fetched from elsewhere.

Usage: image_links_test.py SOURCE_DIR"""
import glob
import os
import re
import sys
import tempfile
import unittest

SOURCE = None
INLINE = re.compile(r"!\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"!\[[^\]]*\]\[([^\]]+)\]")
DEFINITION = re.compile(r"^\s{0,3}\[([^\]]+)\]:\s*<?(\S+?)>?(?:\s.*)?$", re.M)
HTML = re.compile(r"<img\s[^>]*\bsrc\s*=\s*[\"']([^\"']+)[\"']", re.I)


def image_links(text):
    """The targets of the text's images: inline, by reference and <img>."""
    definitions = {label.lower(): target for label, target in DEFINITION.findall(text)}
    links = INLINE.findall(text) + HTML.findall(text)
    links += [definitions.get(label.lower(), "[" + label + "]") for label in REFERENCE.findall(text)]
    return links


def broken_links(tree, documents):
    """(document, link) for each image that is not a file under tree."""
    root = os.path.realpath(tree)
    broken = []
    for document in documents:
        with open(document, encoding="utf-8") as file:
            text = file.read()
        for link in image_links(text):
            path = os.path.realpath(os.path.join(os.path.dirname(document), link.split("#")[0]))
            if "://" in link or not path.startswith(root + os.sep) or not os.path.isfile(path):
                broken.append((os.path.relpath(document, tree), link))
    return broken


def documents(tree):
    return [os.path.join(tree, "README.md")] + sorted(glob.glob(os.path.join(tree, "docs/*.md")))


class ImageLinks(unittest.TestCase):
    def test_every_image_in_the_documents_is_in_the_tree(self):
        self.assertEqual(broken_links(SOURCE, documents(SOURCE)), [])

    def test_finds_each_kind_of_broken_link(self):
        with tempfile.TemporaryDirectory() as work:
            tree = os.path.join(work, "tree")
            os.makedirs(os.path.join(tree, "docs/pictures"))
            open(os.path.join(tree, "docs/pictures/shown.png"), "wb").close()
            open(os.path.join(work, "outside.png"), "wb").close()
            with open(os.path.join(tree, "README.md"), "w") as readme:
                readme.write("![fine](docs/pictures/shown.png)\n"
                             "![gone](docs/pictures/gone.png \"title\")\n"
                             "![remote](https://example.com/a.png)\n"
                             "![by reference][ref] ![undefined][nothing]\n\n"
                             "[ref]: docs/pictures/missing.svg\n")
            with open(os.path.join(tree, "docs/page.md"), "w") as page:
                page.write("![fine](pictures/shown.png)\n"
                           "<img alt=\"x\" src=\"pictures/absent.png\">\n"
                           "![a folder](pictures)\n"
                           "![climbing out](../../outside.png)\n")
            self.assertCountEqual(broken_links(tree, documents(tree)), [
                ("README.md", "docs/pictures/gone.png"),
                ("README.md", "https://example.com/a.png"),
                ("README.md", "docs/pictures/missing.svg"),
                ("README.md", "[nothing]"),
                ("docs/page.md", "pictures/absent.png"),
                ("docs/page.md", "pictures"),
                ("docs/page.md", "../../outside.png"),
            ])


if __name__ == "__main__":
    SOURCE = sys.argv[1]
    unittest.main(argv=sys.argv[:1])

"""Parses an SVG picture of trace plot (failing on anything that is not well-formed XML) and prints
how many marks of each class it holds, one "CLASS COUNT" a line, then its title's text."""
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
root = ElementTree.parse(sys.argv[1]).getroot()
if root.tag != SVG + "svg":
    sys.exit("the root element is no svg element")
counts = {}
for element in root.iter():
    for name in element.get("class", "").split():
        counts[name] = counts.get(name, 0) + 1
for name in ("hand-over", "restart", "lost", "unanswered", "written", "error"):
    print(name, counts.get(name, 0))
print("title", "".join(e.text or "" for e in root.iter(SVG + "text") if e.get("class") == "title"))

#!/usr/bin/python3
"""Reads BMP files with an independent decoder (PIL) and prints, for each,
its name, size, mode and its pixels as RGB hex, top row first."""
import sys
from PIL import Image

for path in sys.argv[1:]:
    with Image.open(path) as im:
        im.load()
        mode = im.mode
        rgb = im.convert("RGB")
        print(path.rsplit("/", 1)[-1], im.width, im.height, mode, rgb.tobytes().hex())

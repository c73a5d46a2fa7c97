#!/usr/bin/python3
"""Reads pictures (PNG, BMP, ...) with an independent decoder (PIL) and
prints one line for each: its name, width, height, PIL's mode, then four hex fields ("-" when
empty): the pixel bytes as stored (RGB, RGBA, or one index a pixel for "P"),
the palette (256 x red, green, blue; "P" only), the alpha of the 256 palette
entries ("P" only, from the tRNS chunk: 255 where it lists none) and the
pixels as RGB, top row first."""
import sys
import warnings
from PIL import Image

# PIL warns about converting palettes with transparency; the output is what counts.
warnings.simplefilter("ignore")

for path in sys.argv[1:]:
    with Image.open(path) as im:
        im.load()
        palette = alpha = b""
        if im.mode == "P":
            palette = bytes(im.getpalette("RGB") or [])
            a = bytearray(b"\xff" * 256)
            t = im.info.get("transparency")
            if isinstance(t, int):
                a[t] = 0
            elif t is not None:
                a[: len(t)] = t
            alpha = bytes(a)
        rgb = im.convert("RGB").tobytes()
        fields = [im.tobytes(), palette, alpha, rgb]
        print(path.rsplit("/", 1)[-1], im.width, im.height, im.mode, *[f.hex() or "-" for f in fields])

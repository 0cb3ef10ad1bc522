# Reference RGB of hue, saturation, lightness from Python's colorsys
# (hls_to_rgb takes hue, lightness, saturation).  Run: python3 hsl.py
import colorsys
cases = [(0, 1, 0.5), (1/3, 1, 0.5), (0.7, 0, 0.25), (0.3, 0.7, 0.86), (0.95, 0.4, 0.3), (0.55, 0.9, 0.65)]
for h, s, l in cases:
    r, g, b = colorsys.hls_to_rgb(h, l, s)
    print("%.17g %.17g %.17g %.17g %.17g %.17g" % (h, s, l, r, g, b))

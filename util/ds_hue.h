#pragma once

#include <cstdint>

// Category colours: a hue (a fraction of the colour circle from 0 up to 1,
// NaN for none) computed from the category's text or value, the same in
// every picture and document; and the conversion of hue, saturation and
// lightness to RGB.

struct ds_color_s {
    double red, green, blue, alpha;   // each from 0 to 1
};

// Five passes of djb2 over the bytes, modulo 1024, over 1024; NaN for NULL.
double ds_hue_for_string(const char *text);

// The text form of a double used only for hashing: its 8 bytes with the bit
// 2^j set in byte j of each group of four (so no byte is zero), the replaced
// bits in two more bytes, then a terminating zero. Returns 10, the length.
int ds_number_hue_key(unsigned char key[11], double x);

// 0.3 for 0 and -0; otherwise the hue of the number's key.
double ds_hue_for_number(unsigned char scratch[11], double x);

ds_color_s ds_hsl_to_rgb(double hue, double saturation, double lightness);
double ds_hue_channel(double p, double q, double t);

// The light fill colour of a hue: saturation 0.7, lightness 0.86.
ds_color_s ds_light_rgb_for_hue(double hue);

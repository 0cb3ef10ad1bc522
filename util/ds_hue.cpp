#include "ds_hue.h"

#include <cmath>
#include <cstring>

double ds_hue_for_string(const char *text)
{
    if (!text)
        return NAN;
    uint64_t h = 5381;
    for (int pass = 0; pass < 5; ++pass)
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
            h = h * 33 + *p;
    return double(h % 1024) / 1024.0;
}

int ds_number_hue_key(unsigned char key[11], double x)
{
    std::memcpy(key, &x, 8);
    for (int group = 0; group < 2; ++group) {
        unsigned collected = 0;
        for (int j = 0; j < 4; ++j) {
            unsigned char &byte = key[group * 4 + j];
            collected |= unsigned((byte >> j) & 1) << j;
            byte |= (unsigned char)(1u << j);
        }
        key[8 + group] = (unsigned char)(240 + collected);
    }
    key[10] = 0;
    return 10;
}

double ds_hue_for_number(unsigned char scratch[11], double x)
{
    if (x == 0)
        return 0.3;
    ds_number_hue_key(scratch, x);
    return ds_hue_for_string(reinterpret_cast<const char *>(scratch));
}

double ds_hue_channel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

ds_color_s ds_hsl_to_rgb(double h, double s, double l)
{
    if (s == 0)
        return {l, l, l, 1};
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    return {ds_hue_channel(p, q, h + 1.0 / 3), ds_hue_channel(p, q, h), ds_hue_channel(p, q, h - 1.0 / 3), 1};
}

ds_color_s ds_light_rgb_for_hue(double hue)
{
    return ds_hsl_to_rgb(hue, 0.7, 0.86);
}

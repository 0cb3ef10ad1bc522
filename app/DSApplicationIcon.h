#pragma once

#include <QPixmap>

// The application's icon, drawn at the size asked (pixels, square): three
// bars of a histogram on a rounded tile.
QPixmap ds_application_icon(int size);

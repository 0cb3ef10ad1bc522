#pragma once

#include <QWidget>

class DSColumnFormatController;

// The hue wheel of the Column Format panel: a disc of six wedges and rings
// of 12, 18 and 24 around it, each wedge one hue. A click gives the
// selected category of the active table the hue of the wedge under it.
class DSHuePickerView : public QWidget {
    Q_OBJECT
public:
    explicit DSHuePickerView(DSColumnFormatController *controller, QWidget *parent = nullptr);

    // The hue of the wedge at an offset from the centre in points, y
    // growing upward.
    static double hueAtOffset(double dx, double dy);
    // Stores the hue for the selected category and refreshes the document.
    void pickHue(double hue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    DSColumnFormatController *controller_;
};

// The three colours (dark, plain, light) of the selected category.
class DSHueSwatchView : public QWidget {
    Q_OBJECT
public:
    explicit DSHueSwatchView(DSColumnFormatController *controller, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DSColumnFormatController *controller_;
};

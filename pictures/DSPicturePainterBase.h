#pragma once

// The common base of the painters of every picture family, which the views
// keep in the order their class names them.
class DSPicturePainterBase {
public:
    virtual ~DSPicturePainterBase() = default;
};

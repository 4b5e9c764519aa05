// CCamera: the world-to-screen view (position, zoom, screen centre) rebuilt once per frame.
#pragma once

#include <array>
#include <cstdint>

// Dense 3 x 3 matrix, row-major, acting on column vectors (x, y, 1).
using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3& left, const Matrix3& right);
struct Point2 {
    double x, y;
};
Point2 transform(const Matrix3& matrix, double x, double y);

class CCamera {
public:
    static CCamera& instance(); // created on first use, destroyed at process exit

    // Script surface.
    void setScreenSize(std::int32_t width, std::int32_t height); // centre = size / 2, truncated
    void setPos(double newX, double newY);
    double getX() const { return x; }
    double getY() const { return y; }
    void setProportion(double zoom) { proportion = zoom; }
    double getProportion() const { return proportion; }

    // Engine side: rebuilds translation, scale and viewMatrix from the fields. Called once per
    // frame before anything is drawn, so script changes show from the next frame on.
    void updateView();
    // Variants for a map layer scrolling at `factor`; drawing uses
    // parallaxTranslation(factor) x parallaxScale(factor). Factor 1 gives viewMatrix, 0 the identity.
    Matrix3 parallaxTranslation(double factor) const;
    Matrix3 parallaxScale(double factor) const; // reads proportion now, not at the last updateView

    double x = 0.0, y = 0.0;     // world point shown at the screen centre
    double proportion = 1.0;     // zoom: 2 shows everything twice as large
    std::int32_t halfScreenWidth = 0, halfScreenHeight = 0;
    Matrix3 translation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    Matrix3 scale{{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
    // World to screen. Identity until the first updateView (which a fresh camera also yields),
    // so drawing before the first frame's camera step cannot read an unset matrix.
    Matrix3 viewMatrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

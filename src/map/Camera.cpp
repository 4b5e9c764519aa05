/*
 * Builds the camera's view. updateView puts the screen-centre offset into translation and the zoom
 * into scale, then sets viewMatrix to their product, so a world point (wx, wy) lands at halfScreen
 * + proportion × (w − position). The parallax variants scale that offset by a layer's factor and
 * blend the zoom toward 1.
 */
#include "map/Camera.h"

Matrix3 multiply(const Matrix3& left, const Matrix3& right) {
    Matrix3 product{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += left[row][k] * right[k][column];
            product[row][column] = sum;
        }
    return product;
}

Point2 transform(const Matrix3& matrix, double x, double y) {
    return {matrix[0][0] * x + matrix[0][1] * y + matrix[0][2],
            matrix[1][0] * x + matrix[1][1] * y + matrix[1][2]};
}

CCamera& CCamera::instance() {
    static CCamera camera;
    return camera;
}

void CCamera::setScreenSize(std::int32_t width, std::int32_t height) {
    halfScreenWidth = width / 2;
    halfScreenHeight = height / 2;
}

void CCamera::setPos(double newX, double newY) {
    x = newX;
    y = newY;
}

void CCamera::updateView() {
    translation[0][2] = halfScreenWidth - proportion * x;
    translation[1][2] = halfScreenHeight - y * proportion;
    scale[0][0] = proportion;
    scale[1][1] = proportion;
    // The order matters: scale acts first, then the offset is added. Reversing the operands would
    // also zoom the offset.
    viewMatrix = multiply(translation, scale);
}

Matrix3 CCamera::parallaxTranslation(double factor) const {
    Matrix3 result = translation;
    result[0][2] *= factor;
    result[1][2] *= factor;
    return result;
}

Matrix3 CCamera::parallaxScale(double factor) const {
    Matrix3 result = scale;
    // Example: proportion 2 with factor 0.5 gives zoom 1.5, and factor 0 gives 1, so a fixed layer
    // is never zoomed.
    const double zoom = (proportion - 1.0) * factor + 1.0;
    result[0][0] = zoom;
    result[1][1] = zoom;
    return result;
}

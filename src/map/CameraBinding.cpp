/*
 * Publishes the camera to scripts as class CCamera, reached through getCamera. Positions and zoom
 * cross as 32-bit Floats while the camera stores doubles.
 */
#include "map/CameraBinding.h"

#include "map/Camera.h"
#include "script/Publish.h"

namespace {

void bindCamera(xtal::ClassBinder<CCamera>& c) {
    // Bound directly because its int32 parameters already match the script's Int arguments.
    c.method("setScreenSize", &CCamera::setScreenSize, {"width", "height"});
    // Scripts pass 32-bit Floats; the camera keeps doubles.
    c.method("setPos", [](CCamera& camera, float x, float y) { camera.setPos(x, y); }, {"x", "y"});
    // Narrowing to float rounds large or fine positions, so a value read back can differ from the
    // stored double.
    c.method("getX", [](CCamera& camera) { return static_cast<float>(camera.getX()); });
    c.method("getY", [](CCamera& camera) { return static_cast<float>(camera.getY()); });
    c.method("setProportion", [](CCamera& camera, float zoom) { camera.setProportion(zoom); }, {"zoom"});
    c.method("getProportion", [](CCamera& camera) { return static_cast<float>(camera.getProportion()); });
}

} // namespace

void publishCameraClasses() {
    script::publishClass<CCamera>("CCamera", &bindCamera);
    script::publishGetter<CCamera>("getCamera");
}

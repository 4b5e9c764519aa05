// SineTable: sine and cosine from 256 entries with linear interpolation, for actor movement and drawing.
//
// The library functions may differ in their last bit between machines and libraries; two linked
// machines must move and draw actors identically, so every angle the actors use goes through this
// table, which is built and read with plain IEEE double arithmetic only.
#pragma once

struct SineCosine {
    double sine;
    double cosine;
};

class SineTable {
public:
    // Both values for an angle in radians (any angle; negative ones wrap to the same point).
    static SineCosine lookup(double radians);

private:
    SineTable();
    static const SineTable& instance();

    double value_[256];
    double slope_[256]; // (value[i + 1] - value[i]) / 65536: per unit of the 16-bit fraction
};

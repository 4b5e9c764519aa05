// Numbers: Int and Float methods and the `math` namespace.
#include "lib/LibSupport.h"

#include <cmath>

namespace xtal::lib {

// Park-Miller minimal standard generator with a fixed seed: scripts get the same
// sequence in every process, which linked machines rely on.
static std::uint32_t randomState = 1;
// The product is taken in 64 bits, so multiplying by 16807 cannot overflow before the modulo.
// Starting from state 1, the first call gives state 16807.
static float nextRandom() {
    randomState = static_cast<std::uint32_t>((static_cast<std::uint64_t>(randomState) * 16807u) % 2147483647u);
    return static_cast<float>(static_cast<double>(randomState) / 2147483647.0);
}

// Iterating an Int directly counts down from it to 1.
static bool countDownStep(NativeIter& it, std::vector<Value>& out) {
    // n counts down to 1: 3 yields 3, 2, 1, and zero or a negative value yields nothing.
    if (it.n <= 0) return false;
    out.push_back(Value::integer(static_cast<std::int32_t>(it.n--)));
    return true;
}

// i runs from 0 up to n - 1: 3.times yields 0, 1, 2.
static bool timesStep(NativeIter& it, std::vector<Value>& out) {
    if (it.i >= it.n) return false;
    out.push_back(Value::integer(static_cast<std::int32_t>(it.i++)));
    return true;
}

Value makeRange(Value left, Value right, std::int32_t kind);

// The right end must be an Int or a Float, and the error names Float as the class required. kind
// is an optional Int that defaults to 0; a kind that is not an Int is ignored.
static Value numberRange(NativeCall& c) {
    if (!needArgs(c, 1)) return Value::undefined();
    if (!c.args[0].isNumber()) {
        wrongArgument(c, 0, "Float");
        return Value::undefined();
    }
    std::int32_t kind = c.count > 1 && c.args[1].isInt() ? c.args[1].asInt() : 0;
    return makeRange(c.self, c.args[0], kind);
}

// A math function of one Float.
template <float (*F)(float)> static Value unary(NativeCall& c) {
    // numberArg leaves an exception pending when it fails, which the caller sees along with the
    // undefined result.
    float x;
    if (!numberArg(c, 0, x)) return Value::undefined();
    return Value::real(F(x));
}

void installNumbers(Vm& m) {
    Class* i = core(CoreClass::Int);
    Class* f = core(CoreClass::Float);
    def(i, "to_i", [](NativeCall& c) { return c.self; });
    def(i, "to_f", [](NativeCall& c) { return Value::real(static_cast<float>(c.self.asInt())); });
    def(i, "to_s", [](NativeCall& c) { return str(std::to_string(c.self.asInt())); });
    def(i, "times", [](NativeCall& c) -> Value {
        NativeIter* it = makeIter(timesStep);
        // A receiver that is not an Int gives n = 0, so the iterator yields nothing.
        it->n = c.self.isInt() ? c.self.asInt() : 0;
        return Value::object(it);
    });
    def(i, "op_range", numberRange);
    // Runs the first count-down step directly and returns its protocol result, which is how
    // iterating an Int counts down.
    def(i, "block_first", [](NativeCall& c) -> Value {
        NativeIter* it = makeIter(countDownStep);
        it->n = c.self.asInt();
        return protocolStep(it);
    });
    def(f, "to_i", [](NativeCall& c) { return Value::integer(floatToInt(c.self.toFloat())); });
    def(f, "to_f", [](NativeCall& c) { return Value::real(c.self.toFloat()); });
    def(f, "to_s", [](NativeCall& c) { return str(floatText(c.self.toFloat())); });
    def(f, "op_range", numberRange);
    for (Class* cls : {i, f}) {
        def(cls, "f", [](NativeCall& c) { return Value::real(c.self.toFloat()); });
        def(cls, "F", [](NativeCall& c) { return Value::real(c.self.toFloat()); });
    }

    // Every install resets the seed, so every environment starts the same sequence.
    randomState = 1;
    Class* math = m.makeClass("math");
    math->singleton = true;
    Value mv = Value::object(math);
    defineMember(mv, "PI", Value::real(3.14159265358979f));
    defineMember(mv, "E", Value::real(2.71828182845905f));
    def(math, "abs", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Value x = c.args[0];
        // The negation is done in unsigned arithmetic and converted back; for the most negative
        // Int it wraps to that same value.
        if (x.isInt()) return Value::integer(x.asInt() < 0 ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(x.asInt())) : x.asInt());
        if (x.isFloat()) return Value::real(::fabsf(x.asFloat()));
        wrongArgument(c, 0, "Float");
        return Value::undefined();
    });
    // Values that are not numbers give null, and ties return the first argument because the
    // comparisons are >= and <=; an Int pair is compared exactly.
    auto pick = [](bool wantMax) {
        return [wantMax](NativeCall& c) -> Value {
            if (!needArgs(c, 2)) return Value::undefined();
            Value a = c.args[0], b = c.args[1];
            if (!a.isNumber() || !b.isNumber()) return Value::null();
            bool aWins = wantMax ? a.toFloat() >= b.toFloat() : a.toFloat() <= b.toFloat();
            if (a.isInt() && b.isInt()) aWins = wantMax ? a.asInt() >= b.asInt() : a.asInt() <= b.asInt();
            return aWins ? a : b;
        };
    };
    def(math, "max", pick(true));
    def(math, "min", pick(false));
    def(math, "random", [](NativeCall&) { return Value::real(nextRandom()); });
    def(math, "random_range", [](NativeCall& c) -> Value {
        float lo, hi;
        if (!numberArg(c, 0, lo) || !numberArg(c, 1, hi)) return Value::undefined();
        // Scales the generator's value into the range: lo 2, hi 4 and a draw of 0.25 give 2.5.
        return Value::real(lo + (hi - lo) * nextRandom());
    });
    def(math, "sin", unary<::sinf>);
    def(math, "cos", unary<::cosf>);
    def(math, "tan", unary<::tanf>);
    def(math, "asin", unary<::asinf>);
    def(math, "acos", unary<::acosf>);
    def(math, "atan", unary<::atanf>);
    def(math, "ceil", unary<::ceilf>);
    def(math, "floor", unary<::floorf>);
    def(math, "exp", unary<::expf>);
    def(math, "log", unary<::logf>);
    def(math, "sqrt", unary<::sqrtf>);
    def(math, "atan2", [](NativeCall& c) -> Value {
        float y, x;
        if (!numberArg(c, 0, y) || !numberArg(c, 1, x)) return Value::undefined();
        return Value::real(::atan2f(y, x));
    });
    def(math, "pow", [](NativeCall& c) -> Value {
        float x, y;
        if (!numberArg(c, 0, x) || !numberArg(c, 1, y)) return Value::undefined();
        return Value::real(::powf(x, y));
    });
    // math becomes visible in builtin only after all its members are defined.
    defineMember(Value::object(m.builtin), "math", mv);
}

} // namespace xtal::lib

// Ranges: IntRange, FloatRange and ChRange made by `a .. b` and its three variants, and
// the `in` membership test every value has.
//
// The kind operand the compiler passes to op_range follows the order of the Range
// constants: CLOSED 0, LEFT_CLOSED_RIGHT_OPEN 1, LEFT_OPEN_RIGHT_CLOSED 2, OPEN 3.
#include "lib/LibSupport.h"

namespace xtal::lib {

namespace {
// The values must match the order of the ops table in to_s and the Range constants defined in
// installRanges.
enum RangeKind : std::int32_t { kClosed = 0, kLeftClosedRightOpen = 1, kLeftOpenRightClosed = 2, kOpen = 3 };

struct RangeObj final : Object {
    Value left, right;
    std::int32_t kind;
    // For an IntRange both ends are Int, and for a FloatRange makeRange has made them Float. For a
    // ChRange they are the one-character Strings that op_range received.
    RangeObj(Class* c, Value l, Value r, std::int32_t k) : Object(Kind::Other, c), left(l), right(r), kind(k) {}
    // Example: kind 2 (left open, right closed) gives leftOpen true and rightOpen false.
    bool leftOpen() const { return kind == kLeftOpenRightClosed || kind == kOpen; }
    bool rightOpen() const { return kind == kLeftClosedRightOpen || kind == kOpen; }
    // IntRange: the half-open [begin, end) equivalent.
    std::int64_t begin() const { return static_cast<std::int64_t>(left.asInt()) + (leftOpen() ? 1 : 0); }
    // Trace: 1 <.. 5 gives begin 2 and end 6, and 1 ..< 5 gives begin 1 and end 5. The sums are
    // done in 64 bits, so a closed range ending at 2147483647 gets end 2147483648 without
    // overflow.
    std::int64_t end() const { return static_cast<std::int64_t>(right.asInt()) + (rightOpen() ? 0 : 1); }
    // Both endpoints are marked so the values they hold stay alive as long as the range does.
    void trace(Gc& gc) override {
        gc.mark(left);
        gc.mark(right);
    }
};

// These are set by installRanges. rangeIter and contains pick their behaviour by comparing a
// range's class against them.
Class* intRange = nullptr;
Class* floatRange = nullptr;
Class* chRange = nullptr;

RangeObj* selfRange(NativeCall& c) { return objectAs<RangeObj>(c.self); }

bool intRangeStep(NativeIter& it, std::vector<Value>& out) {
    // it.i counts up from begin to just below end. Each emitted value is below end, which is at
    // most 2^31, so it fits the int32 narrowing.
    if (it.i >= it.n) return false;
    out.push_back(Value::integer(static_cast<std::int32_t>(it.i++)));
    return true;
}

// Characters by code: single-byte ones by their byte, two-byte ones by their 16-bit code.
std::int64_t charCode(std::string_view s) {
    // The string must be non-empty. For example, "a" gives 97, and the two bytes 0xC3 0xA9 give
    // 0xC3A9 = 50089.
    return s.size() > 1 ? (static_cast<unsigned char>(s[0]) << 8) | static_cast<unsigned char>(s[1]) : static_cast<unsigned char>(s[0]);
}

bool chRangeStep(NativeIter& it, std::vector<Value>& out) {
    // The test uses > rather than >=, so the end code is emitted too: 'a'..'c' yields a, b and c,
    // matching op_range's rule that a ChRange is always closed.
    if (it.i > it.n) return false;
    std::int64_t code = it.i++;
    char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // Codes above 0xFF become two-byte strings. All other codes become a single byte.
    out.push_back(code > 0xFF ? str(std::string_view(bytes, 2)) : str(std::string_view(bytes + 1, 1)));
    return true;
}

Value rangeIter(RangeObj* r) {
    if (r->cls == intRange) {
        NativeIter* it = makeIter(intRangeStep);
        it->i = r->begin();
        it->n = r->end();
        return Value::object(it);
    }
    if (r->cls == chRange) {
        NativeIter* it = makeIter(chRangeStep);
        it->i = charCode(asString(r->left)->view());
        it->n = charCode(asString(r->right)->view());
        return Value::object(it);
    }
    // A FloatRange cannot be iterated, so this raises XRE1015 naming FloatRange::each.
    vm().raise("XRE1015", {{"object", "FloatRange::each"}});
    return Value::undefined();
}

bool contains(RangeObj* r, Value x) {
    if (r->cls == chRange) {
        String* s = asString(x);
        String* l = asString(r->left);
        String* h = asString(r->right);
        if (!s || !l || !h) return false;
        // The endpoints are compared as raw bytes, and x must also be exactly one character: "ab"
        // lies between "a" and "c" by bytes but is rejected by the length test.
        return l->bytes <= s->bytes && s->bytes <= h->bytes && s->bytes.size() == charLength(s->view(), 0);
    }
    // A value that is not a number is never inside an IntRange or a FloatRange.
    if (!x.isNumber()) return false;
    if (r->cls == intRange) {
        // An Int is tested against the half-open [begin, end) bounds. A Float is tested against
        // the same bounds converted to double.
        if (x.isInt()) return r->begin() <= x.asInt() && x.asInt() < r->end();
        double v = x.asFloat();
        return static_cast<double>(r->begin()) <= v && v < static_cast<double>(r->end());
    }
    // A FloatRange compares in single precision and takes the openness of each end from kind: 1.0
    // <..< 2.0 excludes both 1.0 and 2.0.
    float v = x.toFloat(), lo = r->left.toFloat(), hi = r->right.toFloat();
    bool aboveLow = r->leftOpen() ? v > lo : v >= lo;
    bool belowHigh = r->rightOpen() ? v < hi : v <= hi;
    return aboveLow && belowHigh;
}
} // namespace

Value makeRange(Value left, Value right, std::int32_t kind) {
    // An unknown kind falls back to closed, which keeps to_s's ops[kind] within its four entries.
    if (kind < kClosed || kind > kOpen) kind = kClosed;
    // Both ends must be Int to get an IntRange. 1 .. 2.5 becomes a FloatRange from 1.0 to 2.5.
    Class* cls = left.isInt() && right.isInt() ? intRange : floatRange;
    if (cls == floatRange) {
        left = Value::real(left.toFloat());
        right = Value::real(right.toFloat());
    }
    return Value::object(vm().gc.make<RangeObj>(cls, left, right, kind));
}

void installRanges(Vm& m) {
    Class* range = newBuiltinClass("Range", core(CoreClass::Iterable));
    intRange = newBuiltinClass("IntRange", range);
    floatRange = newBuiltinClass("FloatRange", range);
    chRange = newBuiltinClass("ChRange", range);
    // Each class is also pushed onto extraRoots, so it stays rooted while the static pointers
    // above refer to it.
    for (Class* c : {range, intRange, floatRange, chRange}) m.extraRoots.push_back(Value::object(c));
    Value rv = Value::object(range);
    defineMember(rv, "CLOSED", Value::integer(kClosed));
    defineMember(rv, "LEFT_CLOSED_RIGHT_OPEN", Value::integer(kLeftClosedRightOpen));
    defineMember(rv, "LEFT_OPEN_RIGHT_CLOSED", Value::integer(kLeftOpenRightClosed));
    defineMember(rv, "OPEN", Value::integer(kOpen));
    def(range, "left", [](NativeCall& c) { return selfRange(c)->left; });
    def(range, "right", [](NativeCall& c) { return selfRange(c)->right; });
    def(range, "kind", [](NativeCall& c) { return Value::integer(selfRange(c)->kind); });
    def(range, "is_left_closed", [](NativeCall& c) { return Value::boolean(!selfRange(c)->leftOpen()); });
    def(range, "is_right_closed", [](NativeCall& c) { return Value::boolean(!selfRange(c)->rightOpen()); });
    def(range, "each", [](NativeCall& c) { return rangeIter(selfRange(c)); });
    def(range, "block_first", [](NativeCall& c) -> Value {
        Value it = rangeIter(selfRange(c));
        // A fresh iterator is built and its first step taken. For a FloatRange, rangeIter has
        // already raised, so undefined is returned.
        return vm().hasPending() ? Value::undefined() : protocolStep(asNativeIter(it));
    });
    def(range, "to_s", [](NativeCall& c) -> Value {
        RangeObj* r = selfRange(c);
        // This table is indexed by kind, so its order must follow RangeKind.
        static const char* ops[] = {"..", "..<", "<..", "<..<"};
        return str(textOf(r->left) + ops[r->kind] + textOf(r->right));
    });
    // begin and end expose the half-open bounds: 1..3 gives begin 1 and end 4.
    def(intRange, "begin", [](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(selfRange(c)->begin())); });
    def(intRange, "end", [](NativeCall& c) { return Value::integer(static_cast<std::int32_t>(selfRange(c)->end())); });

    def(core(CoreClass::String), "op_range", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        String* l = asString(c.self);
        String* h = asString(c.args[0]);
        if (!h) {
            wrongArgument(c, 0, "String");
            return Value::undefined();
        }
        // A String counts as one character when it is non-empty and its first character spans all
        // of its bytes.
        auto oneChar = [](String* s) { return !s->bytes.empty() && charLength(s->view(), 0) == s->bytes.size(); };
        if (!oneChar(l) || !oneChar(h)) {
            vm().raise("XRE1023");
            return Value::undefined();
        }
        // A missing or non-Int kind counts as closed. Any other kind raises XRE1025, which is why
        // a ChRange is always closed.
        std::int32_t kind = c.count > 1 && c.args[1].isInt() ? c.args[1].asInt() : kClosed;
        if (kind != kClosed) {
            vm().raise("XRE1025");
            return Value::undefined();
        }
        return Value::object(vm().gc.make<RangeObj>(chRange, c.self, c.args[0], kClosed));
    });

    // `x in c`: any value in an Array or multiple value (by ==), a Map or Set (key
    // present), a range (membership).
    def(core(CoreClass::Any), "op_in", [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        Value where = c.args[0];
        // Each element is compared with equals, so 2 in [1, 2] is true.
        auto inItems = [&](const std::vector<Value>& items) {
            for (Value v : items)
                if (equals(c.self, v)) return true;
            return false;
        };
        if (Array* a = asArray(where)) return Value::boolean(inItems(a->items));
        if (Values* mv = asValues(where)) return Value::boolean(inItems(mv->items));
        // For a Map only the keys are tested, never the values.
        if (Map* map = asMap(where)) return Value::boolean(map->find(c.self) != nullptr);
        if (RangeObj* r = objectAs<RangeObj>(where)) return Value::boolean(contains(r, c.self));
        // Any other container raises XRE1015, with a name built from the receiver's class followed
        // by ::op_in.
        vm().raise("XRE1015", {{"object", textOf(Value::object(vm().classOf(c.self))) + "::op_in"}});
        return Value::undefined();
    });
}

} // namespace xtal::lib

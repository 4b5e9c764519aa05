// Strings: String methods, formatting by call, and sub/gsub with plain-string patterns.
#include "lib/LibSupport.h"

#include <charconv>
#include <cstdio>

namespace xtal::lib {

// Decimal digits with an optional sign; stops at the first other character.
static std::int32_t parseInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::uint32_t v = 0;
    // Digits accumulate in unsigned 32-bit arithmetic, which wraps instead of overflowing.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<std::uint32_t>(s[i] - '0');
    // Trace for "-12": v is 12, and 0u - 12 = 4294967284 converts to int32 -12.
    return static_cast<std::int32_t>(negative ? 0u - v : v);
}

// A correctly rounded decimal conversion (from_chars: no locale, no digit-by-digit float
// accumulation); leading blanks and a '+' are allowed, trailing text is ignored.
static float parseFloat(std::string_view s) {
    std::size_t i = s.find_first_not_of(" \t");
    // An empty or blank-only string gives 0.
    if (i == std::string_view::npos) return 0.0f;
    // The '+' is skipped here because from_chars does not accept a leading plus sign.
    if (s[i] == '+') ++i;
    float v = 0.0f;
    // If from_chars finds no number, v stays 0: "abc" gives 0, and "  +1.5x" gives 1.5.
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

// Float to Int as C truncates, saturating where C leaves the result undefined.
static std::int32_t truncate(float f) {
    // NaN is the only value unequal to itself, and it gives 0.
    if (f != f) return 0;
    // 3e9 saturates to 2147483647, and -3e9 saturates to the int32 minimum. The minimum is written
    // as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(f);
}

// Script to_i of a format argument; false with a pending exception.
static bool formatInt(Value v, std::int32_t& out) {
    if (v.isInt()) out = v.asInt();
    else if (v.isFloat()) out = truncate(v.asFloat());
    else if (String* s = asString(v)) out = parseInt(s->view());
    else {
        // Other values are asked for to_i. A result that is neither Int nor Float gives 0.
        Value r = vm().send(v, "to_i");
        if (vm().hasPending()) return false;
        out = r.isInt() ? r.asInt() : r.isFloat() ? truncate(r.asFloat()) : 0;
    }
    return true;
}

static bool formatFloat(Value v, float& out) {
    if (v.isNumber()) out = v.toFloat();
    else if (String* s = asString(v)) out = parseFloat(s->view());
    else {
        Value r = vm().send(v, "to_f");
        if (vm().hasPending()) return false;
        // As in formatInt, a to_f result that is not a number gives 0.
        out = r.isNumber() ? r.toFloat() : 0.0f;
    }
    return true;
}

bool formatString(std::string_view f, const NativeCall& c, std::string& out) {
    std::uint32_t next = 0;
    // named returns the first named argument whose name matches exactly.
    auto named = [&](std::string_view name, Value& v) {
        for (std::uint32_t i = 0; i < c.namedCount; ++i) {
            String* n = asString(c.named[i].first);
            if (n && n->view() == name) {
                v = c.named[i].second;
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            // Other characters are copied a whole character at a time, so a multi-byte character
            // is never split. i is left on its last byte for the loop's ++i.
            std::size_t n = charLength(f, i);
            out.append(f.substr(i, n));
            i += n - 1;
            continue;
        }
        // %% gives a single %.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (i + 1 == f.size()) {   // a lone '%' at the end stays as written
            out += '%';
            break;
        }
        std::size_t j = i + 1;
        Value arg = Value::undefined();
        bool found = false;
        // %(name) selects an argument: digits are a 1-based position, so %(2) is the second
        // positional argument. Other names, and positions out of range, fall back to a named
        // argument with that name.
        if (j < f.size() && f[j] == '(') {
            std::size_t close = f.find(')', j);
            if (close == std::string_view::npos) {
                // An unclosed "%(" is copied with the rest of the format as written, and
                // formatting stops.
                out.append(f.substr(i));
                break;
            }
            std::string_view name = f.substr(j + 1, close - j - 1);
            // Explicit selection does not advance next, so the bare % that follows still takes the
            // next positional argument in turn.
            j = close + 1;
            bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
            if (digits) {
                std::int32_t n = parseInt(name);
                if (n >= 1 && static_cast<std::uint32_t>(n) <= c.count) {
                    arg = c.args[n - 1];
                    found = true;
                }
            }
            if (!found) found = named(name, arg);
        } else {
            // A bare % takes the next positional argument. Once they run out, it takes a named
            // argument named by the zero-based index: a third % with two positional arguments
            // looks for "2".
            if (next < c.count) {
                arg = c.args[next];
                found = true;
            } else {
                found = named(std::to_string(next), arg);
            }
            ++next;
        }
        // Flags, width and precision are copied into a printf spec, so "%-5.2f" passes through as
        // written.
        std::string conversion = "%";
        while (j < f.size() && std::string_view("-+0 #").find(f[j]) != std::string_view::npos) conversion += f[j++];
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') conversion += f[j++];
        if (j < f.size() && f[j] == '.') {
            conversion += f[j++];
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') conversion += f[j++];
        }
        // When the format ends after the spec, the type defaults to s, so a trailing "%5" formats
        // like "%5s".
        char type = j < f.size() ? f[j] : 's';
        std::string kept;   // an unknown type letter stays in the output
        char buf[512];
        // An argument that was not found is formatted from undefined.
        if (!found) arg = Value::undefined();
        switch (type) {
        case 'd': case 'i': case 'x': case 'X': {
            std::int32_t v = 0;
            if (!formatInt(arg, v)) return false;
            conversion += type == 'i' ? 'd' : type;
            // x and X receive the value as unsigned, so -1 prints as ffffffff.
            if (type == 'x' || type == 'X') std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned>(v));
            else std::snprintf(buf, sizeof buf, conversion.c_str(), v);
            out += buf;
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
            float v = 0;
            if (!formatFloat(arg, v)) return false;
            conversion += type;
            // The float is widened to double, as variadic snprintf requires.
            std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<double>(v));
            out += buf;
            break;
        }
        default: {
            // An unknown type letter formats the argument as %s and then appends the letter: "%q"
            // with 7 gives "7q".
            if (type != 's' && j < f.size()) kept.assign(1, type);
            if (type != 's' && j >= f.size()) --j;
            std::string text = textOf(arg);
            if (vm().hasPending()) return false;
            conversion += 's';
            // The text is measured first and then written into a buffer of exactly that size, so
            // long texts are not limited by buf. pop_back drops the terminating NUL.
            int width = std::snprintf(nullptr, 0, conversion.c_str(), text.c_str());
            std::string padded(static_cast<std::size_t>(std::max(width, 0)) + 1, '\0');
            std::snprintf(padded.data(), padded.size(), conversion.c_str(), text.c_str());
            padded.pop_back();
            out += padded;
            out += kept;
            break;
        }
        }
        // The loop's ++i then steps past the type letter. When the type was defaulted, i equals
        // f.size() and the loop ends.
        i = j;
    }
    return true;
}

static String* selfString(NativeCall& c) { return asString(c.self); }

static std::int32_t characterCount(std::string_view s) {
    std::int32_t n = 0;
    // Each character counts once, whatever its byte length from charLength.
    for (std::size_t i = 0; i < s.size(); i += charLength(s, i)) ++n;
    return n;
}

// First match of `pattern` in `s` at or after byte `from`, on a character boundary.
static std::size_t findPlain(std::string_view s, std::string_view pattern, std::size_t from) {
    // Advancing by charLength lets matches start only on character boundaries. An empty pattern
    // matches at from whenever from is at most s.size().
    for (std::size_t i = from; i + pattern.size() <= s.size(); i += charLength(s, i))
        if (s.compare(i, pattern.size(), pattern) == 0) return i;
    return std::string_view::npos;
}

// sub (all = false) and gsub: each match replaced by the text of fn(match).
static Value substitute(NativeCall& c, bool all) {
    String* self = selfString(c);
    if (!self || !needArgs(c, 2)) return Value::undefined();
    String* pattern = asString(c.args[0]);
    if (!pattern) {
        vm().raise("XRE1026");
        return Value::undefined();
    }
    // Both Handles keep the receiver and fn rooted while fn runs script code.
    Handle keep(c.self);
    Handle fn(c.args[1]);
    // The bytes are copied into text, so the positions stay valid across the calls to fn.
    std::string text = self->bytes, out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t at = findPlain(text, pattern->view(), pos);
        if (at == std::string::npos) break;
        out.append(text, pos, at - pos);
        Value match = str(std::string_view(text).substr(at, pattern->bytes.size()));
        Value r = vm().call(fn.get(), &match, 1);
        if (vm().hasPending()) return Value::undefined();
        appendText(out, r);
        if (vm().hasPending()) return Value::undefined();
        // An empty pattern matches before each character and once at the end. "ab".gsub("", f),
        // with f giving "-", yields "-a-b-".
        if (pattern->bytes.empty()) {
            if (at >= text.size()) {
                // Setting pos past the end ends the loop and keeps the tail append below from
                // running.
                pos = text.size() + 1;
                break;
            }
            std::size_t n = charLength(text, at);
            out.append(text, at, n);
            pos = at + n;
        } else {
            // Matches do not overlap: "aaa".gsub("aa", f) replaces once and keeps the last "a".
            pos = at + pattern->bytes.size();
        }
        if (!all) break;
    }
    // The text after the last match, or all of it when nothing matched, is appended unchanged.
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return str(out);
}

static bool eachCharStep(NativeIter& it, std::vector<Value>& out) { return it.walk.next(out); }

// split with a plain-string separator: a = the String, b = the separator, i = byte position
// of the next piece (n = 1 once the last piece was given).
static bool splitStep(NativeIter& it, std::vector<Value>& out) {
    String* s = asString(it.a);
    String* sep = asString(it.b);
    // it.n is set once the last piece is given, which ends the iteration. An empty separator
    // yields the whole String as one piece.
    if (!s || !sep || it.n) return false;
    std::size_t from = static_cast<std::size_t>(it.i);
    std::size_t at = sep->bytes.empty() ? std::string::npos : findPlain(s->view(), sep->view(), from);
    if (at == std::string::npos) {
        it.n = 1;
        // Trace: "a,b,".split(",") yields "a", then "b", then the empty tail "".
        out.push_back(str(s->view().substr(from)));
        return true;
    }
    out.push_back(str(s->view().substr(from, at - from)));
    it.i = static_cast<std::int64_t>(at + sep->bytes.size());
    return true;
}

// scan with a plain-string pattern: each occurrence, left to right, not overlapping.
static bool scanStep(NativeIter& it, std::vector<Value>& out) {
    String* s = asString(it.a);
    String* p = asString(it.b);
    // An empty pattern yields nothing.
    if (!s || !p || p->bytes.empty()) return false;
    std::size_t at = findPlain(s->view(), p->view(), static_cast<std::size_t>(it.i));
    if (at == std::string::npos) return false;
    // Every match equals the pattern, so the pattern String itself is yielded: "abab".scan("ab")
    // gives "ab" twice.
    out.push_back(it.b);
    it.i = static_cast<std::int64_t>(at + p->bytes.size());
    return true;
}

static Value patternIter(NativeCall& c, NativeIter::Step step) {
    if (!needArgs(c, 1)) return Value::undefined();
    // A pattern that is not a String raises XRE1026. The iterator keeps the receiver in a and the
    // pattern in b.
    if (!asString(c.args[0])) {
        vm().raise("XRE1026");
        return Value::undefined();
    }
    NativeIter* it = makeIter(step);
    it->set(it->a, c.self);
    it->set(it->b, c.args[0]);
    return Value::object(it);
}

void installStrings(Vm& m) {
    Class* s = core(CoreClass::String);
    // Calling a String formats it with the call's arguments: "%d-%s"(3, "x") gives "3-x".
    def(s, "op_call", [](NativeCall& c) -> Value {
        String* self = selfString(c);
        if (!self) return Value::undefined();
        Handle keep(c.self);
        std::string out;
        if (!formatString(self->view(), c, out)) return Value::undefined();
        return str(out);
    });
    // format returns its first argument unchanged, or "" when called without arguments.
    defBuiltin("format", [](NativeCall& c) -> Value { return c.count ? c.args[0] : str(""); });
    // length counts characters, while data_size below counts bytes.
    def(s, "length", [](NativeCall& c) -> Value { return Value::integer(characterCount(selfString(c)->view())); });
    def(s, "data_size", [](NativeCall& c) -> Value { return Value::integer(static_cast<std::int32_t>(selfString(c)->bytes.size())); });
    def(s, "to_i", [](NativeCall& c) -> Value { return Value::integer(parseInt(selfString(c)->view())); });
    def(s, "to_f", [](NativeCall& c) -> Value { return Value::real(parseFloat(selfString(c)->view())); });
    // to_s and clone both return the same object rather than a new String.
    def(s, "to_s", [](NativeCall& c) -> Value { return c.self; });
    def(s, "clone", [](NativeCall& c) -> Value { return c.self; });
    def(s, "intern", [](NativeCall& c) -> Value { return Value::object(vm().intern(selfString(c)->view())); });
    def(s, "is_interned", [](NativeCall& c) -> Value { return Value::boolean(selfString(c)->interned); });
    def(s, "is_ch", [](NativeCall& c) -> Value {
        std::string_view v = selfString(c)->view();
        return Value::boolean(!v.empty() && charLength(v, 0) == v.size());
    });
    def(s, "ascii", [](NativeCall& c) -> Value {
        std::string_view v = selfString(c)->view();
        if (v.empty()) return Value::integer(-1);
        unsigned char b = static_cast<unsigned char>(v[0]);
        // ascii gives -1 for an empty String, the byte itself for ASCII, and 255 for any non-ASCII
        // first byte.
        return Value::integer(b < 128 ? b : 255);
    });
    auto cat = [](NativeCall& c) -> Value {
        String* other;
        if (!stringArg(c, 0, other)) return Value::undefined();
        return str(selfString(c)->bytes + other->bytes);
    };
    def(s, "cat", cat);
    // Only String ~ String: any other operand is a missing op_cat#<its class>, as double
    // dispatch would find it (XRE1015).
    auto opCat = [](NativeCall& c) -> Value {
        if (!needArgs(c, 1)) return Value::undefined();
        String* other = asString(c.args[0]);
        if (!other) {
            Class* cls = vm().classOf(c.args[0]);
            vm().raise("XRE1015", {{"object", "String::op_cat#" + (cls && cls->name ? cls->name->bytes : std::string("?"))}});
            return Value::undefined();
        }
        return str(selfString(c)->bytes + other->bytes);
    };
    def(s, "op_cat", opCat);
    // op_cat_assign shares op_cat's code and likewise returns a new String.
    def(s, "op_cat_assign", opCat);
    def(s, "op_eq", [](NativeCall& c) -> Value {
        String* other = asString(c.arg(0));
        // A non-String operand compares false instead of raising.
        return Value::boolean(other && other->bytes == selfString(c)->bytes);
    });
    def(s, "op_lt", [](NativeCall& c) -> Value {
        String* other;
        if (!stringArg(c, 0, other)) return Value::undefined();
        // The comparison is by raw bytes, not by characters.
        return Value::boolean(selfString(c)->bytes < other->bytes);
    });
    def(s, "each", [](NativeCall& c) -> Value { return Value::object(makeIterOver(c.self, eachCharStep)); });
    def(s, "sub", [](NativeCall& c) { return substitute(c, false); });
    def(s, "gsub", [](NativeCall& c) { return substitute(c, true); });
    def(s, "split", [](NativeCall& c) { return patternIter(c, splitStep); });
    def(s, "scan", [](NativeCall& c) { return patternIter(c, scanStep); });
    (void)m;
}

// These external wrappers apply the same parsing and truncation rules as String's to_i and the
// format conversions.
std::int32_t stringToInt(std::string_view s) { return parseInt(s); }
std::int32_t floatToInt(float f) { return truncate(f); }

} // namespace xtal::lib

// Printing: print/println/printf, `.p`, the default text of objects, and the standard
// streams as script objects.
#include "lib/LibSupport.h"

namespace xtal::lib {

void writeOut(std::string_view bytes) {
    if (StreamAdapter* s = vm().adapters.streams) s->writeOutput(bytes.data(), bytes.size());
}

// Sends the bytes to the host's error stream, with the same silent drop as writeOut when no stream
// adapter is installed; unlike writeOut it is static.
static void writeErr(std::string_view bytes) {
    if (StreamAdapter* s = vm().adapters.streams) s->writeError(bytes.data(), bytes.size());
}

// Prints the text of every argument, then `tail`; undefined, or nothing when a to_s failed.
static Value printArgs(const NativeCall& c, std::string_view tail, void (*write)(std::string_view)) {
    // The whole text is built first and written with one call, so a failing to_s prints nothing:
    // print(1, x), where x's to_s raises, writes neither "1" nor the tail.
    std::string out;
    for (std::uint32_t i = 0; i < c.count; ++i) {
        appendText(out, c.args[i]);
        if (vm().hasPending()) return Value::undefined();
    }
    out += tail;
    write(out);
    return Value::undefined();
}

static Value printFormatted(const NativeCall& c, void (*write)(std::string_view)) {
    // printf with no arguments writes nothing at all.
    if (c.count == 0) return Value::undefined();
    String* fmt = asString(c.args[0]);
    std::string text;
    // A non-string first argument is printed by its text, and any further arguments are ignored.
    if (!fmt) {
        appendText(text, c.args[0]);
        if (vm().hasPending()) return Value::undefined();
    } else {
        // The format sees only the arguments after itself, so %(1) means printf's second argument.
        // Named arguments carry over unchanged because rest is a copy of c.
        NativeCall rest = c;
        rest.args = c.args + 1;
        rest.count = c.count - 1;
        // formatString returns false with an exception pending, and then nothing is written.
        if (!formatString(fmt->view(), rest, text)) return Value::undefined();
    }
    write(text);
    return Value::undefined();
}

// The name an object goes by in messages and default texts.
static std::string objectName(Value v) {
    Vm& m = vm();
    if (v.isNull()) return "null";
    if (v.isUndefined()) return "undefined";
    // A class answers with its own name. Any other object answers with its class's name, or "?"
    // when that class has none, for example "(instance of Point)".
    if (Class* c = asClass(v)) return c->name ? c->name->bytes : "(anonymous class)";
    Class* c = m.classOf(v);
    return "(instance of " + (c && c->name ? c->name->bytes : std::string("?")) + ")";
}

static void defineStream(Vm& m, std::string_view name, void (*write)(std::string_view)) {
    Class* cls = m.makeClass(name);
    cls->singleton = true;
    // Each native below receives the stream as `self` and ignores it: a stream is one object.
    auto put = [write](NativeCall& c) -> Value {
        String* s;
        if (!stringArg(c, 0, s)) return Value::undefined();
        write(s->view());
        return Value::undefined();
    };
    def(cls, "put_s", put);
    def(cls, "print", [write](NativeCall& c) { return printArgs(c, "", write); });
    def(cls, "println", [write](NativeCall& c) { return printArgs(c, "\n", write); });
    def(cls, "printf", [write](NativeCall& c) { return printFormatted(c, write); });
    def(cls, "put_u8", [write](NativeCall& c) -> Value {
        std::int32_t b;
        if (!intArg(c, 0, b)) return Value::undefined();
        // Only the low 8 bits are written: put_u8(321) writes byte 65, since 321 & 0xFF = 65.
        char ch = static_cast<char>(b & 0xFF);
        write(std::string_view(&ch, 1));
        return Value::undefined();
    });
    // This native does not use write, so both stream objects flush through flushOutput.
    def(cls, "flush", [](NativeCall&) -> Value {
        if (StreamAdapter* s = vm().adapters.streams) s->flushOutput();
        return Value::undefined();
    });
    // The stream becomes a member of builtin under its name, for example builtin::stderr.
    defineMember(Value::object(m.builtin), name, Value::object(cls));
}

void installPrinting(Vm& m) {
    Class* any = core(CoreClass::Any);
    // p writes the receiver's text and a newline to standard output, then returns the receiver so
    // it can be used inside a larger expression.
    def(any, "p", [](NativeCall& c) -> Value {
        std::string out = textOf(c.self);
        // If textOf raised, nothing is printed and undefined is returned instead of the receiver.
        if (vm().hasPending()) return Value::undefined();
        out += '\n';
        writeOut(out);
        return c.self;
    });
    def(any, "to_s", [](NativeCall& c) -> Value {
        // Appended piece by piece: GCC 12 misreads `"<" + name` when optimising (-Wrestrict).
        std::string text(1, '<');
        text += objectName(c.self);
        text += '>';
        return str(text);
    });
    // Bool overrides the Any default, which would otherwise give the angle-bracket form.
    def(core(CoreClass::Bool), "to_s", [](NativeCall& c) { return str(c.self.truthy() ? "true" : "false"); });
    def(any, "object_name", [](NativeCall& c) -> Value { return str(objectName(c.self)); });
    // defIfAbsent leaves any class or get_class defined earlier in place. Both answer the
    // receiver's class.
    defIfAbsent(any, "class", [](NativeCall& c) -> Value { return Value::object(vm().classOf(c.self)); });
    defIfAbsent(any, "get_class", [](NativeCall& c) -> Value { return Value::object(vm().classOf(c.self)); });

    // These builtin functions always write to standard output, exactly as the stdout object's
    // methods do.
    defBuiltin("print", [](NativeCall& c) { return printArgs(c, "", writeOut); });
    defBuiltin("println", [](NativeCall& c) { return printArgs(c, "\n", writeOut); });
    defBuiltin("printf", [](NativeCall& c) { return printFormatted(c, writeOut); });
    defineStream(m, "stdout", writeOut);
    defineStream(m, "stderr", writeErr);
}

} // namespace xtal::lib

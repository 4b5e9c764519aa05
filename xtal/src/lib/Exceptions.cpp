// Exceptions: message, backtrace and the text of Exception and its subclasses.
#include "lib/LibSupport.h"

namespace xtal::lib {

// The Exception block of an exception instance: where its message and backtrace live.
static Value* exceptionSlots(Value v) {
    // Looks for the ivar block that the Exception class contributes to the instance's class. It
    // returns that block's first slot only if the backtrace slot fits within numIvars, and null
    // for non-instances or instances without the block.
    if (!v.isObject() || v.asObject()->kind != Kind::Instance) return nullptr;
    auto* inst = static_cast<Instance*>(v.asObject());
    Class* exception = core(CoreClass::Exception);
    for (const auto& [cls, offset] : inst->cls->ivarBlocks)
        if (cls == exception && offset + kExceptionBacktraceIvar < inst->numIvars) return inst->ivars() + offset;
    return nullptr;
}

static Array* backtraceOf(Value v, bool create) {
    Value* slots = exceptionSlots(v);
    if (!slots) return nullptr;
    Array* a = asArray(slots[kExceptionBacktraceIvar]);
    // The backtrace array is created only when create is set and no array is stored yet. It passes
    // the write barrier before being stored into the instance.
    if (!a && create) {
        a = vm().makeArray();
        writeBarrier(v.asObject(), Value::object(a));
        slots[kExceptionBacktraceIvar] = Value::object(a);
    }
    return a;
}

static std::string className(Value v) {
    Class* c = vm().classOf(v);
    // A value whose class or class name is missing is named Exception.
    return c && c->name ? c->name->bytes : "Exception";
}

void installExceptions(Vm& m) {
    Class* cls = core(CoreClass::Exception);
    // Installed only when no initialize exists. A missing message becomes an empty string, and
    // objects without the Exception block are left unchanged.
    defIfAbsent(cls, "initialize", [](NativeCall& c) -> Value {
        Value msg = c.count > 0 ? c.args[0] : c.namedArg("message");
        if (msg.isUndefined()) msg = str("");
        if (Value* slots = exceptionSlots(c.self)) {
            writeBarrier(c.self.asObject(), msg);
            slots[kExceptionMessageIvar] = msg;
        }
        return Value::undefined();
    });
    defIfAbsent(cls, "message", [](NativeCall& c) -> Value {
        Value* slots = exceptionSlots(c.self);
        if (!slots) return str("");
        Value msg = slots[kExceptionMessageIvar];
        return msg.isNull() || msg.isUndefined() ? str("") : msg;
    });
    def(cls, "backtrace", [](NativeCall& c) -> Value {
        Array* a = backtraceOf(c.self, true);
        if (!a) return Value::null();
        // Returns an iterator from the backtrace array's each, not the array itself.
        return vm().send(Value::object(a), "each");
    });
    def(cls, "append_backtrace", [](NativeCall& c) -> Value {
        if (!needArgs(c, 3)) return Value::undefined();
        // Builds a line such as file:12: in name. If converting any argument raised an error,
        // nothing is appended.
        std::string line = textOf(c.args[0]) + ":" + textOf(c.args[1]) + ": in " + textOf(c.args[2]);
        if (vm().hasPending()) return Value::undefined();
        Value text = str(line);
        if (Array* a = backtraceOf(c.self, true)) a->push(text);
        return Value::undefined();
    });
    def(cls, "to_s", [](NativeCall& c) -> Value {
        if (!exceptionSlots(c.self)) return str(textOf(c.self));   // the class itself
        // The text is the class name, a colon and the message, then each backtrace line on a new
        // line after a tab. Passing false here means no backtrace array is created.
        std::string out = className(c.self) + ": " + vm().exceptionMessage(c.self);
        if (Array* a = backtraceOf(c.self, false)) {
            for (Value line : a->items) {
                out += "\n\t";
                appendText(out, line);
            }
        }
        return str(out);
    });
    (void)m;
}

} // namespace xtal::lib

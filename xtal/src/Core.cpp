// Core: the methods the VM itself relies on (fibers, class inheritance) and the making
// of code objects from compiled files.
#include "Compiler.h"
#include "Parser.h"
#include "Serialize.h"
#include "Vm.h"

namespace xtal {

namespace {

// Native methods of Fiber, Null and Class, and the paths that turn source or bytecode into a code
// object. compileProto parses and compiles, raising a CompileError on failure; compileSource and
// loadCode wrap its result (or a Proto read from bytecode) with makeCodeObject. compileInCaller
// serves eval: it gathers the calling frame's in-scope locals, Boxes and instance variable names
// into an EvalScope, compiles against it, then rebinds the new top closure to the caller's self,
// class and Boxes. makeCodeObject builds a singleton class holding the file's top-level names and
// stores the top closure in its first ivar. selfFiber raises XRE1001 and returns null when the
// receiver is not a Fiber, so each caller returns undefined on null.
Fiber* selfFiber(NativeCall& c) {
    if (c.self.isObject() && c.self.asObject()->kind == Kind::Fiber) return static_cast<Fiber*>(c.self.asObject());
    vm().raise("XRE1001", {{"object", "Fiber"}, {"no", "0"}, {"required", "Fiber"}, {"type", vm().toString(Value::object(vm().classOf(c.self)))}});
    return nullptr;
}

// One step of iterating a fiber: (fiber, yielded values...) or null when it has ended.
Value fiberStep(NativeCall& c) {
    Fiber* f = selfFiber(c);
    if (!f) return Value::undefined();
    // Resumes with no arguments; the result is what the fiber yielded.
    Value v = fiberResume(f, nullptr, 0);
    // A pending exception or a finished fiber yields null, which ends the iteration.
    if (vm().hasPending() || f->state == Fiber::State::Dead) return Value::null();
    std::vector<Value> out{c.self};
    // A multi-value yield is flattened: yielding a, b gives (fiber, a, b), while a single v gives
    // (fiber, v).
    if (v.isObject() && v.asObject()->kind == Kind::Values) {
        auto& items = static_cast<Values*>(v.asObject())->items;
        out.insert(out.end(), items.begin(), items.end());
    } else {
        out.push_back(v);
    }
    return vm().makeValues(out.data(), out.size());
}

void setAllProtos(Proto* p, Class* code) {
    p->codeObject = code;
    p->caches.assign(p->numCaches, InlineCache{});
    p->onceValues.assign(p->numOnce, Value::undefined());
    p->onceSet.assign(p->numOnce, false);
    // Varargs functions and lambdas get kNoPlainArity; others take numParams.
    p->plainArity = p->hasVarargs || p->funKind == FunKind::Lambda ? Proto::kNoPlainArity : p->numParams;
    // For example 2 locals, 1 param and stack 4 give 15 slots.
    p->plainFrameRoom = p->numLocals + p->numParams + p->maxStack + 8;
    const std::vector<std::uint32_t>& c = p->code;
    std::size_t entryPc = 0;
    while (entryPc < c.size() && c[entryPc] == static_cast<std::uint32_t>(Op::Nop)) ++entryPc;
    p->entry = c.data() + entryPc;
    auto at = [&](std::size_t i, Op o) { return i < c.size() && c[i] == static_cast<std::uint32_t>(o); };
    if (p->funKind == FunKind::Method && !p->hasVarargs) {
        // A parameterless method that is exactly LoadIvar then Return at 3 is a getter; its ivar
        // is the LoadIvar operand.
        if (p->numParams == 0 && at(0, Op::LoadIvar) && at(3, Op::Return)) {
            p->accessorIvar = c[1];
        } else if (p->numParams == 1 && at(0, Op::Nop) && at(1, Op::Nop) && at(2, Op::LoadLocal) && c[3] == 0 &&
                   at(4, Op::StoreIvar) && at(7, Op::PushUndefined) && at(8, Op::Return)) {
            p->accessorIvar = c[5];
            p->accessorSets = true;
        }
    }
    // Every nested function gets the same code object and prepared tables.
    for (Proto* q : p->protos) setAllProtos(q, code);
}

} // namespace

void Vm::bindCore() {
    Class* fiber = coreOf(CoreClass::Fiber);
    auto def = [&](Class* cls, const char* name, NativeFn fn) {
        // Each native is wrapped as a NativeMethod under its interned name and defined public.
        cls->define(intern(name), Value::undefined(), Value::object(gc.make<NativeFunction>(coreOf(CoreClass::NativeMethod), intern(name), std::move(fn))), Access::Public);
    };
    def(fiber, "is_alive", [](NativeCall& c) -> Value {
        Fiber* f = selfFiber(c);
        return f ? Value::boolean(f->state != Fiber::State::Dead) : Value::undefined();
    });
    def(fiber, "reset", [](NativeCall& c) -> Value {
        Fiber* f = selfFiber(c);
        if (!f) return Value::undefined();
        // A fiber cannot reset or halt itself while running; XRE1035 is raised instead.
        if (f->state == Fiber::State::Running) {
            vm().raise("XRE1035");
            return Value::undefined();
        }
        fiberHalt(f);
        // After halting, the state reads Fresh rather than Dead.
        f->state = Fiber::State::Fresh;
        return c.self;
    });
    def(fiber, "halt", [](NativeCall& c) -> Value {
        Fiber* f = selfFiber(c);
        if (!f) return Value::undefined();
        if (f->state == Fiber::State::Running) {
            vm().raise("XRE1035");
            return Value::undefined();
        }
        fiberHalt(f);
        return Value::undefined();
    });
    // Both iteration entry points resume the fiber, so the first and later steps behave alike.
    def(fiber, "block_first", fiberStep);
    def(fiber, "block_next", fiberStep);
    def(fiber, "block_break", [](NativeCall& c) -> Value {
        Fiber* f = selfFiber(c);
        // Breaking out of a loop halts the fiber unless it is running, without raising.
        if (f && f->state != Fiber::State::Running) fiberHalt(f);
        return Value::undefined();
    });
    // A fiber is its own iterator.
    def(fiber, "each", [](NativeCall& c) { return c.self; });
    def(fiber, "to_fiber", [](NativeCall& c) { return c.self; });

    // null iterates nothing.
    def(coreOf(CoreClass::Null), "block_first", [](NativeCall&) { return Value::null(); });

    // inherit(cls): adds a base to a script class; on a code object, a mixin for name look-up.
    def(coreOf(CoreClass::Class), "inherit", [](NativeCall& c) -> Value {
        Vm& v = vm();
        Value target = c.self;
        // A receiver that is not a class is ignored without error.
        if (!(target.isObject() && target.asObject()->kind == Kind::Class)) return Value::undefined();
        Value b = c.arg(0);
        if (!(b.isObject() && b.asObject()->kind == Kind::Class)) {
            v.raise("XRE1001", {{"object", "inherit"}, {"no", "1"}, {"required", "Class"}, {"type", v.toString(Value::object(v.classOf(b)))}});
            return Value::undefined();
        }
        Class* cls = static_cast<Class*>(target.asObject());
        Class* base = static_cast<Class*>(b.asObject());
        // A base equal to cls, or one that inherits reports as deriving from cls, is skipped
        // silently.
        if (base == cls || v.inherits(base, cls)) return Value::undefined();
        // cls may already be black during marking, so the new base goes through the barrier.
        writeBarrier(cls, b);
        cls->bases.push_back(base);
        // Bumping the epoch drops cached member look-ups that the new base could change.
        ++v.memberEpoch;
        return Value::undefined();
    });
    // A plain function call in a top-level statement runs with this = the code object,
    // so `inherit(x)` there reaches the method above through the code object.
}

Value Vm::makeCodeObject(Proto* top) {
    Class* code = makeClass(top->file);
    code->singleton = true;
    code->isCode = true;
    // The code object is its own class.
    code->cls = code;
    for (std::uint32_t k : top->toplevelNames) {
        Value n = top->constants[k];
        // Each top-level name is a String constant, defined up front with an undefined value.
        code->define(intern(static_cast<String*>(n.asObject())->view()), Value::undefined(), Value::undefined(), Access::Public);
    }
    // filelocal names the code object itself.
    code->define(intern("filelocal"), Value::undefined(), Value::object(code), Access::Public);
    setAllProtos(top, code);
    Closure* fn = gc.make<Closure>(coreOf(CoreClass::Fun), top);
    fn->self = Value::object(code);
    fn->lexicalClass = code;
    // The top closure sits in ivars[0]; compileInCaller reads it back from there.
    code->ivars.push_back(Value::object(fn));
    return Value::object(code);
}

Proto* Vm::compileProto(std::string_view source, std::string_view fileName) {
    CompileError err;
    auto chunk = parse(source, fileName, err);
    Proto* top = nullptr;
    if (chunk) top = compileChunk(*this, *chunk, err);
    if (!top) {
        std::string text = message("XRE1016", {{"name", std::string(fileName)}});
        // When the message text lacks its key, the key is prefixed.
        if (text.find("XRE1016") == std::string::npos) text = "XRE1016: " + text;
        raiseValue(makeException(coreOf(CoreClass::CompileError), text + "\n" + err.text()));
        return nullptr;
    }
    return top;
}

Value Vm::compileInCaller(std::string_view source, std::string_view fileName) {
    Fiber* f = current_;
    // With no running frame, eval compiles as a plain file.
    if (!f || f->frames.empty()) return compileSource(source, fileName);
    const Frame& caller = f->frames.back();
    Proto* cp = caller.closure->proto;
    EvalScope scope;
    std::vector<Box*> boxes;   // what scope.boxed indexes
    auto nameOf = [&](std::uint32_t k) { return std::string(static_cast<String*>(cp->constants[k].asObject())->view()); };
    // Bounded by both lists, so a mismatch in sizes cannot index past either.
    for (std::uint32_t i = 0; i < cp->captureNames.size() && i < caller.closure->captured.size(); ++i) {
        scope.boxed.push_back({nameOf(cp->captureNames[i]), static_cast<std::uint32_t>(boxes.size())});
        boxes.push_back(caller.closure->captured[i]);
    }
    // The live instruction is taken as pc - 1; a local is in scope when fromPc <= that < toPc,
    // e.g. pc 10 checks 9.
    std::uint32_t pc = caller.pc() > 0 ? caller.pc() - 1 : 0;
    for (const Proto::LocalName& n : cp->localNames) {
        // Entries with out-of-range constants or slots are skipped.
        if (!(n.fromPc <= pc && pc < n.toPc && n.nameConst < cp->constants.size() && n.slot < cp->numLocals)) continue;
        Value v = f->stack[caller.base + n.slot];
        // A slot holding a Box is a captured variable and is shared through the Box, not read by
        // slot.
        if (v.isObject() && v.asObject()->kind == Kind::Box) {
            scope.boxed.push_back({nameOf(n.nameConst), static_cast<std::uint32_t>(boxes.size())});
            boxes.push_back(static_cast<Box*>(v.asObject()));
        } else {
            scope.locals.push_back({nameOf(n.nameConst), n.slot});
        }
    }
    Class* lex = caller.closure->lexicalClass;
    if (lex)
        for (String* n : lex->ivarNames) scope.ivars.push_back(std::string(n->view()));
    ParseOptions options;
    // The parser is told which names are the caller's variables and instance variables.
    options.isOuterVariable = [&](std::string_view name) {
        for (const auto& l : scope.locals)
            if (l.first == name) return true;
        for (const auto& b : scope.boxed)
            if (b.first == name) return true;
        return false;
    };
    options.isInstanceVariable = [&](std::string_view name) {
        for (const auto& iv : scope.ivars)
            if (iv == name) return true;
        return false;
    };
    CompileError err;
    auto chunk = parse(source, fileName, err, options);
    Proto* top = nullptr;
    if (chunk) top = compileChunk(*this, *chunk, err, &scope);
    if (!top) {
        std::string text = message("XRE1002", {});
        if (text.find("XRE1002") == std::string::npos) text = "XRE1002: " + text;
        raiseValue(makeException(coreOf(CoreClass::CompileError), text + "\n" + err.text()));
        return Value::null();
    }
    Value code = makeCodeObject(top);
    Class* c = static_cast<Class*>(code.asObject());
    // Names the eval'd code does not define are looked up in the caller's file.
    if (cp->codeObject) c->bases.push_back(cp->codeObject);
    // The closure from makeCodeObject is rebound to the caller's self and lexical class.
    Closure* fn = static_cast<Closure*>(c->ivars[0].asObject());
    fn->self = caller.self;
    fn->lexicalClass = lex;
    for (const CaptureDesc& d : top->captures) {
        // Each capture's index selects one of the Boxes collected above, in the order they were
        // pushed.
        fn->captured.push_back(boxes[d.index]);
        gc.barrier(fn, Value::object(boxes[d.index]));
    }
    return code;
}

Value Vm::compileSource(std::string_view source, std::string_view fileName) {
    Proto* top = compileProto(source, fileName);
    return top ? makeCodeObject(top) : Value::null();
}

Value Vm::loadCode(std::string_view bytes, std::string_view fileName) {
    if (isBytecode(bytes)) {
        CompileError err;
        Proto* top = readBytecode(*this, bytes, fileName, err);
        if (!top) {
            // Without a message key XRE1009 is used; a detail argument missing from the text is
            // appended in parentheses.
            std::string text = message(err.key.empty() ? "XRE1009" : err.key, err.args);
            if (text.find("XRE") == std::string::npos) text = "XRE1009: " + text;
            for (const MessageArg& a : err.args)
                if (a.name == "detail" && text.find(a.value) == std::string::npos) text += " (" + a.value + ")";
            raiseValue(makeException(coreOf(CoreClass::CompileError), text));
            return Value::null();
        }
        return makeCodeObject(top);
    }
    // A UTF-8 byte-order mark at the start is skipped, as the original does.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return compileSource(bytes, fileName);
}

} // namespace xtal

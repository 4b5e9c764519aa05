// Writing is a plain walk. Reading has two stages: a bounds-checked decode of the bytes
// into Protos (every count is checked against the bytes left before anything is
// allocated), then a verifier over the whole tree that establishes what the interpreter
// assumes without checking:
// - every opcode exists and its operands lie inside the code; jumps land on instruction
//   starts; control never runs off the end;
// - every operand indexes what it names (constants of the right kind, locals, captures,
//   caches, once cells, nested protos, class descriptors, top-level member slots, the
//   instance variables of the lexically enclosing class);
// - the operand stack never underflows, never exceeds maxStack and has one depth at
//   every join, including exception handlers;
// - named-argument names on the stack are String constants (the VM reads them as Strings);
// - locals read as boxes (captured variables) hold a box on every path that reaches them.
// Work and memory of the verifier are bounded, so no input can make it hang.
#include "Serialize.h"

#include "Object.h"
#include "Opcodes.h"
#include "Vm.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

namespace xtal {
namespace {

// ------------------------------------------------------------------ writing

class Writer {
public:
    // Appends to the caller's string without clearing it, so writeBytecode can put the magic and
    // version in front of the first field.
    explicit Writer(std::string& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    // Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01, the order in which
    // Reader::u32 puts the word back together.
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    // A 4-byte length, then the raw bytes with no terminator; an empty string is written as four
    // zero bytes.
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_.append(s);
    }
    // Count first, then each word, which is the layout Reader::words reads back.
    void words(const std::vector<std::uint32_t>& v) {
        u32(static_cast<std::uint32_t>(v.size()));
        for (std::uint32_t w : v) u32(w);
    }

    // The field order here must match Reader::proto exactly, so a change to one needs the same
    // change to the other. Nested protos are written depth-first, inside their parent's record.
    // Returns false as soon as a constant cannot be encoded; the bytes written before that point
    // stay in the output.
    bool proto(const Proto& p) {
        str(p.name);
        str(p.file);
        u8(static_cast<std::uint8_t>(p.funKind));
        u32(p.numParams);
        u32(p.numRequired);
        u8(p.hasVarargs ? 1 : 0);
        words(p.paramNames);
        u32(p.numLocals);
        u32(p.maxStack);
        words(p.code);
        u32(static_cast<std::uint32_t>(p.constants.size()));
        for (Value v : p.constants)
            if (!constant(v)) return false;
        u32(static_cast<std::uint32_t>(p.protos.size()));
        for (const Proto* q : p.protos)
            if (!proto(*q)) return false;
        u32(static_cast<std::uint32_t>(p.classes.size()));
        // Each descriptor takes at least 17 bytes (4 name + 1 flag + 4 ivar count + 4 body + 4
        // initialiser), the minimum the reader passes to count().
        for (const ClassDesc& d : p.classes) {
            u32(d.nameConst);
            u8(d.singleton ? 1 : 0);
            words(d.ivarNames);
            u32(d.bodyProto);
            u32(d.ivarInitProto);
        }
        u32(static_cast<std::uint32_t>(p.captures.size()));
        // Five bytes per capture, which matches count(5) in the reader.
        for (const CaptureDesc& c : p.captures) {
            u8(c.fromLocal ? 1 : 0);
            u32(c.index);
        }
        u32(static_cast<std::uint32_t>(p.lines.size()));
        // Line numbers go through uint32 here and back to int32 when read, so negative values
        // survive the round trip.
        for (const auto& [pc, line] : p.lines) {
            u32(pc);
            u32(static_cast<std::uint32_t>(line));
        }
        u32(p.numCaches);
        u32(p.numOnce);
        u8(p.classBody ? 1 : 0);
        u32(static_cast<std::uint32_t>(p.localNames.size()));
        // Four words per local name, sixteen bytes, which matches count(16) in the reader.
        for (const Proto::LocalName& n : p.localNames) {
            u32(n.nameConst);
            u32(n.slot);
            u32(n.fromPc);
            u32(n.toPc);
        }
        words(p.captureNames);
        words(p.toplevelNames);
        return true;
    }

private:
    // Tags: 0 null, 1 undefined, 2 false, 3 true, 4 Int, 5 Float, 6 String. Any other object is
    // refused, and that makes the whole write fail.
    bool constant(Value v) {
        if (v.isNull()) u8(0);
        else if (v.isUndefined()) u8(1);
        else if (v.isBool()) u8(v.asBool() ? 3 : 2);
        else if (v.isInt()) {
            u8(4);
            // The two's complement bits are stored, so -1 is written as FF FF FF FF and the
            // reader's int32 cast gives -1 again.
            u32(static_cast<std::uint32_t>(v.asInt()));
        } else if (v.isFloat()) {
            u8(5);
            // The bit pattern is copied with memcpy, not converted, so -0.0 and NaN payloads read
            // back bit for bit.
            float f = v.asFloat();
            std::uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            u32(bits);
        } else if (v.isObject() && v.asObject()->kind == Kind::String) {
            u8(6);
            str(static_cast<const String*>(v.asObject())->view());
        } else {
            return false;
        }
        return true;
    }

    std::string& out_;
};

// ------------------------------------------------------------------ reading

struct LoadFailure {
    // Becomes the "detail" argument of the XRE1009 error that readBytecode reports.
    std::string detail;
};

// Every read or verify failure throws from here, and readBytecode catches it, so no helper has to
// return or check a status.
[[noreturn]] void reject(std::string detail) { throw LoadFailure{std::move(detail)}; }

// Nesting of functions and classes deeper than this is not code the compiler writes.
constexpr int kMaxProtoDepth = 256;
// Locals and operand stack slots of one function: far beyond real code, small enough to allocate.
constexpr std::uint32_t kMaxSlots = 1u << 16;
// A single function's code may have at most this many words. This also caps numCaches and numOnce,
// because checkHeader limits both to the code size.
constexpr std::uint32_t kMaxCodeWords = 0xFFFFFF;   // the compiler's own limit
// Bounds on the verifier: instruction visits, and bytes of saved states at block starts.
constexpr std::uint64_t kMaxVisits = 50'000'000;
// 64 MiB estimated for the states saved at block starts; flow rejects a proto before allocating
// beyond this.
constexpr std::uint64_t kMaxStateBytes = 64u << 20;

// A cursor over the byte view. Each read first calls need() so that it never indexes past the end.
// Protos are created with the VM's allocator as they are decoded.
class Reader {
public:
    Reader(Vm& vm, std::string_view bytes) : vm_(vm), b_(bytes) {}

    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(b_[pos_++]);
    }
    // Reassembles the little-endian word written by Writer::u32.
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    // need(n) runs before the string is built, so a huge length read from corrupt input fails
    // without allocating.
    std::string str() {
        std::uint32_t n = u32();
        need(n);
        std::string s(b_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    // A count of elements each taking at least `minBytes`: never more than the bytes left allow.
    std::uint32_t count(std::size_t minBytes) {
        // The product is computed in 64 bits so it cannot overflow. With 100 bytes left, count(16)
        // accepts n = 6 (96 bytes) and rejects n = 7 (112 bytes). This bounds every vector the
        // reader sizes from a count.
        std::uint32_t n = u32();
        if (static_cast<std::uint64_t>(n) * minBytes > b_.size() - pos_) reject("count exceeds the data");
        return n;
    }
    // count(4) limits the vector's size to what the remaining bytes could fill before it is
    // allocated.
    std::vector<std::uint32_t> words() {
        std::uint32_t n = count(4);
        std::vector<std::uint32_t> v(n);
        for (std::uint32_t& w : v) w = u32();
        return v;
    }
    // readBytecode calls this to reject bytes left after the root proto.
    bool atEnd() const { return pos_ == b_.size(); }

    // The Proto is pushed onto vm_.extraRoots right after it is made, before the rest of its
    // fields are read. readBytecode trims extraRoots back to the size it had before, on success
    // and on failure.
    Proto* proto(int depth) {
        if (depth > kMaxProtoDepth) reject("functions nested too deeply");
        Proto* p = vm_.gc.make<Proto>(vm_.coreOf(CoreClass::Any));
        vm_.extraRoots.push_back(Value::object(p));
        p->name = str();
        p->file = str();
        std::uint8_t kind = u8();
        // FunKind::Lambda is the highest accepted value, and the byte is checked before the cast,
        // so funKind only ever holds a valid enumerator.
        if (kind > static_cast<std::uint8_t>(FunKind::Lambda)) reject("bad function kind");
        p->funKind = static_cast<FunKind>(kind);
        p->numParams = u32();
        p->numRequired = u32();
        p->hasVarargs = flag();
        p->paramNames = words();
        p->numLocals = u32();
        p->maxStack = u32();
        p->code = words();
        // Each constant needs at least its tag byte, so count(1) is a real lower bound and the
        // reserve is limited by the bytes left.
        std::uint32_t nk = count(1);
        p->constants.reserve(nk);
        for (std::uint32_t i = 0; i < nk; ++i) p->constants.push_back(constant());
        std::uint32_t np = count(1);
        // Recursion depth grows by one per nesting level, and kMaxProtoDepth bounds it. That bound
        // also limits the recursion of Verifier::verify over the same tree.
        for (std::uint32_t i = 0; i < np; ++i) p->protos.push_back(proto(depth + 1));
        std::uint32_t nc = count(17);
        for (std::uint32_t i = 0; i < nc; ++i) {
            ClassDesc d;
            d.nameConst = u32();
            d.singleton = flag();
            d.ivarNames = words();
            d.bodyProto = u32();
            d.ivarInitProto = u32();
            p->classes.push_back(std::move(d));
        }
        std::uint32_t ncap = count(5);
        for (std::uint32_t i = 0; i < ncap; ++i) {
            // The flag is read in its own statement so that it is consumed before the index, in
            // the order the writer used.
            bool fromLocal = flag();
            p->captures.push_back(CaptureDesc{fromLocal, u32()});
        }
        std::uint32_t nl = count(8);
        for (std::uint32_t i = 0; i < nl; ++i) {
            // pc is read in its own statement because the order of function arguments is
            // unspecified; reading both inside emplace_back could swap pc and line.
            std::uint32_t pc = u32();
            p->lines.emplace_back(pc, static_cast<std::int32_t>(u32()));
        }
        p->numCaches = u32();
        p->numOnce = u32();
        p->classBody = flag();
        std::uint32_t nn = count(16);
        for (std::uint32_t i = 0; i < nn; ++i) {
            Proto::LocalName n;
            n.nameConst = u32();
            n.slot = u32();
            n.fromPc = u32();
            n.toPc = u32();
            p->localNames.push_back(n);
        }
        p->captureNames = words();
        p->toplevelNames = words();
        return p;
    }

private:
    // pos_ never goes past the end, so the subtraction cannot wrap. Comparing n with it, instead
    // of pos_ + n with the size, also avoids overflow when n is huge.
    void need(std::size_t n) {
        if (n > b_.size() - pos_) reject("truncated");
    }
    // Only 0 and 1 are accepted, so a corrupt byte is caught here instead of being read as true.
    bool flag() {
        std::uint8_t f = u8();
        if (f > 1) reject("bad flag");
        return f == 1;
    }
    // Mirrors Writer::constant tag for tag. reject is noreturn, so the default case needs no
    // return value.
    Value constant() {
        switch (u8()) {
        case 0: return Value::null();
        case 1: return Value::undefined();
        case 2: return Value::boolean(false);
        case 3: return Value::boolean(true);
        case 4: return Value::integer(static_cast<std::int32_t>(u32()));
        case 5: {
            std::uint32_t bits = u32();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Value::real(f);
        }
        case 6: return Value::object(vm_.intern(str()));
        default: reject("bad constant tag");
        }
    }

    Vm& vm_;
    std::string_view b_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- verifying

bool isString(Value v) { return v.isObject() && v.asObject()->kind == Kind::String; }

// What the verifier knows of an operand stack entry: nothing, a String constant, or the
// class made by MakeClass from descriptor `Slot - kClassSlot` (InitClass needs exactly that).
using Slot = std::uint32_t;
// Slots are compared for equality when paths merge; any disagreement falls back to kAnySlot.
constexpr Slot kAnySlot = 0;
constexpr Slot kStringSlot = 1;
// Descriptor d is tracked as kClassSlot + d, so descriptor 3 becomes slot 5; no class value can be
// confused with kAnySlot or kStringSlot.
constexpr Slot kClassSlot = 2;

// One saved state per block start. seen stays false until a path first reaches the block; boxed
// uses the dense indices that decode assigns.
struct State {
    bool seen = false;
    std::vector<Slot> stack;
    std::vector<bool> boxed;   // per boxed local (dense index): holds a box on every path here
};

// A single instance walks the whole proto tree. topNames_ stays fixed for the tree, while the
// other fields are reset for each proto by checkHeader and decode before flow reads them.
class Verifier {
public:
    // The number of top-level slots, taken from the root proto; LoadTop, StoreTop and the
    // op-assign forms are checked against it.
    explicit Verifier(std::uint32_t topNames) : topNames_(topNames) {}

    // `ivarBound`: instance variables of the lexically enclosing class, or -1 when the code
    // is not inside a class body (the VM then finds no ivar block and raises).
    void verify(const Proto& p, bool root, std::int64_t ivarBound) {
        // The order matters. checkHeader sets classUse_, which decode's 'P' check uses. decode
        // fills start_, jumpTargets_ and boxedIndex_, which flow reads. Children are verified only
        // afterwards, because verifying them overwrites those fields.
        checkHeader(p, root);
        decode(p, ivarBound);
        flow(p);
        // Nested code: class bodies and their ivar initialisers run with that class as the
        // lexical class; everything else inherits ours.
        std::vector<std::int64_t> bound(p.protos.size(), ivarBound);
        for (const ClassDesc& d : p.classes) {
            bound[d.bodyProto] = static_cast<std::int64_t>(d.ivarNames.size());
            if (d.ivarInitProto != kNone) bound[d.ivarInitProto] = static_cast<std::int64_t>(d.ivarNames.size());
        }
        // Indexing bound[] and protos[] by descriptor fields is sound here because checkHeader has
        // already range-checked them.
        for (std::size_t i = 0; i < p.protos.size(); ++i) verify(*p.protos[i], false, bound[i]);
    }

private:
    void checkString(const Proto& p, std::uint32_t k, const char* what) {
        if (k >= p.constants.size() || !isString(p.constants[k])) reject(std::string(what) + " is not a String constant");
    }

    void checkHeader(const Proto& p, bool root) {
        // Each of these header checks runs before decode or flow, so the later passes can size
        // their arrays from these fields.
        if (p.numRequired > p.numParams) reject("more required parameters than parameters");
        if (p.paramNames.size() != p.numParams) reject("parameter names do not match the parameters");
        for (std::uint32_t k : p.paramNames) checkString(p, k, "parameter name");
        if (p.numLocals > kMaxSlots || p.maxStack > kMaxSlots) reject("too many slots");
        // The sum is done in 64 bits so that a numParams near the uint32 limit cannot wrap and
        // slip past the comparison.
        if (static_cast<std::uint64_t>(p.numParams) + (p.hasVarargs ? 1 : 0) > p.numLocals)
            reject("parameters exceed the locals");
        if (p.code.size() > kMaxCodeWords) reject("code too large");
        // No more cache or once cells than there are code words.
        if (p.numCaches > p.code.size() || p.numOnce > p.code.size()) reject("more caches than code");
        // Only the root may own top-level names, and only nested code may capture.
        if (root && !p.captures.empty()) reject("top level with captures");
        if (!root && !p.toplevelNames.empty()) reject("top-level names on nested code");
        // The views point into the String constants, which outlive this local set; it exists only
        // to detect duplicate names.
        std::set<std::string_view> names;
        for (std::uint32_t k : p.toplevelNames) {
            checkString(p, k, "top-level name");
            if (!names.insert(static_cast<const String*>(p.constants[k].asObject())->view()).second)
                reject("top-level name twice");
        }
        // Names eval uses to see a running frame's variables.
        for (const Proto::LocalName& n : p.localNames) {
            checkString(p, n.nameConst, "local name");
            // A range may be empty (fromPc == toPc), and toPc may equal the code size, so the
            // range can run through the last instruction.
            if (n.slot >= p.numLocals || n.fromPc > n.toPc || n.toPc > p.code.size()) reject("bad local name range");
        }
        if (p.captureNames.size() > p.captures.size()) reject("more capture names than captures");
        for (std::uint32_t k : p.captureNames) checkString(p, k, "capture name");
        // pcs must not decrease; repeated pcs are allowed.
        for (std::size_t i = 1; i < p.lines.size(); ++i)
            if (p.lines[i].first < p.lines[i - 1].first) reject("line table out of order");
        // A nested proto serves one class descriptor at most, and then nothing else, so the
        // class its code runs in follows from where it sits in the tree.
        std::vector<int> classUse(p.protos.size(), 0);
        for (const ClassDesc& d : p.classes) {
            if (d.nameConst != kNone) checkString(p, d.nameConst, "class name");
            for (std::uint32_t k : d.ivarNames) checkString(p, k, "instance variable name");
            if (d.bodyProto >= p.protos.size()) reject("class body out of range");
            if (d.ivarInitProto != kNone && d.ivarInitProto >= p.protos.size()) reject("ivar initialiser out of range");
            // A second use of the same proto is rejected, whether the earlier use was as a body or
            // as an initialiser.
            if (++classUse[d.bodyProto] > 1) reject("class code shared");
            if (d.ivarInitProto != kNone && ++classUse[d.ivarInitProto] > 1) reject("class code shared");
        }
        // Kept so that decode can refuse a 'P' operand naming class code.
        classUse_ = std::move(classUse);
    }

    // Walks the instructions in order: opcode and operand checks, instruction starts,
    // and which locals are used as boxes.
    void decode(const Proto& p, std::int64_t ivarBound) {
        const std::vector<std::uint32_t>& c = p.code;
        // One entry per code word plus one past the end; only positions where an instruction
        // begins are set.
        start_.assign(c.size() + 1, false);
        jumpTargets_.clear();
        boxedIndex_.assign(p.numLocals, -1);
        plainUse_.assign(p.numLocals, false);
        numBoxed_ = 0;
        // Dense indices are handed out in order of first use: if locals 7 and then 2 are used as
        // boxes, they get indices 0 and 1, and State::boxed has two entries.
        auto useBoxed = [&](std::uint32_t slot) {
            if (boxedIndex_[slot] < 0) boxedIndex_[slot] = numBoxed_++;
        };
        for (std::size_t pc = 0; pc < c.size();) {
            start_[pc] = true;
            // The opcode is checked before it is used to index kOpInfo.
            if (c[pc] >= kOpCount) reject("unknown opcode");
            Op op = static_cast<Op>(c[pc]);
            std::string_view letters = kOpInfo[c[pc]].operands;
            // Example: with 3 code words and a one-operand opcode at pc 2, 2 + 1 + 1 = 4 > 3, so
            // the instruction is rejected.
            if (pc + 1 + letters.size() > c.size()) reject("instruction runs past the code");
            const std::uint32_t* o = &c[pc + 1];
            for (std::size_t i = 0; i < letters.size(); ++i) {
                std::uint32_t v = o[i];
                switch (letters[i]) {
                // PushConst may push a constant of any kind; every other constant operand is used
                // as a name and must be a String.
                case 'K':
                    if (v >= p.constants.size()) reject("constant out of range");
                    if (op != Op::PushConst) checkString(p, v, "name operand");
                    break;
                // Jump targets are only collected here and checked after the loop, once every
                // instruction start is known.
                case 'J': jumpTargets_.push_back(v); break;
                case 'L': if (v >= p.numLocals) reject("local out of range"); break;
                case 'U': if (v >= p.captures.size()) reject("capture out of range"); break;
                case 'C': if (v >= p.numCaches) reject("cache out of range"); break;
                case 'O': if (v >= p.numOnce) reject("once cell out of range"); break;
                case 'P':
                    if (v >= p.protos.size()) reject("function out of range");
                    if (classUse_[v] != 0) reject("class code made into a function");
                    break;
                case 'D': if (v >= p.classes.size()) reject("class descriptor out of range"); break;
                default: break;
                }
            }
            switch (op) {
            // These opcodes treat the slot as a plain value, which is checked at the end against
            // its use as a box.
            case Op::LoadLocal: case Op::StoreLocal: case Op::IncLocal: plainUse_[o[0]] = true; break;
            case Op::LoadBoxed: case Op::StoreBoxed: case Op::DefineBoxed: case Op::BoxParam: case Op::IncBoxed:
                useBoxed(o[0]);
                break;
            // Only the low byte is checked, as a comparison opcode.
            case Op::CmpJump: case Op::CmpIntJump: comparison(o[0]); break;
            case Op::LocalCmpIntJump: comparison(o[1]); break;   // reads a plain local or through its box
            case Op::ForStep: comparison(o[2]); break;
            // The second operand is the operator, which must be Add through Ushr.
            case Op::OpAssignLocalFrom: compoundAssignment(o[1]); break;
            case Op::OpAssignTopFrom:
                if (o[0] >= topNames_) reject("top-level slot out of range");
                compoundAssignment(o[1]);
                break;
            case Op::IterLoop:
                // The iterator slot is overwritten plainly; the element slots keep a box if they hold one.
                plainUse_[o[0]] = true;
                // Element slots run from o[1] for o[2] slots, with the sum done in 64 bits: with
                // 10 locals, o[1] = 8 and o[2] = 2 pass, but o[2] = 3 is rejected.
                if (static_cast<std::uint64_t>(o[1]) + o[2] > p.numLocals) reject("local out of range");
                break;
            case Op::OpAssignLocal: compoundAssignment(o[1]); break;
            case Op::OpAssignTop:
                if (o[0] >= topNames_) reject("top-level slot out of range");
                compoundAssignment(o[1]);
                break;
            // Only Add, Sub and Mul may take an immediate Int operand.
            case Op::ArithImm:
                if (o[0] != static_cast<std::uint32_t>(Op::Add) && o[0] != static_cast<std::uint32_t>(Op::Sub) &&
                    o[0] != static_cast<std::uint32_t>(Op::Mul))
                    reject("bad arithmetic with an Int operand");
                break;
            // Capturing a parent local counts as using that local as a box, so it conflicts with
            // plain use in the same way.
            case Op::MakeClosure: captureUses(p, *p.protos[o[0]], useBoxed); break;
            case Op::InitClass: {
                const ClassDesc& d = p.classes[o[0]];
                captureUses(p, *p.protos[d.bodyProto], useBoxed);
                if (d.ivarInitProto != kNone) captureUses(p, *p.protos[d.ivarInitProto], useBoxed);
                break;
            }
            case Op::LoadTop: case Op::LoadTopChecked: case Op::StoreTop:
                if (o[0] >= topNames_) reject("top-level slot out of range");
                break;
            case Op::LoadIvar: case Op::StoreIvar:
                // With a negative bound there is no lexical class, so no index is checked.
                if (ivarBound >= 0 && o[0] >= ivarBound) reject("instance variable out of range");
                break;
            // With the name flag set, the name comes from the stack (pops counts one more entry);
            // with it clear, o[1] must be a String constant.
            case Op::LoadMemberEx:
                if (!(o[0] & kMemberHasName)) checkString(p, o[1], "member name");
                break;
            case Op::DefineMemberEx:
                // The name constant sits in the low 24 bits of o[1], and the accessibility in bits
                // 8 to 15 of o[0]; o[0] = 0x0200 means accessibility 2.
                if (!(o[0] & kMemberHasName)) checkString(p, o[1] & 0xFFFFFF, "member name");
                if (((o[0] >> 8) & 0xFF) > static_cast<std::uint32_t>(Access::Private)) reject("bad accessibility");
                break;
            case Op::DefineMember:
                if (o[1] > static_cast<std::uint32_t>(Access::Private)) reject("bad accessibility");
                break;
            case Op::OpAssign: compoundAssignment(o[0]); break;
            // Send carries argc and flags one operand later than SendEx and Call.
            case Op::Send: case Op::SendEx: case Op::Call: {
                // A spread takes the last positional argument, so there must be one.
                std::uint32_t argc = op == Op::Send ? o[1] : o[0], flags = op == Op::Send ? o[2] : o[1];
                if ((flags & kCallSpread) && argc == 0) reject("spread without an argument");
                break;
            }
            // Range kinds 0 to 3 are accepted, and Assert's second operand must be 0 or 1, which
            // pops relies on.
            case Op::Range: if (o[0] > 3) reject("bad range kind"); break;
            case Op::Assert: if (o[1] > 1) reject("bad assert operand"); break;
            default: break;
            }
            pc += 1 + letters.size();
        }
        // Marks the position just past the code as a start.
        start_[c.size()] = true;
        for (std::uint32_t t : jumpTargets_)
            if (t >= c.size() || !start_[t]) reject("jump into the middle of an instruction");
        // A slot is either a box everywhere or a value everywhere in one function, so requireBoxes
        // never has to check a plain read.
        for (std::uint32_t s = 0; s < p.numLocals; ++s)
            if (boxedIndex_[s] >= 0 && plainUse_[s]) reject("local used both as a box and as a value");
    }

    // Eq through Ge are taken as contiguous opcodes; only the low 8 bits are tested.
    static void comparison(std::uint32_t operand) {
        std::uint32_t op = operand & 0xFF;
        if (op < static_cast<std::uint32_t>(Op::Eq) || op > static_cast<std::uint32_t>(Op::Ge)) reject("bad comparison");
    }
    static void compoundAssignment(std::uint32_t op) {
        if (op < static_cast<std::uint32_t>(Op::Add) || op > static_cast<std::uint32_t>(Op::Ushr))
            reject("bad compound assignment");
    }

    // A fromLocal capture indexes the parent's locals and marks that local as a box. Any other
    // capture indexes the parent's own captures.
    template <class F> void captureUses(const Proto& parent, const Proto& child, F& useBoxed) {
        for (const CaptureDesc& d : child.captures) {
            if (d.fromLocal) {
                if (d.index >= parent.numLocals) reject("captured local out of range");
                useBoxed(d.index);
            } else if (d.index >= parent.captures.size()) {
                reject("captured variable out of range");
            }
        }
    }

    // Values popped by an instruction (the stack picture of Opcodes.h).
    static std::uint64_t pops(Op op, const std::uint32_t* o) {
        // The flags above bit 7 count named arguments, and each takes a name entry and a value
        // entry: flags 0x0300 means 6 stack entries.
        auto named = [](std::uint32_t flags) { return 2 * static_cast<std::uint64_t>(flags >> 8); };
        // One more popped entry for each of the name and key flags that is set.
        auto extra = [](std::uint32_t flags, std::uint32_t name, std::uint32_t key) {
            return static_cast<std::uint64_t>((flags & name) ? 1 : 0) + ((flags & key) ? 1 : 0);
        };
        switch (op) {
        case Op::Nop: case Op::PushNull: case Op::PushUndefined: case Op::PushTrue: case Op::PushFalse:
        case Op::PushInt: case Op::PushConst: case Op::LoadLocal: case Op::LoadBoxed: case Op::BoxParam:
        case Op::LoadCaptured: case Op::LoadThis: case Op::LoadCallee: case Op::LoadTop: case Op::LoadName:
        case Op::LoadOuterMember: case Op::LoadIvar: case Op::Jump: case Op::MakeClosure: case Op::LoadTopChecked:
        case Op::TryBegin: case Op::TryEnd: case Op::Once: case Op::JumpIfNoDebug: case Op::IncLocal:
        case Op::IncBoxed: case Op::LocalCmpIntJump: case Op::ForStep: case Op::OpAssignLocalFrom:
        case Op::OpAssignTopFrom: case Op::IterLoop: case Op::LoadFrameLocal: case Op::LoadFrameCaptured:
            return 0;
        case Op::Pop: case Op::Dup: case Op::StoreLocal: case Op::StoreBoxed: case Op::DefineBoxed:
        case Op::StoreCaptured: case Op::StoreTop: case Op::StoreIvar: case Op::LoadMember: case Op::Return:
        case Op::JumpIfFalse: case Op::JumpIfTrue: case Op::JumpIfFalseKeep: case Op::JumpIfTrueKeep:
        case Op::Pos: case Op::Neg: case Op::Com: case Op::Not: case Op::Inc: case Op::Dec:
        case Op::ToArray: case Op::ToMap: case Op::Yield: case Op::Throw: case Op::SetOnce: case Op::InitClass:
        case Op::IterFirst: case Op::IterNext: case Op::CmpIntJump: case Op::OpAssignLocal: case Op::OpAssignTop:
        case Op::ArithImm: case Op::StoreFrameLocal: case Op::StoreFrameCaptured:
            return 1;
        case Op::Dup2: case Op::Swap: case Op::DefineMember: case Op::OpAssign: case Op::Range: case Op::At:
        case Op::KeyEq: case Op::CmpJump:
        case Op::Add: case Op::Sub: case Op::Cat: case Op::Mul: case Op::Div: case Op::Mod: case Op::And:
        case Op::Or: case Op::Xor: case Op::Shl: case Op::Shr: case Op::Ushr: case Op::Eq: case Op::Ne:
        case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge: case Op::Id: case Op::NotId: case Op::Is:
        case Op::NotIs: case Op::In: case Op::NotIn:
            return 2;
        case Op::SetAt: return 3;
        case Op::LoadMemberEx: return 1 + extra(o[0], kMemberHasName, kMemberHasKey);
        case Op::DefineMemberEx: return 2 + extra(o[0], kMemberHasName, kMemberHasKey);
        // Receiver, positional arguments and named pairs: argc 2 with flags 0x0100 pops 1 + 2 + 2
        // = 5.
        case Op::Send: return 1 + static_cast<std::uint64_t>(o[1]) + named(o[2]);
        case Op::SendEx: return 1 + static_cast<std::uint64_t>(o[0]) + named(o[1]) + extra(o[1], kCallHasName, kCallHasKey);
        case Op::Call: return 1 + static_cast<std::uint64_t>(o[0]) + named(o[1]);
        case Op::MakeArray: case Op::MakeValues: return o[0];
        // Two entries per map element.
        case Op::MakeMap: return 2 * static_cast<std::uint64_t>(o[0]);
        case Op::Adjust: return o[0];
        case Op::MakeClass: return o[1];
        // The condition, plus an optional message when o[1] is 1.
        case Op::Assert: return 1 + static_cast<std::uint64_t>(o[1]);
        // Falls through to the reject below, as does any opcode the switch does not name.
        case Op::Count_: break;
        }
        // An instruction added to Opcodes.h without its stack picture here (-Wswitch says which).
        reject("opcode unknown to the verifier: " + std::string(kOpInfo[static_cast<std::uint32_t>(op)].name));
    }

    // For most opcodes the push count is pops plus the net stackEffect, so Add (pops 2, effect -1)
    // pushes 1. Dup and Swap count their popped inputs as pushed again.
    static std::uint64_t pushes(Op op, const std::uint32_t* o) {
        switch (op) {
        case Op::Dup: return 2;
        case Op::Dup2: return 4;
        case Op::Swap: return 2;
        case Op::Adjust: return o[1];
        case Op::IterFirst: case Op::IterNext: return 1 + static_cast<std::uint64_t>(o[0]);
        // flow never calls apply for these; their stacks are set edge by edge.
        case Op::Once: case Op::JumpIfFalseKeep: case Op::JumpIfTrueKeep: return 0;   // per edge below
        default: break;
        }
        // A net effect smaller than minus the pops would wrap to a huge unsigned count; apply
        // rejects that with its kMaxSlots check.
        std::int64_t effect = stackEffect(op, o);
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(pops(op, o)) + effect);
    }

    // Forward data flow over the code from its entry: stack depth and slot kinds, and the
    // locals that hold a box, merged at every block start until nothing changes.
    void flow(const Proto& p) {
        const std::vector<std::uint32_t>& c = p.code;
        // Rejected because empty code has no instruction at pc 0 to start the walk.
        if (c.empty()) reject("empty code");
        // Block starts: the entry, jump targets and what follows a branch or an end.
        std::vector<std::uint32_t> leaderIndex(c.size(), kNone);
        std::vector<std::uint32_t> leaders;
        auto addLeader = [&](std::uint32_t pc) {
            if (pc < c.size() && leaderIndex[pc] == kNone) {
                leaderIndex[pc] = static_cast<std::uint32_t>(leaders.size());
                leaders.push_back(pc);
            }
        };
        addLeader(0);
        for (std::uint32_t t : jumpTargets_) addLeader(t);
        // decode has already validated every opcode, so kOpInfo is indexed safely here.
        for (std::size_t pc = 0; pc < c.size(); pc += 1 + kOpInfo[c[pc]].operands.size()) {
            std::string_view letters = kOpInfo[c[pc]].operands;
            Op op = static_cast<Op>(c[pc]);
            // The instruction after any jumping opcode, Return or Throw starts a new block;
            // addLeader ignores a pc past the end.
            if (letters.find('J') != std::string_view::npos || op == Op::Return || op == Op::Throw)
                addLeader(static_cast<std::uint32_t>(pc + 1 + letters.size()));
        }
        // An estimate per block: one unit per stack slot, one per 8 boxed locals, plus fixed
        // overhead. maxStack 1000 with 500 block starts gives about half a million, far below the
        // limit.
        std::uint64_t perState = static_cast<std::uint64_t>(p.maxStack) + numBoxed_ / 8 + 64;
        if (perState * leaders.size() > kMaxStateBytes) reject("code too complex to verify");

        std::vector<State> states(leaders.size());
        std::deque<std::uint32_t> work;
        // The first arrival copies the state and queues the block. Later arrivals must have the
        // same depth; differing slots drop to kAnySlot and boxed bits are ANDed. Each slot and
        // each bit can drop only once, so each block is re-queued a bounded number of times and
        // the loop ends.
        auto mergeInto = [&](std::uint32_t pc, const std::vector<Slot>& stack, const std::vector<bool>& boxed) {
            // Jump targets were checked in decode, so this catches fall-through and the handler or
            // Once targets.
            if (pc >= c.size()) reject("control runs off the end");
            std::uint32_t li = leaderIndex[pc];
            State& s = states[li];
            if (!s.seen) {
                s.seen = true;
                s.stack = stack;
                s.boxed = boxed;
                work.push_back(li);
                return;
            }
            if (s.stack.size() != stack.size()) reject("stack depth differs where paths join");
            bool changed = false;
            for (std::size_t i = 0; i < stack.size(); ++i)
                if (s.stack[i] != stack[i] && s.stack[i] != kAnySlot) {
                    s.stack[i] = kAnySlot;
                    changed = true;
                }
            for (std::size_t i = 0; i < boxed.size(); ++i)
                if (s.boxed[i] && !boxed[i]) {
                    s.boxed[i] = false;
                    changed = true;
                }
            if (changed) work.push_back(li);
        };

        // The entry starts with an empty stack and with no local yet holding a box.
        mergeInto(0, {}, std::vector<bool>(static_cast<std::size_t>(numBoxed_), false));
        std::uint64_t visits = 0;
        while (!work.empty()) {
            std::uint32_t li = work.front();
            work.pop_front();
            // Works on copies, so the saved state is changed only through mergeInto.
            std::vector<Slot> stack = states[li].stack;
            std::vector<bool> boxed = states[li].boxed;
            std::size_t pc = leaders[li];
            for (;;) {
                // Counted per instruction visit across all passes, so re-walking blocks in a loop
                // is bounded too.
                if (++visits > kMaxVisits) reject("code too complex to verify");
                Op op = static_cast<Op>(c[pc]);
                const std::uint32_t* o = &c[pc + 1];
                std::size_t next = pc + 1 + kOpInfo[c[pc]].operands.size();
                std::uint64_t pop = pops(op, o);
                if (pop > stack.size()) reject("stack underflow");
                requireBoxes(p, op, o, boxed);
                // Runs before the pop, while the named pairs are still on top of the stack.
                if (op == Op::Send || op == Op::SendEx || op == Op::Call) namedArgumentNames(op, o, stack);
                // pops is 1 for InitClass, so the underflow check above ensures there is a back()
                // to read.
                if (op == Op::InitClass && stack.back() != kClassSlot + o[0]) reject("class initialised that this code did not make");

                // Edges that leave with a different stack than the fall-through.
                switch (op) {
                case Op::TryBegin: {
                    std::vector<Slot> handler = stack;
                    // The handler starts with the stack as it is at TryBegin plus one exception;
                    // depth must agree wherever else the handler is reached.
                    handler.push_back(kAnySlot);   // the exception
                    checkDepth(p, handler.size());
                    mergeInto(o[0], handler, boxed);
                    break;
                }
                // The jump to o[1] carries one extra value, the cached result; the fall-through
                // keeps the stack as it is.
                case Op::Once: {
                    std::vector<Slot> cached = stack;
                    cached.push_back(kAnySlot);
                    checkDepth(p, cached.size());
                    mergeInto(o[1], cached, boxed);
                    break;
                }
                // The jump keeps the tested value on the stack, and the fall-through pops it, so
                // the two edges differ by one entry.
                case Op::JumpIfFalseKeep: case Op::JumpIfTrueKeep:
                    mergeInto(o[0], stack, boxed);
                    stack.pop_back();
                    break;
                default: break;
                }
                if (op == Op::JumpIfFalseKeep || op == Op::JumpIfTrueKeep || op == Op::Once || op == Op::TryBegin) {
                    // handled above; the fall-through keeps `stack` as adjusted
                } else {
                    apply(op, o, pop, stack);
                    // Tags a pushed String constant so that a later Send can prove its
                    // named-argument names are Strings.
                    if (op == Op::PushConst && isString(p.constants[o[0]])) stack.back() = kStringSlot;
                    // Descriptor 1 gives slot 3, which only an InitClass with operand 1 accepts.
                    if (op == Op::MakeClass) stack.back() = kClassSlot + o[0];
                }
                checkDepth(p, stack.size());
                // These opcodes put a box in the slot, so reads after this point on this path pass
                // requireBoxes. decode gave the slot a dense index.
                if (op == Op::DefineBoxed || op == Op::BoxParam) boxed[static_cast<std::size_t>(boxedIndex_[o[0]])] = true;

                // No successor edge; the block ends here.
                if (op == Op::Return || op == Op::Throw) break;
                if (op == Op::Jump) {
                    mergeInto(o[0], stack, boxed);
                    break;
                }
                // The target is whichever operand letter is 'J', so opcodes with the jump in
                // different positions share this code; they then also fall through.
                if (op == Op::JumpIfFalse || op == Op::JumpIfTrue || op == Op::JumpIfNoDebug || op == Op::CmpJump ||
                    op == Op::CmpIntJump || op == Op::LocalCmpIntJump || op == Op::ForStep || op == Op::IterLoop)
                    mergeInto(o[kOpInfo[c[pc]].operands.find('J')], stack, boxed);
                if (next >= c.size()) reject("control runs off the end");
                // When the next instruction starts a block, its state is merged instead of walked
                // into, so joins see every incoming path.
                if (leaderIndex[next] != kNone) {
                    mergeInto(static_cast<std::uint32_t>(next), stack, boxed);
                    break;
                }
                pc = next;
            }
        }
    }

    void checkDepth(const Proto& p, std::size_t depth) {
        if (depth > p.maxStack) reject("stack deeper than declared");
    }

    // Dup, Dup2 and Swap move the existing slot kinds; every other opcode pops and pushes
    // kAnySlot. InitClass pops 1 in pops but here leaves the class in place.
    static void apply(Op op, const std::uint32_t* o, std::uint64_t pop, std::vector<Slot>& stack) {
        std::uint64_t push = pushes(op, o);
        switch (op) {
        case Op::Dup:
            stack.push_back(stack.back());
            return;
        case Op::Dup2: {
            Slot a = stack[stack.size() - 2], b = stack.back();
            stack.push_back(a);
            stack.push_back(b);
            return;
        }
        case Op::Swap:
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
            return;
        case Op::InitClass:   // the class stays where it is
            return;
        default: break;
        }
        stack.resize(stack.size() - static_cast<std::size_t>(pop));
        // Stops a wrapped or oversized push count before resize tries to allocate it.
        if (push > kMaxSlots) reject("stack deeper than declared");
        stack.resize(stack.size() + static_cast<std::size_t>(push), kAnySlot);
    }

    // Since merges AND the boxed bits, a pass here means that every path reaching the instruction
    // has defined the box. DefineBoxed and BoxParam are not checked because they create the box.
    void requireBoxes(const Proto& p, Op op, const std::uint32_t* o, const std::vector<bool>& boxed) {
        auto holdsBox = [&](std::uint32_t slot) {
            int i = boxedIndex_[slot];
            if (i < 0 || !boxed[static_cast<std::size_t>(i)]) reject("local read as a box before it holds one");
        };
        // A closure or class body that captures a local needs that local to already hold a box.
        auto captures = [&](const Proto& child) {
            for (const CaptureDesc& d : child.captures)
                if (d.fromLocal) holdsBox(d.index);
        };
        switch (op) {
        case Op::LoadBoxed: case Op::StoreBoxed: case Op::IncBoxed: holdsBox(o[0]); break;
        case Op::MakeClosure: captures(*p.protos[o[0]]); break;
        case Op::InitClass: {
            const ClassDesc& d = p.classes[o[0]];
            captures(*p.protos[d.bodyProto]);
            if (d.ivarInitProto != kNone) captures(*p.protos[d.ivarInitProto]);
            break;
        }
        default: break;
        }
    }

    // Named arguments sit on top as (name, value) pairs; the VM reads each name as a String.
    static void namedArgumentNames(Op op, const std::uint32_t* o, const std::vector<Slot>& stack) {
        // pops includes 2 * named entries and has passed the underflow check, so the indexing
        // below stays in range. With size 7 and named = 2, the names are at positions 3 and 5.
        std::uint32_t flags = op == Op::Send ? o[2] : o[1];
        std::uint64_t named = flags >> 8;
        for (std::uint64_t j = 0; j < named; ++j)
            if (stack[stack.size() - 2 * named + 2 * j] != kStringSlot) reject("named argument name is not a String");
    }

    // Fixed for the whole tree; every nested proto's top-level operands are checked against the
    // root's slots.
    std::uint32_t topNames_;
    std::vector<bool> start_;
    std::vector<std::uint32_t> jumpTargets_;
    // Dense box index per local, or -1 for a local never used as a box.
    std::vector<int> boxedIndex_;
    std::vector<bool> plainUse_;
    // Sets the length of every State::boxed vector for the current proto.
    int numBoxed_ = 0;
    // Nonzero for nested protos that serve as class code; decode reads it to refuse them as plain
    // functions.
    std::vector<int> classUse_;
};

} // namespace

// Writes the four magic bytes, the version word and then the tree from the root. It returns false
// if a constant cannot be encoded, with the partial bytes left in out.
bool writeBytecode(const Proto& top, std::string& out) {
    Writer w(out);
    out.append("xtal");
    w.u32(kBytecodeVersion);
    return w.proto(top);
}

// Decoding and verification both report failure through LoadFailure. Either way extraRoots goes
// back to its earlier size; on failure the error carries the file name, key XRE1009 and the
// detail, and null is returned.
Proto* readBytecode(Vm& vm, std::string_view bytes, std::string_view fileName, CompileError& error) {
    error = CompileError{};
    std::size_t roots = vm.extraRoots.size();
    Proto* top = nullptr;
    try {
        Reader r(vm, bytes);
        // || stops at the first mismatch, so a short or foreign file fails on its first byte.
        if (r.u8() != 'x' || r.u8() != 't' || r.u8() != 'a' || r.u8() != 'l') reject("not compiled code");
        if (r.u32() != kBytecodeVersion) reject("unsupported format version");
        top = r.proto(0);
        if (!r.atEnd()) reject("trailing bytes");
        // Runs only after the whole input is decoded and no bytes are left over; the root has no
        // enclosing class, hence the bound of -1.
        Verifier(static_cast<std::uint32_t>(top->toplevelNames.size())).verify(*top, true, -1);
    } catch (const LoadFailure& f) {
        vm.extraRoots.resize(roots);
        error.file = std::string(fileName);
        error.key = "XRE1009";
        error.args = {{"detail", f.detail}};
        return nullptr;
    }
    vm.extraRoots.resize(roots);
    return top;
}

} // namespace xtal

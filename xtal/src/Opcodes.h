// Opcodes: the one list of VM instructions, read by the compiler, the VM, the
// disassembler and the bytecode verifier.
//
// An instruction is a 32-bit opcode word followed by its operand words. Each entry:
//   X(Name, operands, stack effect, comment)
// `operands` spells one letter per operand word, which says what the verifier checks:
//   K constant index   J jump target (absolute word offset, must start an instruction)
//   L local slot       U capture index    C inline-cache index   O once cell
//   P nested proto     D class descriptor I immediate (any value; counts are noted)
// `stack effect` is pushes minus pops; kVarEffect means it depends on the operands
// (stackEffect() in Opcodes.cpp-free form below computes it).
// Stack pictures in comments read bottom → top, "→" separates before from after.
// NEEDS(xtal-front): the verifier's table of pops in Serialize.cpp must know every entry;
// the latest additions are IterLoop, OpAssignLocalFrom, OpAssignTopFrom, ForStep, LocalCmpIntJump, OpAssignLocal, OpAssignTop, ArithImm,
// CmpJump, CmpIntJump, IncLocal, IncBoxed and the four Frame* opcodes of eval. Opcodes
// that read a local slot directly (ForStep, LocalCmpIntJump, OpAssignLocal, IncLocal,
// Load/StoreFrameLocal) accept a slot holding a Box and read through it.
// Reordering changes the bytecode format version (Serialize.h) and the dispatch
// table layout; benchmark before doing it.
#pragma once

#include <cstdint>
#include <string_view>

namespace xtal {

inline constexpr int kVarEffect = 1000;

#define XTAL_OPCODES(X)                                                                        \
    X(Nop, "", 0, "does nothing (also a patched-out BoxParam)")                                \
    X(PushNull, "", 1, "→ null")                                                               \
    X(PushUndefined, "", 1, "→ undefined")                                                     \
    X(PushTrue, "", 1, "→ true")                                                               \
    X(PushFalse, "", 1, "→ false")                                                             \
    X(PushInt, "I", 1, "→ Int operand (bit pattern)")                                          \
    X(PushConst, "K", 1, "→ constant")                                                         \
    X(Pop, "", -1, "v →")                                                                      \
    X(Dup, "", 1, "v → v v")                                                                   \
    X(Dup2, "", 2, "a b → a b a b")                                                            \
    X(Swap, "", 0, "a b → b a")                                                                \
    X(LoadLocal, "L", 1, "→ local")                                                            \
    X(StoreLocal, "L", -1, "v → (local = v)")                                                  \
    X(LoadBoxed, "L", 1, "→ value of the Box in the local")                                    \
    X(StoreBoxed, "L", -1, "v → (Box in local).value = v")                                     \
    X(DefineBoxed, "L", -1, "v → local = new Box(v): a fresh captured variable")               \
    X(BoxParam, "L", 0, "local = new Box(local): a parameter that closures capture")           \
    X(LoadCaptured, "U", 1, "→ captured variable")                                             \
    X(StoreCaptured, "U", -1, "v → captured variable = v")                                     \
    X(LoadFrameLocal, "I", 1, "→ local I of the frame that called eval (through its Box if captured)") \
    X(StoreFrameLocal, "I", -1, "v → local I of the frame that called eval")                  \
    X(LoadFrameCaptured, "I", 1, "→ captured variable I of the frame that called eval")        \
    X(StoreFrameCaptured, "I", -1, "v → captured variable I of the frame that called eval")    \
    X(LoadThis, "", 1, "→ this")                                                               \
    X(LoadCallee, "", 1, "→ the running function")                                             \
    X(LoadTop, "I", 1, "→ member slot of the code object (top-level name)")                    \
    X(LoadTopChecked, "I", 1, "→ as LoadTop, raising XRE1015 while still undefined")          \
    X(StoreTop, "I", -1, "v → member slot of the code object")                                 \
    X(LoadName, "KC", 1, "→ name looked up on filelocal, its mixins, builtin, global")         \
    X(LoadOuterMember, "IKC", 1, "→ member of the enclosing class body I levels out")          \
    X(LoadIvar, "IC", 1, "→ instance variable I of the lexical class, on this")                \
    X(StoreIvar, "IC", -1, "v → instance variable I of the lexical class, on this")            \
    X(LoadMember, "KIC", 0, "obj → obj::name; I=1 gives undefined when absent (::?)")          \
    X(LoadMemberEx, "II", kVarEffect, "obj [name] [key] → member; I1 flags, I2 unused")       \
    X(DefineMember, "KI", -2, "obj v → (obj::name: v); I is the Access")                       \
    X(DefineMemberEx, "II", kVarEffect, "obj [name] [key] v → (define); I1 flags, I2 Access")  \
    X(Send, "KIIC", kVarEffect, "recv args → recv.name(args); I1 argc, I2 flags|named<<8")     \
    X(SendEx, "II", kVarEffect, "recv [name] [key] args → call; I1 argc, I2 flags|named<<8")   \
    X(Call, "II", kVarEffect, "f args → f(args); I1 argc, I2 flags|named<<8")                  \
    X(Return, "", -1, "v → returns v from the function")                                       \
    X(Jump, "J", 0, "")                                                                        \
    X(JumpIfFalse, "J", -1, "v → (jump when v is false)")                                      \
    X(JumpIfTrue, "J", -1, "v → (jump when v is true)")                                        \
    X(JumpIfFalseKeep, "J", 0, "v → v and jump when false, else pop (&&)")                     \
    X(JumpIfTrueKeep, "J", 0, "v → v and jump when true, else pop (||)")                       \
    X(CmpJump, "IJ", -2, "a b → (jump when a <cmp> b is I>>8; I&255 is the comparison opcode)") \
    X(CmpIntJump, "IIJ", -1, "a → (as CmpJump with b = Int operand I2)")                   \
    X(IncLocal, "LI", 0, "local += I (1 or -1; op_inc/op_dec on objects)")                   \
    X(IncBoxed, "LI", 0, "value of the Box in the local += I")                               \
    X(LocalCmpIntJump, "LIIJ", 0, "(jump when local <cmp> Int I2 is I1>>8; a captured local is read through its Box)") \
    X(ForStep, "LIIIJ", 0, "local += I1; jump when local <cmp> Int I3 is I2>>8 (I2&255 the comparison)") \
    X(OpAssignLocal, "LI", -1, "v → local = local op v (I is Add..Ushr; a captured local through its Box)") \
    X(OpAssignLocalFrom, "LIL", 0, "local L1 = L1 op local L2 (I is Add..Ushr; Boxes read through)") \
    X(OpAssignTop, "II", -1, "v → top-level slot I1 = slot op v (I2 is Add..Ushr)")          \
    X(OpAssignTopFrom, "IIL", 0, "top-level slot I1 = slot op local L (I2 is Add..Ushr)")   \
    X(ArithImm, "II", 0, "a → a op Int I2 (I1 is Add, Sub or Mul)")                          \
    X(Add, "", -1, "a b → a + b")                                                              \
    X(Sub, "", -1, "a b → a - b")                                                              \
    X(Cat, "", -1, "a b → a ~ b")                                                              \
    X(Mul, "", -1, "a b → a * b")                                                              \
    X(Div, "", -1, "a b → a / b")                                                              \
    X(Mod, "", -1, "a b → a % b")                                                              \
    X(And, "", -1, "a b → a & b")                                                              \
    X(Or, "", -1, "a b → a | b")                                                               \
    X(Xor, "", -1, "a b → a ^ b")                                                              \
    X(Shl, "", -1, "a b → a << b")                                                             \
    X(Shr, "", -1, "a b → a >> b")                                                             \
    X(Ushr, "", -1, "a b → a >>> b")                                                           \
    X(Eq, "", -1, "a b → a == b")                                                              \
    X(Ne, "", -1, "a b → a != b")                                                              \
    X(Lt, "", -1, "a b → a < b")                                                               \
    X(Gt, "", -1, "a b → a > b")                                                               \
    X(Le, "", -1, "a b → a <= b")                                                              \
    X(Ge, "", -1, "a b → a >= b")                                                              \
    X(Id, "", -1, "a b → a === b")                                                             \
    X(NotId, "", -1, "a b → a !== b")                                                          \
    X(Is, "", -1, "a b → a is b")                                                              \
    X(NotIs, "", -1, "a b → a !is b")                                                          \
    X(In, "", -1, "a b → a in b")                                                              \
    X(NotIn, "", -1, "a b → a !in b")                                                          \
    X(Pos, "", 0, "a → +a")                                                                    \
    X(Neg, "", 0, "a → -a")                                                                    \
    X(Com, "", 0, "a → ~a")                                                                    \
    X(Not, "", 0, "a → !a")                                                                    \
    X(OpAssign, "I", -1, "a b → a op= b; I is the arithmetic opcode (Add..Ushr)")              \
    X(Inc, "", 0, "a → a + 1 (op_inc)")                                                        \
    X(Dec, "", 0, "a → a - 1 (op_dec)")                                                        \
    X(Range, "I", -1, "a b → a.op_range(b, I)")                                                \
    X(At, "", -1, "a k → a[k]")                                                                \
    X(SetAt, "", -3, "a k v → (a[k] = v)")                                                     \
    X(ToArray, "", 0, "a → a[]")                                                               \
    X(ToMap, "", 0, "a → a[:]")                                                                \
    X(MakeArray, "I", kVarEffect, "v1..vI → [v1, ..., vI]")                                    \
    X(MakeMap, "I", kVarEffect, "k1 v1 .. kI vI → [k1: v1, ...]")                              \
    X(MakeValues, "I", kVarEffect, "v1..vI → one value by the multiple-value rule")            \
    X(Adjust, "II", kVarEffect, "v1..vI1 → w1..wI2 by the multiple-value adjustment rule")    \
    X(IterFirst, "IC", kVarEffect, "v → iter w1..wI: v.block_first() adjusted to 1+I values")  \
    X(IterNext, "IC", kVarEffect, "iter → iter w1..wI: iter.block_next() adjusted to 1+I values") \
    X(IterLoop, "LLIJC", 0, "iter, w1..wI = local L1 .block_next(); when iter is true: store iter in L1, w in L2.., jump") \
    X(MakeClosure, "P", 1, "→ fun, method, lambda or fiber of the nested proto")               \
    X(MakeClass, "DI", kVarEffect, "b1..bI → new class of the descriptor (body not yet run)")  \
    X(InitClass, "D", 0, "cls → cls, after running the descriptor's body (and singleton init)") \
    X(Yield, "", 0, "v → values sent by the next resume")                                      \
    X(Throw, "", -1, "v → raises v (wrapped in RuntimeError when not an Exception)")           \
    X(TryBegin, "J", 0, "installs a handler: on raise, stack cut back and exception pushed")   \
    X(TryEnd, "", 0, "removes the innermost handler of this frame")                            \
    X(Once, "OJ", 1, "→ cached value and jump to J when cell O is set, else → nothing")        \
    X(SetOnce, "O", 0, "v → v (cell O = v)")                                                   \
    X(KeyEq, "", -1, "a b → a and b are the same Map key")                                     \
    X(JumpIfNoDebug, "J", 0, "jump when assertions are off")                                   \
    X(Assert, "KI", kVarEffect, "cond [msg] → (raise AssertionFailed); K source text, I=1 msg")

enum class Op : std::uint32_t {
#define XTAL_OP_ENUM(name, operands, effect, comment) name,
    XTAL_OPCODES(XTAL_OP_ENUM)
#undef XTAL_OP_ENUM
        Count_
};

struct OpInfo {
    std::string_view name;
    std::string_view operands;   // one letter per operand word
    int stackEffect;
};

inline constexpr OpInfo kOpInfo[] = {
#define XTAL_OP_INFO(name, operands, effect, comment) {#name, operands, effect},
    XTAL_OPCODES(XTAL_OP_INFO)
#undef XTAL_OP_INFO
};

inline constexpr std::uint32_t kOpCount = static_cast<std::uint32_t>(Op::Count_);

// Flags of Send / SendEx / Call (low byte of the second immediate; named count in bits 8+).
inline constexpr std::uint32_t kCallSpread = 1;    // the last positional value is an Arguments to spread
inline constexpr std::uint32_t kCallMaybe = 2;     // `.?`: undefined (and no call) when absent
inline constexpr std::uint32_t kCallHasName = 4;   // SendEx: a computed name String is on the stack
inline constexpr std::uint32_t kCallHasKey = 8;    // SendEx: a secondary key is on the stack
// Named arguments are pushed after the positional ones as (name String, value) pairs.

// Flags of LoadMemberEx / DefineMemberEx (first immediate).
inline constexpr std::uint32_t kMemberMaybe = 1;   // `::?`
inline constexpr std::uint32_t kMemberHasName = 4;
inline constexpr std::uint32_t kMemberHasKey = 8;
// LoadMemberEx/DefineMemberEx with kMemberHasName clear take the name as a constant index in I2;
// DefineMemberEx then stores the Access in bits 8..15 of I1.

// Stack effect of one instruction given its operand words (for the verifier and maxStack).
inline int stackEffect(Op op, const std::uint32_t* operands) {
    auto named = [&](std::uint32_t f) { return static_cast<int>(f >> 8) * 2; };
    switch (op) {
    case Op::LoadMemberEx: {
        std::uint32_t f = operands[0];
        return -((f & kMemberHasName) ? 1 : 0) - ((f & kMemberHasKey) ? 1 : 0);
    }
    case Op::DefineMemberEx: {
        std::uint32_t f = operands[0];
        return -2 - ((f & kMemberHasName) ? 1 : 0) - ((f & kMemberHasKey) ? 1 : 0);
    }
    case Op::Send: return -static_cast<int>(operands[1]) - named(operands[2]);
    case Op::SendEx: {
        std::uint32_t f = operands[1];
        return -static_cast<int>(operands[0]) - named(f) - ((f & kCallHasName) ? 1 : 0) - ((f & kCallHasKey) ? 1 : 0);
    }
    case Op::Call: return -static_cast<int>(operands[0]) - named(operands[1]);
    case Op::MakeArray: return 1 - static_cast<int>(operands[0]);
    case Op::MakeMap: return 1 - 2 * static_cast<int>(operands[0]);
    case Op::MakeValues: return 1 - static_cast<int>(operands[0]);
    case Op::Adjust: return static_cast<int>(operands[1]) - static_cast<int>(operands[0]);
    case Op::MakeClass: return 1 - static_cast<int>(operands[1]);
    case Op::IterFirst:
    case Op::IterNext: return static_cast<int>(operands[0]);
    case Op::Assert: return -1 - static_cast<int>(operands[1]);
    default: return kOpInfo[static_cast<std::uint32_t>(op)].stackEffect;
    }
}

} // namespace xtal

// Serialised bytecode: what the compiler writes loads back and behaves the same, and
// truncated, corrupt or hand-made hostile bytes are refused with XRE1009, never a crash.
#include "Object.h"
#include "Opcodes.h"
#include "Serialize.h"
#include "Vm.h"
#include "xtal/Xtal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace {

// Error writes go into the same string as ordinary output, so a run that prints a warning or error
// text differs from one that does not. readInput returns 0, so scripts read no input.
class CapturedStreams : public xtal::StreamAdapter {
public:
    std::string out;
    std::size_t readInput(void*, std::size_t) override { return 0; }
    void writeOutput(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    void writeError(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
    void flushOutput() override {}
};

class FrontBytecode : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }
    // Tears down any earlier environment before starting a new one. SetUp and every run() call
    // this, so each program starts with no definitions left by an earlier one. The adapters are
    // default-constructed and only the streams are replaced.
    void fresh() {
        xtal::uninitialize();
        xtal::Adapters a;
        a.streams = &streams;
        xtal::initialize(a);
    }
    void TearDown() override { xtal::uninitialize(); }

    // compileToBytecode gives an empty string on failure and leaves an exception pending. Taking
    // that exception here keeps it from being mistaken for a failure of whatever runs next.
    std::string bytecodeOf(const std::string& source) {
        std::string bytes = xtal::compileToBytecode(source, "run.xtal");
        EXPECT_FALSE(bytes.empty()) << source;
        if (xtal::hasException()) ADD_FAILURE() << xtal::toString(xtal::takeException());
        return bytes;
    }

    // Output of running the code object made from `bytes` (source or bytecode), in a
    // fresh environment so that runs cannot see each other's definitions.
    std::string run(const std::string& bytes) {
        // Clearing the captured output here means the returned text holds only this run's output.
        fresh();
        streams.out.clear();
        // The prefixes "compile failed: " and "raised: " make a failed compile, a raised exception
        // and clean output give three different strings. A bytecode run therefore matches a source
        // run only if both end the same way.
        xtal::Value code = xtal::compileBytes(bytes, "run.xtal");
        if (xtal::hasException()) return "compile failed: " + xtal::toString(xtal::takeException());
        // The code object stays rooted for as long as its top level runs.
        xtal::Handle keep(code);
        xtal::runToplevel(code);
        if (xtal::hasException()) return streams.out + "raised: " + xtal::toString(xtal::takeException());
        return streams.out;
    }

    // Why `bytes` was refused, or "accepted".
    std::string refusal(std::string_view bytes) {
        // readBytecode returns null on refusal and fills `error`. Every refusal must carry key
        // XRE1009 and the file name passed in. Only the "detail" argument is returned, so tests
        // compare on that text; "no detail" means the argument was absent.
        xtal::CompileError error;
        xtal::Proto* p = xtal::readBytecode(xtal::vm(), bytes, "bad.byte", error);
        if (p) return "accepted";
        EXPECT_EQ(error.key, "XRE1009");
        EXPECT_EQ(error.file, "bad.byte");
        for (const xtal::MessageArg& a : error.args)
            if (a.name == "detail") return a.value;
        return "no detail";
    }

    CapturedStreams streams;
};

// Each program prints with `.p`. Between them they cover recursion, classes with named and default
// arguments, closures, fibers, try/catch/finally, maps, singletons, switch, rest arguments, once
// and labelled break. Entries 1, 3 and 5 are reused below as material for damaged bytes.
const char* const kPrograms[] = {
    "fib: fun(n){ return n < 2 ? n : fib(n - 1) + fib(n - 2); }\nfib(15).p;",
    "class Point{ + _x; + _y: 0; initialize(_x, y: 5){ _y = y; } sum(){ return _x + _y; } }\n"
    "p: Point(3); p.sum.p; p.x = 10; p.sum.p; Point(1, y: 2).sum.p;",
    "make: fun(){ n: 0; return fun(){ n += 1; return n; }; }\nc: make(); c(); c(); c().p;",
    "gen: fiber{ for(i: 0; i < 3; ++i){ yield i * 10; } }\ngen{ it.p; }",
    "try { throw \"boom\"; } catch(e) { e.message.p; } finally { \"done\".p; }\n"
    "x: [1, 2, 3].map(|v| v * v)[]; x.p; m: [\"a\": 1]; m[\"a\"].p;",
    "singleton S{ _count: 0; add(n){ _count += n; return this; } count{ return _count; } }\n"
    "S.add(2).add(3); S.count.p; s: 0; switch(2){ case(1) s = 1; case(2, 3) s = 23; default s = -1; } s.p;",
    "f: fun(a, b: 2, ...rest){ return a + b + rest.size; }\nf(1).p; f(1, 2, 3, 4).p; once(f(5)).p;\n"
    "total: 0; outer: for(i: 0; i < 5; ++i){ if(i == 3) break outer; total += i; } total.p;",
};

TEST_F(FrontBytecode, RunsLikeTheSource) {
    for (const char* src : kPrograms) {
        // The source run must not raise and must print something. Otherwise two empty or equally
        // failing runs would compare equal and prove nothing.
        std::string fromSource = run(src);
        EXPECT_EQ(fromSource.find("raised"), std::string::npos) << src << "\n" << fromSource;
        EXPECT_FALSE(fromSource.empty()) << src;
        EXPECT_EQ(run(bytecodeOf(src)), fromSource) << src;
    }
}

// Every file of the language corpus that compiles gives bytecode the loader accepts
// (the verifier admits all the compiler writes), that writes back to the same bytes and
// that prints the same as the source when run.
TEST_F(FrontBytecode, CorpusRoundTrips) {
    // Counts files that went through the whole check. Zero means XTAL_TEST_DIR held no .xtal
    // files.
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(XTAL_TEST_DIR)) {
        if (entry.path().extension() != ".xtal") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        std::string bytes = xtal::compileToBytecode(source.str(), "run.xtal");
        // An empty result means the file does not compile. Its pending exception is taken so it
        // cannot leak into the next file.
        if (bytes.empty()) {
            xtal::takeException();   // files that exist to fail compilation
            continue;
        }
        xtal::CompileError error;
        xtal::Proto* top = xtal::readBytecode(xtal::vm(), bytes, "corpus.byte", error);
        ASSERT_NE(top, nullptr) << entry.path() << ": " << error.text();
        std::string again;
        // Writing the loaded Proto back out and comparing with the input shows the reader keeps
        // everything the writer emits, byte for byte.
        ASSERT_TRUE(xtal::writeBytecode(*top, again));
        EXPECT_EQ(again, bytes) << entry.path();
        // Files containing "// disabled:" still count as checked for load and write-back, but
        // their runs are not compared.
        if (source.str().find("// disabled:") == std::string::npos) {
            EXPECT_EQ(run(bytes), run(source.str())) << entry.path();
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "the corpus was not found";
}

TEST_F(FrontBytecode, TruncatedBytesAreRefused) {
    std::string bytes = bytecodeOf(kPrograms[1]);
    // Every strict prefix is tried, from 0 bytes up to size - 1. None may load, whatever point in
    // the structure it stops at.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        ASSERT_NE(refusal(std::string_view(bytes).substr(0, n)), "accepted") << "prefix of " << n << " bytes";
    // One extra zero byte after complete code is refused as "trailing bytes", so the loader
    // demands that the whole input be consumed.
    EXPECT_EQ(refusal(bytes + '\0'), "trailing bytes");
}

// Every byte changed in a few ways: the loader refuses or accepts, and never reads out of
// bounds (the sanitizer builds check that part).
TEST_F(FrontBytecode, CorruptBytesNeverCrashTheLoader) {
    for (const char* src : {kPrograms[1], kPrograms[3], kPrograms[5]}) {
        std::string bytes = bytecodeOf(src);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char original = static_cast<unsigned char>(bytes[i]);
            // Each byte is replaced by 0, by 0xFF, with its low bit flipped and with its high bit
            // flipped. The verdict itself is ignored. refusal() still checks that any refusal
            // carries XRE1009 and the file name.
            for (unsigned char v : {static_cast<unsigned char>(0), static_cast<unsigned char>(0xFF),
                                    static_cast<unsigned char>(original ^ 1), static_cast<unsigned char>(original ^ 0x80)}) {
                std::string bad = bytes;
                bad[i] = static_cast<char>(v);
                refusal(bad);
            }
        }
    }
    // Four bytes that match the start are too short to read further, so "truncated". A wrong
    // fourth byte gives "not compiled code" instead.
    EXPECT_EQ(refusal("xtal"), "truncated");
    EXPECT_EQ(refusal("xtax\x01\0\0\0"), "not compiled code");
    std::string version = bytecodeOf("x: 1;");
    // Byte 4 is the first byte of the version field, as the hand-built header further down shows.
    // Flipping its low bit leaves the rest readable but names another version.
    version[4] = static_cast<char>(version[4] ^ 1);
    EXPECT_EQ(refusal(version), "unsupported format version");
}

// Hand-made code for each check of the verifier. Each case starts from a function that
// loads (`undefined` returned), changes one thing and names the refusal it expects.
struct Made {
    // Code words are opcodes and their operands as 32-bit values. The defaults allow a stack of 4,
    // 2 locals and no constants, which the cases below step just past.
    Made(std::vector<std::uint32_t> c, std::uint32_t stack = 4, std::uint32_t locals = 2, std::vector<xtal::Value> k = {})
        : code(std::move(c)), maxStack(stack), numLocals(locals), constants(std::move(k)) {}
    std::vector<std::uint32_t> code;
    std::uint32_t maxStack = 4;
    std::uint32_t numLocals = 2;
    std::vector<xtal::Value> constants;
};

std::uint32_t op(xtal::Op o) { return static_cast<std::uint32_t>(o); }

class FrontBytecodeHostile : public FrontBytecode {
protected:
    // Builds a Proto straight on the collector's heap, bypassing the compiler. numCaches and
    // numOnce are fixed at 1, so cache or once-cell index 1 is the first out of range.
    xtal::Proto* proto(const Made& m) {
        xtal::Proto* p = xtal::vm().gc.make<xtal::Proto>(xtal::vm().coreOf(xtal::CoreClass::Any));
        p->name = "made";
        p->file = "made.xtal";
        p->code = m.code;
        p->maxStack = m.maxStack;
        p->numLocals = m.numLocals;
        p->constants = m.constants;
        p->numCaches = 1;
        p->numOnce = 1;
        return p;
    }
    // "not writable" separates a Proto the writer itself rejects from one the loader refuses.
    std::string verdict(xtal::Proto* top) {
        std::string bytes;
        if (!xtal::writeBytecode(*top, bytes)) return "not writable";
        return refusal(bytes);
    }
    std::string verdict(const Made& m) { return verdict(proto(m)); }
};

TEST_F(FrontBytecodeHostile, EachCheckRefusesItsFault) {
    using xtal::Op;
    xtal::Value name = xtal::Value::object(xtal::vm().intern("n"));
    xtal::Value one = xtal::Value::integer(1);
    const struct {
        const char* expected;
        Made made;
    } cases[] = {
        {"accepted", {{op(Op::PushUndefined), op(Op::Return)}}},
        {"unknown opcode", {{xtal::kOpCount, op(Op::Return)}}},
        {"instruction runs past the code", {{op(Op::PushInt)}}},
        {"control runs off the end", {{op(Op::PushUndefined)}}},
        {"stack underflow", {{op(Op::Return)}}},
        {"stack underflow", {{op(Op::PushNull), op(Op::Add), op(Op::Return)}}},
        {"stack deeper than declared", {{op(Op::PushNull), op(Op::PushNull), op(Op::Pop), op(Op::Return)}, 1}},
        {"jump into the middle of an instruction", {{op(Op::Jump), 1, op(Op::PushNull), op(Op::Return)}}},
        {"jump into the middle of an instruction", {{op(Op::Jump), 99, op(Op::PushNull), op(Op::Return)}}},
        {"stack depth differs where paths join",
         {{op(Op::PushTrue), op(Op::JumpIfFalse), 4, op(Op::PushNull), op(Op::PushNull), op(Op::Return)}}},
        {"local out of range", {{op(Op::LoadLocal), 2, op(Op::Return)}}},
        {"constant out of range", {{op(Op::PushConst), 0, op(Op::Return)}}},
        {"name operand is not a String constant", {{op(Op::LoadName), 0, 0, op(Op::Return)}, 4, 2, {one}}},
        {"cache out of range", {{op(Op::LoadName), 0, 1, op(Op::Return)}, 4, 2, {name}}},
        {"capture out of range", {{op(Op::LoadCaptured), 0, op(Op::Return)}}},
        {"top-level slot out of range", {{op(Op::LoadTop), 0, op(Op::Return)}}},
        {"function out of range", {{op(Op::MakeClosure), 0, op(Op::Return)}}},
        {"class descriptor out of range", {{op(Op::MakeClass), 0, 0, op(Op::Return)}}},
        {"local read as a box before it holds one", {{op(Op::LoadBoxed), 0, op(Op::Return)}}},
        {"local used both as a box and as a value",
         {{op(Op::PushNull), op(Op::DefineBoxed), 0, op(Op::LoadLocal), 0, op(Op::Return)}}},
        {"accepted", {{op(Op::PushNull), op(Op::DefineBoxed), 0, op(Op::LoadBoxed), 0, op(Op::Return)}}},
        {"named argument name is not a String",
         {{op(Op::PushNull), op(Op::PushInt), 7, op(Op::PushNull), op(Op::Call), 0, 1u << 8, op(Op::Return)}}},
        {"accepted",
         {{op(Op::PushNull), op(Op::PushConst), 0, op(Op::PushNull), op(Op::Call), 0, 1u << 8, op(Op::Return)}, 4, 2, {name}}},
        {"local out of range", {{op(Op::IterLoop), 0, 1, 5, 0, 0, op(Op::PushNull), op(Op::Return)}}},
        {"local used both as a box and as a value",
         {{op(Op::PushNull), op(Op::DefineBoxed), 0, op(Op::IterLoop), 0, 1, 1, 3, 0, op(Op::PushNull), op(Op::Return)}}},
        {"spread without an argument", {{op(Op::PushNull), op(Op::Call), 0, xtal::kCallSpread, op(Op::Return)}}},
        {"bad compound assignment", {{op(Op::PushNull), op(Op::PushNull), op(Op::OpAssign), op(Op::Call), op(Op::Return)}}},
        {"bad range kind", {{op(Op::PushNull), op(Op::PushNull), op(Op::Range), 4, op(Op::Return)}}},
        {"bad assert operand", {{op(Op::PushNull), op(Op::Assert), 0, 2, op(Op::PushNull), op(Op::Return)}, 4, 2, {name}}},
        {"once cell out of range", {{op(Op::Once), 1, 3, op(Op::PushNull), op(Op::Return)}}},
        {"stack deeper than declared", {{op(Op::Adjust), 0, 1u << 20, op(Op::Return)}}},
        {"stack underflow", {{op(Op::MakeArray), 0xFFFFFFFFu, op(Op::Return)}}},
    };
    // On failure the code words are printed, to identify which case broke.
    for (const auto& c : cases) EXPECT_EQ(verdict(c.made), c.expected) << ::testing::PrintToString(c.made.code);
}

TEST_F(FrontBytecodeHostile, ClassCodeRunsOnlyInItsOwnClass) {
    using xtal::Op;
    // Builds a top-level Proto whose function 0 is the class body. The body takes `ivars` names
    // v0, v1, … stored as constants of the top Proto. With no class name and no ivar initialiser,
    // only the body's own checks decide the verdict.
    auto withClass = [&](std::vector<std::uint32_t> code, std::vector<std::uint32_t> bodyCode, std::uint32_t ivars) {
        xtal::Proto* top = proto({std::move(code)});
        xtal::Proto* body = proto({std::move(bodyCode)});
        top->protos.push_back(body);
        xtal::ClassDesc d;
        d.nameConst = xtal::kNone;
        for (std::uint32_t i = 0; i < ivars; ++i) {
            top->constants.push_back(xtal::Value::object(xtal::vm().intern("v" + std::to_string(i))));
            d.ivarNames.push_back(static_cast<std::uint32_t>(top->constants.size() - 1));
        }
        d.bodyProto = 0;
        d.ivarInitProto = xtal::kNone;
        top->classes.push_back(d);
        return verdict(top);
    };
    const std::vector<std::uint32_t> makeAndInit = {op(Op::MakeClass), 0, 0, op(Op::InitClass), 0, op(Op::Return)};
    // Reads instance variable 1, which needs at least two declared.
    const std::vector<std::uint32_t> readIvar1 = {op(Op::LoadIvar), 1, 0, op(Op::Return)};
    EXPECT_EQ(withClass(makeAndInit, readIvar1, 2), "accepted");
    EXPECT_EQ(withClass(makeAndInit, readIvar1, 1), "instance variable out of range");
    // InitClass is refused on a value the code did not produce with MakeClass, and MakeClosure is
    // refused on a body Proto. Class body code can therefore only run against its own class.
    EXPECT_EQ(withClass({op(Op::PushNull), op(Op::InitClass), 0, op(Op::Return)}, readIvar1, 2),
              "class initialised that this code did not make");
    EXPECT_EQ(withClass({op(Op::MakeClosure), 0, op(Op::Return)}, readIvar1, 2), "class code made into a function");
}

TEST_F(FrontBytecodeHostile, NestingAndCountsAreBounded) {
    // The chain is the top Proto plus 300 nested ones, each loadable alone. Only the depth is at
    // fault.
    xtal::Proto* top = proto({{op(xtal::Op::PushNull), op(xtal::Op::Return)}});
    xtal::Proto* at = top;
    for (int i = 0; i < 300; ++i) {
        xtal::Proto* inner = proto({{op(xtal::Op::PushNull), op(xtal::Op::Return)}});
        at->protos.push_back(inner);
        at = inner;
    }
    EXPECT_EQ(verdict(top), "functions nested too deeply");

    // A name length far beyond the data.
    std::string bytes = "xtal";
    // The version is written low byte first, the same layout the corrupt-byte test alters at
    // offset 4.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((xtal::kBytecodeVersion >> (8 * i)) & 0xFF));
    // These four bytes are read as a length far past the end of the input. The loader must answer
    // "truncated" rather than read that far.
    bytes.append({'\xFF', '\xFF', '\xFF', '\x7F'});
    EXPECT_EQ(refusal(bytes), "truncated");
}

} // namespace

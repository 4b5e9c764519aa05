// Parser tests: source snippets against the shape of the tree they give (as an
// s-expression dump), and bad sources against the error key and line they give.
#include "Parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shape(const std::string& source) {
    xtal::CompileError error;
    auto chunk = xtal::parse(source, "t.xtal", error);
    if (!chunk) return "error " + error.key + " line " + std::to_string(error.line);
    return xtal::ast::dump(*chunk);
}

// One parse expectation: why is printed when the case fails, and tree is the expected dump, or an
// "error ..." string from shape().
struct ShapeCase {
    const char* why;
    const char* source;
    const char* tree;
};

// EXPECT_EQ rather than ASSERT_EQ, so every case in the table runs and each failure prints its
// reason and source.
void expectShapes(const ShapeCase* begin, const ShapeCase* end) {
    for (const ShapeCase* c = begin; c != end; ++c) EXPECT_EQ(shape(c->source), c->tree) << c->why << "\n  " << c->source;
}

// Spacing must agree with precedence: "1 + 2*3" and "1 + 2 * 3" parse alike, while spacing that
// contradicts it is XCE1028 (see BadSourcesGiveKeyAndLine). The once cases show that a space after
// once changes how much it takes.
TEST(FrontParser, ExpressionsFollowPrecedence) {
    const ShapeCase cases[] = {
        {"* above +", "x: 1 + 2*3;", "(def x (+ 1 (* 2 3)))"},
        {"equal spacing never fails", "x: 1 + 2 * 3;", "(def x (+ 1 (* 2 3)))"},
        {"tight left side groups first", "x: a*b + c;", "(def x (+ (* a b) c))"},
        {"left associative", "x: a - b - c;", "(def x (- (- a b) c))"},
        {"unary below member and call", "x: -a.b(c);", "(def x (neg (call (. a b) c)))"},
        {"unary above *", "x: -a * b;", "(def x (* (neg a) b))"},
        {"ranges above arithmetic", "x: 1..n + 1;", "(def x (+ (.. 1 n) 1))"},
        {"range operand is unary with members", "x: 0..-5; y: 0..list.size;",
         "(def x (.. 0 (neg 5))) (def y (.. 0 (. list size)))"},
        {"all range kinds", "x: a..<b; y: a<..b; z: a<..<b;",
         "(def x (..< a b)) (def y (<.. a b)) (def z (<..< a b))"},
        {"comparison below shift, above &", "x: a << 1 == b & c;", "(def x (& (== (<< a 1) b) c))"},
        {"&& below |, || lowest binary", "x: a | b && c || d;", "(def x (|| (&& (| a b) c) d))"},
        {"ternary branches are full expressions", "x: a ? b || c : d ? e : f;", "(def x (? a (|| b c) (? d e f)))"},
        {"catch is below ternary", "x: a.x && f() catch(e) false;", "(def x (catch (&& (. a x) (call f)) e false))"},
        {"is, in and their negations", "x: a is B; y: a !is B; z: a in r; w: a !in r;",
         "(def x (is a B)) (def y (!is a B)) (def z (in a r)) (def w (!in a r))"},
        {"!is needs a word boundary", "x: a !isx;", "error XCE1002 line 1"},
        {"identity", "x: a === b; y: a !== b;", "(def x (=== a b)) (def y (!== a b))"},
        {"once without a space binds tightest", "x: once(a) + b;", "(def x (+ (once a) b))"},
        {"once with a space takes the rest", "x: once (a) + b;", "(def x (once (+ a b)))"},
        {"concatenation", "x: a ~ b ~ \"c\";", "(def x (~ (~ a b) \"c\"))"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// Member access has four forms (., .?, :: and ::?), the ? forms keeping their own node. A # after
// a member name adds a secondary key to that access.
TEST(FrontParser, PrimariesAndPostfix) {
    const ShapeCase cases[] = {
        {"member kinds", "x: a.b; y: a.?b; z: A::b; w: A::?b;",
         "(def x (. a b)) (def y (.? a b)) (def z (:: A b)) (def w (::? A b))"},
        {"reserved words as member names", "x: 5.class; y: Foo::if;", "(def x (. 5 class)) (def y (:: Foo if))"},
        {"computed member and secondary key", "x: o.(n)#K; y: o.draw#Circle(c);",
         "(def x (. o (dyn n) #K)) (def y (call (. o draw #Circle) c))"},
        {"calls with named and spread arguments", "f(1, n: 2, ...rest);", "(call f 1 (n: 2) (... rest))"},
        {"trailing comma in arguments", "f(1, 2,);", "(call f 1 2)"},
        {"index, to-array, to-map", "x: a[1]; y: a[]; z: a[:];", "(def x ([] a 1)) (def y ([] a)) (def z ([:] a))"},
        {"array and map literals", "x: [1, 2,]; y: [\"k\": 1, k2: 2]; z: []; w: [:];",
         "(def x (array 1 2)) (def y (map (\"k\" 1) (k2 2))) (def z (array)) (def w (map))"},
        {"parentheses: undefined, value, multiple value", "x: (); y: (a); z: (a, b,);",
         "(def x undefined) (def y a) (def z (values a b))"},
        {"constants and pseudo-variables", "x: [null, undefined, true, false, this, callee];",
         "(def x (array null undefined true false this callee))"},
        {"instance variable", "class C{ _x; m(){ return _x; } }",
         "(def C (class:C () (ivar _x) (member m (method:m () (return _x)))))"},
        {"yield with values and alone", "f: fiber{ a: yield 1, 2; yield; };",
         "(def f (fiber:f () (def a (yield 1 2)) (yield)))"},
        {"dofun", "x: dofun{ return 1; };", "(def x (dofun (fun () (return 1))))"},
        {"after a brace only . continues", "x: fun(){}.p;", "(def x (. (fun ()) p))"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// A leading zero alone does not make octal: 017 stays 17, and only 0o17 gives 15. Integers keep
// their low 32 bits: 0xffffffff is -1, 4294967297 = 2^32 + 1 becomes 1, and 2147483648 = 2^31
// becomes -2147483648. Floats dump with an f suffix and saturate to inff or 0f rather than
// failing.
TEST(FrontParser, Literals) {
    const ShapeCase cases[] = {
        {"integer bases and separators", "x: [0x3f, 0X3F, 0b101, 0B101, 0o17, 017, 1_000_000, 0xff_ff];",
         "(def x (array 63 63 5 5 15 17 1000000 65535))"},
        {"32-bit wrapping", "x: [0xffffffff, 4294967297, 2147483648];", "(def x (array -1 1 -2147483648))"},
        {"floats", "x: [12.5, 0.25e-3, 7.5E+2, .5, 255f, 1.5F];",
         "(def x (array 12.5f 0.00025f 750f 0.5f 255f 1.5f))"},
        {"huge float literals are infinity", "x: [1.0e999, 1000000000000000000000000000000000000000.0, 0.5e99999999999];",
         "(def x (array inff inff inff))"},
        {"tiny float literals are zero", "x: [1.0e-999, 0.000000000000000000000000000000000000000000000001];",
         "(def x (array 0f 0f))"},
        {"a dot not followed by a digit ends the integer", "x: 10.times; y: 1..2;",
         "(def x (. 10 times)) (def y (.. 1 2))"},
        {"escapes", "x: \"a\\n\\t\\\"\\\\b\";", "(def x \"a\\n\\t\\\"\\\\b\")"},
        {"unknown escapes stay as written", "x: \"\\v\\q\";", "(def x \"\\\\v\\\\q\")"},
        {"backslash before a line break keeps the break", "x: \"a\\\nb\";", "(def x \"a\\nb\")"},
        {"CR LF inside a string is kept", "x: \"a\r\nb\";", "(def x \"a\\r\\nb\")"},
        {"%-literal with nesting brackets", "x: %(a(b)c);", "(def x \"a(b)c\")"},
        {"%-literal with a symbol delimiter and escapes", "x: %!a\\\\b!;", "(def x \"a\\\\b\")"},
        {"%f format string", "x: %f[%s has %d](n, h);", "(def x (call f\"%s has %d\" n h))"},
        {"%t text", "x: %t{key};", "(def x t\"key\")"},
        {"% after an operand is modulo", "x: a % 2; y: a.class % 3;", "(def x (% a 2)) (def y (% (. a class) 3))"},
        {"%= is an operator", "a: 1; a %= 2;", "(def a 1) (%= a 2)"},
        {"comments are whitespace", "x: 1 /* c */ + /* d */ 2; // e\n#! f\ny: 3;", "(def x (+ 1 2)) (def y 3)"},
        {"quoted identifier", "'if': 1; x: 'a b';", "(def if 1) (def x a b)"},
        {"byte-order mark skipped", "\xEF\xBB\xBFx: 1;", "(def x 1)"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// Shift-JIS: a lead byte and its trail form one character, and trail bytes such as
// 0x5C '\', 0x7B '{', 0x5B '[' or 0x40 '@' must not act as themselves.
TEST(FrontParser, ShiftJisTrailBytesAreNotSyntax) {
    // The sources and expected dumps hold raw bytes, so a pass means the lexer kept each lead and
    // trail byte pair intact and ended tokens only at real delimiters.
    const ShapeCase cases[] = {
        {"identifier with trail byte 0x5C", "\x83\x5C\x83\x74\x83\x67: 1;", "(def \x83\x5C\x83\x74\x83\x67 1)"},
        {"string ending in trail byte 0x5C", "x: \"\x95\x5C\";", "(def x \"\x95\x5C\")"},
        {"trail byte 0x7D inside a %-literal", "x: %{\x81\x7D};", "(def x \"\x81\x7D\")"},
        {"trail byte 0x5C in a comment before a line break", "// \x83\x5C\nx: 1;", "(def x 1)"},
        {"identifier with trail byte 0x40 and digits", "a\x81\x40" "2: 1;", "(def a\x81\x40" "2 1)"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// A colon defines and = assigns, and the dump keeps them apart as def and =. Default-valued
// parameters must come after the required ones, except that _c in the fun-declaration case is
// accepted between a and the defaulted b.
TEST(FrontParser, Statements) {
    const ShapeCase cases[] = {
        {"definition and assignment differ", "x: 1; x = 2;", "(def x 1) (= x 2)"},
        {"multiple definition, swap, trailing comma", "a, b: 1, 2; a, b, = b, a;", "(def (a b) 1 2) (= (a b) b a)"},
        {"member definition", "Foo::bar: 1; this::x: 2;", "(def (:: Foo bar) 1) (def (:: this x) 2)"},
        {"element and property assignment", "a: [1]; a[0] = 2; o.p = 3; o.?q = 4;",
         "(def a (array 1)) (= ([] a 0) 2) (= (. o p) 3) (= (.? o q) 4)"},
        {"op-assign and ++/--", "a: 1; a += 2; a ~= \"x\"; a >>>= 1; ++a; a--;",
         "(def a 1) (+= a 2) (~= a \"x\") (>>>= a 1) (++ a) (-- a)"},
        {"required parameter after a defaulted one", "fun f(a, b: 2, _c, ...r){}",
         "error XCE1005 line 1"},
        {"fun declaration with defaults last", "class C{ _c; m(){ fun f(a, _c, b: 2, ...r){} } }",
         "(def C (class:C () (ivar _c) (member m (method:m () (def f (fun:f (a _c (b 2) ...r)))))))"},
        {"declarations into namespaces", "class lib::Util{} method Foo::m(){}",
         "(def (:: lib Util) (class:Util ())) (def (:: Foo m) (method:m ()))"},
        {"expression body swallows commas", "f(|x| x + 1, 5);", "(call f (lambda (x) (return (+ x 1) 5)))"},
        {"lambda without parameters", "f: || 1;", "(def f (lambda:f () (return 1)))"},
        {"if with a definition and else", "if(c: a) 1; else 2;", "(if (c: a) 1 2)"},
        {"while with nobreak", "while(a) b; nobreak c;", "(while a b (nobreak c))"},
        {"for with all parts empty", "for(;;) break;", "(for _ _ _ (break))"},
        {"for with multiple definition", "for(a, b: 0, 10; a < b; a, b = a + 1, b - 1) {}",
         "(for (def (a b) 0 10) (< a b) (= (a b) (+ a 1) (- b 1)) (block))"},
        {"labelled loops", "outer: for(;;){ inner: while(1){ break outer; } }",
         "(for:outer _ _ _ (block (while:inner 1 (block (break outer)))))"},
        {"iteration block with it", "a{ it.p; }", "(iter a (it) (. it p))"},
        {"iteration block with parameters and else", "m{ |k, v| k.p; } else 0;", "(iter m (k v) (. k p) (else 0))"},
        {"labelled iteration block is not a definition", "total: items{ break total; }",
         "(iter:total items (it) (break total))"},
        {"iteration over a parenthesised range", "(1..3){ it.p; }", "(iter (.. 1 3) (it) (. it p))"},
        {"switch", "switch(x: v){ case(1, 2) a; default b; }", "(switch (x: v) (case (1 2) a) (default b))"},
        {"try catch finally", "try a; catch(e) b; finally c;", "(try a (catch e b) (finally c))"},
        {"throw, return, assert", "f: fun(){ throw e; return 1, 2; } assert a < b, \"m\"; assert;",
         "(def f (fun:f () (throw e) (return 1 2))) (assert (< a b) \"m\") (assert)"},
        {"no ; needed after a brace or at end of file", "f: fun(){} x: 1", "(def f (fun:f ())) (def x 1)"},
        {"empty statements", ";;x: 1;;", "(def x 1)"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// The marks +, # and - stand for public, protected and private, and the dump shows the mark as
// written on both ivars and members.
TEST(FrontParser, Classes) {
    const ShapeCase cases[] = {
        {"accessibility marks on ivars and members",
         "class S{ + _a: 0; # _b; - _c; public x: 1; protected y(){} private fun z 2; }",
         "(def S (class:S () (ivar + _a 0) (ivar # _b) (ivar - _c) (member + x 1) (member # y (method:y ())) "
         "(member - z (fun:z () (return 2)))))"},
        {"method shorthands", "class C{ a(x){} b{} c 42; }",
         "(def C (class:C () (member a (method:a (x))) (member b (method:b ())) (member c (method:c () (return 42)))))"},
        {"secondary keys on members", "class T{ check#Test{} limit#3: 9; prepare#Before: method{}; }",
         "(def T (class:T () (member check #Test (method:check ())) (member limit #3 9) "
         "(member prepare #Before (method:prepare ()))))"},
        {"bases and nested classes", "singleton S(A, B){ class In{} singleton Si{} }",
         "(def S (singleton:S (A B) (member In (class:In ())) (member Si (singleton:Si ()))))"},
        {"class value named by its definition", "x: class{};", "(def x (class:x ()))"},
        {"ivar parameter", "class P{ _x; initialize(_x){} }",
         "(def P (class:P () (ivar _x) (member initialize (method:initialize (_x)))))"},
    };
    expectShapes(std::begin(cases), std::end(cases));
}

// One bad source, with the error key and 1-based line that parse must report for it.
struct ErrorCase {
    const char* why;
    const char* source;
    const char* key;
    int line;
};

TEST(FrontParser, BadSourcesGiveKeyAndLine) {
    const ErrorCase cases[] = {
        {"missing ;", "x: 1\ny: 2;", "XCE1002", 2},
        {"statement before } needs its ;", "{ x.p }", "XCE1002", 1},
        {"<. is not an operator", "x: a <.5;", "XCE1001", 1},
        {"unknown character", "x: \xA1;", "XCE1001", 1},
        {"bad parameter", "f: fun(1){};", "XCE1004", 1},
        {"required parameter after defaulted", "f: fun(a: 1, b){};", "XCE1005", 1},
        {"positional after named argument", "f(a: 1, 2);", "XCE1005", 1},
        {"break outside a loop", "\nbreak;", "XCE1006", 2},
        {"break with an unknown label", "a: for(;;){ break b; }", "XCE1006", 1},
        {"break across a function", "for(;;){ f: fun(){ break; }; }", "XCE1006", 1},
        {"switch is not a loop", "switch(1){ default break; }", "XCE1006", 1},
        {"assignment to an undefined variable", "f: fun(){\n  y = 1;\n};", "XCE1009", 2},
        {"top-level use before definition", "x = 1; x: 2;", "XCE1009", 1},
        {"float suffix", "x: 1.5px;", "XCE1010", 1},
        {"string to end of file", "x: \"abc\n\n", "XCE1011", 1},
        {"quoted identifier to end of file", "'abc", "XCE1011", 1},
        {"assignment to a member read", "Foo::x = 1;", "XCE1012", 1},
        {"assignment inside a condition", "if(a = 1) 2;", "XCE1002", 1},
        {"++ of a call", "f()++;", "XCE1012", 1},
        {"exponent without digits", "x: 2.0e;", "XCE1014", 1},
        {"exponent without point", "x: 1e5;", "XCE1015", 1},
        {"integer suffix", "x: 12px;", "XCE1015", 1},
        {"binary digit out of range", "x: 0b102;", "XCE1015", 1},
        {"bad %-literal delimiter", "x: %a;", "XCE1017", 1},
        {"class member is read-only", "class C{ n: 0; m(){ n = 1; } }", "XCE1019", 1},
        {"comment to end of file", "/* x\n", "XCE1021", 1},
        {"undeclared ivar", "class C{ m(){ return _y; } }", "XCE1023", 1},
        {"ivar outside a class", "Foo::m: method{ return _x; };", "XCE1023", 1},
        {"ivar parameter without declaration", "class C{ initialize(_x){} }", "XCE1023", 1},
        {"comparison chain", "x: a < b < c;", "XCE1025", 1},
        {"parenthesised comparison compared", "x: (a == b) == c;", "XCE1025", 1},
        {"defined twice in one scope", "f: fun(){ a: 1; a: 2; };", "XCE1026", 1},
        {"class member defined twice", "class C{ a: 1; a: 2; }", "XCE1026", 1},
        {"spacing against precedence", "x: a+b * c;", "XCE1028", 1},
        {"spacing against precedence, right side", "x: a * b+c;", "XCE1028", 1},
        {"unary spacing", "x: - a*b;", "XCE1028", 1},
        {"member spacing", "x: i+5 .p;", "XCE1028", 1},
        {"range spacing", "x: 0 .. n-1;", "XCE1028", 1},
        {"& as an if condition", "if(f & 4) 1;", "XCE1029", 1},
        {"& as a while condition", "while(f & 4) 1;", "XCE1029", 1},
        {"& left of &&", "x: f & 4 && g;", "XCE1029", 1},
        {"bad definition target", "a.b: 1;", "XCE1030", 1},
        {"fun statement needs a name", "fun(){}", "XCE1002", 1},
        {"member access after a brace", "x: class{}::y;", "XCE1001", 1},
        {"string error names the line where the string starts", "x: 1;\ny: \"abc\n\n", "XCE1011", 2},
    };
    for (const ErrorCase& c : cases) {
        xtal::CompileError error;
        EXPECT_EQ(xtal::parse(c.source, "bad.xtal", error), nullptr) << c.why;
        EXPECT_EQ(error.key, c.key) << c.why << "\n  " << c.source;
        EXPECT_EQ(error.line, c.line) << c.why;
        // The error records the file name passed to parse, not one of its own.
        EXPECT_EQ(error.file, "bad.xtal");
    }
}

// returning(n) builds a function returning the n values 0 to n-1, so returning(3) is "f: fun(){
// return 0, 1, 2; };". Here 255 values are accepted and 256 are refused with XCE1022.
TEST(FrontParser, ReturnValueLimit) {
    auto returning = [](int n) {
        std::string s = "f: fun(){ return 0";
        for (int i = 1; i < n; ++i) s += ", " + std::to_string(i);
        return s + "; };";
    };
    // The same error object serves both calls, and only the refused call's key is checked.
    xtal::CompileError error;
    EXPECT_NE(xtal::parse(returning(255), "r.xtal", error), nullptr);
    EXPECT_EQ(xtal::parse(returning(256), "r.xtal", error), nullptr);
    EXPECT_EQ(error.key, "XCE1022");
}

// Each source must parse; on failure error.text() shows the key and line of the rejection.
TEST(FrontParser, ValidScopingIsAccepted) {
    const char* sources[] = {
        // a function assigns a top-level variable defined after it
        "fun inc(){ count = count + 1; } count: 0;",
        // shadowing in an inner block, reading the outer value in the initialiser
        "x: 1; { x: x + 1; }",
        // the top level may define a name again
        "k: 0; k: 0;",
        // the same member name with and without a secondary key
        "class C{ draw(){} draw#Circle(c){} }",
        // a method of a nested class sees its own ivars; closures in methods see them too
        "class A{ _a; m(){ return fun(){ _a = 1; }; } }",
        // labelled continue from a nested block loop
        "outer: items{ inner: for(;;){ continue outer; } }",
        // assignment to iteration and loop variables
        "for(i: 0; i < 3; ++i){ i = i; } a{ it = 1; first_step = false; }",
        // a catch variable and an if variable are assignable in their scopes
        "try 1; catch(e){ e = 2; } if(v: f()){ v = 3; }",
        // the top level's arguments
        "arg = 1;",
    };
    for (const char* s : sources) {
        xtal::CompileError error;
        EXPECT_NE(xtal::parse(s, "ok.xtal", error), nullptr) << s << "\n  " << error.text();
    }
}

// isOuterVariable lets an assignment reach a name that the parsed source never defines. The
// callback is asked by name, so "other" is still an undefined variable, XCE1009.
TEST(FrontParser, EvalSeesOuterVariables) {
    xtal::ParseOptions options;
    options.isOuterVariable = [](std::string_view name) { return name == "outer"; };
    xtal::CompileError error;
    EXPECT_NE(xtal::parse("outer = 1;", "eval", error, options), nullptr);
    EXPECT_EQ(xtal::parse("other = 1;", "eval", error, options), nullptr);
    EXPECT_EQ(error.key, "XCE1009");
}

// condText keeps the condition exactly as written between assert and the comma, including the
// doubled spaces, and leaves out the message.
TEST(FrontParser, AssertKeepsConditionText) {
    xtal::CompileError error;
    auto chunk = xtal::parse("assert a.b  <  c(1), \"m\";", "a.xtal", error);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->body[0]->as<xtal::ast::Assert>().condText, "a.b  <  c(1)");
}

TEST(FrontParser, LinesOfNodes) {
    xtal::CompileError error;
    auto chunk = xtal::parse("x: 1;\r\n\r\ny: \"a\nb\";\rz: 3;", "l.xtal", error);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->body.size(), 3u);
    EXPECT_EQ(chunk->body[0]->line, 1);
    EXPECT_EQ(chunk->body[1]->line, 3);
    EXPECT_EQ(chunk->body[2]->line, 5);   // the string's line break and a lone CR both count
}

// Pathological nesting must end in a compile error, not exhaust the native stack.
TEST(FrontParser, DeepNestingIsAnError) {
    // Concatenates n copies of s, so repeat("(", 2) gives "((".
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    // Each source nests one recursive form 100000 deep: parentheses, unary minus, a binary chain,
    // members, calls, catch, blocks, if, lambdas and array literals. Each of them must stop with
    // XCE1027 instead of recursing without bound.
    const std::string sources[] = {
        "x: " + repeat("(", 100000) + "1" + repeat(")", 100000) + ";",
        "x: " + repeat("- ", 100000) + "1;",
        "x: 1" + repeat(" + 1", 100000) + ";",
        "x: a" + repeat(".b", 100000) + ";",
        "x: a" + repeat("()", 100000) + ";",
        "x: a" + repeat(" catch(e) b", 100000) + ";",
        repeat("{", 100000) + repeat("}", 100000),
        repeat("if(1) ", 100000) + "x;",
        "x: " + repeat("|a| ", 100000) + "1;",
        "x: " + repeat("[", 100000) + repeat("]", 100000) + ";",
    };
    for (const std::string& s : sources) {
        xtal::CompileError error;
        // Only the first 20 characters are printed, enough to tell which form failed.
        EXPECT_EQ(xtal::parse(s, "deep.xtal", error), nullptr) << s.substr(0, 20);
        EXPECT_EQ(error.key, "XCE1027") << s.substr(0, 20);
    }
    // A chain of 300 additions must still parse, so for this form the depth limit lies between 300
    // and 100000.
    xtal::CompileError error;
    EXPECT_NE(xtal::parse("x: 1" + repeat(" + 1", 300) + ";", "long.xtal", error), nullptr)
        << "a long flat chain stays within the limit";
}

} // namespace

// Small script programs that the stack machine's benchmark times and its tests run, in the
// listing syntax of testing/script_assembler.h: a loop with arithmetic, recursive Fibonacci, number
// texts into a vector, filling and summing an array, and loops of plain instructions in the orders
// compilers emit them (the loop test at the top or at the bottom, values named for A before or after
// the value that goes into them, every update stored back, globals or locals).
#pragma once

#include <cstdint>

namespace qv::testing {

inline constexpr const char* kStackMachinePrograms = R"(
    .number zero 0
    .number one 1
    .number two 2
    .number seven 7
    .number three 3
    .number sixteen 16
    .number thousand 1000
    .number prime 1000003
    .global i
    .global total
    .global values
  .function loop              ; (n) -> sum of i * 2 + 1 for i below n
    args 1
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  loopTop:
    pushabs i
    pushloc 0
    lt
    jz loopDone
    pushabs i
    pushabs two
    mul
    pushabs one
    add
    aabs total
    aadd
    aabs i
    inca
    jmp loopTop
  loopDone:
    aresult
    pushabs total
    store
    ret 1
  .function fib               ; (n) -> n < 2 ? n : fib(n - 1) + fib(n - 2)
    args 1
    pushloc 0
    pushabs two
    lt
    jz fibRecurse
    aresult
    pushloc 0
    store
    ret 1
  fibRecurse:
    push0
    rtop 0
    pushloc 0
    pushabs one
    sub
    setn 1
    call fib
    push0
    rtop 0
    pushloc 0
    pushabs two
    sub
    setn 1
    call fib
    add
    aresult
    store
    ret 1
  .function texts             ; (n) -> values[i] := the text of i for i below n
    args 1
    pushabs zero
    popabs values
    pushabs zero
    popabs i
  textTop:
    pushabs i
    pushloc 0
    lt
    jz textDone
    aabs i
    pusha 1
    pushabs i
    setc 1
    writeabs values
    aabs i
    inca
    jmp textTop
  textDone:
    ret 1
  .function array             ; (n) -> values[i] := i for i below n (fill), then their sum (sum)
    args 1
    rdiscard
    pushloc 0
    pushabs zero
    setn 2
    call fill
    push0
    rtop 0
    pushloc 0
    pushabs zero
    setn 2
    call sum
    aresult
    store
    ret 1
  .function modsum            ; (n) -> sum of i * i mod 7 for i below n
    args 1
    pushabs zero
    popabs i
    pushabs zero
    popabs total
  modTop:
    pushabs i
    pushloc 0
    lt
    jz modDone
    pushabs i
    pushabs i
    mul
    pushabs seven
    mod
    aabs total
    aadd
    aabs i
    inca
    jmp modTop
  modDone:
    aresult
    pushabs total
    store
    ret 1
  .function modnamed          ; the same with locals, A named before the value that goes into it
    args 1                    ; local 0 n, 1 i, 2 total
    locals 2
  namedTop:
    pushloc 1
    pushloc 0
    lt
    jz namedDone
    aloc 2
    pushloc 1
    pushloc 1
    mul
    pushabs seven
    mod
    aadd
    aloc 1
    inca
    jmp namedTop
  namedDone:
    aresult
    pushloc 2
    store
    ret 3
  .function modstored         ; the same with the test at the bottom and every update stored back
    args 1                    ; local 0 n, 1 i, 2 total
    locals 2
    jmp storedTest
  storedTop:
    pushloc 2
    pushloc 1
    pushloc 1
    mul
    pushabs seven
    mod
    add
    poploc 2
    pushloc 1
    pushabs one
    add
    poploc 1
  storedTest:
    pushloc 0
    pushloc 1
    gt
    jnz storedTop
    aresult
    pushloc 2
    store
    ret 3
  .function sqmod             ; (n) -> total := (total + i * i) mod 1000003 for i below n
    args 1                    ; local 0 n, 1 i, 2 total
    locals 2
  sqTop:
    pushloc 1
    pushloc 0
    lt
    jz sqDone
    pushloc 2
    pushloc 1
    pushloc 1
    mul
    add
    pushabs prime
    mod
    poploc 2
    pushloc 1
    pushabs one
    add
    poploc 1
    jmp sqTop
  sqDone:
    aresult
    pushloc 2
    store
    ret 3
  .function nested            ; (n) -> sum of i * j for i below n and j below 1000, the inner test at the bottom
    args 1                    ; local 0 n, 1 i, 2 j, 3 total
    locals 3
  outerTop:
    pushloc 1
    pushloc 0
    lt
    jz outerDone
    pushabs zero
    poploc 2
  innerTop:
    pushloc 3
    pushloc 1
    pushloc 2
    mul
    add
    poploc 3
    aloc 2
    inca
    pushloc 2
    pushabs thousand
    lt
    jnz innerTop
    aloc 1
    inca
    jmp outerTop
  outerDone:
    aresult
    pushloc 3
    store
    ret 4
  .function countdown         ; (n) -> sum of k mod 3 for k from n down to 1, while k > 0 on a local
    args 1                    ; local 0 k, 1 total
    locals 1
  downTop:
    pushloc 0
    pushabs zero
    gt
    jz downDone
    pushloc 1
    pushloc 0
    pushabs three
    mod
    add
    poploc 1
    aloc 0
    deca
    jmp downTop
  downDone:
    aresult
    pushloc 1
    store
    ret 2
  .function buckets           ; (n) -> v[i * 3 mod 16] := v[i * 3 mod 16] + i * 3, then + 1, for i below n; v[0]
    args 1                    ; local 0 n, 1 i, 2 x, 3 v
    locals 3
  bucketTop:
    pushloc 1
    pushloc 0
    lt
    jz bucketDone
    pushloc 1
    pushabs three
    mul
    poploc 2
    pushloc 2
    pushabs sixteen
    mod
    setc 1
    aeltloc 3
    pushloc 2
    aadd
    inca
    aloc 1
    inca
    jmp bucketTop
  bucketDone:
    pushabs zero
    setc 1
    readloc 3
    aresult
    store
    ret 4
  .function fill              ; (n, first) -> values := first; values[i] := i for i below n
    args 2                    ; (A's increment at the end shows where the loop left it)
    pushloc 1
    popabs values
    pushabs zero
    popabs i
  fillTop:
    pushabs i
    pushloc 0
    lt
    jz fillDone
    pushabs i
    pushabs i
    setc 1
    writeabs values
    aabs i
    inca
    jmp fillTop
  fillDone:
    inca
    aresult
    pushabs values
    store
    ret 2
  .function sum               ; (n, start) -> total := start + values[i] for i below n
    args 2
    pushloc 1
    popabs total
    pushabs zero
    popabs i
  sumTop:
    pushabs i
    pushloc 0
    lt
    jz sumDone
    pushabs i
    setc 1
    readabs values
    aabs total
    aadd
    aabs i
    inca
    jmp sumTop
  sumDone:
    inca
    aresult
    pushabs total
    store
    ret 2
)";

// The functions of kStackMachinePrograms, by number; each takes one argument n.
enum StackMachineProgram : uint16_t {
  kProgramLoop = 0,         // sum of i * 2 + 1 for i below n
  kProgramFibonacci,        // fib(n)
  kProgramTexts,            // values[i] := the text of i for i below n
  kProgramArray,            // fill and sum: values[i] := i for i below n, then their sum
  kProgramRemainder,        // sum of i * i mod 7 for i below n, globals, the test at the top
  kProgramRemainderNamed,   // the same on locals, A named before the value added to it
  kProgramRemainderStored,  // the same with the test at the bottom and every update stored back
  kProgramSquaresModulo,    // total := (total + i * i) mod 1000003 for i below n
  kProgramNested,           // sum of i * j for i below n and j below 1000
  kProgramCountdown,        // sum of k mod 3 for k from n down to 1
  kProgramBuckets,          // sixteen buckets of i * 3 (and 1 each), bucket 0 returned
  kProgramFill,             // (n, first): values := first, values[i] := i for i below n
  kProgramSum,              // (n, start): start + the sum of values[i] for i below n
  kProgramCount,
};

}  // namespace qv::testing

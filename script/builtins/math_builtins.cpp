// Built-ins 1-21: the elementary functions of real numbers. Each reads its arguments as numbers
// (strings are parsed, vectors and function references read as 0), computes one double with the C
// mathematics library and stores it as a number. Results outside a function's domain are the NaNs
// and infinities the library gives; they never raise a fault.
#include <cmath>

#include "script/builtins.h"
#include "script/builtins/builtin_arguments.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

// The function is a template argument, so each instantiation is a separate plain function with the
// built-in signature and needs no run-time state to know what to compute.
template <double (*Function)(double)>
void Unary(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcbVariableAssignDouble(result, Function(NumberArgument(arguments, count, 0)));
}

// Argument 0 becomes the function's first parameter and argument 1 its second; the order matters
// for Atan2 and Pow.
template <double (*Function)(double, double)>
void Binary(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  pcbVariableAssignDouble(result,
                          Function(NumberArgument(arguments, count, 0), NumberArgument(arguments, count, 1)));
}

// The result is in radians, from 0 to pi; an argument outside -1 to 1 gives a NaN.
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
// Rounds towards positive infinity, so -1.5 gives -1, where Floor gives -2.
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
// Natural logarithm: 0 gives negative infinity and a negative number a NaN.
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
// Overflows to infinity once the magnitude of x passes about 1.3e154.
double Square(double x) { return x * x; }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }
// Takes y before x and uses both signs to find the quadrant: (1, -1) gives 3/4 pi, where Atan(1 /
// -1) would give -1/4 pi.
double Atan2(double y, double x) { return std::atan2(y, x); }
double Hypot(double x, double y) { return std::hypot(x, y); }
// A negative base needs a whole exponent: (-8, 3) gives -512, but (-8, 0.5) gives a NaN.
double Pow(double x, double y) { return std::pow(x, y); }
// The exponent passes through IntegerOf first, so 10 is only ever raised to a whole power; -2
// gives 0.01.
double Pow10(double n) { return std::pow(10.0, IntegerOf(n)); }


constexpr BuiltInFunction MathAcos = Unary<Acos>;
constexpr BuiltInFunction MathAsin = Unary<Asin>;
constexpr BuiltInFunction MathAtan = Unary<Atan>;
constexpr BuiltInFunction MathCeil = Unary<Ceil>;
constexpr BuiltInFunction MathCos = Unary<Cos>;
constexpr BuiltInFunction MathCosh = Unary<Cosh>;
constexpr BuiltInFunction MathExp = Unary<Exp>;
constexpr BuiltInFunction MathAbs = Unary<Abs>;
constexpr BuiltInFunction MathFloor = Unary<Floor>;
constexpr BuiltInFunction MathLog = Unary<Log>;
constexpr BuiltInFunction MathLog10 = Unary<Log10>;
constexpr BuiltInFunction MathSin = Unary<Sin>;
constexpr BuiltInFunction MathSinh = Unary<Sinh>;
constexpr BuiltInFunction MathSquare = Unary<Square>;
constexpr BuiltInFunction MathSqrt = Unary<Sqrt>;
constexpr BuiltInFunction MathTan = Unary<Tan>;
constexpr BuiltInFunction MathTanh = Unary<Tanh>;
constexpr BuiltInFunction MathAtan2 = Binary<Atan2>;
constexpr BuiltInFunction MathHypot = Binary<Hypot>;
constexpr BuiltInFunction MathPow = Binary<Pow>;
// Unary although it calls std::pow: the base is fixed, so only argument 0 is read.
constexpr BuiltInFunction MathPow10 = Unary<Pow10>;

}  // namespace

// The index is the built-in's number, so moving an assignment changes which function that number
// reaches. Entry 0 is left untouched.
void AddMathBuiltIns(BuiltInTable& table) {
  table[1] = MathAcos;
  table[2] = MathAsin;
  table[3] = MathAtan;
  table[4] = MathCeil;
  table[5] = MathCos;
  table[6] = MathCosh;
  table[7] = MathExp;
  table[8] = MathAbs;
  table[9] = MathFloor;
  table[10] = MathLog;
  table[11] = MathLog10;
  table[12] = MathSin;
  table[13] = MathSinh;
  table[14] = MathSquare;
  table[15] = MathSqrt;
  table[16] = MathTan;
  table[17] = MathTanh;
  table[18] = MathAtan2;
  table[19] = MathHypot;
  table[20] = MathPow;
  table[21] = MathPow10;
}

}  // namespace qv::script

// Signed 32-bit fixed point. The number of fractional bits is not part of the
// type: every operation takes it (q) as a parameter.
#ifndef FIX_TYPES_H
#define FIX_TYPES_H

#include "common_types.h"

typedef int32 fix32;

#define MAX_FIX32 ((fix32)MAX_INT32)
#define MIN_FIX32 ((fix32)MIN_INT32)

// Conversions from and to double; TOFIX truncates toward zero.
#define TOFIX(t, d, q) ((t)((d) * (double)(1ULL << (q))))
#define TOFLT(a, q)    ((double)(a) / (double)(1ULL << (q)))

// Both operands with the same fractional bits.
#define FADD(a, b)    ((a) + (b))
#define FSUB(a, b)    ((a) - (b))
#define FMUL(a, b, q) (((a) * (b)) >> (q))
#define FDIV(a, b, q) (((a) << (q)) / (b))

// Fixed-point a with q fractional bits and a plain integer b.
#define FADDI(a, b, q) ((a) + ((b) << (q)))
#define FSUBI(a, b, q) ((a) - ((b) << (q)))
#define FMULI(a, b)    ((a) * (b))
#define FDIVI(a, b)    ((a) / (b))

// From q1 to q2 fractional bits.
#define FCONV(a, q1, q2) (((q2) > (q1)) ? (a) << ((q2) - (q1)) : (a) >> ((q1) - (q2)))

// Mixed forms: a with q1 and b with q2 fractional bits, result with q3.
#define FADDG(a, b, q1, q2, q3) (FCONV(a, q1, q3) + FCONV(b, q2, q3))
#define FSUBG(a, b, q1, q2, q3) (FCONV(a, q1, q3) - FCONV(b, q2, q3))
#define FMULG(a, b, q1, q2, q3) FCONV((a) * (b), (q1) + (q2), q3)
#define FDIVG(a, b, q1, q2, q3) (FCONV(a, q1, (q2) + (q3)) / (b))

#endif

// Fixed-width integer types, booleans and limits shared by the whole firmware.
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

#include <stdint.h>

// Short aliases for the stdint.h types, with matching limits; boolean is a plain byte, so a value
// such as 2 equals neither TRUE nor FALSE.
typedef uint8_t boolean;

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

#define TRUE (1)
#define FALSE (0)

#define ON (1)
#define OFF (0)

#define MAX_UINT8 (0xffU)
#define MAX_UINT16 (0xffffU)
#define MAX_UINT32 (0xffffffffU)
#define MAX_UINT64 (0xffffffffffffffffULL)

#define MIN_INT8 (-128)
#define MAX_INT8 (127)
#define MIN_INT16 (-32768)
#define MAX_INT16 (32767)
// 2147483648 does not fit a 32-bit int, so the minimum is built by subtraction to keep the
// expression an int.
#define MIN_INT32 (-2147483647 - 1)
#define MAX_INT32 (2147483647)
// Split likewise, as 9223372036854775808 does not fit a signed 64-bit literal.
#define MIN_INT64 (-9223372036854775807LL - 1)
#define MAX_INT64 (9223372036854775807LL)

#endif

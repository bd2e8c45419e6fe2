// Numbers to and from decimal and hexadecimal text. Each to-text function
// returns its own static buffer, overwritten by its next call.
#ifndef CONVERSIONES_H
#define CONVERSIONES_H

#include "common_types.h"

// Decimal text of i: optional '-', no leading zeros, at most 11 characters.
char *int32toString(int32 i);
// Value of decimal text; every character after an optional '-' counts as
// (code - '0'), unchecked, in wrapping 32-bit arithmetic.
int32 stringtoInt32(const char *num);
// Hexadecimal text of the 32 bits of i: lower case, no leading zeros, 1 to 8 digits.
char *hextoString(int32 i);
// Value of hexadecimal text (either case), unchecked; the last 8 digits count.
int32 stringtoHex(const char *num);

#endif

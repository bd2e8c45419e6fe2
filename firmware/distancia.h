// Distance walked: one step length per step, in fixed point of QM bits.
#ifndef DISTANCIA_H
#define DISTANCIA_H

#include "common_types.h"
#include "fix_types.h"

// The readout's line and first column inside the distance box.
#define DISTANCIA_X (160)
#define DISTANCIA_Y (92)

// distancia_total (QM fractional bits) after one more step of paso.
fix32 actualizarDistancia(fix32 distancia_total);
// Splits numero metres into parteEntera and parteDecimal (hundredths), truncating.
void separarPartes(double numero);
// Draws parteEntera.parteDecimal left of the "m" label; "9999.9" from 10000 m on.
void pintarCuentaKilometros(void);

#endif

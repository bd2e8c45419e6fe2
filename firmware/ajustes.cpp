// Settings screen.
#include "ajustes.h"

void menuAjustes(void)
{
}

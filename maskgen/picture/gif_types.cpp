/*
 * Defines two mutable globals, both empty at program start.
 */
#include "maskgen/picture/gif_types.h"

namespace maskgen {

Palette GifPalette{};
// Null until assigned; set it before calling through it.
RowOutputProc RowOutput = nullptr;

}  // namespace maskgen

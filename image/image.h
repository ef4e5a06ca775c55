// The image buffer: one copy of the chip's 2048-byte code memory, index =
// device address. Image file: those 2048 bytes in address order, no header.
#ifndef CHIPBURN_IMAGE_H
#define CHIPBURN_IMAGE_H

#include "../platform/types.h"

void clear_mem(BYTE *data);
BOOLEAN load_data(const char *fname, BYTE *store);
BOOLEAN save_data(const char *fname, BYTE *store);
void dump(BYTE *data);

#endif

// Memory blocks on the machines that have one flat address space (every host
// and the scripted machine): a block's reference is its address.
#pragma once

#include <cstdint>

#include "dos/dos.h"

inline DosBlock flat_block(void* memory) { return DosBlock{reinterpret_cast<uintptr_t>(memory)}; }
inline uint8_t* flat_memory(DosBlock block) { return reinterpret_cast<uint8_t*>(block.reference); }

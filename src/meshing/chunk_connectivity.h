// The face links of a chunk (world/chunk_face_links.h), found by a flood fill over its cells
// each time it is meshed. Any thread may run it on cells that nobody writes meanwhile; each
// thread keeps its own scratch buffers, so after the first chunk it allocates nothing.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "world/block.h"
#include "world/chunk_face_links.h"

class WorldChunk;

// The links of a box of cells (in the chunk's x, y, z order, see Terrain::CellIndex). A cell
// blocks the view when `flags[id]` has the WorldChunk::ROW_SOLID bit; ROW_FOLIAGE cells on the
// border mark the faces they lean across.
ChunkFaceLinks FindFaceLinks(const Block::CellId* cells, Int3 size, const uint8_t* flags);
ChunkFaceLinks FindFaceLinks(const WorldChunk& chunk);
// The faces (a mask by face number) that the open cells joined to local cell `from` reach; none
// when that cell blocks the view. What an eye in that cell can look out through.
uint8_t FindFacesOpenFrom(const Block::CellId* cells, Int3 size, const uint8_t* flags, Int3 from);

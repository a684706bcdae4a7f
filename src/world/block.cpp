/*
 * Resolves an index or name through the shared catalogue; a miss is logged and leaves type null.
 */
#include "world/block.h"

Block::Block(int32_t index) : type(BlockType::GetBlockType(index)) {}

Block::Block(std::string_view name) : type(BlockType::GetBlockType(name)) {}

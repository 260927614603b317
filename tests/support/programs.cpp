/*
 * Each function returns a path that a macro fixes at compile time.
 */
#include "support/programs.hpp"

namespace programs {

const char* velmor_cli() { return VELMOR_CLI_PATH; }
const char* fake_forge_tool() { return VELMOR_FAKE_FORGE_TOOL; }
const char* layout_change_tool() { return LAYOUT_CHANGE_TOOL; }

}  // namespace programs

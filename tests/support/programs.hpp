// Where the programs the tests start were built: velmor-cli and the test tools. Their paths
// name the build folder, which differs between clones: held in one source of their own, they
// leave every test source the same in each clone, for a shared compiler cache to answer.
#pragma once

namespace programs {

const char* velmor_cli();
const char* fake_forge_tool();  // the fake gh and glab (fake_forge.hpp)
const char* layout_change_tool();  // one worktree layout change in a process of its own

}  // namespace programs

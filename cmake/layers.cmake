# The build's half of the layer check: a library of src/<folder> may link only the libraries of
# the folders scripts/layers.txt lists for it (scripts/check-layers holds the includes to the
# same table). Run as a script, it checks one folder's list, as the layers test does:
#   cmake -DTABLE=<layers.txt> -DFOLDER=<folder> -DDEPS=<targets;...> -P cmake/layers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# velmor_layer_deps_check(<table> <folder> <targets...>): stops the configuration on a target
# velmor_<x> whose folder x is in the table but is neither <folder> nor listed for it.
function(velmor_layer_deps_check table folder)
  file(STRINGS ${table} lines)
  set(folders "")
  set(listed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(NOT line MATCHES "^[ \t]*([a-z_]+)[ \t]*:(.*)$")
      continue()
    endif()
    list(APPEND folders ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_1 STREQUAL folder)
      separate_arguments(listed UNIX_COMMAND "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT folder IN_LIST folders)
    message(FATAL_ERROR "src/${folder} is not in ${table}")
  endif()
  foreach(target IN LISTS ARGN)
    if(NOT target MATCHES "^velmor_(.+)$")
      continue()
    endif()
    set(used ${CMAKE_MATCH_1})
    if(used IN_LIST folders AND NOT used STREQUAL folder AND NOT used IN_LIST listed)
      message(FATAL_ERROR "velmor_${folder} links ${target}, but ${table} does not let ${folder} use ${used}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velmor_layer_deps_check(${TABLE} ${FOLDER} ${DEPS})
endif()

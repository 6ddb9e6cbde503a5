# The include direction of the libraries of src/: no file includes a header of a library that
# its own library does not link (directly or through another), that is, of a layer above it
# or beside it. Every `#include "…"` and `#include <…>` of every file of every library is
# resolved as the compiler would find it (a quoted name beside the including file first,
# then the include folders of its library and of what that links), and else in the include
# folders of the other libraries, where an include that points up finds its header. src/ is
# the one include folder of its libraries, so a quoted bare name found nowhere that is the name
# of one of our files (a header of another folder, "shownpicture.h" where
# "picture/shownpicture.h" is its name) fails too, in every folder; other headers found nowhere
# (Qt's, generated forms) are not ours and pass.
#   cmake -DMANIFEST=<layers.cmake> -DSOURCE_DIR=<top source folder> -P includedirection.cmake
# MANIFEST is written at configure time by layermanifest.cmake. Exits non-zero, with one
# line per include (file:line, the including library, the header and its library), when an
# include points where it may not.
cmake_minimum_required(VERSION 3.25)

if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "includedirection: no manifest (-DMANIFEST=...)")
endif()
include("${MANIFEST}")

# Key of a path in the variables below.
macro(path_key path out)
  string(MAKE_C_IDENTIFIER "${path}" ${out})
endmacro()

function(shown_path path out)
  if(SOURCE_DIR)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY "${SOURCE_DIR}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Which library each file belongs to.
set(all_includes "")
set(all_files "")
foreach(layer ${LAYERS})
  foreach(file ${LAYER_${layer}_FILES})
    path_key("${file}" key)
    if(DEFINED OWNER_${key} AND NOT OWNER_${key} STREQUAL layer)
      message(FATAL_ERROR "includedirection: ${file} is in ${OWNER_${key}} and in ${layer}")
    endif()
    set(OWNER_${key} ${layer})
    list(APPEND all_files "${file}")
  endforeach()
  list(APPEND all_includes ${LAYER_${layer}_INCLUDES} ${LAYER_${layer}_INTERFACE_INCLUDES})
endforeach()
list(REMOVE_DUPLICATES all_includes)

# What each library may use: itself and all it links, and the include folders it compiles
# with.
foreach(layer ${LAYERS})
  set(reach ${layer})
  set(pending ${LAYER_${layer}_LINKS})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND pending ${LAYER_${next}_LINKS})
    endif()
  endwhile()
  set(REACH_${layer} ${reach})
  set(path ${LAYER_${layer}_INCLUDES})
  foreach(used ${reach})
    list(APPEND path ${LAYER_${used}_INTERFACE_INCLUDES})
  endforeach()
  list(REMOVE_DUPLICATES path)
  set(PATH_${layer} ${path})
endforeach()

# The line of a file on which a text first stands.
function(line_of file text out)
  file(READ "${file}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

set(failures 0)
set(checked 0)
foreach(layer ${LAYERS})
  foreach(file ${LAYER_${layer}_FILES})
    if(NOT EXISTS "${file}")
      continue()
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*(\"[^\"]+\"|<[^>]+>)")
    cmake_path(GET file PARENT_PATH here)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" name "${line}")
      # "…" looks beside the including file first; <…> only in the include folders
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<")
        set(dirs ${PATH_${layer}} ${all_includes})
      else()
        set(dirs "${here}" ${PATH_${layer}} ${all_includes})
      endif()
      math(EXPR checked "${checked} + 1")
      set(found "")
      foreach(dir ${dirs})
        set(candidate "${dir}/${name}")
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
          cmake_path(NORMAL_PATH candidate)
          set(found "${candidate}")
          break()
        endif()
      endforeach()
      if(NOT found)
        # A header of ours named without the folder it is included by (a file of src/picture
        # named "shownpicture.h" where "picture/shownpicture.h" is its name).
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"" AND NOT name MATCHES "/")
          foreach(owned ${all_files})
            cmake_path(GET owned FILENAME owned_name)
            if(owned_name STREQUAL name)
              line_of("${file}" "${line}" number)
              shown_path("${file}" shown_file)
              shown_path("${owned}" shown_found)
              message("${shown_file}:${number}: ${layer} includes \"${name}\" by a bare name; "
                      "${shown_found} is included by its path")
              math(EXPR failures "${failures} + 1")
              break()
            endif()
          endforeach()
        endif()
        continue()
      endif()
      path_key("${found}" key)
      if(NOT DEFINED OWNER_${key})
        continue()
      endif()
      set(owner ${OWNER_${key}})
      if(NOT owner IN_LIST REACH_${layer})
        line_of("${file}" "${line}" number)
        shown_path("${file}" shown_file)
        shown_path("${found}" shown_found)
        message("${shown_file}:${number}: ${layer} includes ${shown_found} of ${owner}, "
                "which ${layer} does not link (a layer above or beside it)")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "includedirection: ${failures} include(s) of ${checked} point where their library may not reach")
endif()
list(LENGTH LAYERS layer_count)
message(STATUS "includedirection: ${checked} includes in ${layer_count} libraries, none points up")

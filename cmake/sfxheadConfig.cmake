# The CMake package of sfxhead: find_package(sfxhead) gives a project that builds Windows software
# the installed builder and head, and a function that makes a self-extracting package as a build
# step.
#
#   sfxhead_SFXBUILD  the installed sfxbuild, a program of the build machine
#   sfxhead_HEAD      the installed head, sfxhead.exe
#   sfxhead_CONSOLE_HEAD  the installed console head, sfxhead-console.exe
#
#   sfxhead_add_package(OUTPUT FILE.exe RUN NAME
#                       [TARGETS TARGET...] [FILES FILE...] [DIRECTORY DIR...]
#                       [INSTALL_COMPONENT COMPONENT] [PAYLOAD_DIR DIR]
#                       [TARGET NAME] [DEPENDS TARGET_OR_FILE...] [CODEPAGE N]
#                       [CONSOLE] [CAPTION TEXT] [ICON FILE.ico] [FILE_VERSION A.B.C.D]
#                       [PRODUCT_VERSION A.B.C.D] [VERSION_INFO KEY=VALUE...]
#                       [EXECUTION_LEVEL LEVEL] [RESOURCES FILE.res]
#                       [EXCLUDE_FROM_ALL])
#
# makes FILE.exe of exactly what the call names, to start NAME (its stored name, "/" or "\"
# between folders; generator expressions such as $<TARGET_FILE_NAME:app> are allowed). CONSOLE
# makes it with the console head, for a command-line tool: the package then runs in its caller's
# console and NAME shares the caller's standard handles. The payload is put together in a
# staging folder made afresh for every pack, so nothing an earlier build left there comes along,
# and removed once the package is made (kept when sfxbuild fails, which names it):
#   TARGETS            each target's file ($<TARGET_FILE:...>), at the top of the payload
#   FILES              files (generator expressions allowed), at the top of the payload
#   DIRECTORY          what each folder holds, below the top of the payload
#   INSTALL_COMPONENT  what `cmake --install --component COMPONENT` puts into a prefix: the
#                      project's install() rules (relative DESTINATIONs), as CPack takes them
#   PAYLOAD_DIR        one folder filled by the build (the targets in DEPENDS), like DIRECTORY
# Relative OUTPUT and PAYLOAD_DIR are taken from the current binary folder; relative FILES,
# DIRECTORY, ICON and RESOURCES from the current source folder. DEPENDS names more targets and
# files the payload needs (the targets an install component installs, those that fill
# PAYLOAD_DIR).
#
# With TARGETS and FILES alone the build knows every input: the package is made again only when
# one of them, an identity file, sfxbuild or the head changed (by its modification time, as the
# build tool sees it: a chmod alone changes none). What a folder or an install component holds
# is known only when the build runs, so then the payload is staged at every build and packed
# only when a staged file (its content, time or permissions), the options or the programs differ
# from the last pack. TARGET names the custom target that makes the package (default:
# the output's name without extension, then "_package"), which is part of ALL unless
# EXCLUDE_FROM_ALL is given. CAPTION, ICON, FILE_VERSION, PRODUCT_VERSION, VERSION_INFO (any
# number of KEY=VALUE), EXECUTION_LEVEL and RESOURCES give the package its identity, as the
# sfxbuild pack options of the same names do (--caption, ...); CAPTION "" leaves the corner of
# the progress window empty, and CAPTION with CONSOLE is refused (no window to show it).
#
# In a cross-build, sfxbuild runs on the build machine: it is called by its path, never through
# CMAKE_CROSSCOMPILING_EMULATOR. A cross toolchain that sets CMAKE_FIND_ROOT_PATH_MODE_PACKAGE
# to ONLY looks for packages below the target's root alone; find this one with
# find_package(sfxhead NO_CMAKE_FIND_ROOT_PATH) or -Dsfxhead_DIR=PREFIX/share/sfxhead/cmake.

# Installed as PREFIX/share/sfxhead/cmake/sfxheadConfig.cmake.
get_filename_component(_sfxhead_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(sfxhead_SFXBUILD "${_sfxhead_prefix}/bin/sfxbuild")
set(sfxhead_HEAD "${_sfxhead_prefix}/share/sfxhead/sfxhead.exe")
set(sfxhead_CONSOLE_HEAD "${_sfxhead_prefix}/share/sfxhead/sfxhead-console.exe")
unset(_sfxhead_prefix)

foreach(_sfxhead_file IN ITEMS "${sfxhead_SFXBUILD}" "${sfxhead_HEAD}" "${sfxhead_CONSOLE_HEAD}")
  if(NOT EXISTS "${_sfxhead_file}")
    set(sfxhead_FOUND FALSE)
    set(sfxhead_NOT_FOUND_MESSAGE "${_sfxhead_file} is missing: install both the host build "
      "(sfxbuild) and the win32 build (the head) of sfxhead into this prefix")
  endif()
endforeach()
unset(_sfxhead_file)

set_property(GLOBAL PROPERTY _sfxhead_pack_script "${CMAKE_CURRENT_LIST_DIR}/sfxheadPack.cmake")

# Each item as a bracket argument, so that file(GENERATE) writes it back as one list element
# whatever it holds (generator expressions are evaluated inside).
function(_sfxhead_quote out)
  set(text)
  foreach(item IN LISTS ARGN)
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(sfxhead_add_package)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "EXCLUDE_FROM_ALL;CONSOLE"
    "OUTPUT;PAYLOAD_DIR;RUN;TARGET;CODEPAGE;CAPTION;ICON;FILE_VERSION;PRODUCT_VERSION;EXECUTION_LEVEL;RESOURCES;INSTALL_COMPONENT"
    "DEPENDS;VERSION_INFO;TARGETS;FILES;DIRECTORY")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sfxhead_add_package: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT RUN)
    if(NOT ARG_${required})
      message(FATAL_ERROR "sfxhead_add_package: ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_TARGETS AND NOT ARG_FILES AND NOT ARG_DIRECTORY AND NOT ARG_INSTALL_COMPONENT
     AND NOT ARG_PAYLOAD_DIR)
    message(FATAL_ERROR "sfxhead_add_package: nothing to pack: name TARGETS, FILES, DIRECTORY, "
      "INSTALL_COMPONENT or PAYLOAD_DIR")
  endif()
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(target "${ARG_TARGET}")
  if(NOT target)
    get_filename_component(target "${output}" NAME_WE)
    string(APPEND target "_package")
  endif()
  get_property(script GLOBAL PROPERTY _sfxhead_pack_script)
  set(work "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/sfxhead/${target}")

  # What goes into the payload, and what the build knows it is made from.
  set(files)
  set(head "${sfxhead_HEAD}")
  if(ARG_CONSOLE)
    set(head "${sfxhead_CONSOLE_HEAD}")
    # Said here, at configure time, rather than by sfxbuild at every build.
    if(DEFINED ARG_CAPTION OR "CAPTION" IN_LIST ARGV)
      message(FATAL_ERROR "sfxhead_add_package: CAPTION is the progress window's corner caption, "
        "and the console head (CONSOLE) has no window")
    endif()
  endif()
  set(inputs "${sfxhead_SFXBUILD}" "${head}" "${script}")
  foreach(name IN LISTS ARG_TARGETS)
    if(NOT TARGET "${name}")
      message(FATAL_ERROR "sfxhead_add_package: TARGETS names ${name}, which is no target")
    endif()
    list(APPEND files "$<TARGET_FILE:${name}>")
    list(APPEND inputs "${name}")
  endforeach()
  foreach(file IN LISTS ARG_FILES)
    if(NOT file MATCHES "^\\$<")
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    list(APPEND files "${file}")
    list(APPEND inputs "${file}")
  endforeach()
  set(directories)
  foreach(dir IN LISTS ARG_DIRECTORY)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND directories "${dir}")
  endforeach()
  if(ARG_PAYLOAD_DIR)
    get_filename_component(dir "${ARG_PAYLOAD_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    list(APPEND directories "${dir}")
  endif()
  # A folder's or an install component's files are known only when the build runs.
  set(compare FALSE)
  if(directories OR ARG_INSTALL_COMPONENT)
    set(compare TRUE)
  endif()

  set(options)
  if(ARG_CODEPAGE)
    list(APPEND options --codepage "${ARG_CODEPAGE}")
  endif()
  # The identity options. CAPTION may be given empty, which cmake_parse_arguments does not tell
  # from its absence before CMake 3.31: it counts when the keyword is there at all.
  if(DEFINED ARG_CAPTION OR "CAPTION" IN_LIST ARGV)
    list(APPEND options "--caption=${ARG_CAPTION}")
  endif()
  set(identity_files)
  foreach(file ICON RESOURCES)
    if(ARG_${file})
      get_filename_component(path "${ARG_${file}}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      string(TOLOWER "${file}" option)
      list(APPEND options "--${option}" "${path}")
      list(APPEND identity_files "${path}")
    endif()
  endforeach()
  foreach(value FILE_VERSION PRODUCT_VERSION EXECUTION_LEVEL)
    if(ARG_${value})
      string(TOLOWER "${value}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options "--${option}" "${ARG_${value}}")
    endif()
  endforeach()
  foreach(pair IN LISTS ARG_VERSION_INFO)
    list(APPEND options --version-info "${pair}")
  endforeach()

  # The pack step reads what it does from a file written at generation time (generator
  # expressions evaluated, one per configuration); a changed call changes that file, which
  # makes the package again.
  set(stage "${work}/payload")
  _sfxhead_quote(q_pack "${sfxhead_SFXBUILD}" pack -o "${output}" --run "${ARG_RUN}"
    --head "${head}" ${options} -- "${stage}")
  _sfxhead_quote(q_files ${files})
  _sfxhead_quote(q_dirs ${directories})
  _sfxhead_quote(q_compared "${sfxhead_SFXBUILD}" "${head}" ${identity_files})
  set(args "${work}/pack$<$<BOOL:$<CONFIG>>:-$<CONFIG>>.cmake")
  file(GENERATE OUTPUT "${args}" CONTENT
"set(pack${q_pack})
set(files${q_files})
set(directories${q_dirs})
set(compared${q_compared})
set(compare ${compare})
set(output [==[${output}]==])
set(stage [==[${stage}]==])
set(record [==[${work}/last-pack$<$<BOOL:$<CONFIG>>:-$<CONFIG>>.txt]==])
set(binary_dir [==[${CMAKE_BINARY_DIR}]==])
set(config [==[$<CONFIG>]==])
set(component [==[${ARG_INSTALL_COMPONENT}]==])
")
  set(command "${CMAKE_COMMAND}" "-DSFXHEAD_ARGS=${args}" -P "${script}")

  set(all ALL)
  if(ARG_EXCLUDE_FROM_ALL)
    set(all)
  endif()
  if(compare)
    # Never made, so the step runs at every build; the package itself is a byproduct, left
    # untouched when nothing changed, for rules that depend on it.
    set(made "${work}/always")
    set_source_files_properties("${made}" PROPERTIES SYMBOLIC TRUE)
    set(byproducts BYPRODUCTS "${output}")
    set(comment "Staging the payload of ${output}")
  else()
    set(made "${output}")
    set(byproducts)
    set(comment "Packing ${output}")
  endif()
  add_custom_command(OUTPUT "${made}" ${byproducts}
    COMMAND ${command}
    DEPENDS ${inputs} ${identity_files} ${ARG_DEPENDS} "${args}"
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target} ${all} DEPENDS "${made}")
endfunction()

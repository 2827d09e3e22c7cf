# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build settings: warnings, sanitizers, ccache and precompiled headers.

# ccache can only cache compiles that use a precompiled header when it may
# ignore #defines made before the header and the time macros, and when GCC
# names the header in its preprocessed output (-fpch-preprocess). The settings
# travel in the launcher's environment so that a user's ccache.conf needs no
# change. Paths below the source folder are hashed relative to it (and the
# build folder is not hashed), so a fresh clone reuses the cache of another,
# except, with clang, for compiles that use a precompiled header: clang writes
# the absolute paths of its inputs into the header, so a clone in another
# folder misses those.
# Clang's header carries no time stamp (see pelmar_add_pch), and ccache then
# also has to ignore the times of the headers it was made from.
find_program(PELMAR_CCACHE ccache)
find_program(PELMAR_ENV env)
if(PELMAR_CCACHE AND PELMAR_ENV AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(sloppiness "pch_defines,time_macros")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        string(APPEND sloppiness ",include_file_mtime,include_file_ctime")
    endif()
    set(launcher "${PELMAR_ENV}" "CCACHE_SLOPPINESS=${sloppiness}" "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}"
        "CCACHE_NOHASHDIR=1" "${PELMAR_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-fpch-preprocess)
    endif()
endif()

# lld links the large sanitized binaries about three times faster than ld.bfd;
# the build works without it.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" PELMAR_HAVE_LLD)
if(PELMAR_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# Debug builds keep their debug information in .dwo files beside the objects:
# the linker then neither reads nor copies it, and gdb finds it there.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    add_compile_options(-gsplit-dwarf)
endif()

# Line tables only (-g1): backtraces, sanitizer reports and profiles still
# name function, file and line, but there are no variables or types to look
# at in a debugger, and the compiler writes far less. The Makefile's release
# build (make run, make build) asks for it, since it is built to run and to
# measure here; a build to install (see README) keeps full debug information.
option(PELMAR_DEBUG_LINES_ONLY "Debug information is line tables only" OFF)
if(PELMAR_DEBUG_LINES_ONLY)
    add_compile_options(-g1)
endif()

if(PELMAR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

add_compile_definitions(QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
# Everything is threaded, and GLib, libsecret and GTest add -pthread (so
# _REENTRANT) to their users: give it to every target, the shared precompiled
# headers included, so that one header serves them all.
add_compile_options(-pthread)

# One precompiled header per flavour, built once by a small target of its own
# and reused by every target of that flavour: core (no widgets), widgets and
# tests. GCC refuses a header built with other options or with a definition
# the user lacks, so a donor has the same defaults as its users and links
# only what every one of them links (-fPIC and QT_CORE_LIB come from
# Qt6::Core, GTEST_HAS_PTHREAD from GTest); -Winvalid-pch reports a mismatch,
# and with PELMAR_WERROR (as in CI) turns it into a build error.
set(PELMAR_PCH_CORE "${CMAKE_CURRENT_LIST_DIR}/pch/pelmar_pch_core.h")
set(PELMAR_PCH_WIDGETS "${CMAKE_CURRENT_LIST_DIR}/pch/pelmar_pch_widgets.h")
set(PELMAR_PCH_SOURCE "${CMAKE_CURRENT_LIST_DIR}/pch/pelmar_pch.cpp")

# Flags for our own code only; Qt and system headers come in as system includes.
# Warnings stop the build only where asked (CI): another compiler or set of
# flags may warn where ours does not, and that should not break a packager's
# build.
function(pelmar_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Winvalid-pch -Wno-missing-field-initializers)
    if(PELMAR_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# pelmar_add_pch(<flavour> [TESTS] HEADERS ... LINKS ...)
# Makes pelmar_pch_<flavour>, which only builds the precompiled header. TESTS:
# only test programs use it (see pelmar_add_pch_code).
function(pelmar_add_pch flavour)
    cmake_parse_arguments(ARG "TESTS" "" "HEADERS;LINKS" ${ARGN})
    set(target pelmar_pch_${flavour})
    add_library(${target} OBJECT "${PELMAR_PCH_SOURCE}")
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    pelmar_target_defaults(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS})
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        if(ARG_TESTS AND CMAKE_BUILD_TYPE STREQUAL "Debug")
            pelmar_add_pch_code(${flavour})
        endif()
    endif()
endfunction()

# In an unoptimised clang build, the test programs' precompiled header also
# compiles the inline functions it instantiates once, into a static library
# of their own (pelmar_pch_<flavour>_code), instead of in every test file that
# uses them (-fpch-codegen): a test file compiles 5-25% faster. That library
# holds every inline function of the header, including some that call what
# no library defines (never called, so never compiled in a normal build): the
# programs link with --gc-sections, which drops the unused ones before the
# linker looks for their symbols. Its functions are weak, as inline functions
# compiled in a test file would be. Libraries keep their inline functions in
# every file: a shared library cannot drop the unused ones.
function(pelmar_add_pch_code flavour)
    set(target pelmar_pch_${flavour})
    target_compile_options(${target} PRIVATE -fpch-codegen -fpch-debuginfo)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir")
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    # The options that decide code (sanitizers, debug information).
    get_directory_property(options COMPILE_OPTIONS)
    add_custom_command(OUTPUT "${dir}/cmake_pch_code.o"
        COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${options} -fPIC -ffunction-sections -fdata-sections
            -Wno-unused-command-line-argument -c "${dir}/cmake_pch.hxx.pch" -o "${dir}/cmake_pch_code.o"
        DEPENDS "${dir}/cmake_pch.hxx.pch" ${target}
        COMMENT "Compiling the inline functions of ${target}" VERBATIM)
    add_library(${target}_code STATIC "${dir}/cmake_pch_code.o")
    set_target_properties(${target}_code PROPERTIES LINKER_LANGUAGE CXX)
    target_link_options(${target}_code INTERFACE -Wl,--gc-sections)
endfunction()

# pelmar_use_pch(<target> core|widgets|tests)
function(pelmar_use_pch target flavour)
    target_precompile_headers(${target} REUSE_FROM pelmar_pch_${flavour})
    if(TARGET pelmar_pch_${flavour}_code)
        # A static library hands the code and its link options on to the
        # programs that link it.
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "STATIC_LIBRARY")
            target_link_libraries(${target} PUBLIC pelmar_pch_${flavour}_code)
        else()
            target_link_libraries(${target} PRIVATE pelmar_pch_${flavour}_code)
        endif()
    endif()
endfunction()

# pelmar_add_library(<folder> [WIDGETS] SOURCES ... LINKS ...)
# Makes the library pelmar_<folder>: shared with PELMAR_SHARED_LIBRARIES (the
# test build, where a hundred test binaries would otherwise each copy the
# libraries in), else static. Installed shared libraries go to a folder of
# their own that only our programs look in.
function(pelmar_add_library folder)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LINKS" ${ARGN})
    set(target pelmar_${folder})
    if(PELMAR_SHARED_LIBRARIES)
        add_library(${target} SHARED ${ARG_SOURCES})
        # No <target>_EXPORTS definition: the objects build with the same
        # definitions as the precompiled header and as a static build.
        set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "" INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${target} LIBRARY DESTINATION "${PELMAR_INSTALL_PRIVATE_LIBDIR}" NAMELINK_SKIP)
    else()
        add_library(${target} STATIC ${ARG_SOURCES})
    endif()
    pelmar_target_defaults(${target})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    if(ARG_WIDGETS)
        pelmar_use_pch(${target} widgets)
    else()
        pelmar_use_pch(${target} core)
    endif()
endfunction()

# pelmar_install_program(<target> <destination>)
# Installs a program that links our libraries; with shared ones it finds them
# relative to its own folder, wherever the prefix is.
function(pelmar_install_program target destination)
    if(PELMAR_SHARED_LIBRARIES)
        file(RELATIVE_PATH libdir "/${destination}" "/${PELMAR_INSTALL_PRIVATE_LIBDIR}")
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir}")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION "${destination}")
endfunction()

# pelmar_source_timestamp(<var>)
# The time stamp a build shows as its own, the same for every build of one
# source so that a build with nothing changed does nothing and two builds of
# one commit are alike: SOURCE_DATE_EPOCH when the packager sets it, else the
# date of the checked-out commit, else empty. A new commit reconfigures.
function(pelmar_source_timestamp out)
    set(format "%Y-%m-%d %H:%M:%S")
    set(stamp "")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        # CMake takes the time from SOURCE_DATE_EPOCH itself.
        string(TIMESTAMP stamp "${format}" UTC)
    else()
        find_package(Git QUIET)
        if(GIT_FOUND)
            # Only our own repository: a release tarball unpacked inside
            # another one (a packaging repository) must not take its date.
            execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel --git-path logs/HEAD
                WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE failed OUTPUT_VARIABLE paths ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
            string(REPLACE "\n" ";" paths "${paths}")
            list(LENGTH paths count)
            if(NOT failed AND count EQUAL 2)
                list(GET paths 0 top)
                list(GET paths 1 reflog)
                file(REAL_PATH "${top}" top)
                file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
                if(top STREQUAL source)
                    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" RESULT_VARIABLE failed OUTPUT_VARIABLE epoch
                        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
                    if(NOT failed AND epoch MATCHES "^[0-9]+$")
                        set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
                        string(TIMESTAMP stamp "${format}" UTC)
                        unset(ENV{SOURCE_DATE_EPOCH})
                    endif()
                    # Every move of HEAD (commit, checkout, reset) appends to
                    # its reflog.
                    file(REAL_PATH "${reflog}" reflog BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
                    if(EXISTS "${reflog}")
                        set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                            "${reflog}")
                    endif()
                endif()
            endif()
        endif()
    endif()
    set(${out} "${stamp}" PARENT_SCOPE)
endfunction()

# pelmar_check_includes(<folder> [WIDGETS] MAY_USE <folder>... [NOT_HEADERS <header>...])
# Fails the configuration when a source or header of <folder> includes a
# header of one of our folders it may not use (its own and the MAY_USE ones
# only), or, without WIDGETS, a Qt Widgets header: the link lists keep a
# library from using what is above it only as far as the linker notices, this
# keeps even its headers out; NOT_HEADERS are headers of an allowed folder
# it may still not include. A feature is a folder of features/ and counts as
# one of its own ("features/info"), so that features use none of each other.
# Every file checked is a configure dependency, so an edit is checked again at
# the next build.
function(pelmar_check_includes folder)
    cmake_parse_arguments(ARG "WIDGETS" "" "MAY_USE;NOT_HEADERS" ${ARGN})
    set(allowed ${folder} ${ARG_MAY_USE})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        foreach(line IN LISTS includes)
            if(NOT ARG_WIDGETS AND line MATCHES "QtWidgets|<Q(Widget|Dialog|MessageBox|Menu|Action|Application)>")
                message(FATAL_ERROR "${file}: ${folder}/ uses no widgets: ${line}")
            endif()
            foreach(header IN LISTS ARG_NOT_HEADERS)
                if(line MATCHES "\"${header}\"")
                    message(FATAL_ERROR "${file}: ${folder}/ may not include ${header}: ${line}")
                endif()
            endforeach()
            if(line MATCHES "\"features/([a-z]+)/[^\"]*\"")
                set(used "features/${CMAKE_MATCH_1}")
            elseif(line MATCHES "\"([a-z]+)/[^\"]*\"")
                set(used "${CMAKE_MATCH_1}")
            else()
                continue()
            endif()
            if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${used}" AND NOT used IN_LIST allowed)
                message(FATAL_ERROR "${file}: ${folder}/ may not include from ${used}/: ${line}")
            endif()
        endforeach()
    endforeach()
endfunction()

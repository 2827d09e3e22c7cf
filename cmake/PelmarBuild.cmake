# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build settings: warnings, sanitizers, ccache and precompiled headers.

find_program(PELMAR_CCACHE ccache)
if(PELMAR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${PELMAR_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${PELMAR_CCACHE}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

if(PELMAR_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

add_compile_definitions(QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)

set(PELMAR_PCH_CORE "${CMAKE_CURRENT_LIST_DIR}/pch/pelmar_pch_core.h")
set(PELMAR_PCH_WIDGETS "${CMAKE_CURRENT_LIST_DIR}/pch/pelmar_pch_widgets.h")

# Flags for our own code only; Qt and system headers come in as system includes.
function(pelmar_target_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# pelmar_add_library(<folder> [WIDGETS] SOURCES ... LINKS ...)
# Makes the static library pelmar_<folder>.
function(pelmar_add_library folder)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LINKS" ${ARGN})
    set(target pelmar_${folder})
    add_library(${target} STATIC ${ARG_SOURCES})
    pelmar_target_defaults(${target})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
    if(ARG_WIDGETS)
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PELMAR_PCH_WIDGETS}>")
    else()
        target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PELMAR_PCH_CORE}>")
    endif()
endfunction()

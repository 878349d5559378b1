if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

set(CMAKE_C_STANDARD 99)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Programs sit beside the library: that is where Windows looks for it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

find_program(QUARN_CCACHE ccache)
if(QUARN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QUARN_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wshadow $<$<BOOL:${QUARN_WERROR}>:-Werror>)

if(WIN32)
    set(QUARN_PLATFORM win32)
    add_link_options(-static)  # no compiler run-time DLL beside ours
else()
    set(QUARN_PLATFORM posix)
    add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)  # unique symbols forbid unloading
    # Nothing replaces the library's own functions, so the compiler may inline an exported class's members and call
    # them directly rather than through the procedure linkage table. Calls into other libraries go straight through
    # their address in the global offset table, which the loader fills when it loads the library.
    add_compile_options(-fno-semantic-interposition -fno-plt)
    # Thread-local data through descriptors: a few instructions where the classic model calls into the loader each time.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND NOT QUARN_SANITIZE)
        add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-mtls-dialect=gnu2> $<$<COMPILE_LANG_AND_ID:C,GNU>:-mtls-dialect=gnu2>)
    endif()
endif()

if(QUARN_SANITIZE)
    add_compile_options(-fsanitize=${QUARN_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=${QUARN_SANITIZE})
    # Clang, unlike GCC, links its sanitizers' run-time into programs only. The shared library then takes it from
    # where Clang keeps it, except the thread sanitizer's, which works only inside the program: the library then leaves
    # its calls to be bound to the program's copy when it is loaded.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND QUARN_SANITIZE MATCHES "thread")
        set(QUARN_SANITIZER_IN_PROGRAMS ON)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir OUTPUT_VARIABLE clang_resources
                        OUTPUT_STRIP_TRAILING_WHITESPACE)
        add_link_options(-shared-libsan -Wl,-rpath,${clang_resources}/lib/linux)
    endif()
endif()

# The library that hosts load is optimised as one program, across the layers' sources. Their objects keep ordinary code
# as well, which the tests link.
if(NOT WIN32 AND NOT QUARN_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE STREQUAL "Release")
    set(QUARN_WHOLE_PROGRAM ON)
endif()

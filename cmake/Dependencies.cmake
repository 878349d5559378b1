# The libraries that are linked. OpenSSL, SQLite and zlib are not among them: they are loaded at run time by path.

function(quarn_find_dependency name header)
    find_path(QUARN_${name}_INCLUDE_DIR ${header} REQUIRED)
    find_library(QUARN_${name}_LIBRARY NAMES ${ARGN} REQUIRED)
    add_library(quarn_${name} UNKNOWN IMPORTED)
    set_target_properties(quarn_${name} PROPERTIES
        IMPORTED_LOCATION ${QUARN_${name}_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${QUARN_${name}_INCLUDE_DIR})
endfunction()

quarn_find_dependency(tinyxml tinyxml.h tinyxml)
quarn_find_dependency(cjson cjson/cJSON.h cjson)
quarn_find_dependency(minizip minizip/zip.h libminizip.a)  # the shared one would link zlib
target_compile_definitions(quarn_tinyxml INTERFACE TIXML_USE_STL)
target_compile_definitions(quarn_cjson INTERFACE CJSON_HIDE_SYMBOLS)

add_library(quarn_system INTERFACE)
if(WIN32)
    target_link_libraries(quarn_system INTERFACE ws2_32 advapi32 rpcrt4)
else()
    find_package(Threads REQUIRED)
    target_link_libraries(quarn_system INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
endif()

# SQLite as vorn builds it: the pinned amalgamation (scripts/fetch-sqlite.sh puts it in
# third_party/sqlite, checked against its pinned checksums), compiled into the framework library.
# One release with the same options on every system; and a command of a few milliseconds does not
# pay for loading and binding a shared SQLite, nor SQLite for calling itself through the loader.
# The framework library exports SQLite's interface, so that a program or test linked with it
# shares its one copy (two copies in one process would not see each other's file locks).
# Without the amalgamation a Linux build takes the system's SQLite (Debian: libsqlite3-dev).

set(VORN_SQLITE_DIR ${PROJECT_SOURCE_DIR}/third_party/sqlite CACHE PATH
    "Folder holding the SQLite amalgamation (sqlite3.c, sqlite3.h)")
include(${CMAKE_CURRENT_LIST_DIR}/sqlite-pin.cmake)

if(EXISTS ${VORN_SQLITE_DIR}/sqlite3.c AND EXISTS ${VORN_SQLITE_DIR}/sqlite3.h)
  # The pinned copy, and only that one: the same checksums scripts/fetch-sqlite.sh checks.
  foreach(f sqlite3.c sqlite3.h)
    file(SHA256 ${VORN_SQLITE_DIR}/${f} got)
    if(NOT got STREQUAL "${VORN_SQLITE_SHA256_${f}}")
      message(FATAL_ERROR "${VORN_SQLITE_DIR}/${f} is not the pinned SQLite ${VORN_SQLITE_VERSION} "
                          "(SHA-256 ${got}); run scripts/fetch-sqlite.sh again")
    endif()
  endforeach()
  enable_language(C)
  add_library(vornsqlite OBJECT ${VORN_SQLITE_DIR}/sqlite3.c)
  target_include_directories(vornsqlite SYSTEM PUBLIC ${VORN_SQLITE_DIR})
  # SQLite's defaults, but no extensions loaded from files and as many bound parameters as
  # Debian's build allows.
  target_compile_definitions(vornsqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION
                                                SQLITE_MAX_VARIABLE_NUMBER=250000)
  # The amalgamation is not ours to warn about or to check: it is built optimised in every build
  # type, as a system library would be (the sanitizers are for C++ only, see CMakeLists.txt).
  target_compile_options(vornsqlite PRIVATE -w -O2 -g0)
  add_library(SQLite::SQLite3 INTERFACE IMPORTED)
  target_include_directories(SQLite::SQLite3 SYSTEM INTERFACE ${VORN_SQLITE_DIR})
  message(STATUS "SQLite: the pinned amalgamation ${VORN_SQLITE_VERSION} (${VORN_SQLITE_DIR})")
  # Compiles SQLite into `target`: the framework library, or a program that does not link it.
  function(vorn_compile_in_sqlite target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:vornsqlite>)
    if(NOT WIN32)
      target_link_libraries(${target} PRIVATE m)
    endif()
  endfunction()
elseif(WIN32)
  message(FATAL_ERROR "The SQLite amalgamation is not in ${VORN_SQLITE_DIR}: run "
                      "scripts/fetch-sqlite.sh first (scripts/install-deps.sh does)")
else()
  find_package(SQLite3 REQUIRED)
  message(STATUS "SQLite: the system's library ${SQLite3_VERSION} (scripts/fetch-sqlite.sh "
                 "fetches the pinned amalgamation that vorn is built and measured with)")
endif()

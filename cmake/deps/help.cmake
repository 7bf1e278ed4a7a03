# The help guides: their inline Markdown (md4c, wrapped by Platform/Markdown), the web address of
# the same guides, and the build and source folders (only an executable run from its build folder
# reads the source tree's Docs/, wherever that build folder is).
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
target_link_libraries(lumetra_core PUBLIC PkgConfig::MD4C)

set(LUMETRA_WEB_DOCS_URL "https://docs.lumetra.app/" CACHE STRING
  "Where the help guides are on the web (https)")
if(NOT LUMETRA_WEB_DOCS_URL MATCHES "^https://[^/?#]+")
  message(FATAL_ERROR "LUMETRA_WEB_DOCS_URL must be an https address, not \"${LUMETRA_WEB_DOCS_URL}\"")
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/UI/Help/HelpDocs.cpp PROPERTIES COMPILE_DEFINITIONS
  "LUMETRA_WEB_DOCS_URL=\"${LUMETRA_WEB_DOCS_URL}\";LUMETRA_BUILD_FOLDER=\"${CMAKE_BINARY_DIR}\";LUMETRA_SOURCE_FOLDER=\"${CMAKE_SOURCE_DIR}\"")

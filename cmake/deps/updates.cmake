# The update feed: libcurl for HTTPS, and the build's feed address and signing key. Both empty
# (the default) leave updates off.
find_package(CURL REQUIRED)
target_link_libraries(lumetra_core PUBLIC CURL::libcurl)

set(LUMETRA_UPDATE_FEED_URL "" CACHE STRING "The update feed's https address; empty: updates off")
set(LUMETRA_UPDATE_PUBLIC_KEY "" CACHE STRING
  "The Ed25519 public key the update feed is signed with, in base64 (32 bytes)")
# 32 bytes are 43 base64 characters and one '='; a placeholder starting "__" counts as none.
if(NOT LUMETRA_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT LUMETRA_UPDATE_PUBLIC_KEY MATCHES "^__")
  string(LENGTH "${LUMETRA_UPDATE_PUBLIC_KEY}" key_length)
  if(NOT key_length EQUAL 44 OR NOT LUMETRA_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$")
    message(FATAL_ERROR "LUMETRA_UPDATE_PUBLIC_KEY does not decode to a 32-byte Ed25519 key")
  endif()
endif()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/Updates/UpdateBundle.cpp PROPERTIES
  COMPILE_DEFINITIONS
  "LUMETRA_UPDATE_FEED_URL=\"${LUMETRA_UPDATE_FEED_URL}\";LUMETRA_UPDATE_PUBLIC_KEY=\"${LUMETRA_UPDATE_PUBLIC_KEY}\"")

# The local media server's development pair, for an outside Janus started by hand from a folder
# rendered with it ("LUMETRA_DEV_CREDENTIALS=1"). Empty by default: no key is built in.
set(LUMETRA_DEV_API_KEY "" CACHE STRING "Development API key of the local media server")
set(LUMETRA_DEV_API_SECRET "" CACHE STRING "Development API secret (32 characters or more)")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/MediaServer/ServerCredentialsStore.cpp PROPERTIES
  COMPILE_DEFINITIONS "LUMETRA_DEV_API_KEY=\"${LUMETRA_DEV_API_KEY}\";LUMETRA_DEV_API_SECRET=\"${LUMETRA_DEV_API_SECRET}\"")

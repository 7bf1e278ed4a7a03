# The front's second signalling codec: its messages in src/RoomFront/SDKSignal.proto, compiled
# at build time by Debian's protobuf (lite runtime). Only the codec's source includes the
# generated header, so its folder and protobuf stay private to the core.
find_package(Protobuf 3.21 REQUIRED)
set(LUMETRA_SDK_SIGNAL_PROTO ${CMAKE_SOURCE_DIR}/src/RoomFront/SDKSignal.proto)
set(LUMETRA_SDK_SIGNAL_DIR ${CMAKE_BINARY_DIR}/generated/sdk-signal)
file(MAKE_DIRECTORY ${LUMETRA_SDK_SIGNAL_DIR})
add_custom_command(
  OUTPUT ${LUMETRA_SDK_SIGNAL_DIR}/SDKSignal.pb.cc ${LUMETRA_SDK_SIGNAL_DIR}/SDKSignal.pb.h
  COMMAND protobuf::protoc --cpp_out=${LUMETRA_SDK_SIGNAL_DIR}
    -I ${CMAKE_SOURCE_DIR}/src/RoomFront ${LUMETRA_SDK_SIGNAL_PROTO}
  DEPENDS ${LUMETRA_SDK_SIGNAL_PROTO} protobuf::protoc
  COMMENT "Compiling the SDK signalling messages"
  VERBATIM)
target_sources(lumetra_core PRIVATE ${LUMETRA_SDK_SIGNAL_DIR}/SDKSignal.pb.cc)
target_include_directories(lumetra_core SYSTEM PRIVATE ${LUMETRA_SDK_SIGNAL_DIR}
  ${Protobuf_INCLUDE_DIRS})
target_link_libraries(lumetra_core PRIVATE protobuf::libprotobuf-lite)
# The SDK's pinned packages (scripts/bootstrap.sh): the codec's tests skip without them.
set(LUMETRA_SDK_PACKAGES_DIR ${CMAKE_SOURCE_DIR}/.cache/sdk)

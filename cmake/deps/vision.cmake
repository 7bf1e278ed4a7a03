# Camera effects' vision: OpenCV 4.6 (face detection with objdetect's cascades, person
# segmentation on the DNN module). Only src/Platform includes OpenCV's headers, so its include
# folders stay private to the core.
find_package(OpenCV 4.6 REQUIRED COMPONENTS core imgproc dnn objdetect)
target_include_directories(lumetra_core SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(lumetra_core PRIVATE ${OpenCV_LIBS})

find_file(LUMETRA_FACE_CASCADE haarcascade_frontalface_default.xml
  PATHS /usr/share/opencv4/haarcascades /usr/share/opencv/haarcascades NO_DEFAULT_PATH)
if(NOT LUMETRA_FACE_CASCADE)
  # Face zoom then logs that it cannot load the cascade and never zooms.
  set(LUMETRA_FACE_CASCADE /usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml)
endif()

# The person segmentation models: the pinned npm package (fetched by scripts/bootstrap.sh into
# .cache/models) converted once to ONNX by scripts/segmentation with Debian's python3 and
# python3-onnx. Without the package or the converter's modules the build goes on without models,
# and the segmenter reports no observation.
set(LUMETRA_SEGMENTATION_PACKAGE
  ${CMAKE_SOURCE_DIR}/.cache/models/mediapipe-selfie_segmentation-0.1.1675465747.tgz)
set(LUMETRA_SEGMENTATION_SHA256 7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9)
set(LUMETRA_TEST_PHOTO ${CMAKE_SOURCE_DIR}/.cache/fixtures/astronaut.png)
set(LUMETRA_SEGMENTATION_MODEL_DIR ${CMAKE_BINARY_DIR}/models)
set(LUMETRA_SEGMENTATION_MODEL_BUILT 0)
find_program(LUMETRA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(LUMETRA_DEBIAN_PYTHON AND EXISTS ${LUMETRA_SEGMENTATION_PACKAGE})
  execute_process(COMMAND ${LUMETRA_DEBIAN_PYTHON} -c "import onnx, numpy"
    RESULT_VARIABLE LUMETRA_ONNX_MISSING OUTPUT_QUIET ERROR_QUIET)
  if(LUMETRA_ONNX_MISSING EQUAL 0)
    set(LUMETRA_SEGMENTATION_MODEL_BUILT 1)
  endif()
endif()
if(LUMETRA_SEGMENTATION_MODEL_BUILT)
  set(converter_dir ${CMAKE_SOURCE_DIR}/scripts/segmentation)
  set(model_outputs
    ${LUMETRA_SEGMENTATION_MODEL_DIR}/selfie_segmentation_landscape.onnx
    ${LUMETRA_SEGMENTATION_MODEL_DIR}/selfie_segmentation.onnx
    ${LUMETRA_SEGMENTATION_MODEL_DIR}/selfie_segmentation_landscape.reference
    ${LUMETRA_SEGMENTATION_MODEL_DIR}/selfie_segmentation.reference
    ${LUMETRA_SEGMENTATION_MODEL_DIR}/LICENSE)
  set(photo_depends)
  if(EXISTS ${LUMETRA_TEST_PHOTO})
    set(photo_depends ${LUMETRA_TEST_PHOTO})
  endif()
  add_custom_command(OUTPUT ${model_outputs}
    COMMAND ${LUMETRA_DEBIAN_PYTHON} ${converter_dir}/build_models.py
      ${LUMETRA_SEGMENTATION_PACKAGE} ${LUMETRA_SEGMENTATION_SHA256}
      ${LUMETRA_SEGMENTATION_MODEL_DIR} ${LUMETRA_TEST_PHOTO}
    DEPENDS ${LUMETRA_SEGMENTATION_PACKAGE} ${photo_depends}
      ${converter_dir}/build_models.py ${converter_dir}/tflite_model.py
      ${converter_dir}/tflite_reference.py ${converter_dir}/tflite_to_onnx.py
    WORKING_DIRECTORY ${converter_dir}
    COMMENT "Converting the selfie segmentation models to ONNX"
    VERBATIM)
  add_custom_target(segmentation_models ALL DEPENDS ${model_outputs})
  add_dependencies(lumetra_core segmentation_models)
else()
  message(STATUS "Person segmentation model not built (run scripts/bootstrap.sh): "
                 "the segmenter will report no observation")
endif()

target_compile_definitions(lumetra_core PUBLIC
  LUMETRA_FACE_CASCADE="${LUMETRA_FACE_CASCADE}"
  LUMETRA_SEGMENTATION_MODEL_DIR="${LUMETRA_SEGMENTATION_MODEL_DIR}"
  LUMETRA_SEGMENTATION_MODEL_BUILT=${LUMETRA_SEGMENTATION_MODEL_BUILT})

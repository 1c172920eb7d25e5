# The OCR engine's sources, named once for every build of them: the Linux host and the Windows host
# (library kovrel_ocr, host/CMakeLists.txt and host/ocr_windows.cmake, which the OCR benchmark links)
# and the Linux reference reader of the Windows OCR tests (tests/host/linux-reference/).
#   KOVREL_OCR_ENGINE_SOURCES   the engine: a page image in, text items out
#   KOVREL_OCR_SOURCES          the engine and the host's commands around it (worker threads)
# Absolute paths, so a project in another folder can include this file.
cmake_path(SET _kovrel_ocr NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../host/src/ocr")
set(KOVREL_OCR_ENGINE_SOURCES
    "${_kovrel_ocr}/ocr_engine.cpp"
    "${_kovrel_ocr}/page_cleaning.cpp"
    "${_kovrel_ocr}/tesseract_engine.cpp")
set(KOVREL_OCR_SOURCES ${KOVREL_OCR_ENGINE_SOURCES} "${_kovrel_ocr}/ocr_service.cpp")
unset(_kovrel_ocr)

# The OCR engine in the Windows build: Tesseract and Leptonica with libpng, cross-built from Debian's
# sources into the cache prefix by scripts/windows/deps.sh, linked statically (zlib is Debian's
# libz-mingw-w64-dev). The installed pkg-config files omit what a static link needs, so the
# libraries are named here, in link order.
find_path(KOVREL_TESSERACT_INCLUDE_DIR tesseract/baseapi.h REQUIRED)
find_path(KOVREL_LEPTONICA_INCLUDE_DIR leptonica/allheaders.h REQUIRED)
find_library(KOVREL_TESSERACT_LIBRARY NAMES tesseract53 tesseract REQUIRED)
find_library(KOVREL_LEPTONICA_LIBRARY NAMES leptonica-1.82.0 leptonica lept REQUIRED)
find_library(KOVREL_PNG_LIBRARY NAMES libpng16.a png16 REQUIRED)
find_library(KOVREL_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
add_library(kovrel_tesseract INTERFACE)
target_include_directories(kovrel_tesseract SYSTEM INTERFACE "${KOVREL_TESSERACT_INCLUDE_DIR}"
                           "${KOVREL_LEPTONICA_INCLUDE_DIR}")
target_link_libraries(kovrel_tesseract INTERFACE "${KOVREL_TESSERACT_LIBRARY}"
                      "${KOVREL_LEPTONICA_LIBRARY}" "${KOVREL_PNG_LIBRARY}" "${KOVREL_ZLIB_LIBRARY}"
                      ws2_32)

add_library(kovrel_ocr STATIC ${KOVREL_OCR_SOURCES} platform/windows/tessdata_location.cpp)
target_link_libraries(kovrel_ocr PUBLIC kovrel_core kovrel_tesseract user32)
kovrel_warnings(kovrel_ocr)

# The trained data the program reads from the tessdata folder beside kovrel.exe: the files of
# Debian's tesseract-ocr-ara and tesseract-ocr-eng, which the Linux program uses too.
set(KOVREL_TESSDATA_SOURCE "/usr/share/tesseract-ocr/5/tessdata" CACHE PATH
    "Folder of ara.traineddata and eng.traineddata (Debian's tesseract-ocr-ara, -eng)")
set(KOVREL_TESSDATA_FILES "${KOVREL_TESSDATA_SOURCE}/ara.traineddata"
    "${KOVREL_TESSDATA_SOURCE}/eng.traineddata")
foreach(file IN LISTS KOVREL_TESSDATA_FILES)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "${file} is missing: install the Debian packages tesseract-ocr-ara and "
                            "tesseract-ocr-eng")
    endif()
endforeach()

# Copies the trained data into `dir`/tessdata when `target` is built (a program run from the build
# folder, a test under wine, finds it as the installed program does).
# (The file list is made here from the cache variable: the function is called from other folders.)
function(kovrel_stage_ocr_files target dir)
    set(files "${KOVREL_TESSDATA_SOURCE}/ara.traineddata" "${KOVREL_TESSDATA_SOURCE}/eng.traineddata")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/tessdata"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${files} "${dir}/tessdata"
        VERBATIM)
endfunction()

# The installer carries the trained data in the tessdata folder beside kovrel.exe.
install(FILES ${KOVREL_TESSDATA_FILES} DESTINATION tessdata)

# libsquish as the independent DXT encoder and decoder; the photograph of the image tests.
target_link_libraries(${n} PRIVATE squish)
target_compile_definitions(${n} PRIVATE DM_PHOTO="${PROJECT_SOURCE_DIR}/tests/Img/data/photo1024.png")

# libmpg123 decodes the same file as the reference.
target_link_libraries(${n} PRIVATE mpg123)

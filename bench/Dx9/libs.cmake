# The direct OpenGL baseline draws on the context the Host graphics layer made current.
target_link_libraries(${n} PRIVATE dm_Img GL)
